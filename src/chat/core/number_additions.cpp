/*
 * Parses decimal text into 32- and 64-bit integers through strtoll and strtoull, with the 32-bit
 * forms clamping the wide result and raising ERANGE themselves. It also reads 1, 2 or 4 bytes at
 * an offset of a buffer, optionally byte-swapped.
 */
#include "chat/core/number_additions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pv::PVNumber {

namespace {
template <class T, class Conv>
bool parse(const std::optional<std::string>& s, T* out, Conv conv) {
    if (!s) {
        if (out) *out = 0;
        return false;
    }
    const char* begin = s->c_str();
    char* end = nullptr;
    // Cleared first so that an ERANGE left by an earlier call does not fail this parse.
    errno = 0;
    auto v = conv(begin, &end);
    // end equal to begin means no digit was read, as for an empty text or "abc".
    bool ok = errno == 0 && end != begin;
    // Stored even on failure: "3000000000" parsed as int32 stores 2147483647 and answers false.
    if (out) *out = static_cast<T>(v);
    return ok;
}
}  // namespace

bool parseString(const std::optional<std::string>& s, std::int64_t* out) {
    return parse(s, out, [](const char* b, char** e) { return std::strtoll(b, e, 10); });
}

bool parseString(const std::optional<std::string>& s, std::uint64_t* out) {
    return parse(s, out, [](const char* b, char** e) { return std::strtoull(b, e, 10); });
}

// The words are 32 bits wide on the device; the same range is kept here.
bool parseString(const std::optional<std::string>& s, std::int32_t* out) {
    return parse(s, out, [](const char* b, char** e) {
        long long v = std::strtoll(b, e, 10);
        if (v > INT32_MAX) { errno = ERANGE; v = INT32_MAX; }
        if (v < INT32_MIN) { errno = ERANGE; v = INT32_MIN; }
        return v;
    });
}

bool parseString(const std::optional<std::string>& s, std::uint32_t* out) {
    return parse(s, out, [](const char* b, char** e) {
        unsigned long long v = std::strtoull(b, e, 10);
        if (v > UINT32_MAX) { errno = ERANGE; v = UINT32_MAX; }
        return v;
    });
}

std::uint8_t extractUInt8FromData(std::string_view data, std::size_t offset) {
    if (data.size() < offset + 1) return 0;
    return std::uint8_t(data[offset]);
}

std::uint16_t extractUInt16FromData(std::string_view data, std::size_t offset, bool network) {
    if (data.size() < offset + 2) return 0;
    std::uint16_t v;
    // memcpy reads the two bytes without needing any alignment at the offset.
    std::memcpy(&v, data.data() + offset, 2);
    // true reverses the byte order of the value as read in host order.
    return network ? __builtin_bswap16(v) : v;
}

std::uint32_t extractUInt32FromData(std::string_view data, std::size_t offset, bool network) {
    if (data.size() < offset + 4) return 0;
    std::uint32_t v;
    std::memcpy(&v, data.data() + offset, 4);
    return network ? __builtin_bswap32(v) : v;
}

}  // namespace pv::PVNumber
