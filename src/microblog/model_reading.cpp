/*
 * Holds the helpers the models use to read service JSON. Dictionary lookups tolerate absent keys,
 * nulls and values of the wrong kind. A status's HTML source anchor is split into its text and its
 * link. Ages are shown relative to the main loop's clock.
 */
#include "microblog/model_reading.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/run_loop.h"

namespace pv::microblog {

std::optional<std::string> optionalText(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    if (!v) return std::nullopt;
    return textOf(*v);
}

std::string textForKey(const Dictionary& d, std::string_view key, const std::string& defaultValue) {
    const Value* v = d.find(key);
    if (!v || v->isNull()) return defaultValue;
    return textOf(*v);
}

// strtod reads the leading number, so "12.5x" gives 12.5 and a non-numeric text gives 0.
double doubleOf(const Value& v) {
    if (v.isString()) return std::strtod(v.string().c_str(), nullptr);
    if (v.isNumber()) return v.toDouble();
    return 0;
}

const Dictionary* objectForKey(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    return v && v->isDictionary() ? &v->dictionary() : nullptr;
}

// Text without "<a href" becomes the source, with no URL. Otherwise sourceUrl is at least "", and
// source is set only when both the closing quote-bracket and "</a>" are found. For example, <a
// href="U">App</a> gives a URL of U and a source of App; 9 is the length of <a href=".
SourceParts parseSource(const std::string& text) {
    SourceParts parts;
    if (text.find("<a href") == std::string::npos) {
        parts.source = text;
        return parts;
    }
    parts.sourceUrl = std::string();
    if (const auto at = text.find("<a href=\""); at != std::string::npos) {
        const auto end = text.find('"', at + 9);
        if (end != std::string::npos) parts.sourceUrl = text.substr(at + 9, end - at - 9);
    }
    if (const auto at = text.find("\">"); at != std::string::npos) {
        const auto end = text.find("</a>");
        if (end != std::string::npos && end >= at + 2) parts.source = text.substr(at + 2, end - at - 2);
    }
    return parts;
}

double loopNowSeconds() {
    using namespace std::chrono;
    // The gap between the loop's clock and the real steady clock is zero when the loop runs in
    // real time; it is added to the wall clock.
    const auto shift = RunLoop::main().now() - steady_clock::now();
    return duration<double>((system_clock::now() + duration_cast<system_clock::duration>(shift)).time_since_epoch())
        .count();
}

std::string shortDateTime(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    // localtime_r is the reentrant POSIX form. The format is a two-digit year, month and day
    // followed by hour and minute.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y-%m-%d %H:%M", &tm);
    return buf;
}

// Fractions are cut off and future times clamp to 0. For example, 3700 s is past 3599, so it gives
// 3700/3600 = 1 hour. Past 2419199 s (28 days less one second), the date is shown instead.
std::string ageText(std::int32_t createdAt, double nowSeconds) {
    double d = std::trunc(nowSeconds - createdAt);
    if (d < 0) d = 0;
    const long long s = static_cast<long long>(d);
    if (s <= 59) return std::to_string(s) + "秒前";
    if (s <= 3599) return std::to_string(s / 60) + "分钟前";
    if (s <= 86399) return std::to_string(s / 3600) + "小时前";
    if (s <= 604799) return std::to_string(s / 86400) + "天前";
    if (s <= 2419199) return std::to_string(s / 604800) + "周前";
    return shortDateTime(createdAt);
}

}  // namespace pv::microblog
