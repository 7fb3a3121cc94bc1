/*
 * Registers one process-wide pjmedia codec factory that offers the SABLE codec in three clock-rate
 * modes, with payload types 105 to 107 and bit rates scaled by a quality level. Codec objects come
 * from the factory pool; when released, they are parked on a mutex-guarded reuse list together
 * with their encoder state, decoder state and PCM buffer. Open configures the encoder from the
 * mode, and encode and decode call the SABLE library on one frame per packet. Recover tries the
 * redundant copy in the next one or two queued packets before concealing. Atomic counters tally
 * each outcome.
 */
#include "voip/sable_codec.h"

#include <pjmedia/config.h>
#include <pjmedia/errno.h>
#include <pjmedia/frame.h>

#include <atomic>
#include <cstring>

#include "codecs/sable/sable.h"
#include "voip/extended_codec.h"

namespace {

constexpr const char* kThisFile = "sable_codec";
constexpr int kModes = 3;
// 1920 bytes hold 960 16-bit samples, more than the 640 samples of the largest mode's 20 ms frame.
constexpr int kPcmBufferBytes = 1920;

// There is one Mode per clock rate; bitRate is the mode's base rate times the quality level, and
// samplesPerFrame is 20 ms at that clock rate.
struct Mode {
    unsigned clockRate;
    unsigned pt;
    unsigned disableBit;
    bool enabled;
    unsigned bitRate;
    unsigned samplesPerFrame;
};

// One of these exists per codec object; mode indexes gFactory.modes, and enc and dec point at
// library state sized by the SDK.
struct CodecData {
    int mode = 0;
    bool open = false;
    void* enc = nullptr;
    void* dec = nullptr;
    SBL_EncoderControl encCtrl{};
    SBL_DecoderControl decCtrl{};
    pj_int16_t* pcm = nullptr;
    unsigned lossCount = 0;  // recover calls since the last decode
};

struct Factory {
    pjmedia_codec_factory base;
    pjmedia_endpt* endpt = nullptr;
    pj_pool_t* pool = nullptr;
    pj_mutex_t* mutex = nullptr;
    pjmedia_codec released;  // list of codec objects kept for reuse
    Mode modes[kModes];
    int qualityLevel = 0;
    int complexityClass = 0;
};

Factory gFactory;

// Counters only: each is updated on its own, no invariant spans them.
std::atomic<unsigned long long> gEncoded{0}, gDecoded{0}, gRecovered{0}, gConcealed{0};

// Rates of 8000 Hz and below map to mode 0, rates up to 16000 to mode 1, and anything higher to
// mode 2; 12000 picks mode 1.
int modeFor(unsigned clockRate) { return clockRate <= 8000 ? 0 : (clockRate <= 16000 ? 1 : 2); }

// A sending stream gives the encoder a buffer sized for the longest frame
// time the stack knows at the maximum bit rate, less the RTP header; a
// loud frame with its redundant copy may fill far more than one 20 ms
// frame's share of that rate. The receiving jitter buffer keeps frames of
// this size, so every packet a phone may send reaches the decoder whole.
unsigned largestPacket(const Mode& m) { return 2 * m.bitRate * PJMEDIA_MAX_FRAME_DURATION_MS / 8 / 1000; }

// The encoder takes internal rates up to 24 kHz; the 32 kHz mode codes its
// 32 kHz input at the highest rate the encoder accepts.
std::int32_t maxInternalRate(unsigned clockRate) { return clockRate > 24000 ? 24000 : static_cast<std::int32_t>(clockRate); }

pj_status_t testAlloc(pjmedia_codec_factory* factory, const pjmedia_codec_info* info);
pj_status_t defaultAttr(pjmedia_codec_factory* factory, const pjmedia_codec_info* info, pjmedia_codec_param* attr);
pj_status_t enumCodecs(pjmedia_codec_factory* factory, unsigned* count, pjmedia_codec_info codecs[]);
pj_status_t allocCodec(pjmedia_codec_factory* factory, const pjmedia_codec_info* info, pjmedia_codec** p_codec);
pj_status_t deallocCodec(pjmedia_codec_factory* factory, pjmedia_codec* codec);
pj_status_t destroyFactory();

pj_status_t codecInit(pjmedia_codec* codec, pj_pool_t* pool);
pj_status_t codecOpen(pjmedia_codec* codec, pjmedia_codec_param* attr);
pj_status_t codecClose(pjmedia_codec* codec);
pj_status_t codecModify(pjmedia_codec* codec, const pjmedia_codec_param* attr);
pj_status_t codecParse(pjmedia_codec* codec, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts,
                       unsigned* frame_cnt, pjmedia_frame frames[]);
pj_status_t codecEncode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output);
pj_status_t codecDecode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output);
pj_status_t codecRecover(pjmedia_codec* codec, unsigned output_buf_len, pjmedia_frame* output);

pjmedia_codec_factory_op gFactoryOp = {&testAlloc, &defaultAttr, &enumCodecs, &allocCodec, &deallocCodec,
                                       &destroyFactory};
pjmedia_codec_op gCodecOp = {&codecInit,  &codecOpen,   &codecClose,  &codecModify,
                             &codecParse, &codecEncode, &codecDecode, &codecRecover};

// The encoding name is matched case-insensitively, so both sable and SABLE pass.
bool isSable(const pj_str_t& name) {
    const pj_str_t sable = pj_str(const_cast<char*>("SABLE"));
    return pj_stricmp(&name, &sable) == 0;
}

pj_status_t testAlloc(pjmedia_codec_factory* factory, const pjmedia_codec_info* info) {
    PJ_ASSERT_RETURN(factory == &gFactory.base, PJ_EINVAL);
    if (info->type != PJMEDIA_TYPE_AUDIO || !isSable(info->encoding_name)) return PJMEDIA_CODEC_EUNSUP;
    // The rate must equal one of the three mode rates exactly; 22050 is refused.
    for (const Mode& m : gFactory.modes)
        if (m.clockRate == info->clock_rate) return PJ_SUCCESS;
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t defaultAttr(pjmedia_codec_factory* factory, const pjmedia_codec_info* info, pjmedia_codec_param* attr) {
    PJ_ASSERT_RETURN(factory == &gFactory.base, PJ_EINVAL);
    // An unlisted rate still falls to a mode through modeFor, so the attributes always describe
    // one of the three modes.
    const Mode& m = gFactory.modes[modeFor(info->clock_rate)];
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = m.clockRate;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = m.bitRate;
    // The peak rate is twice the average, which leaves room for a frame carrying its redundant
    // copy.
    attr->info.max_bps = 2 * m.bitRate;
    attr->info.max_rx_frame_size = largestPacket(m);
    attr->info.frm_ptime = 20;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = static_cast<pj_uint8_t>(info->pt);
    attr->setting.frm_per_pkt = 1;
    // PLC is on so the stream calls codecRecover for missing frames; VAD, CNG and the post filter
    // stay off.
    attr->setting.plc = 1;
    attr->setting.vad = 0;
    attr->setting.cng = 0;
    attr->setting.penh = 0;
    return PJ_SUCCESS;
}

pj_status_t enumCodecs(pjmedia_codec_factory* factory, unsigned* count, pjmedia_codec_info codecs[]) {
    PJ_ASSERT_RETURN(factory == &gFactory.base, PJ_EINVAL);
    unsigned n = 0;
    // The highest rate is listed first; disabled modes are skipped, and the list stops at the
    // caller's capacity.
    for (int i = kModes - 1; i >= 0 && n < *count; i--) {
        const Mode& m = gFactory.modes[i];
        if (!m.enabled) continue;
        pj_bzero(&codecs[n], sizeof(codecs[n]));
        codecs[n].encoding_name = pj_str(const_cast<char*>("SABLE"));
        codecs[n].pt = m.pt;
        codecs[n].type = PJMEDIA_TYPE_AUDIO;
        codecs[n].clock_rate = m.clockRate;
        codecs[n].channel_cnt = 1;
        n++;
    }
    *count = n;
    return PJ_SUCCESS;
}

pj_status_t allocCodec(pjmedia_codec_factory* factory, const pjmedia_codec_info* info, pjmedia_codec** p_codec) {
    PJ_ASSERT_RETURN(factory == &gFactory.base, PJ_EINVAL);
    // The lock covers only the reuse list and the pool allocations; the object is set up after
    // unlocking.
    pj_mutex_lock(gFactory.mutex);
    pjmedia_codec* codec;
    if (!pj_list_empty(&gFactory.released)) {
        // This takes the most recently released object, because dealloc pushes objects to the
        // front.
        codec = gFactory.released.next;
        pj_list_erase(codec);
    } else {
        codec = PJ_POOL_ZALLOC_T(gFactory.pool, pjmedia_codec);
        auto* data = static_cast<CodecData*>(pj_pool_zalloc(gFactory.pool, sizeof(CodecData)));
        if (!codec || !data) {
            pj_mutex_unlock(gFactory.mutex);
            return PJ_ENOMEM;
        }
        new (data) CodecData();
        codec->op = &gCodecOp;
        codec->factory = factory;
        codec->codec_data = data;
        // The PCM buffer and both states live as long as the factory's pool
        // and move with the object through the reuse list.
        data->pcm = static_cast<pj_int16_t*>(pj_pool_zalloc(gFactory.pool, kPcmBufferBytes));
        std::int32_t size = 0;
        // The SDK reports the state sizes, and each object gets its own encoder and decoder state.
        SBL_SDK_Get_Encoder_Size(&size);
        data->enc = pj_pool_zalloc(gFactory.pool, size);
        SBL_SDK_Get_Decoder_Size(&size);
        data->dec = pj_pool_zalloc(gFactory.pool, size);
        if (!data->pcm || !data->enc || !data->dec) {
            pj_mutex_unlock(gFactory.mutex);
            return PJ_ENOMEM;
        }
    }
    pj_mutex_unlock(gFactory.mutex);
    // pjmedia_codec_ext_clear runs on both alloc and dealloc, for new and reused objects alike.
    pjmedia_codec_ext_clear(codec);
    auto* data = static_cast<CodecData*>(codec->codec_data);
    // A reused object may switch modes; open then configures the encoder for the new one.
    data->mode = modeFor(info->clock_rate);
    data->open = false;
    data->lossCount = 0;
    *p_codec = codec;
    return PJ_SUCCESS;
}

pj_status_t deallocCodec(pjmedia_codec_factory* factory, pjmedia_codec* codec) {
    PJ_ASSERT_RETURN(factory == &gFactory.base && codec, PJ_EINVAL);
    auto* data = static_cast<CodecData*>(codec->codec_data);
    if (data->open) codecClose(codec);
    pjmedia_codec_ext_clear(codec);
    pj_mutex_lock(gFactory.mutex);
    // Objects are never freed one by one; they stay with the pool until deinit releases it.
    pj_list_push_front(&gFactory.released, codec);
    pj_mutex_unlock(gFactory.mutex);
    return PJ_SUCCESS;
}

// When the stack destroys the factory, it runs the same teardown as an explicit deinit.
pj_status_t destroyFactory() { return pjmedia_codec_sable_deinit(); }

pj_status_t codecInit(pjmedia_codec*, pj_pool_t*) { return PJ_SUCCESS; }

pj_status_t codecOpen(pjmedia_codec* codec, pjmedia_codec_param*) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    const Mode& m = gFactory.modes[data->mode];
    // Both states are reinitialised on every open, so a reused object carries nothing over from
    // its previous call.
    if (SBL_SDK_InitEncoder(data->enc, &data->encCtrl) != 0 || SBL_SDK_InitDecoder(data->dec) != 0) {
        PJ_LOG(1, (kThisFile, "SABLE codec could not be initialised"));
        codecClose(codec);
        return PJMEDIA_CODEC_EFAILED;
    }
    // These are set after the init call, which is also passed encCtrl, so they override whatever
    // that call left there.
    data->encCtrl.apiSampleRateHz = static_cast<std::int32_t>(m.clockRate);
    data->encCtrl.maxInternalSampleRateHz = maxInternalRate(m.clockRate);
    data->encCtrl.packetSamples = static_cast<std::int32_t>(m.samplesPerFrame);
    data->encCtrl.targetBitRate = static_cast<std::int32_t>(m.bitRate);
    // In-band FEC is on with an expected loss of 5 percent; codecRecover later searches packets
    // for redundant (LBRR) data.
    data->encCtrl.lossPercent = 5;
    data->encCtrl.complexityMode = 0;
    data->encCtrl.inBandFecEnabled = 1;
    data->decCtrl = SBL_DecoderControl{};
    data->decCtrl.apiSampleRateHz = static_cast<std::int32_t>(m.clockRate);
    data->lossCount = 0;
    data->open = true;
    return PJ_SUCCESS;
}

pj_status_t codecClose(pjmedia_codec* codec) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    data->open = false;
    return PJ_SUCCESS;
}

pj_status_t codecModify(pjmedia_codec*, const pjmedia_codec_param*) { return PJ_SUCCESS; }

pj_status_t codecParse(pjmedia_codec*, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts, unsigned* frame_cnt,
                       pjmedia_frame frames[]) {
    PJ_ASSERT_RETURN(frame_cnt, PJ_EINVAL);
    // One packet is always one frame, and its bytes are passed through untouched.
    if (*frame_cnt < 1) return PJ_ETOOSMALL;
    frames[0].type = PJMEDIA_FRAME_TYPE_AUDIO;
    frames[0].buf = pkt;
    frames[0].size = pkt_size;
    frames[0].timestamp.u64 = ts->u64;
    *frame_cnt = 1;
    return PJ_SUCCESS;
}

pj_status_t codecEncode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    const Mode& m = gFactory.modes[data->mode];
    // Input that is not audio produces an empty frame of the same type without touching the
    // encoder.
    if (input->type != PJMEDIA_FRAME_TYPE_AUDIO) {
        output->size = 0;
        output->type = input->type;
        return PJ_SUCCESS;
    }
    const unsigned samples = static_cast<unsigned>(input->size / sizeof(pj_int16_t));
    // Input must be whole frames: at 16 kHz, 320, 640 or 960 samples pass, while 480 fails.
    PJ_ASSERT_RETURN(samples % m.samplesPerFrame == 0, PJMEDIA_CODEC_EPCMFRMINLEN);
    data->encCtrl.packetSamples = static_cast<std::int32_t>(m.samplesPerFrame);
    // The SDK takes the buffer length in and returns the bytes written as a 16-bit count, so
    // larger buffers are capped at 32767.
    std::int16_t nBytes = static_cast<std::int16_t>(output_buf_len > 32767 ? 32767 : output_buf_len);
    // The library's result is not checked: the byte count decides what is sent.
    SBL_SDK_Encode(data->enc, &data->encCtrl, static_cast<const std::int16_t*>(input->buf),
                   static_cast<std::int32_t>(samples), static_cast<std::uint8_t*>(output->buf), &nBytes);
    // A zero or negative count yields a NONE frame, and that encode is not tallied.
    if (nBytes <= 0) {
        output->size = 0;
        output->type = PJMEDIA_FRAME_TYPE_NONE;
    } else {
        output->size = static_cast<pj_size_t>(nBytes);
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        gEncoded++;
    }
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

pj_status_t codecDecode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    const Mode& m = gFactory.modes[data->mode];
    const unsigned frameBytes = m.samplesPerFrame * sizeof(pj_int16_t);
    PJ_ASSERT_RETURN(output_buf_len >= frameBytes, PJMEDIA_CODEC_EPCMTOOSHORT);
    if (input->type != PJMEDIA_FRAME_TYPE_AUDIO) {
        // Missing input becomes one frame of silence.
        pj_bzero(output->buf, frameBytes);
    } else {
        std::int16_t n = 0;
        // A packet the decoder cannot read is concealed in its place.
        const std::int32_t result =
            SBL_SDK_Decode(data->dec, &data->decCtrl, 0, static_cast<const std::uint8_t*>(input->buf),
                           static_cast<std::int32_t>(input->size), data->pcm, &n);
        std::memcpy(output->buf, data->pcm, frameBytes);
        // A received packet ends the loss run, which lets redundant recovery be tried again for
        // the next gap.
        data->lossCount = 0;
        if (result == 0)
            gDecoded++;
        else
            gConcealed++;
    }
    output->size = frameBytes;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

pj_status_t codecRecover(pjmedia_codec* codec, unsigned output_buf_len, pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    const Mode& m = gFactory.modes[data->mode];
    const unsigned frameBytes = m.samplesPerFrame * sizeof(pj_int16_t);
    PJ_ASSERT_RETURN(output_buf_len >= frameBytes, PJMEDIA_CODEC_EPCMTOOSHORT);
    std::int16_t produced = 0;
    const pjmedia_codec_ext ext = pjmedia_codec_ext_get(codec);
    // Redundancy is tried only for the first two losses of a run; from the third loss on, or
    // without a peek function, plain concealment is used.
    if (data->lossCount <= 1 && ext.peek_frame && ext.peek_user_data) {
        // The packet after a lost one carries its redundant copy; if that one
        // is missing too, the packet after it may carry the copy of the copy.
        for (unsigned offset = 0; offset < 2 && produced == 0; offset++) {
            const pj_uint8_t* bytes = nullptr;
            pj_size_t size = 0;
            ext.peek_frame(ext.peek_user_data, offset, &bytes, &size);
            // When no packet comes back at this offset, the next offset is still tried.
            if (!bytes || size == 0) continue;
            std::uint8_t lbrr[SBL_MAX_BYTES_PER_FRAME];
            std::int16_t nLbrr = 0;
            // offset + 1 is how many frames back the wanted copy lies: 1 in the next packet, 2 in
            // the packet after that.
            SBL_SDK_search_for_LBRR(bytes, static_cast<std::int32_t>(size), static_cast<std::int32_t>(offset + 1), lbrr,
                                    &nLbrr);
            // A found copy is decoded like a normal packet; produced stays 0 when nothing was
            // found, and a nonzero value ends the loop.
            if (nLbrr > 0) SBL_SDK_Decode(data->dec, &data->decCtrl, 0, lbrr, nLbrr, data->pcm, &produced);
        }
    }
    if (produced > 0) {
        gRecovered++;
    } else {
        SBL_SDK_Decode(data->dec, &data->decCtrl, 1, nullptr, 0, data->pcm, &produced);
        gConcealed++;
    }
    const unsigned bytes = static_cast<unsigned>(produced) * sizeof(pj_int16_t);
    // Short output is zero-padded to a full frame: 200 samples produced at 320 per frame copy 400
    // bytes and clear the remaining 240.
    std::memcpy(output->buf, data->pcm, bytes < frameBytes ? bytes : frameBytes);
    if (bytes < frameBytes) pj_bzero(static_cast<pj_uint8_t*>(output->buf) + bytes, frameBytes - bytes);
    output->size = frameBytes;
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    data->lossCount++;
    return PJ_SUCCESS;
}

}  // namespace

pjmedia_codec_sable_stats pjmedia_codec_sable_get_stats(void) {
    return pjmedia_codec_sable_stats{gEncoded.load(), gDecoded.load(), gRecovered.load(), gConcealed.load()};
}

void pjmedia_codec_sable_reset_stats(void) {
    gEncoded = 0;
    gDecoded = 0;
    gRecovered = 0;
    gConcealed = 0;
}

int pjmedia_codec_sable_quality_level(int quality) {
    // Negative quality gives level 3, and 0 to 2 give 1. Qualities 3 and 4 give 2 and 3, and from
    // 5 on the level is half the quality, so 9 gives 4, capped at 5.
    if (quality < 0) return 3;
    if (quality <= 2) return 1;
    if (quality <= 4) return quality - 1;
    const int level = quality / 2;
    // Qualities of 12 and more would ask for more than the top level.
    return level > 5 ? 5 : level;
}

pj_status_t pjmedia_codec_sable_init(pjmedia_endpt* endpt, unsigned options, int quality, int complexity) {
    // If the factory is already initialised, a second call changes nothing, even with other
    // options.
    if (gFactory.pool) return PJ_SUCCESS;
    pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(endpt);
    if (!mgr) return PJ_EINVALIDOP;
    gFactory.base.op = &gFactoryOp;
    gFactory.base.factory_data = nullptr;
    gFactory.endpt = endpt;
    // All codec objects, states and buffers come from this one pool and go when deinit releases
    // it.
    gFactory.pool = pjmedia_endpt_create_pool(endpt, "SABLE", 4000, 4000);
    if (!gFactory.pool) return PJ_ENOMEM;
    pj_list_init(&gFactory.released);
    pj_status_t status = pj_mutex_create_simple(gFactory.pool, "SABLE", &gFactory.mutex);
    if (status != PJ_SUCCESS) {
        pj_pool_release(gFactory.pool);
        gFactory.pool = nullptr;
        return status;
    }
    gFactory.qualityLevel = pjmedia_codec_sable_quality_level(quality);
    // Complexity 0 or 1 gives class 0, 2 or 3 give class 1, and any other value gives class 2.
    gFactory.complexityClass = complexity < 0 || complexity >= 4 ? 2 : complexity / 2;
    const unsigned q = static_cast<unsigned>(gFactory.qualityLevel);
    // At level 3 the modes get 12000, 24000 and 48000 bit/s; 160, 320 and 640 samples are 20 ms at
    // each rate.
    gFactory.modes[0] = Mode{8000, 105, PJMEDIA_SABLE_NO_8000, !(options & PJMEDIA_SABLE_NO_8000), 4000 * q, 160};
    gFactory.modes[1] = Mode{16000, 106, PJMEDIA_SABLE_NO_16000, !(options & PJMEDIA_SABLE_NO_16000), 8000 * q, 320};
    gFactory.modes[2] = Mode{32000, 107, PJMEDIA_SABLE_NO_32000, !(options & PJMEDIA_SABLE_NO_32000), 16000 * q, 640};
    status = pjmedia_codec_mgr_register_factory(mgr, &gFactory.base);
    // A failed registration undoes the mutex and the pool, so a later init can try again.
    if (status != PJ_SUCCESS) {
        pj_mutex_destroy(gFactory.mutex);
        gFactory.mutex = nullptr;
        pj_pool_release(gFactory.pool);
        gFactory.pool = nullptr;
    }
    return status;
}

pj_status_t pjmedia_codec_sable_deinit(void) {
    if (!gFactory.pool) return PJ_SUCCESS;
    pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(gFactory.endpt);
    pj_status_t status = PJ_SUCCESS;
    // Without a codec manager, the factory is not unregistered, but its mutex and pool are still
    // dropped.
    if (mgr) status = pjmedia_codec_mgr_unregister_factory(mgr, &gFactory.base);
    pj_mutex_destroy(gFactory.mutex);
    gFactory.mutex = nullptr;
    pj_pool_release(gFactory.pool);
    gFactory.pool = nullptr;
    return status;
}
