// Percent-encoding ("%XX" escapes) in its one form, with what differs
// between its users (URIs, forms, OAuth signatures, SIP header values)
// passed in: which bytes stay as they are, the case of the hexadecimal
// digits, and whether a blank is written "+" and "+" read as a blank.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pv {

// The bytes an encoding leaves as they are; every other byte is escaped.
class PercentKeptBytes {
public:
    // ASCII letters and digits, and the given punctuation.
    static constexpr PercentKeptBytes alphanumericsAnd(std::string_view punctuation) {
        PercentKeptBytes kept;
        for (int c = 0; c < 256; ++c)
            kept.kept_[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        for (const char c : punctuation) kept.kept_[static_cast<unsigned char>(c)] = true;
        return kept;
    }
    // The bytes from first to last, both included.
    static constexpr PercentKeptBytes range(unsigned char first, unsigned char last) {
        PercentKeptBytes kept;
        for (int c = first; c <= last; ++c) kept.kept_[c] = true;
        return kept;
    }
    constexpr bool contains(unsigned char c) const { return kept_[c]; }

private:
    std::array<bool, 256> kept_{};
};

struct PercentEncoding {
    bool lowerCaseDigits = false;  // "%2f" rather than "%2F"
    bool blankAsPlus = false;      // a blank that is not kept becomes "+" (HTML forms)
};

std::string percentEncode(std::string_view bytes, const PercentKeptBytes& kept, PercentEncoding how = {});

// Every "%XX" escape (either case) becomes its byte, and with plusIsBlank
// every "+" a blank. A "%" without two hexadecimal digits after it stays as
// it is; malformed, when given, tells whether there was one.
std::string percentDecode(std::string_view text, bool plusIsBlank, bool* malformed = nullptr);

}  // namespace pv
