// The compressed SIP datagram: a message is sent plain, scrambled with a
// 32-bit XOR key, or shortened with a fixed phrase dictionary and then
// scrambled with a second key. The receiver tells the form from the last two
// bytes (CR LF scrambled with the key's low bytes).
//
// Plain functions over caller buffers; no allocation, no state beyond the
// phrase tables built on first use. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pv::sip_compressor {

inline constexpr std::uint32_t PJSIP_COMPRESS_XOR_KEY = 0x5e19b7a3;
inline constexpr std::uint32_t PJSIP_COMPRESS_DICT_KEY = 0x5e1a43f8;

// Dictionary codes run from kFirstCode to kLastCode; every other byte stands for itself.
inline constexpr std::uint8_t kFirstCode = 0x81;
inline constexpr std::uint8_t kLastCode = 0xBC;
inline constexpr std::size_t kLongestPhrase = 22;

// The phrase of a code, or an empty view for a byte that is not a code.
std::string_view phrase(std::uint8_t code);

// Scrambles (or unscrambles: the rule is its own inverse) len bytes in place.
// Buffers shorter than 2 bytes and key 0 are left alone.
void xor_buffer(std::uint8_t* buf, std::size_t len, std::uint32_t key);

// The key whose marker ends the buffer, or 0 (also for null or len <= 2).
std::uint32_t detect_magic_code(const std::uint8_t* buf, std::size_t len);

// Greedy longest-phrase compression of len bytes into dst, which must hold
// len bytes; dst may equal src. Returns the compressed length (0 for empty input).
std::size_t compress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst);

// Expands len bytes into dst (capacity cap). Returns the expanded length, or
// kTooLong when the expansion would not fit.
inline constexpr std::size_t kTooLong = static_cast<std::size_t>(-1);
std::size_t decompress_data(const std::uint8_t* src, std::size_t len, std::uint8_t* dst, std::size_t cap);

// Transforms one outgoing message in place for the mode (one of the two keys,
// anything else sends plain) and returns its new length. A buffer that does
// not end in CR LF (already transformed, e.g. a retransmission) is unchanged,
// and so is a message the dictionary form cannot carry.
std::size_t compress_message(std::uint8_t* buf, std::size_t len, std::uint32_t mode);

// Turns one received datagram into the SIP message it carries, written to out
// (capacity cap; out must not overlap in). Returns the message length, or
// kTooLong when it would not fit.
std::size_t decompress_datagram(const std::uint8_t* in, std::size_t len, std::uint8_t* out, std::size_t cap);

}  // namespace pv::sip_compressor
