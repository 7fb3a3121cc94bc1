// SABLE decoder over arbitrary bytes: a header byte picks which packets are
// lost; then packets follow, each with a byte that picks the output rate for
// it (refused rates included) and a two-byte length (big-endian, so packets
// may pass the 1024 bytes the decoder takes). Every packet is decoded to its
// last frame and searched for redundant copies, which are decoded too.
// Nothing may crash, hang, read outside its buffers or write more than one
// frame at the output rate into the buffer the interface prescribes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/sable/sable.h"

namespace {

const std::int32_t kRates[8] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 7999};

void decode(void* dec, SBL_DecoderControl* ctrl, int lost, const std::uint8_t* data, std::int32_t len,
            std::vector<std::int16_t>& pcm) {
    std::int16_t n = 0;
    SBL_SDK_Decode(dec, ctrl, lost, data, len, pcm.data(), &n);
    if (n < 0 || n > static_cast<std::int16_t>(pcm.size())) {
        std::fprintf(stderr, "sable_decoder_fuzz: %d samples reported for a buffer of %zu\n", n, pcm.size());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t lossPattern = data[0];
    data++;
    size--;

    std::int32_t decSize = 0;
    SBL_SDK_Get_Decoder_Size(&decSize);
    std::vector<std::uint8_t> dec(decSize);
    SBL_SDK_InitDecoder(dec.data());
    SBL_DecoderControl ctrl{};
    // On the heap and exactly as long as the interface asks, so that the
    // sanitizer sees a longer write.
    std::vector<std::int16_t> pcm(SBL_MAX_API_FRAME_SAMPLES);

    int packetNo = 0;
    while (size >= 3) {
        ctrl.apiSampleRateHz = kRates[data[0] & 7];
        std::size_t len = std::size_t(data[1]) << 8 | data[2];
        data += 3;
        size -= 3;
        if (len > size) len = size;
        const bool lost = lossPattern & (1u << (packetNo % 8));
        int frames = 0;
        do {
            decode(dec.data(), &ctrl, lost ? 1 : 0, data, static_cast<std::int32_t>(len), pcm);
        } while (ctrl.moreFramesPending && ++frames < 10);
        for (std::int32_t offset = 1; offset <= 2; offset++) {
            std::uint8_t lbrr[SBL_MAX_BYTES_PER_FRAME];
            std::int16_t nl = 0;
            SBL_SDK_search_for_LBRR(data, static_cast<std::int32_t>(len), offset, lbrr, &nl);
            if (nl > 0) decode(dec.data(), &ctrl, 0, lbrr, nl, pcm);
        }
        data += len;
        size -= len;
        packetNo++;
    }
    return 0;
}
