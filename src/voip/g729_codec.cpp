/*
 * Registers a G.729 codec factory with the media endpoint and implements its codec operations on
 * the g729a encoder and decoder. pjmedia_codec_g729_init fills the single static factory and
 * registers it. The codec manager then queries it, and alloc_codec gives each codec its own pool
 * holding the codec record, a CodecData, concealment and silence detection. Open builds encoder
 * and decoder state in that pool. Encode and decode work per fixed-size frame, with optional
 * silence suppression and concealment history, and dealloc releases the pool. deinit unregisters
 * and zeroes the factory so init can run again.
 */
#include "voip/g729_codec.h"

#include <pjmedia/codec.h>
#include <pjmedia/errno.h>
#include <pjmedia/plc.h>
#include <pjmedia/silencedet.h>

#include "codecs/g729a/g729a.h"
#include "voip/extended_codec.h"

namespace {

namespace g = pv::g729_codec;

// PCM bytes of one codec frame: two bytes per 16-bit sample.
constexpr unsigned kPcmBytesPerFrame = g::kSamplesPerFrame * 2;

// Per-codec state, zeroed at allocation and living in the codec's own pool; last_tx is the
// timestamp of the last frame sent while silence suppression is on.
struct CodecData {
    pj_pool_t* pool;
    void* encoder;
    void* decoder;
    pj_uint8_t pt;
    bool plc_enabled;
    pjmedia_plc* plc;
    bool vad_enabled;
    pjmedia_silence_det* vad;
    pj_timestamp last_tx;
};

pj_status_t g729_test_alloc(pjmedia_codec_factory*, const pjmedia_codec_info* info);
pj_status_t g729_default_attr(pjmedia_codec_factory*, const pjmedia_codec_info*, pjmedia_codec_param* attr);
pj_status_t g729_enum_codecs(pjmedia_codec_factory*, unsigned* count, pjmedia_codec_info codecs[]);
pj_status_t g729_alloc_codec(pjmedia_codec_factory*, const pjmedia_codec_info*, pjmedia_codec** p_codec);
pj_status_t g729_dealloc_codec(pjmedia_codec_factory*, pjmedia_codec* codec);

pj_status_t g729_init(pjmedia_codec*, pj_pool_t*);
pj_status_t g729_open(pjmedia_codec* codec, pjmedia_codec_param* attr);
pj_status_t g729_close(pjmedia_codec* codec);
pj_status_t g729_modify(pjmedia_codec* codec, const pjmedia_codec_param* attr);
pj_status_t g729_parse(pjmedia_codec*, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts, unsigned* frame_cnt,
                       pjmedia_frame frames[]);
pj_status_t g729_encode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output);
pj_status_t g729_decode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output);
pj_status_t g729_recover(pjmedia_codec* codec, unsigned output_buf_len, pjmedia_frame* output);

// The factory's destroy hook is the module's deinit, so the manager tearing down factories runs
// the same cleanup.
pjmedia_codec_factory_op g729_factory_op = {&g729_test_alloc, &g729_default_attr, &g729_enum_codecs,
                                            &g729_alloc_codec, &g729_dealloc_codec, &pjmedia_codec_g729_deinit};
pjmedia_codec_op g729_op = {&g729_init,  &g729_open,   &g729_close,  &g729_modify,
                            &g729_parse, &g729_encode, &g729_decode, &g729_recover};

// The only factory; a non-null pool marks it initialised.
struct Factory {
    pjmedia_codec_factory base;
    pjmedia_endpt* endpt;
    pj_pool_t* pool;
    pj_mutex_t* mutex;
} g729_factory;

bool is_ours(const pjmedia_codec_info* info) {
    const pj_str_t name = pj_str(const_cast<char*>(g::kEncodingName));
    // Matches audio at our clock rate, with the encoding name compared case-insensitively.
    return info->type == PJMEDIA_TYPE_AUDIO && info->clock_rate == g::kClockRate &&
           pj_stricmp(&info->encoding_name, &name) == 0;
}

pj_status_t g729_test_alloc(pjmedia_codec_factory*, const pjmedia_codec_info* info) {
    return is_ours(info) ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

// Defaults: 10 ms frames, kFramesPerPacket frames per packet, silence suppression and concealment
// on, and annexb=no in the decoding fmtp.
pj_status_t g729_default_attr(pjmedia_codec_factory*, const pjmedia_codec_info*, pjmedia_codec_param* attr) {
    pj_bzero(attr, sizeof *attr);
    attr->info.clock_rate = g::kClockRate;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = 8000;
    attr->info.max_bps = 8000;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.frm_ptime = 10;
    attr->info.pt = g::kPayloadType;
    attr->setting.frm_per_pkt = g::kFramesPerPacket;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
    attr->setting.dec_fmtp.cnt = 1;
    attr->setting.dec_fmtp.param[0].name = pj_str(const_cast<char*>("annexb"));
    attr->setting.dec_fmtp.param[0].val = pj_str(const_cast<char*>("no"));
    return PJ_SUCCESS;
}

pj_status_t g729_enum_codecs(pjmedia_codec_factory*, unsigned* count, pjmedia_codec_info codecs[]) {
    // Writes one entry and needs room for at least one.
    PJ_ASSERT_RETURN(count && codecs && *count > 0, PJ_EINVAL);
    pj_bzero(&codecs[0], sizeof codecs[0]);
    codecs[0].encoding_name = pj_str(const_cast<char*>(g::kEncodingName));
    codecs[0].pt = g::kPayloadType;
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].clock_rate = g::kClockRate;
    codecs[0].channel_cnt = 1;
    *count = 1;
    return PJ_SUCCESS;
}

pj_status_t g729_alloc_codec(pjmedia_codec_factory* factory, const pjmedia_codec_info*, pjmedia_codec** p_codec) {
    PJ_ASSERT_RETURN(factory == &g729_factory.base && p_codec, PJ_EINVAL);
    // The factory mutex serialises pool creation on the endpoint; it is released before any
    // failure cleanup.
    pj_mutex_lock(g729_factory.mutex);
    pj_pool_t* pool = pjmedia_endpt_create_pool(g729_factory.endpt, "g729codec", 512, 512);
    pjmedia_codec* codec = pool ? PJ_POOL_ZALLOC_T(pool, pjmedia_codec) : nullptr;
    CodecData* data = pool ? PJ_POOL_ZALLOC_T(pool, CodecData) : nullptr;
    // Concealment and silence detection come from the codec's own pool, so
    // they go with it and the factory's pool does not grow call after call.
    pj_status_t status = codec && data ? PJ_SUCCESS : PJ_ENOMEM;
    // Each step runs only if the previous ones succeeded, so status holds the first failure.
    if (status == PJ_SUCCESS) status = pjmedia_plc_create(pool, g::kClockRate, g::kSamplesPerFrame, 0, &data->plc);
    if (status == PJ_SUCCESS)
        status = pjmedia_silence_det_create(pool, g::kClockRate, g::kSamplesPerFrame, &data->vad);
    pj_mutex_unlock(g729_factory.mutex);
    if (status != PJ_SUCCESS) {
        // Releasing the pool frees the codec, its data and whatever was created in it.
        if (pool) pj_pool_release(pool);
        return status == PJ_ENOMEM ? PJ_ENOMEM : status;
    }
    data->pool = pool;
    codec->op = &g729_op;
    codec->factory = factory;
    codec->codec_data = data;
    // The look-ahead table is keyed by address, so a new codec at the address of a freed one would
    // otherwise inherit its entry.
    pjmedia_codec_ext_clear(codec);
    *p_codec = codec;
    return PJ_SUCCESS;
}

pj_status_t g729_dealloc_codec(pjmedia_codec_factory* factory, pjmedia_codec* codec) {
    PJ_ASSERT_RETURN(factory == &g729_factory.base && codec, PJ_EINVAL);
    auto* data = static_cast<CodecData*>(codec->codec_data);
    g729_close(codec);
    pj_int16_t zero[g::kSamplesPerFrame] = {};
    for (int i = 0; i < 2; ++i) pjmedia_plc_save(data->plc, zero);
    pj_set_timestamp32(&data->last_tx, 0, 0);
    pjmedia_codec_ext_clear(codec);
    // Also frees the codec record and CodecData; codec must not be used after this.
    pj_pool_release(data->pool);
    return PJ_SUCCESS;
}

pj_status_t g729_init(pjmedia_codec*, pj_pool_t*) { return PJ_SUCCESS; }

pj_status_t g729_open(pjmedia_codec* codec, pjmedia_codec_param* attr) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    data->pt = attr->info.pt;
    // Encoder and decoder state come from the codec's pool on each open; the g729a init functions
    // report failure by returning 0.
    data->encoder = pj_pool_zalloc(data->pool, pv::g729a_enc_mem_size());
    if (!data->encoder || pv::g729a_enc_init(data->encoder) == 0) return PJMEDIA_CODEC_EFAILED;
    data->decoder = pj_pool_zalloc(data->pool, pv::g729a_dec_mem_size());
    if (!data->decoder || pv::g729a_dec_init(data->decoder) == 0) return PJMEDIA_CODEC_EFAILED;
    data->plc_enabled = attr->setting.plc != 0;
    data->vad_enabled = attr->setting.vad != 0;
    return PJ_SUCCESS;
}

pj_status_t g729_close(pjmedia_codec* codec) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    // The records' memory stays in the codec's pool until it is released.
    pv::g729a_enc_deinit(data->encoder);
    pv::g729a_dec_deinit(data->decoder);
    data->encoder = nullptr;
    data->decoder = nullptr;
    return PJ_SUCCESS;
}

pj_status_t g729_modify(pjmedia_codec* codec, const pjmedia_codec_param* attr) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    // A modify may only toggle concealment and silence suppression; a different payload type is
    // refused.
    if (attr->info.pt != data->pt) return PJMEDIA_EINVALIDPT;
    data->plc_enabled = attr->setting.plc != 0;
    data->vad_enabled = attr->setting.vad != 0;
    return PJ_SUCCESS;
}

pj_status_t g729_parse(pjmedia_codec*, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts, unsigned* frame_cnt,
                       pjmedia_frame frames[]) {
    PJ_ASSERT_RETURN(ts && frame_cnt && frames, PJ_EINVAL);
    unsigned count = 0;
    auto* bytes = static_cast<pj_uint8_t*>(pkt);
    // Cuts the packet into whole frames up to the caller's capacity, dropping trailing bytes short
    // of a frame: with 10-byte frames, a 25-byte packet gives 2 frames stamped ts and ts +
    // kSamplesPerFrame.
    while (pkt_size >= g::kBytesPerFrame && count < *frame_cnt) {
        frames[count].type = PJMEDIA_FRAME_TYPE_AUDIO;
        frames[count].buf = bytes;
        frames[count].size = g::kBytesPerFrame;
        frames[count].timestamp.u64 = ts->u64 + count * g::kSamplesPerFrame;
        bytes += g::kBytesPerFrame;
        pkt_size -= g::kBytesPerFrame;
        ++count;
    }
    *frame_cnt = count;
    return PJ_SUCCESS;
}

pj_status_t g729_encode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    // Non-audio input passes through as an empty frame of the same type.
    if (input->type != PJMEDIA_FRAME_TYPE_AUDIO) {
        output->type = input->type;
        output->size = 0;
        output->timestamp = input->timestamp;
        return PJ_SUCCESS;
    }
    // Input must be a whole number of frames, and output must have room for all of them encoded.
    PJ_ASSERT_RETURN(input->size % kPcmBytesPerFrame == 0, PJMEDIA_CODEC_EPCMFRMINLEN);
    const pj_size_t frames = input->size / kPcmBytesPerFrame;
    PJ_ASSERT_RETURN(output_buf_len >= frames * g::kBytesPerFrame, PJMEDIA_CODEC_EFRMTOOSHORT);
    const auto* pcm = static_cast<const pj_int16_t*>(input->buf);

    if (data->vad_enabled) {
        // since_sent is the input timestamp minus last_tx, in samples; last_tx starts at 0 from
        // the zeroed allocation.
        const pj_int32_t since_sent = pj_timestamp_diff32(&data->last_tx, &input->timestamp);
        const bool silent = pjmedia_silence_det_detect(data->vad, pcm, input->size / 2, nullptr);
        // A silent frame is dropped unless kMaxSilenceSamples or more have passed since the last
        // one sent; otherwise it is encoded and restarts the count, so silence still sends a frame
        // at least that often.
        if (silent && since_sent < static_cast<pj_int32_t>(g::kMaxSilenceSamples)) {
            output->type = PJMEDIA_FRAME_TYPE_NONE;
            output->buf = nullptr;
            output->size = 0;
            output->timestamp = input->timestamp;
            return PJ_SUCCESS;
        }
        data->last_tx = input->timestamp;
    }
    auto* out = static_cast<pj_uint8_t*>(output->buf);
    // Each frame is encoded on its own into its own kBytesPerFrame slot.
    for (pj_size_t f = 0; f < frames; ++f)
        pv::g729a_enc_process(data->encoder, pcm + f * g::kSamplesPerFrame, out + f * g::kBytesPerFrame);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frames * g::kBytesPerFrame;
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

pj_status_t g729_decode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned output_buf_len,
                        pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    if (output_buf_len < kPcmBytesPerFrame) return PJMEDIA_CODEC_EPCMTOOSHORT;
    // Decodes exactly one frame from the start of input; shorter input is refused, and bytes past
    // the first frame are ignored.
    if (input->size < g::kBytesPerFrame) return PJMEDIA_CODEC_EFRMTOOSHORT;
    pv::g729a_dec_process(data->decoder, static_cast<const pj_uint8_t*>(input->buf),
                          static_cast<pj_int16_t*>(output->buf), 0);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = kPcmBytesPerFrame;
    output->timestamp = input->timestamp;
    // Decoded frames feed the concealment history that g729_recover draws on.
    if (data->plc_enabled) pjmedia_plc_save(data->plc, static_cast<pj_int16_t*>(output->buf));
    return PJ_SUCCESS;
}

pj_status_t g729_recover(pjmedia_codec* codec, unsigned output_buf_len, pjmedia_frame* output) {
    auto* data = static_cast<CodecData*>(codec->codec_data);
    // With concealment off this returns an error, leaving the loss to the caller.
    if (!data->plc_enabled) return PJ_EINVALIDOP;
    if (output_buf_len < kPcmBytesPerFrame) return PJMEDIA_CODEC_EPCMTOOSHORT;
    // Synthesises one frame from the saved history; the output timestamp is left as the caller set
    // it.
    pjmedia_plc_generate(data->plc, static_cast<pj_int16_t*>(output->buf));
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = kPcmBytesPerFrame;
    return PJ_SUCCESS;
}

}  // namespace

pj_status_t pjmedia_codec_g729_init(pjmedia_endpt* endpt) {
    // Calling init again while registered does nothing.
    if (g729_factory.pool) return PJ_SUCCESS;
    pj_bzero(&g729_factory, sizeof g729_factory);
    g729_factory.base.op = &g729_factory_op;
    g729_factory.base.factory_data = nullptr;
    g729_factory.endpt = endpt;
    // The factory pool holds only the mutex; codec memory comes from per-codec pools.
    g729_factory.pool = pjmedia_endpt_create_pool(endpt, "g729 codecs", 4000, 4000);
    if (!g729_factory.pool) return PJ_ENOMEM;
    pj_status_t status = pj_mutex_create_simple(g729_factory.pool, "g729 codecs", &g729_factory.mutex);
    if (status == PJ_SUCCESS) {
        pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(endpt);
        status = mgr ? pjmedia_codec_mgr_register_factory(mgr, &g729_factory.base) : PJ_EINVALIDOP;
    }
    // On any failure everything built is undone and the factory zeroed, so init can be retried.
    if (status != PJ_SUCCESS) {
        if (g729_factory.mutex) pj_mutex_destroy(g729_factory.mutex);
        pj_pool_release(g729_factory.pool);
        pj_bzero(&g729_factory, sizeof g729_factory);
    }
    return status;
}

pj_status_t pjmedia_codec_g729_deinit() {
    if (!g729_factory.pool) return PJ_SUCCESS;
    pj_status_t status = PJ_SUCCESS;
    // Without a codec manager, only local resources are freed; the unregister status is returned,
    // but cleanup goes ahead either way.
    if (pjmedia_codec_mgr* mgr = pjmedia_endpt_get_codec_mgr(g729_factory.endpt))
        status = pjmedia_codec_mgr_unregister_factory(mgr, &g729_factory.base);
    pj_mutex_destroy(g729_factory.mutex);
    pj_pool_release(g729_factory.pool);
    pj_bzero(&g729_factory, sizeof g729_factory);
    return status;
}
