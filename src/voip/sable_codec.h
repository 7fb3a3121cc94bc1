// The SABLE codec in the SIP stack's codec framework: a factory offering
// SABLE at 8, 16 and 32 kHz, and per call a codec object that sends one
// 20 ms frame per packet with in-band redundancy, and on a lost packet first
// rebuilds the frame from the redundant copy in the next packets still
// waiting in the jitter buffer (voip/extended_codec.h) before it conceals.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

// Option bits that leave a mode out.
enum {
    PJMEDIA_SABLE_NO_8000 = 1,
    PJMEDIA_SABLE_NO_16000 = 2,
    PJMEDIA_SABLE_NO_32000 = 4,
};

// Registers the factory (once; later calls do nothing). quality maps to a
// bit-rate level, complexity to a class that is kept but not used: every
// encoder runs at the lowest complexity.
pj_status_t pjmedia_codec_sable_init(pjmedia_endpt* endpt, unsigned options, int quality, int complexity);
pj_status_t pjmedia_codec_sable_deinit(void);

// The bit-rate level (1..5) of a quality setting.
int pjmedia_codec_sable_quality_level(int quality);

// What the codec objects did since the counters were last reset, for tests
// and logs: packets sent and decoded, lost frames rebuilt from a redundant
// copy and frames concealed (lost, or in a packet the decoder could not
// read).
struct pjmedia_codec_sable_stats {
    unsigned long long encoded;
    unsigned long long decoded;
    unsigned long long recoveredFromCopy;
    unsigned long long concealed;
};
pjmedia_codec_sable_stats pjmedia_codec_sable_get_stats(void);
void pjmedia_codec_sable_reset_stats(void);
