// Halves a frame's length with a two-branch all-pass half-band decimator, so
// two frames of near-silence play in the time of one when the jitter buffer
// holds far more than it needs.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes count / 2 samples decimated by two; the eight state words carry
// over from call to call (all zero at the start).
void compress_frame(std::int16_t* out, const std::int16_t* in, std::size_t count, std::int32_t state[8]);
