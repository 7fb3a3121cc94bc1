// The capture path's high-pass filter: a second-order IIR in 16-bit fixed
// point that removes DC and rumble before the echo control. All functions
// return 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct KestrelHpf;

int KestrelHpf_Create(KestrelHpf** handle);
int KestrelHpf_Free(KestrelHpf* handle);
// Picks the coefficients for the rate (8000 Hz, or the set for every other rate) and clears the history.
int KestrelHpf_Init(KestrelHpf* handle, int clock_rate);
// Filters in place.
int KestrelHpf_Process(KestrelHpf* handle, std::int16_t* samples, std::size_t count);
