/*
 * Filters 16-bit samples in place through a second-order recursive section whose state lives in a
 * heap-allocated KestrelHpf. Create allocates it, Init clears the history and picks the
 * coefficients, Process runs samples through it, and Free deletes it.
 */
#include "voip/kestrel_hpf.h"

#include <algorithm>

namespace {

struct Coefficients {
    std::int16_t b0, b1, b2, a1, a2;
};
constexpr Coefficients k8000 = {3798, -7596, 3798, 7807, -3733};
constexpr Coefficients kOther = {4012, -8024, 4012, 8002, -3913};

}  // namespace

struct KestrelHpf {
    const Coefficients* c = &k8000;
    // Outputs kept as high and low halves, then inputs.
    std::int16_t y1h = 0, y1l = 0, y2h = 0, y2l = 0, x1 = 0, x2 = 0;
};

int KestrelHpf_Create(KestrelHpf** handle) {
    *handle = new KestrelHpf;
    return 0;
}

int KestrelHpf_Free(KestrelHpf* handle) {
    delete handle;
    return 0;
}

int KestrelHpf_Init(KestrelHpf* h, int clock_rate) {
    *h = KestrelHpf{};
    // Any rate other than 8000, including zero or a negative rate, gets the second set.
    h->c = clock_rate == 8000 ? &k8000 : &kOther;
    return 0;
}

int KestrelHpf_Process(KestrelHpf* h, std::int16_t* samples, std::size_t count) {
    const Coefficients& c = *h->c;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t x = samples[i];
        // The low halves' feedback is scaled down by 2^15 before the high halves' products are
        // added, so feedback keeps more precision than 16-bit outputs alone would give.
        std::int32_t t = (h->y1l * c.a1 + h->y2l * c.a2) >> 15;
        t += h->y1h * c.a1 + h->y2h * c.a2;
        t *= 2;
        t += x * c.b0 + h->x1 * c.b1 + h->x2 * c.b2;
        h->x2 = h->x1;
        h->x1 = static_cast<std::int16_t>(x);
        h->y2h = h->y1h;
        h->y2l = h->y1l;
        h->y1h = static_cast<std::int16_t>(t >> 13);
        // The low half is what the high half drops, times 4. For t = 10000, the high half is 1 and
        // the low half is (10000 - 8192) * 4 = 7232.
        h->y1l = static_cast<std::int16_t>((t - (static_cast<std::int32_t>(h->y1h) * 8192)) * 4);
        // Adding 2048 rounds the shift by 12 to the nearest value. The clamp keeps t >> 12 within
        // -32768..32767.
        t = std::clamp<std::int32_t>(t + 2048, -134217728, 134217727);
        samples[i] = static_cast<std::int16_t>(t >> 12);
    }
    return 0;
}
