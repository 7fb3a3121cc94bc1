/*
 * Test helpers for SABLE: loading speech fixtures from the source tree, sizing and initialising
 * codec state blocks through the SDK, encoding a whole signal into packets, decoding packets until
 * no frames are pending, and scribbling the stack. encodeSignal and decodePackets each build their
 * own control struct from their arguments, so they share only the codec blocks the caller passes
 * in, usually from a CodecPair.
 */
#include "codecs/sable/sable_test_support.h"

#include <cstring>
#include <stdexcept>

#include "codecs/sable/sable.h"
#include "platform/audio/wav_file.h"
#include "support/temp_home.h"

namespace pv::test::sable {

std::vector<std::int16_t> loadSpeech(const std::string& name, unsigned* rate) {
    const auto path = sourceDir() / "tests/codecs/sable/fixtures" / name;
    WavResult r = readWavFile(path.string());
    // A failed read throws with the path and the reader's error text.
    if (!r.audio) throw std::runtime_error("cannot read " + path.string() + ": " + r.error);
    if (rate) *rate = r.audio->sampleRate;
    return r.audio->samples;
}

CodecPair::CodecPair() {
    std::int32_t n = 0;
    SBL_SDK_Get_Encoder_Size(&n);
    // Encoder and decoder memory get different non-zero patterns before init, so any field that
    // init leaves unset does not start out as zero.
    enc_.assign(n, 0xA5);
    SBL_SDK_Get_Decoder_Size(&n);
    dec_.assign(n, 0x5A);
    SBL_EncoderControl c{};
    // Init gets an all-zero control struct. The real settings arrive with each encode call.
    SBL_SDK_InitEncoder(enc_.data(), &c);
    SBL_SDK_InitDecoder(dec_.data());
}

std::vector<std::vector<std::uint8_t>> encodeSignal(void* enc, const EncoderSettings& s,
                                                    const std::vector<std::int16_t>& pcm) {
    SBL_EncoderControl c{};
    c.apiSampleRateHz = s.rate;
    c.maxInternalSampleRateHz = s.maxInternalRate;
    c.packetSamples = s.rate * s.packetMs / 1000;
    c.targetBitRate = s.bitRate;
    c.lossPercent = s.loss;
    c.complexityMode = s.complexity;
    c.inBandFecEnabled = s.fec;
    c.dtxEnabled = s.dtx;
    const int step = s.rate / 50;  // 20 ms per call
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t pos = 0; pos + step <= pcm.size(); pos += step) {
        std::uint8_t buf[2 * SBL_MAX_BYTES_PER_FRAME];
        std::int16_t n = sizeof(buf);
        const int r = SBL_SDK_Encode(enc, &c, pcm.data() + pos, step, buf, &n);
        if (r != 0) throw std::runtime_error("encode failed: " + std::to_string(r));
        // Zero-length results are dropped, so there may be fewer packets than calls.
        if (n > 0) packets.emplace_back(buf, buf + n);
    }
    return packets;
}

std::vector<std::int16_t> decodePackets(void* dec, int outRate, const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<std::int16_t> out;
    SBL_DecoderControl c{};
    c.apiSampleRateHz = outRate;
    for (const auto& p : packets) {
        do {
            std::int16_t frame[SBL_MAX_API_FRAME_SAMPLES];
            std::int16_t n = 0;
            SBL_SDK_Decode(dec, &c, 0, p.data(), static_cast<std::int32_t>(p.size()), frame, &n);
            out.insert(out.end(), frame, frame + n);
        } while (c.moreFramesPending);
    }
    return out;
}

void scribbleStack(std::uint8_t pattern) {
    std::uint8_t area[256 * 1024];
    std::memset(area, pattern, sizeof area);
    asm volatile("" : : "r"(area) : "memory");  // keeps the stores
}

}  // namespace pv::test::sable
