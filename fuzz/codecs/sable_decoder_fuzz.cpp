// SABLE decoder over arbitrary bytes: a header byte picks the output rate
// and which packets are lost; then packets follow, each with a one-byte
// length. Every packet is decoded to its last frame and searched for
// redundant copies, which are decoded too. Nothing may crash, hang or read
// outside its buffers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/sable/sable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const std::int32_t kRates[8] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 7999};
    const std::uint8_t header = data[0];
    data++;
    size--;

    std::int32_t decSize = 0;
    SBL_SDK_Get_Decoder_Size(&decSize);
    std::vector<std::uint8_t> dec(decSize);
    SBL_SDK_InitDecoder(dec.data());
    SBL_DecoderControl ctrl{};
    ctrl.apiSampleRateHz = kRates[header & 7];

    int packetNo = 0;
    while (size > 0) {
        std::size_t len = data[0];
        data++;
        size--;
        if (len > size) len = size;
        const bool lost = (header >> 3) & (1u << (packetNo % 5));
        std::int16_t pcm[2 * SBL_MAX_API_FRAME_SAMPLES];
        std::int16_t n = 0;
        int frames = 0;
        do {
            SBL_SDK_Decode(dec.data(), &ctrl, lost ? 1 : 0, data, static_cast<std::int32_t>(len), pcm, &n);
        } while (ctrl.moreFramesPending && ++frames < 10);
        for (std::int32_t offset = 1; offset <= 2; offset++) {
            std::uint8_t lbrr[SBL_MAX_BYTES_PER_FRAME];
            std::int16_t nl = 0;
            SBL_SDK_search_for_LBRR(data, static_cast<std::int32_t>(len), offset, lbrr, &nl);
            if (nl > 0) SBL_SDK_Decode(dec.data(), &ctrl, 0, lbrr, nl, pcm, &n);
        }
        data += len;
        size -= len;
        packetNo++;
    }
    return 0;
}
