// The 10-byte frame: 11 parameters, most significant bit first.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "codecs/g729a/g729a.h"

namespace pv {
namespace {

constexpr int kWidths[kG729aParameters] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

using Params = std::array<std::int16_t, kG729aParameters>;
using Frame = std::array<std::uint8_t, kG729aFrameBytes>;

Frame pack(const Params& p) {
    Frame f{};
    prm2bits_ld8k(p.data(), f.data());
    return f;
}

Params unpack(const Frame& f) {
    Params p{};
    bits2prm_ld8k(f.data(), p.data());
    return p;
}

TEST(G729aFrame, ExtremesPackToAllOnesAndAllZeros) {
    Params max{};
    for (int i = 0; i < kG729aParameters; ++i) max[i] = static_cast<std::int16_t>((1 << kWidths[i]) - 1);
    for (std::uint8_t b : pack(max)) EXPECT_EQ(b, 0xFF);
    for (std::uint8_t b : pack(Params{})) EXPECT_EQ(b, 0x00);
}

// Each parameter alone at its top bit and at its lowest bit lands where the
// widths say.
TEST(G729aFrame, EachFieldLandsAtItsBitPosition) {
    int start = 0;
    for (int i = 0; i < kG729aParameters; ++i) {
        for (int bit : {kWidths[i] - 1, 0}) {
            Params p{};
            p[i] = static_cast<std::int16_t>(1 << bit);
            const Frame f = pack(p);
            const int pos = start + (kWidths[i] - 1 - bit);
            for (int b = 0; b < 80; ++b) {
                const bool set = (f[b / 8] >> (7 - b % 8)) & 1;
                EXPECT_EQ(set, b == pos) << "parameter " << i << " bit " << bit << " stream bit " << b;
            }
        }
        start += kWidths[i];
    }
    EXPECT_EQ(start, 80);
}

TEST(G729aFrame, UnpackingGivesThePackedVectorBack) {
    std::mt19937 rng(16);
    for (int n = 0; n < 2000; ++n) {
        Params p;
        for (int i = 0; i < kG729aParameters; ++i) p[i] = static_cast<std::int16_t>(rng() % (1u << kWidths[i]));
        EXPECT_EQ(unpack(pack(p)), p);
    }
    // And every frame is some vector: bytes -> parameters -> the same bytes.
    for (int n = 0; n < 2000; ++n) {
        Frame f;
        for (auto& b : f) b = static_cast<std::uint8_t>(rng());
        EXPECT_EQ(pack(unpack(f)), f);
    }
}

}  // namespace
}  // namespace pv
