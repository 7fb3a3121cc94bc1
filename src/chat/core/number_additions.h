// Decimal parsing and fixed-width integers read from byte buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::PVNumber {

// Base 10 with optional blanks and sign; text after the number is ignored.
// Answers false (and stores 0) without a digit, and false with the clamped
// value on overflow. A missing string stores 0 and answers false.
bool parseString(const std::optional<std::string>& s, std::int64_t* intoSInt64);
bool parseString(const std::optional<std::string>& s, std::uint64_t* intoUInt64);
bool parseString(const std::optional<std::string>& s, std::int32_t* intoNSInteger);
bool parseString(const std::optional<std::string>& s, std::uint32_t* intoNSUInteger);

// 0 when the buffer is too short for the width at the offset.
std::uint8_t extractUInt8FromData(std::string_view data, std::size_t atOffset);
std::uint16_t extractUInt16FromData(std::string_view data, std::size_t atOffset, bool andConvertFromNetworkOrder);
std::uint32_t extractUInt32FromData(std::string_view data, std::size_t atOffset, bool andConvertFromNetworkOrder);

}  // namespace pv::PVNumber
