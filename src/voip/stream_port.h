// The port through which the conference bridge reaches a call's media
// stream. Frames put go on to the stream (and are counted for the loss
// reports), in turn with what the stream receives; frames got are taken
// from the stream's jitter buffer here, under the stream's jitter-buffer
// lock, and decoded with a codec instance of our own whose extended codec
// object (voip/extended_codec.h) looks ahead into that buffer. A normal frame taken while the buffer holds at least twice its
// prefetch is a surplus frame: when it is near-silent, it and the next frame
// are played in the time of one.
#pragma once

#include <pjmedia/jbuf.h>
#include <pjmedia/stream.h>

// The frame type of a normal frame taken from a well-filled buffer.
inline constexpr char PJMEDIA_JB_SURPLUS_FRAME = 4;

// Makes the port over the stream (whose transport may be the loss-feedback
// adapter). The port holds a reference to the stream's port until it goes;
// pjmedia_port_destroy releases it. Fails when the stream's codec cannot be
// allocated a second time; the caller then keeps the stream's own port.
// call_lock, when given, is the lock the stack holds whenever it works on
// the stream from elsewhere (the call's dialog lock): frames go on to the
// stream only under it, and the port holds a reference to it. A frame put
// while the stack holds it waits and goes ahead of the next frame; one put
// while a frame already waits is not sent.
pj_status_t pv_stream_port_create(pjmedia_stream* stream, pjmedia_port** p_port, pj_grp_lock_t* call_lock = nullptr);

// What became of the frames the bridge put into the port.
struct pv_stream_port_tally {
    unsigned sent_late;  // waited for the stack to let go of the call, then went
    unsigned not_sent;   // never reached the stream (a frame still waiting included)
};

// The stack stops the stream: from now on no frame reaches it. Called under
// the call lock; gives the port's tally. False when the port is not one of
// these.
pj_bool_t pv_stream_port_stop(pjmedia_port* port, pv_stream_port_tally* tally);

// Takes a frame from the buffer as the port does: the stock frame type, or
// the surplus type for a normal frame that leaves at least twice the
// prefetch behind (discarded frames not counted).
void pv_jbuf_get_frame(pjmedia_jbuf* jb, void* frame, pj_size_t* size, char* p_frm_type, pj_uint32_t* bit_info);

// The frame `offset` places after the next one to be played, when the buffer
// is not prefetching and that place holds a received frame; else null and 0.
void pv_jbuf_peek_frame(pjmedia_jbuf* jb, bool prefetching, unsigned offset, const pj_uint8_t** frame,
                        pj_size_t* size);
