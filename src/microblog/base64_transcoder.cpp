/*
 * Encodes bytes as Base64 with CR LF line breaks into a buffer the caller provides. The size
 * estimate and the encoder follow the same 72-character line rule, so the size checked up front is
 * exactly what gets written.
 */
#include "microblog/base64_transcoder.h"

#include <cstdint>

namespace pv {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kLine = 72;
}  // namespace

std::size_t EstimateBas64EncodedDataSize(std::size_t inputLength) {
    const std::size_t chars = (inputLength + 2) / 3 * 4;
    // A break follows every full line, even at the very end: 60 bytes give 80 characters, one line
    // plus CR LF plus 8, so 82; 54 bytes give 72, then 74.
    return chars / kLine * (kLine + 2) + chars % kLine;
}

bool Base64EncodeData(const void* input, std::size_t inputLength, char* output, std::size_t* outputSize) {
    const std::size_t needed = EstimateBas64EncodedDataSize(inputLength);
    if (!outputSize || *outputSize < needed) return false;
    *outputSize = needed;
    const auto* in = static_cast<const std::uint8_t*>(input);
    std::size_t written = 0, lineLength = 0;
    auto put = [&](char c) {
        output[written++] = c;
        if (++lineLength == kLine) {
            output[written++] = '\r';
            output[written++] = '\n';
            lineLength = 0;
        }
    };
    for (std::size_t i = 0; i < inputLength; i += 3) {
        const std::size_t left = inputLength - i;
        // Bytes past the end are not read and count as zero.
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{in[i + 2]} : 0);
        put(kAlphabet[(group >> 18) & 0x3F]);
        put(kAlphabet[(group >> 12) & 0x3F]);
        // One leftover byte ends the group in "==", two leftover bytes in a single "=".
        put(left > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        put(left > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return true;
}

}  // namespace pv
