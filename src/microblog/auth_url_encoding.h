// Percent-encoding as OAuth signs it, and the URL without its query.
#pragma once

#include <string>
#include <string_view>

#include "platform/network/url.h"

namespace pv {

// Letters, digits and "-", ".", "_", "~" stand as they are; every other
// UTF-8 byte becomes "%XX" with upper-case digits (a blank is "%20").
std::string URLEncodedString(std::string_view text);
// Every "%XX" escape replaced by its byte; a "%" without two hexadecimal
// digits after it stays as it is.
std::string URLDecodedString(std::string_view text);
// application/x-www-form-urlencoded reading: "+" is a blank, then the
// escapes are decoded.
std::string formDecodedString(std::string_view text);
// The absolute URL text up to, not including, the first "?".
std::string URLStringWithoutQuery(const Url& url);

}  // namespace pv
