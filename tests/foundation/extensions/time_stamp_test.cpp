/*
 * Checks convertTimeStamp, which reads a date in either of two text forms with a numeric offset
 * and returns 32-bit Unix seconds. It gives the current time for no text, and 0 for text it cannot
 * read or a time past the 32-bit range.
 */
#include "foundation/extensions/time_stamp.h"

#include <gtest/gtest.h>

#include <ctime>

#include "scoped_time_zone.h"

namespace pv {
namespace {

TEST(ConvertTimeStamp, BothFormsGiveTheSameInstantInAnyZone) {
    for (const char* zone : {"UTC", "Asia/Shanghai", "America/New_York"}) {
        SCOPED_TRACE(zone);
        test::ScopedTimeZone tz(zone);
        // 12:30:45 +0800 is 04:30:45 UTC, the same instant as the +0000 line and as 23:30:45 -0500
        // the day before; the offset in the text decides, not TZ.
        EXPECT_EQ(convertTimeStamp("Tue Nov 02 12:30:45 +0800 2010"), 1288672245);
        EXPECT_EQ(convertTimeStamp("Tue, 02 Nov 2010 12:30:45 +0800"), 1288672245);
        EXPECT_EQ(convertTimeStamp("Tue Nov 02 04:30:45 +0000 2010"), 1288672245);
        EXPECT_EQ(convertTimeStamp("Mon, 01 Nov 2010 23:30:45 -0500"), 1288672245);
    }
}

TEST(ConvertTimeStamp, NoTextIsNowAndUnreadableTextIsZero) {
    const auto before = static_cast<std::int32_t>(std::time(nullptr));
    const std::int32_t now = convertTimeStamp(std::nullopt);
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    for (const char* text : {"", "2010-11-02 12:30:45", "Tue Nov 02 12:30:45 2010", "Tue Nov 02 12:30:45 +0800",
                             "Tue, 02 Nov 2010", "Tue Xyz 02 12:30:45 +0800 2010", "Tue Nov 02 25:30:45 +0800 2010",
                             "\xff\xfe"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(convertTimeStamp(text), 0);
    }
}

TEST(ConvertTimeStamp, TimesOutsideThe32BitRangeGiveZero) {
    EXPECT_EQ(convertTimeStamp("Sat Jan 01 00:00:00 +0000 2039"), 0);
    EXPECT_EQ(convertTimeStamp("Tue Jan 19 03:14:07 +0000 2038"), 2147483647);
}

}  // namespace
}  // namespace pv
