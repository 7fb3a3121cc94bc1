// Reading XMPP date and time texts, in a device zone with summer time.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "chat/extensions/test_time_zone.h"
#include "chat/extensions/xmpp_date_time_profiles.h"
#include "support/utc_time.h"

namespace pv {
namespace {

namespace P = XMPPDateTimeProfiles;

double utc(int y, int mo, int d, int h, int mi, int s) { return static_cast<double>(test::utcTime(y, mo, d, h, mi, s)); }

TEST(XMPPDateTimeProfiles, DateTimesWithAndWithoutZones) {
    test::CentralEuropeanTime zone;
    struct Case {
        const char* text;
        bool mandatoryZone;
        std::optional<double> expected;
    };
    const double summer = utc(2010, 6, 21, 10, 20, 30);
    const Case cases[] = {
        {"2010-06-21T10:20:30Z", true, summer},
        {"2010-06-21T10:20:30.250Z", true, summer + 0.25},
        {"2010-06-21T10:20:30+02:00", true, summer - 7200},
        {"2010-06-21T10:20:30-02:00", true, summer + 7200},
        {"2010-06-21T10:20:30.500+05:30", true, summer + 0.5 - 19800},
        // Without a zone: device time (summer time in June, UTC+2).
        {"2010-06-21T10:20:30", true, std::nullopt},
        {"2010-06-21T10:20:30", false, summer - 7200},
        {"2010-06-21T10:20:30.250", false, summer - 7200 + 0.25},
        // A fraction needs three digits; an offset needs hours and minutes.
        {"2010-06-21T10:20:30.25", false, std::nullopt},
        {"2010-06-21T10:20:30+02", true, std::nullopt},
        {"2010-06-21T10:20:30+0200", true, std::nullopt},
        {"2010-06-21T10:20", false, std::nullopt},
        {"2010-13-21T10:20:30Z", true, std::nullopt},
        {"2010-02-30T10:20:30Z", true, std::nullopt},
        {"2010-06-21 10:20:30Z", true, std::nullopt},
        {"2010-06-21T10:20:30Zjunk", true, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = P::parseDateTime(c.text, c.mandatoryZone);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) EXPECT_DOUBLE_EQ(got->secondsSince1970, *c.expected) << c.text;
    }
    EXPECT_FALSE(P::parseDateTime("2010-06-21T10:20:30"));
    EXPECT_TRUE(P::parseDateTime("2010-06-21T10:20:30Z"));
}

// A zone in the text is applied to that text's time, whatever today's
// offset of the device is: winter and summer dates both come out right.
TEST(XMPPDateTimeProfiles, ZonesDoNotDependOnTheSeasonOfParsing) {
    test::CentralEuropeanTime zone;
    EXPECT_DOUBLE_EQ(P::parseDateTime("2010-01-21T10:20:30Z")->secondsSince1970, utc(2010, 1, 21, 10, 20, 30));
    EXPECT_DOUBLE_EQ(P::parseDateTime("2010-01-21T10:20:30+02:00")->secondsSince1970, utc(2010, 1, 21, 8, 20, 30));
    // Local winter time is UTC+1.
    EXPECT_DOUBLE_EQ(P::parseDateTime("2010-01-21T10:20:30", false)->secondsSince1970, utc(2010, 1, 21, 9, 20, 30));
}

TEST(XMPPDateTimeProfiles, DatesTimesAndOffsets) {
    test::CentralEuropeanTime zone;
    EXPECT_DOUBLE_EQ(P::parseDate("2010-06-21")->secondsSince1970, utc(2010, 6, 20, 22, 0, 0));
    EXPECT_FALSE(P::parseDate("2010-6-1"));
    EXPECT_FALSE(P::parseDate("2010-06-21T"));

    EXPECT_EQ(P::parseTimeZoneOffset("+05:30"), 19800);
    EXPECT_EQ(P::parseTimeZoneOffset("-08:00"), -28800);
    EXPECT_EQ(P::parseTimeZoneOffset("+0200"), 0);
    EXPECT_EQ(P::parseTimeZoneOffset("+"), 0);
    EXPECT_EQ(P::parseTimeZoneOffset(""), 0);

    // Today (device date) at 10:20:30 UTC.
    const auto t = P::parseTime("10:20:30Z");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::fmod(t->secondsSince1970, 86400.0), 10 * 3600 + 20 * 60 + 30);
    EXPECT_LT(std::fabs(t->secondsSince1970 - static_cast<double>(std::time(nullptr))), 2 * 86400.0);
    EXPECT_FALSE(P::parseTime("10:20"));
}

}  // namespace
}  // namespace pv
