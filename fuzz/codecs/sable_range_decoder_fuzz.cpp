// The SABLE range decoder and shell decoder on any bytes: symbols stay inside
// their CDFs, shell blocks add up to their totals, errors stick and give
// zeros, and whatever decodes without error encodes into a packet that
// decodes to the same symbols.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/sable/range_coder.h"
#include "codecs/sable/shell_coder.h"

namespace {

const uint16_t kBinary[] = {0, 40000, 65535};
const uint16_t kSkewed[] = {0, 60000, 64000, 65000, 65500, 65535};
const uint16_t kTiny[] = {0, 3, 6, 9, 65530, 65535};
// Totals of shell blocks, 0..18 uniform.
const std::array<uint16_t, 20> kTotals = [] {
    std::array<uint16_t, 20> cdf{};
    for (size_t i = 0; i < cdf.size(); ++i)
        cdf[i] = static_cast<uint16_t>(i == 19 ? 65535 : i * 3449);
    return cdf;
}();

struct Step {
    const uint16_t* cdf;  // nullptr: a shell block whose total is the previous symbol
    int32_t symbols;
    int32_t start;
};
const Step kSteps[] = {
    {kBinary, 2, 1},          {kSkewed, 5, 2}, {kTiny, 5, 2},
    {kTotals.data(), 19, 9},  {nullptr, 0, 0}, {kTiny, 5, 0},
    {kTotals.data(), 19, 0},  {nullptr, 0, 0}, {kSkewed, 5, 4},
    {kTotals.data(), 19, 18}, {nullptr, 0, 0},
};

struct Decoded {
    std::vector<int32_t> symbols;  // shell blocks: their 16 pulses
    int32_t error = 0;
};

Decoded decode(const uint8_t* data, int32_t size, int rounds) {
    Decoded d;
    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, data, size);
    int32_t previous = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const Step& s : kSteps) {
            if (!s.cdf) {
                int32_t pulses[16];
                SBL_shell_decoder(pulses, &dec, previous);
                int32_t sum = 0;
                for (int32_t p : pulses) {
                    if (p < 0) std::abort();
                    sum += p;
                }
                if (dec.error == 0 && sum != previous) std::abort();
                d.symbols.insert(d.symbols.end(), pulses, pulses + 16);
                continue;
            }
            const int32_t errorBefore = dec.error;
            int32_t symbol = -1;
            SBL_range_decoder(&symbol, &dec, s.cdf, s.start);
            if (symbol < 0 || symbol >= s.symbols) std::abort();
            if (errorBefore && symbol != 0) std::abort();
            if (errorBefore && dec.error != errorBefore) std::abort();
            previous = symbol;
            d.symbols.push_back(symbol);
        }
    }
    SBL_range_coder_check_after_decoding(&dec);
    d.error = dec.error;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1100) return 0;
    const int rounds = size > 0 ? 1 + data[0] % 8 : 1;
    const Decoded first = decode(data, static_cast<int32_t>(size), rounds);
    if (size > 1024 && first.error != SBL_RANGE_DEC_PAYLOAD_TOO_LONG) std::abort();
    if (first.error) return 0;

    // Re-encode what was read; it must read back the same.
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    size_t k = 0;
    int32_t previous = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const Step& s : kSteps) {
            if (!s.cdf) {
                if (previous > 0) SBL_shell_encoder(&enc, &first.symbols[k]);
                k += 16;
                continue;
            }
            previous = first.symbols[k++];
            SBL_range_encoder(&enc, previous, s.cdf);
        }
    }
    SBL_range_enc_wrap_up(&enc);
    if (enc.error) std::abort();
    const Decoded again = decode(enc.buffer, enc.bufferIndex, rounds);
    if (again.error || again.symbols != first.symbols) std::abort();
    return 0;
}
