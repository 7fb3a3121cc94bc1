// The extended codec object: a codec instance of the SIP stack plus a
// look-ahead into the jitter buffer of the stream that decodes with it, so a
// codec's loss recovery can rebuild a lost frame from data carried by the
// packets still waiting to be played.
//
// The stream's decoding port (voip/stream_port.h) sets the look-ahead for the
// codec instance it decodes with, right after allocating and opening it, and
// clears it before closing it. A codec adapter only reads it:
//
//   pj_status_t my_recover(pjmedia_codec* codec, unsigned out_size, pjmedia_frame* out) {
//       const pjmedia_codec_ext ext = pjmedia_codec_ext_get(codec);
//       if (ext.peek_frame && ext.peek_user_data) {
//           const pj_uint8_t* bytes = nullptr;
//           pj_size_t size = 0;
//           ext.peek_frame(ext.peek_user_data, 0, &bytes, &size);  // the next packet's frame
//           if (bytes) { /* rebuild the lost frame from it */ }
//       }
//       ...
//   }
//
// peek_frame may be called only from inside the codec's decode or recover
// operation: the stream calls those under its jitter-buffer lock, and the
// bytes it yields stay valid until the operation returns. A codec's
// alloc_codec may call pjmedia_codec_ext_clear on a reused instance; tests of
// an adapter may set their own look-ahead with pjmedia_codec_ext_set.
#pragma once

#include <pjmedia/codec.h>

// Yields the encoded frame `offset` frames after the next one to be played
// (offset 0: the next one), or a null pointer and size 0 when the jitter
// buffer is prefetching, holds no more than `offset` frames, or holds no
// received frame at that place.
typedef void (*pjmedia_codec_peek_frame_cb)(void* user_data, unsigned offset, const pj_uint8_t** frame,
                                            pj_size_t* size);

struct pjmedia_codec_ext {
    pjmedia_codec* codec;                    // the stack's codec record
    pjmedia_codec_peek_frame_cb peek_frame;  // null when no look-ahead
    void* peek_user_data;                    // passed as peek_frame's first argument
};

// The extended object of a codec instance: its look-ahead, or null fields
// when none is set. Thread-safe.
pjmedia_codec_ext pjmedia_codec_ext_get(const pjmedia_codec* codec);
// Sets (or with a null peek_frame, clears) the look-ahead of a codec instance.
void pjmedia_codec_ext_set(pjmedia_codec* codec, pjmedia_codec_peek_frame_cb peek_frame, void* peek_user_data);
void pjmedia_codec_ext_clear(pjmedia_codec* codec);
