/*
 * Wraps ICU's C calendar and date-format calls in owning handles set to the host time zone, which
 * is read anew on each call. open positions a calendar at a date, falling back to a UTC Gregorian
 * one, and field and dateOf read it back, giving 0 or an empty Date on error. format and parse
 * turn Dates into UTF-8 text and back through the non-lenient formatters that make builds.
 */
#include "foundation/extensions/device_calendar.h"

#include <optional>

#include "core/text.h"

namespace pv::calendar {

std::u16string deviceTimeZone() {
    UChar zone[128];
    UErrorCode status = U_ZERO_ERROR;
    // Any ICU error, or a result longer than the 128-unit buffer, falls back to "UTC" rather than
    // a cut-off zone id.
    const int32_t length = ucal_getHostTimeZone(zone, 128, &status);
    if (U_FAILURE(status) || length <= 0 || length > 128) return u"UTC";
    return std::u16string(zone, static_cast<std::size_t>(length));
}

Calendar open(Date date) {
    const std::u16string zone = deviceTimeZone();
    UErrorCode status = U_ZERO_ERROR;
    Calendar cal(ucal_open(zone.data(), static_cast<int32_t>(zone.size()), nullptr, UCAL_DEFAULT, &status));
    if (U_FAILURE(status) || !cal) {
        // ICU calls do nothing when handed a status that already holds an error, so the status is
        // cleared before the retry and again before setMillis.
        status = U_ZERO_ERROR;
        cal.reset(ucal_open(u"UTC", 3, "en_US_POSIX", UCAL_GREGORIAN, &status));
    }
    status = U_ZERO_ERROR;
    ucal_setMillis(cal.get(), toUDate(date), &status);
    return cal;
}

namespace {
// Takes the time style first, in udat_open's own order. UDAT_PATTERN for both styles makes ICU use
// the pattern, and an empty pattern passes null so that the styles apply instead.
Formatter make(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const std::u16string& pattern) {
    const std::u16string zone = deviceTimeZone();
    UErrorCode status = U_ZERO_ERROR;
    Formatter f(udat_open(timeStyle, dateStyle, nullptr, zone.data(), static_cast<int32_t>(zone.size()),
                          pattern.empty() ? nullptr : pattern.data(), static_cast<int32_t>(pattern.size()), &status));
    if (U_FAILURE(status)) return nullptr;
    udat_setLenient(f.get(), false);
    return f;
}
}  // namespace

Formatter formatter(std::string_view pattern) {
    const std::u16string p = text::utf8ToUtf16(pattern);
    if (p.empty()) return nullptr;
    return make(UDAT_PATTERN, UDAT_PATTERN, p);
}

Formatter formatter(UDateFormatStyle dateStyle, UDateFormatStyle timeStyle) {
    return make(timeStyle, dateStyle, {});
}

int field(const UCalendar* cal, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t v = ucal_get(cal, f, &status);
    return U_SUCCESS(status) ? v : 0;
}

Date dateOf(const UCalendar* cal) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = ucal_getMillis(cal, &status);
    return U_SUCCESS(status) ? toDate(millis) : Date{};
}

std::string format(const UDateFormat* f, Date date) {
    if (!f) return {};
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(f, toUDate(date), buffer, 256, nullptr, &status);
    // On overflow ICU reports the full length: a 300-unit result gets a 301-unit buffer, which
    // leaves room for the terminator, and is then cut back to 300.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        std::u16string big(static_cast<std::size_t>(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        udat_format(f, toUDate(date), big.data(), static_cast<int32_t>(big.size()), nullptr, &status);
        big.resize(static_cast<std::size_t>(length));
        return U_SUCCESS(status) ? text::utf16ToUtf8(big) : std::string();
    }
    if (U_FAILURE(status)) return {};
    return text::utf16ToUtf8(std::u16string_view(buffer, static_cast<std::size_t>(length)));
}

std::optional<Date> parse(const UDateFormat* f, std::string_view text) {
    if (!f) return std::nullopt;
    const std::u16string t = text::utf8ToUtf16(text);
    if (t.empty()) return std::nullopt;
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = udat_parse(f, t.data(), static_cast<int32_t>(t.size()), &position, &status);
    // Parsing must use up the whole text, so "12:30x" fails, where ICU alone would stop at the x.
    if (U_FAILURE(status) || position != static_cast<int32_t>(t.size())) return std::nullopt;
    return toDate(millis);
}

}  // namespace pv::calendar
