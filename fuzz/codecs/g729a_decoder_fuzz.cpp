// The G.729A decoder on any bytes: every 11 bytes are a bad-frame flag (low
// bit of the first) and a frame. Decoding must stay inside the record and
// its buffers whatever the frames say; a frame must repack to its bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/g729a/g729a.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> state(pv::g729a_dec_mem_size());
    if (pv::g729a_dec_init(state.data()) != 1) std::abort();
    for (std::size_t at = 0; at + 11 <= size; at += 11) {
        const std::uint8_t* frame = data + at + 1;
        std::int16_t pcm[pv::kG729aFrameSamples];
        pv::g729a_dec_process(state.data(), frame, pcm, data[at] & 1);
        std::int16_t prm[pv::kG729aParameters];
        std::uint8_t back[pv::kG729aFrameBytes];
        pv::bits2prm_ld8k(frame, prm);
        pv::prm2bits_ld8k(prm, back);
        if (std::memcmp(back, frame, sizeof back) != 0) std::abort();
    }
    return 0;
}
