/*
 * Wraps a call's media stream in a port of its own for the conference bridge. putFrame passes each
 * frame on to the stream's own port only when it can take the call lock without waiting; otherwise
 * it keeps one frame to send ahead of the next. getFrame skips the stream's own decoding: it takes
 * frames from the stream's jitter buffer under its jitter-buffer mutex and decodes them with a
 * second codec instance. It conceals gaps and squeezes near-silent surplus frames.
 * pv_stream_port_create builds the port and hooks peekFrame into that codec; pv_stream_port_stop
 * ends forwarding and reads the counters putFrame keeps.
 */
#include "voip/stream_port.h"

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>
#include <pjmedia/errno.h>
#include <pjmedia/silencedet.h>
#include <pjmedia/stream_common.h>

#include <algorithm>
#include <atomic>

#include "voip/compress_frame.h"
#include "voip/extended_codec.h"
#include "voip/loss_feedback_transport.h"

namespace {

constexpr const char* kThisFile = "stream_port";
// Average signal level below which a decoded surplus frame counts as near-silent and is compressed
// together with the next frame.
constexpr unsigned kSilenceLevel = 60;
// As long as the stack conceals in a row by default.
constexpr unsigned kMaxConcealMsec = 240;

// base must stay the first member: the port callbacks and pv_stream_port_stop cast the
// pjmedia_port pointer straight back to StreamPort.
struct StreamPort {
    pjmedia_port base;
    pj_pool_t* pool;
    pjmedia_stream* stream;
    pjmedia_stream_common* common;  // the stream's public part: jitter buffer, lock, channels
    pjmedia_port* streamPort;
    pjmedia_codec_mgr* codecMgr;
    pjmedia_codec* codec;  // ours, for decoding
    pjmedia_codec_param param;
    unsigned codecSamples;  // per codec frame
    // Codec frames that may be concealed in a row before silence is played instead; concealed
    // counts them, and any frame taken as normal or surplus resets it to zero.
    unsigned maxConceal;
    unsigned concealed;
    // True when the last frame taken was a prefetch or empty placeholder; peekFrame then shows the
    // codec nothing to look ahead at.
    bool prefetching;
    pj_uint8_t* frameBuf;
    pj_size_t frameBufSize;
    pj_int16_t* silenceBuf;
    // State that compress_frame carries from one compressed pair to the next.
    pj_int32_t decState[8];
    // The call's dialog lock (referenced while the port lives): the stack
    // sends a stream's DTMF, reads its statistics, stops and ends it under
    // it, from other threads than the bridge's clock.
    pj_grp_lock_t* callLock;
    // A frame put while the stack held the call, sent ahead of the next one
    // (the bridge's clock alone touches it).
    pjmedia_frame held;
    // Room for one frame of the port's size; holding says whether held currently waits in it.
    pj_uint8_t* heldBuf;
    pj_size_t heldCapacity;
    bool holding;
    // Set under the call lock once the stack has stopped the stream.
    bool stopped;
    // Frames put but not (yet) sent, and frames sent a tick late; read by
    // the stack's thread that stops the stream, as the clock counts on.
    unsigned notSent;
    unsigned sentLate;
};

constexpr pj_uint32_t kSignature = PJMEDIA_SIG_CLASS_PORT_AUD('P', 'V');

// Relaxed atomic add through atomic_ref, because the stopping thread reads these fields while the
// clock changes them; a by of -1 wraps to the largest unsigned, which subtracts one modulo the
// unsigned range.
void count(unsigned& counter, int by) {
    std::atomic_ref<unsigned>(counter).fetch_add(static_cast<unsigned>(by), std::memory_order_relaxed);
}

unsigned read(unsigned& counter) { return std::atomic_ref<unsigned>(counter).load(std::memory_order_relaxed); }

// Look-ahead callback given to the extended codec; it runs inside decode, so while getFrame holds
// the jitter-buffer mutex.
void peekFrame(void* user_data, unsigned offset, const pj_uint8_t** frame, pj_size_t* size) {
    auto* p = static_cast<StreamPort*>(user_data);
    pv_jbuf_peek_frame(p->common->jb, p->prefetching, offset, frame, size);
}

bool decode(StreamPort* p, const pj_uint8_t* bytes, pj_size_t size, pj_uint32_t bitInfo, pj_int16_t* out) {
    pjmedia_frame in{};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = const_cast<pj_uint8_t*>(bytes);
    in.size = size;
    in.bit_info = bitInfo;
    pjmedia_frame decoded{};
    decoded.buf = out;
    decoded.size = p->codecSamples * sizeof(pj_int16_t);
    return pjmedia_codec_decode(p->codec, &in, static_cast<unsigned>(decoded.size), &decoded) == PJ_SUCCESS;
}

// Concealment needs the codec's recover operation, PLC enabled in its settings, and fewer than
// maxConceal frames concealed in a row.
bool canConceal(const StreamPort* p) {
    return p->codec->op->recover && p->param.setting.plc && p->concealed < p->maxConceal;
}

bool conceal(StreamPort* p, pj_int16_t* out) {
    if (!canConceal(p)) return false;
    pjmedia_frame decoded{};
    decoded.buf = out;
    decoded.size = p->codecSamples * sizeof(pj_int16_t);
    if (pjmedia_codec_recover(p->codec, static_cast<unsigned>(decoded.size), &decoded) != PJ_SUCCESS) return false;
    ++p->concealed;
    return true;
}

// A near-silent surplus frame: the next frame, decimated, takes its first half.
void compressSilence(StreamPort* p, pj_int16_t* out) {
    const unsigned level = pjmedia_calc_avg_signal(out, p->codecSamples);
    if (level >= kSilenceLevel) return;
    PJ_LOG(5, (p->base.info.name.ptr, "JitterBuffer will full, compress two frames in silence %d", level));
    pj_size_t size = p->frameBufSize;
    char type = 0;
    pj_uint32_t bitInfo = 0;
    // Takes one more frame from the buffer, so each compressed surplus frame drains two buffered
    // frames into one codec frame's slot.
    pv_jbuf_get_frame(p->common->jb, p->frameBuf, &size, &type, &bitInfo);
    pj_status_t status = -1;
    if (type == PJMEDIA_JB_NORMAL_FRAME || type == PJMEDIA_JB_SURPLUS_FRAME) {
        status = decode(p, p->frameBuf, size, bitInfo, p->silenceBuf) ? PJ_SUCCESS : PJMEDIA_CODEC_EFAILED;
    } else if (canConceal(p)) {
        status = conceal(p, p->silenceBuf) ? PJ_SUCCESS : PJMEDIA_CODEC_EFAILED;
    }
    // A failed decode or concealment still compresses, with silence as the second half.
    if (status != PJ_SUCCESS) {
        PJ_LOG(4, (p->base.info.name.ptr, "codec decode() error 2 (%d)", status));
        pjmedia_zero_samples(p->silenceBuf, p->codecSamples);
    }
    compress_frame(out, p->silenceBuf, p->codecSamples, p->decState);
}

pj_status_t getFrame(pjmedia_port* port, pjmedia_frame* frame) {
    auto* p = reinterpret_cast<StreamPort*>(port);
    // While the stream's decoding is paused the bridge gets an empty NONE frame and the buffer is
    // left alone.
    if (p->common->dec->paused) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        frame->size = 0;
        return PJ_SUCCESS;
    }
    const unsigned required = PJMEDIA_PIA_SPF(&port->info);
    auto* out = static_cast<pj_int16_t*>(frame->buf);

    // The mutex covers the whole fill, so the stream's receiving side cannot change the buffer
    // between frames or between a frame and the codec's look-ahead.
    pj_mutex_lock(p->common->jb_mutex);
    // Creation makes required a whole multiple of codecSamples, so the loop ends exactly at
    // required: 320 required with 160-sample codec frames runs it twice.
    for (unsigned count = 0; count < required; count += p->codecSamples) {
        pj_int16_t* place = out + count;
        pj_size_t size = p->frameBufSize;
        char type = 0;
        pj_uint32_t bitInfo = 0;
        pv_jbuf_get_frame(p->common->jb, p->frameBuf, &size, &type, &bitInfo);
        p->prefetching = type == PJMEDIA_JB_ZERO_PREFETCH_FRAME || type == PJMEDIA_JB_ZERO_EMPTY_FRAME;
        if (type == PJMEDIA_JB_NORMAL_FRAME || type == PJMEDIA_JB_SURPLUS_FRAME) {
            p->concealed = 0;
            if (!decode(p, p->frameBuf, size, bitInfo, place)) {
                PJ_LOG(4, (port->info.name.ptr, "codec decode() error"));
                pjmedia_zero_samples(place, p->codecSamples);
            } else if (type == PJMEDIA_JB_SURPLUS_FRAME) {
                compressSilence(p, place);
            }
        } else if (!conceal(p, place)) {
            pjmedia_zero_samples(place, p->codecSamples);
        }
    }
    pj_mutex_unlock(p->common->jb_mutex);

    frame->type = PJMEDIA_FRAME_TYPE_AUDIO;
    frame->size = required * sizeof(pj_int16_t);
    frame->timestamp.u64 = 0;
    return PJ_SUCCESS;
}

// Keeps a frame the stack's hold on the call kept from the stream, when
// none waits yet; counted as not sent until it goes.
void hold(StreamPort* p, const pjmedia_frame* frame) {
    // Every frame that meets a busy call lock is counted, whether it is kept or not.
    count(p->notSent, 1);
    // Extended (encoded) frames and frames larger than heldBuf are never kept, nor is any frame
    // while one already waits.
    const bool fits = frame->type != PJMEDIA_FRAME_TYPE_EXTENDED && frame->size <= p->heldCapacity;
    if (p->holding || !fits) return;
    p->held = *frame;
    p->held.buf = p->heldBuf;
    if (frame->size && frame->buf) pj_memcpy(p->heldBuf, frame->buf, frame->size);
    p->holding = true;
}

pj_status_t putFrame(pjmedia_port* port, pjmedia_frame* frame) {
    auto* p = reinterpret_cast<StreamPort*>(port);
    // Counted for loss feedback before the lock attempt, so held and dropped frames are counted
    // too.
    pv_loss_feedback_frame_put(p->common->transport);
    // The bridge's clock never waits for the stack: while the stack holds
    // the call, the frame waits for the next tick (one frame at most).
    if (p->callLock && pj_grp_lock_tryacquire(p->callLock) != PJ_SUCCESS) {
        hold(p, frame);
        return PJ_SUCCESS;
    }
    pj_status_t status = PJ_SUCCESS;
    // Read under the call lock, the same lock under which pv_stream_port_stop sets it.
    if (!p->stopped) {
        // The stream's sending side shares its statistics with its receiving side.
        const pv::StreamSideLock receiving(p->common->transport);
        if (p->holding) {
            // Its RTP timestamp follows on from the last frame sent, as if on time.
            pjmedia_port_put_frame(p->streamPort, &p->held);
            p->holding = false;
            count(p->notSent, -1);
            count(p->sentLate, 1);
        }
        status = pjmedia_port_put_frame(p->streamPort, frame);
    }
    // Reached only after tryacquire succeeded whenever callLock is set, so the release always
    // matches an acquire.
    if (p->callLock) pj_grp_lock_release(p->callLock);
    return status;
}

// Undoes creation, also on its late failure path. The codec hook is cleared before the codec
// closes so the codec stops calling peekFrame, and the pool goes last because the StreamPort
// itself lives in it.
pj_status_t onDestroy(pjmedia_port* port) {
    auto* p = reinterpret_cast<StreamPort*>(port);
    if (p->codec) {
        pjmedia_codec_ext_clear(p->codec);
        pjmedia_codec_close(p->codec);
        pjmedia_codec_mgr_dealloc_codec(p->codecMgr, p->codec);
        p->codec = nullptr;
    }
    pjmedia_port_dec_ref(p->streamPort);
    if (p->callLock) pj_grp_lock_dec_ref(p->callLock);
    pj_pool_release(p->pool);
    return PJ_SUCCESS;
}

}  // namespace

// Only normal frames are retyped, by the buffer's state after the take: prefetch 4 with size 8
// makes a surplus frame, size 7 stays normal, and prefetch 0 never gives surplus.
void pv_jbuf_get_frame(pjmedia_jbuf* jb, void* frame, pj_size_t* size, char* p_frm_type, pj_uint32_t* bit_info) {
    pjmedia_jbuf_get_frame2(jb, frame, size, p_frm_type, bit_info);
    if (*p_frm_type != PJMEDIA_JB_NORMAL_FRAME) return;
    pjmedia_jb_state state;
    if (pjmedia_jbuf_get_state(jb, &state) == PJ_SUCCESS && state.prefetch > 0 && state.size >= 2 * state.prefetch)
        *p_frm_type = PJMEDIA_JB_SURPLUS_FRAME;
}

// Outputs are cleared first so every early return leaves null and 0; only a received normal frame
// with bytes is shown.
void pv_jbuf_peek_frame(pjmedia_jbuf* jb, bool prefetching, unsigned offset, const pj_uint8_t** frame,
                        pj_size_t* size) {
    *frame = nullptr;
    *size = 0;
    if (prefetching) return;
    const void* bytes = nullptr;
    pj_size_t length = 0;
    char type = PJMEDIA_JB_ZERO_EMPTY_FRAME;
    pjmedia_jbuf_peek_frame(jb, offset, &bytes, &length, &type, nullptr, nullptr, nullptr);
    if (type != PJMEDIA_JB_NORMAL_FRAME || !bytes) return;
    *frame = static_cast<const pj_uint8_t*>(bytes);
    *size = length;
}

pj_status_t pv_stream_port_create(pjmedia_stream* stream, pjmedia_port** p_port, pj_grp_lock_t* call_lock) {
    PJ_ASSERT_RETURN(stream && p_port, PJ_EINVAL);
    pjmedia_stream_info si;
    pj_status_t status = pjmedia_stream_get_info(stream, &si);
    if (status != PJ_SUCCESS) return status;
    pjmedia_port* streamPort = nullptr;
    status = pjmedia_stream_get_port(stream, &streamPort);
    if (status != PJ_SUCCESS) return status;
    // The stream is read as its common part, and the fields getFrame and pool creation rely on
    // must all be present.
    auto* common = reinterpret_cast<pjmedia_stream_common*>(stream);
    if (!common->endpt || !common->jb || !common->jb_mutex || !common->dec) return PJ_EINVALIDOP;

    pjmedia_endpt* endpt = common->endpt;
    pj_pool_t* pool = pjmedia_endpt_create_pool(endpt, "strmport%p", 2048, 1024);
    if (!pool) return PJ_ENOMEM;
    auto* p = PJ_POOL_ZALLOC_T(pool, StreamPort);
    p->pool = pool;
    p->stream = stream;
    p->common = common;
    p->streamPort = streamPort;
    p->codecMgr = pjmedia_endpt_get_codec_mgr(endpt);

    // The stream's codec parameters when it has them, else the manager's defaults for the format.
    if (si.param)
        p->param = *si.param;
    else
        status = pjmedia_codec_mgr_get_default_param(p->codecMgr, &si.fmt, &p->param);
    // A separate codec instance of the stream's format, with its own decoding state.
    if (status == PJ_SUCCESS) status = pjmedia_codec_mgr_alloc_codec(p->codecMgr, &si.fmt, &p->codec);
    if (status == PJ_SUCCESS) status = pjmedia_codec_init(p->codec, pool);
    if (status == PJ_SUCCESS) status = pjmedia_codec_open(p->codec, &p->param);
    if (status != PJ_SUCCESS) {
        if (p->codec) pjmedia_codec_mgr_dealloc_codec(p->codecMgr, p->codec);
        pj_pool_release(pool);
        return status;
    }

    const auto& info = p->param.info;
    const unsigned denum = info.frm_ptime_denum ? info.frm_ptime_denum : 1;
    // With an 8000 Hz clock, one channel, 20 ms frames and denum 1: 8000 * 1 * 20 / 1 / 1000 = 160
    // samples per codec frame.
    p->codecSamples = info.clock_rate * info.channel_cnt * info.frm_ptime / denum / 1000;
    const unsigned portSamples = PJMEDIA_PIA_SPF(&streamPort->info);
    // Frames the bridge asks for must be whole codec frames.
    if (p->codecSamples == 0 || portSamples % p->codecSamples != 0) {
        PJ_LOG(4, (kThisFile, "Codec frames of %u samples do not tile %u: stream port kept", p->codecSamples,
                   portSamples));
        pjmedia_codec_close(p->codec);
        pjmedia_codec_mgr_dealloc_codec(p->codecMgr, p->codec);
        pj_pool_release(pool);
        return PJ_ENOTSUP;
    }
    // Frames in the conceal limit, at least one: 20 ms frames with denum 1 give 240 / 20 = 12.
    p->maxConceal = std::max(1u, kMaxConcealMsec * denum / std::max(1u, static_cast<unsigned>(info.frm_ptime)));
    p->frameBufSize = common->dec->buf_size;
    p->frameBuf = static_cast<pj_uint8_t*>(pj_pool_zalloc(pool, p->frameBufSize));
    p->silenceBuf = static_cast<pj_int16_t*>(pj_pool_zalloc(pool, p->codecSamples * sizeof(pj_int16_t)));
    // Sized to one frame of the port's samples, 16 bits each; larger puts are not kept.
    p->heldCapacity = portSamples * sizeof(pj_int16_t);
    p->heldBuf = static_cast<pj_uint8_t*>(pj_pool_zalloc(pool, p->heldCapacity));

    pj_str_t name = pj_str(const_cast<char*>("strmport"));
    pjmedia_port_info_init2(&p->base.info, &name, kSignature, PJMEDIA_DIR_ENCODING_DECODING,
                            &streamPort->info.fmt);
    p->base.port_data.pdata = p;
    p->base.get_frame = &getFrame;
    p->base.put_frame = &putFrame;
    p->base.on_destroy = &onDestroy;

    // References are taken before the group lock is set up, so onDestroy can release them the same
    // way on failure.
    pjmedia_port_add_ref(streamPort);
    if (call_lock) {
        pj_grp_lock_add_ref(call_lock);
        p->callLock = call_lock;
    }
    status = pjmedia_port_init_grp_lock(&p->base, pool, nullptr);
    if (status != PJ_SUCCESS) {
        onDestroy(&p->base);
        return status;
    }
    // The look-ahead hook is installed only once no step can fail any more.
    pjmedia_codec_ext_set(p->codec, &peekFrame, p);
    *p_port = &p->base;
    return PJ_SUCCESS;
}

pj_bool_t pv_stream_port_stop(pjmedia_port* port, pv_stream_port_tally* tally) {
    // Both signature and put_frame must match before the cast, so only ports made by
    // pv_stream_port_create are treated as StreamPort.
    if (!port || port->info.signature != kSignature || port->put_frame != &putFrame) return PJ_FALSE;
    auto* p = reinterpret_cast<StreamPort*>(port);
    p->stopped = true;
    if (tally) {
        tally->sent_late = read(p->sentLate);
        tally->not_sent = read(p->notSent);
    }
    return PJ_TRUE;
}
