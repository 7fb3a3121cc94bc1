// Address-book numbers as the friend synchronisation knows them: which
// normalised numbers are mobile numbers, and the key (Base64 of the MD5 of
// the number) under which a number leaves the device.
#pragma once

#include <string>
#include <string_view>

namespace pv {

// The whole number is 1, then 3, 5 or 8, then nothing or exactly nine digits.
bool isMobileNumber(std::string_view normalized);
std::string phoneKey(std::string_view normalized);

}  // namespace pv
