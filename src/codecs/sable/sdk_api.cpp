// The SDK entry points: size queries, initialisation, buffering of input
// into frames, and the decoding of one frame per call.
#include <cstring>

#include "decoder.h"
#include "encoder.h"
#include "fixed_point.h"
#include "sable.h"

namespace {

// The seven sample rates a caller may hand in or ask for; Encode refuses any other with
// SBL_ENC_FS_NOT_SUPPORTED before it touches the state.
bool apiRateValid(std::int32_t r) {
    return r == 8000 || r == 12000 || r == 16000 || r == 24000 || r == 32000 || r == 44100 || r == 48000;
}
// The four rates the codec runs at inside; a caller's maximum internal rate must equal one of them
// exactly, so 24000 passes and 20000 does not.
bool internalRateValid(std::int32_t r) { return r == 8000 || r == 12000 || r == 16000 || r == 24000; }

}  // namespace

// The caller allocates this many bytes and passes them as the opaque encState of the calls below.
std::int32_t SBL_SDK_Get_Encoder_Size(std::int32_t* encSizeBytes) {
    *encSizeBytes = static_cast<std::int32_t>(sizeof(SBL_encoder_state));
    return 0;
}

std::int32_t SBL_SDK_QueryEncoder(const void* encState, SBL_EncoderControl* c) {
    const auto* s = static_cast<const SBL_encoder_state*>(encState);
    c->apiSampleRateHz = s->API_fs_Hz;
    c->maxInternalSampleRateHz = s->maxInternal_fs_kHz * 1000;
    // Packet length in samples, computed in 64 bits so that rate times milliseconds cannot
    // overflow: 48000 Hz and 20 ms give 960.
    c->packetSamples = static_cast<std::int32_t>(std::int64_t(s->API_fs_Hz) * s->PacketSize_ms / 1000);
    c->targetBitRate = s->TargetRate_bps;
    c->lossPercent = s->PacketLoss_perc;
    c->complexityMode = s->Complexity;
    c->inBandFecEnabled = s->useInBandFEC;
    c->dtxEnabled = s->useDTX;
    return 0;
}

std::int32_t SBL_SDK_InitEncoder(void* encState, SBL_EncoderControl* encStatus) {
    auto* s = static_cast<SBL_encoder_state*>(encState);
    const std::int32_t ret = SBL_init_encoder_FIX(s);
    // The API rate, maximum internal rate and packet samples are recorded only by Encode.
    s->API_fs_Hz = 0;
    s->maxInternal_fs_kHz = 0;
    // The API rate was just zeroed, so the status reported here has apiSampleRateHz,
    // maxInternalSampleRateHz and packetSamples at 0 until the first Encode.
    SBL_SDK_QueryEncoder(s, encStatus);
    return ret;
}

std::int32_t SBL_SDK_Encode(void* encState, const SBL_EncoderControl* c, const std::int16_t* samplesIn,
                            std::int32_t nSamplesIn, std::uint8_t* outData, std::int16_t* nBytesOut) {
    auto* s = static_cast<SBL_encoder_state*>(encState);
    if (!apiRateValid(c->apiSampleRateHz) || !internalRateValid(c->maxInternalSampleRateHz)) {
        *nBytesOut = 0;
        return SBL_ENC_FS_NOT_SUPPORTED;
    }
    s->API_fs_Hz = c->apiSampleRateHz;
    s->maxInternal_fs_kHz = c->maxInternalSampleRateHz / 1000;
    s->useInBandFEC = c->inBandFecEnabled;
    // Packet and input lengths in milliseconds, truncated: 960 samples at 48000 Hz give 20 ms, and
    // 480 give 10 ms.
    const std::int32_t packetMs = static_cast<std::int32_t>(std::int64_t(c->packetSamples) * 1000 / c->apiSampleRateHz);
    const std::int32_t inputMs = static_cast<std::int32_t>(std::int64_t(nSamplesIn) * 1000 / c->apiSampleRateHz);
    // Input must come in whole 10 ms steps and be no longer than a packet at the packet size held
    // in the state; at 48000 Hz, 240 samples (5 ms) are refused.
    if (nSamplesIn < 0 || inputMs % 10 != 0 ||
        std::int64_t(nSamplesIn) > std::int64_t(c->apiSampleRateHz) * s->PacketSize_ms / 1000) {
        *nBytesOut = 0;
        return SBL_ENC_INPUT_INVALID_NO_OF_SAMPLES;
    }
    std::int32_t ret = SBL_control_encoder_FIX(s, c->apiSampleRateHz, s->maxInternal_fs_kHz, packetMs,
                                               c->targetBitRate, c->lossPercent, c->inBandFecEnabled,
                                               c->dtxEnabled, inputMs, c->complexityMode);
    if (ret != 0) {
        *nBytesOut = 0;
        return ret;
    }
    // Bandwidth detection runs only while the effective rate is 24 kHz and no verdict has been
    // reached; once either flag is set, it is skipped.
    if (MIN(c->apiSampleRateHz, c->maxInternalSampleRateHz) == 24000 && s->sSWBdetect.SWB_detected == 0 &&
        s->sSWBdetect.WB_detected == 0)
        SBL_detect_SWB_input(&s->sSWBdetect, samplesIn, nSamplesIn);

    // On entry, *nBytesOut holds the room in outData.
    const std::int16_t capacity = *nBytesOut;
    std::int16_t produced = 0;
    const int fl = s->frame_length;
    const std::int32_t apiRate = c->apiSampleRateHz;
    const std::int32_t inRate = s->fs_kHz * 1000;
    // Fills inputBuf up to one frame, copying when the rates match and resampling otherwise, and
    // encodes each full frame; inputBufIx carries a partial frame over to the next call.
    while (nSamplesIn > 0) {
        const int room = fl - s->inputBufIx;
        if (apiRate == inRate) {
            const int n = MIN<std::int32_t>(room, nSamplesIn);
            std::memcpy(&s->inputBuf[s->inputBufIx], samplesIn, n * sizeof(std::int16_t));
            s->inputBufIx += n;
            samplesIn += n;
            nSamplesIn -= n;
        } else {
            // The internal samples the rest of the input can yield, capped by the room left; nIn
            // is the input that produces them. Example: 480 input samples at 48000 Hz into 16000
            // Hz with 320 of room give yield 160, nOut 160 and nIn 480.
            const int yield = static_cast<int>(std::int64_t(nSamplesIn) * inRate / apiRate);
            const int nOut = MIN(room, yield);
            const int nIn = static_cast<int>(std::int64_t(nOut) * apiRate / inRate);
            // When too little input is left to make one internal sample, the loop ends.
            if (nOut <= 0 || nIn <= 0) break;
            ret += SBL_resampler(&s->resampler_state, &s->inputBuf[s->inputBufIx], samplesIn, nIn);
            s->inputBufIx += nOut;
            samplesIn += nIn;
            nSamplesIn -= nIn;
        }
        if (s->inputBufIx < fl) break;
        // Only the first frame coded in this call is offered the caller's capacity and later
        // frames are offered 0; produced keeps the last positive byte count.
        std::int16_t nBytes = produced == 0 ? capacity : 0;
        ret = SBL_encode_frame_FIX(s, outData, &nBytes, s->inputBuf);
        s->inputBufIx = 0;
        if (nBytes > 0) produced = nBytes;
    }
    *nBytesOut = produced;
    // While the encoder is in DTX, the call reports no bytes.
    if (s->useDTX && s->inDTX) *nBytesOut = 0;
    return ret;
}

std::int32_t SBL_SDK_Get_Decoder_Size(std::int32_t* decSizeBytes) {
    *decSizeBytes = static_cast<std::int32_t>(sizeof(SBL_decoder_state));
    return 0;
}

std::int32_t SBL_SDK_InitDecoder(void* decState) {
    return SBL_init_decoder(static_cast<SBL_decoder_state*>(decState));
}

std::int32_t SBL_SDK_Decode(void* decState, SBL_DecoderControl* c, std::int32_t lostFlag, const std::uint8_t* inData,
                            std::int32_t nBytesIn, std::int16_t* samplesOut, std::int16_t* nSamplesOut) {
    auto* s = static_cast<SBL_decoder_state*>(decState);
    std::int32_t ret = 0;
    // A packet may hold several frames, decoded one per call; the frame count restarts only when
    // the previous call finished its packet.
    if (s->moreInternalDecoderFrames == 0) s->nFramesDecoded = 0;
    int action = lostFlag ? 1 : 0;
    // A first frame larger than the format allows is decoded as lost (action 1), and the error is
    // added to the return value.
    if (s->nFramesDecoded == 0 && action == 0 && nBytesIn > SBL_MAX_BYTES_PER_FRAME) {
        action = 1;
        ret += SBL_DEC_PAYLOAD_TOO_LARGE;
    }
    const int fsBefore = s->fs_kHz;
    int usedBytes = 0;
    ret += SBL_decode_frame(s, samplesOut, nSamplesOut, inData, nBytesIn, action, &usedBytes);
    if (usedBytes) {
        // Another frame follows when bytes remain, the frame ends with termination 1 and the
        // per-packet limit is not reached; the caller sees this as moreFramesPending.
        if (s->nBytesLeft > 0 && s->FrameTermination == 1 && s->nFramesDecoded < SBL_MAX_FRAMES_PER_PACKET) {
            s->moreInternalDecoderFrames = 1;
        } else {
            s->moreInternalDecoderFrames = 0;
            s->nFramesInPacket = s->nFramesDecoded;
            // For active frames, the termination value sets the FEC offset reported back: 2 gives
            // 1 and 3 gives 2, while 0 counts up and, past SBL_NO_LBRR_THRES such frames, clears
            // the offset.
            if (s->vadFlag == 1) {
                if (s->FrameTermination == 0) {
                    s->no_FEC_counter++;
                    if (s->no_FEC_counter > SBL_NO_LBRR_THRES) s->inband_FEC_offset = 0;
                } else if (s->FrameTermination == 2) {
                    s->inband_FEC_offset = 1;
                    s->no_FEC_counter = 0;
                } else if (s->FrameTermination == 3) {
                    s->inband_FEC_offset = 2;
                    s->no_FEC_counter = 0;
                }
            }
        }
    }
    // The output rate is checked only after decoding, so a refused call has already advanced the
    // decoder state.
    if (c->apiSampleRateHz < 8000 || c->apiSampleRateHz > 48000) return SBL_DEC_INVALID_SAMPLING_FREQUENCY;
    if (c->apiSampleRateHz != s->fs_kHz * 1000) {
        // The resampler reads this internal-rate copy and writes the API-rate result into
        // samplesOut.
        std::int16_t copy[SBL_MAX_API_FRAME_SAMPLES];
        std::memcpy(copy, samplesOut, *nSamplesOut * sizeof(std::int16_t));
        // A call refused for its output rate may have switched the internal
        // rate without remembering anything: the resampler's own input rate
        // tells whether it still fits.
        if (fsBefore != s->fs_kHz || s->prev_API_sampleRate != c->apiSampleRateHz ||
            s->resampler_state.inputRateHz != s->fs_kHz * 1000 ||
            s->resampler_state.initMark != SBL_RESAMPLER_INIT_MARK)
            ret += SBL_resampler_init(&s->resampler_state, s->fs_kHz * 1000, c->apiSampleRateHz);
        // The sample count then scales by the rate ratio: 320 samples at 16 kHz become 960 at 48
        // kHz.
        ret += SBL_resampler(&s->resampler_state, samplesOut, copy, *nSamplesOut);
        *nSamplesOut = static_cast<std::int16_t>(std::int64_t(*nSamplesOut) * c->apiSampleRateHz / (s->fs_kHz * 1000));
    }
    // Remembered so that the next call re-initialises the resampler when the output rate changes.
    s->prev_API_sampleRate = c->apiSampleRateHz;
    c->frameSamples = s->frame_length;
    c->framesInPacket = s->nFramesInPacket;
    c->moreFramesPending = s->moreInternalDecoderFrames;
    c->fecOffset = s->inband_FEC_offset;
    return ret;
}

// Parses the packet's frames with a zeroed scratch decoder until it finds one whose termination
// carries redundant data for lost_offset. It then copies that redundancy, the last nBytesLeft
// bytes of the packet, into LBRRData; otherwise *nLBRRBytes stays 0.
void SBL_SDK_search_for_LBRR(const std::uint8_t* inData, std::int32_t nBytesIn, std::int32_t lost_offset,
                             std::uint8_t* LBRRData, std::int16_t* nLBRRBytes) {
    *nLBRRBytes = 0;
    if (lost_offset < 1 || lost_offset > SBL_MAX_LBRR_DELAY || nBytesIn <= 0) return;
    SBL_decoder_state s;
    std::memset(&s, 0, sizeof(s));
    s.fs_kHz = 0;
    s.nFramesDecoded = 0;
    SBL_range_dec_init(&s.sRC, inData, nBytesIn);
    SBL_decoder_control ctrl;
    int q[SBL_MAX_FRAME_LENGTH];
    for (;;) {
        std::memset(&ctrl, 0, sizeof(ctrl));
        SBL_decode_parameters(&s, &ctrl, q, 0);
        if (s.sRC.error) return;
        const int T = s.FrameTermination;
        // Termination T marks redundancy for the offsets whose bit is set in T − 1: T = 3 matches
        // lost_offset 2 (2 & 2), but T = 2 does not (1 & 2 = 0).
        if (T > 0 && ((T - 1) & lost_offset) && s.nBytesLeft >= 0) {
            const int n = s.nBytesLeft;
            // Redundancy larger than one frame's maximum is not copied, and the search still ends.
            if (n > 0 && n <= SBL_MAX_BYTES_PER_FRAME) {
                std::memcpy(LBRRData, &inData[nBytesIn - n], n);
                *nLBRRBytes = static_cast<std::int16_t>(n);
            }
            return;
        }
        // Moves on to the next frame under the same rule Decode uses for moreFramesPending.
        if (s.nBytesLeft > 0 && T == 1 && s.nFramesDecoded < SBL_MAX_FRAMES_PER_PACKET) {
            s.nFramesDecoded++;
        } else {
            return;
        }
    }
}
