/*
 * Checks the shell coder through the range coder. A set of 16-pulse blocks, fixed and
 * pseudo-random, all within the pair, four and eight sum limits, is encoded into one stream and
 * decoded back in the same order using each block's total. An all-zero block must leave both coder
 * states unchanged, and corrupt input must end in an error code with no negative pulse written.
 */
#include "codecs/sable/shell_coder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace {

using Block = std::array<int32_t, 16>;

// Blocks within the sums the excitation coder allows (pairs ≤ 6, fours ≤ 8,
// eights ≤ 12, total ≤ 18).
std::vector<Block> blocks() {
    std::vector<Block> out;
    out.push_back(Block{});
    for (int i = 0; i < 16; ++i) {
        Block b{};
        b[static_cast<size_t>(i)] = 6;  // a whole pair's worth on one pulse
        out.push_back(b);
    }
    out.push_back(Block{6, 0, 2, 0, 0, 4, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0});  // total 18
    out.push_back(Block{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    out.push_back(Block{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(0, 15);
    for (int n = 0; n < 200; ++n) {
        Block b{};
        // Up to 18 placements per block (n % 19). A placement that would break a limit is skipped,
        // so some blocks end up with fewer pulses.
        const int pulses = n % 19;
        for (int k = 0; k < pulses; ++k) {
            const auto p = static_cast<size_t>(pos(rng));
            Block trial = b;
            trial[p]++;
            auto sum = [&](size_t from, size_t len) {
                int32_t s = 0;
                for (size_t i = from; i < from + len; ++i) s += trial[i];
                return s;
            };
            // Masking p aligns it to the pair, four and eight containing it: for p = 13 the pair
            // and the four start at 12, and the eight starts at 8.
            if (sum(p & ~size_t{1}, 2) > 6 || sum(p & ~size_t{3}, 4) > 8 ||
                sum(p & ~size_t{7}, 8) > 12)
                continue;
            b = trial;
        }
        out.push_back(b);
    }
    return out;
}

int32_t total(const Block& b) {
    int32_t t = 0;
    for (int32_t v : b) t += v;
    return t;
}

TEST(SableShellCoder, BlocksRoundTripInOneStream) {
    const auto all = blocks();
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    for (const Block& b : all) SBL_shell_encoder(&enc, b.data());
    SBL_range_enc_wrap_up(&enc);
    ASSERT_EQ(enc.error, 0);

    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, enc.buffer, enc.bufferIndex);
    for (size_t i = 0; i < all.size(); ++i) {
        Block decoded{};
        decoded.fill(-1);
        // The decoder takes the block's total from outside. The -1 fill makes any position it
        // leaves unwritten fail the comparison.
        SBL_shell_decoder(decoded.data(), &dec, total(all[i]));
        ASSERT_EQ(decoded, all[i]) << "block " << i;
    }
    // Runs after the last block, with its verdict left in dec.error.
    SBL_range_coder_check_after_decoding(&dec);
    EXPECT_EQ(dec.error, 0);
}

TEST(SableShellCoder, ZeroBlockCodesNothingAndDecodesToZeros) {
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    const Block zero{};
    SBL_shell_encoder(&enc, zero.data());
    // A zero block must emit no bytes and leave range and base at their initial values.
    EXPECT_EQ(enc.bufferIndex, 0);
    EXPECT_EQ(enc.range, 0xFFFFu);
    EXPECT_EQ(enc.base, 0u);

    const uint8_t payload[] = {0x9A, 0xBC};
    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, payload, 2);
    const SBL_range_coder_state before = dec;
    Block decoded{};
    decoded.fill(-1);
    // Total 0 must read nothing from the payload, so base and range stay exactly as init set them.
    SBL_shell_decoder(decoded.data(), &dec, 0);
    EXPECT_EQ(decoded, zero);
    EXPECT_EQ(dec.base, before.base);
    EXPECT_EQ(dec.range, before.range);
}

TEST(SableShellCoder, CorruptStreamLeavesAStickyErrorNotAWildRead) {
    const std::vector<uint8_t> payload(16, 0xFF);
    struct Case {
        int32_t total;
        int32_t error;
    };
    // A total above the tables, and a code value that walks off a CDF.
    for (const Case c :
         {Case{19, SBL_RANGE_DEC_CDF_OUT_OF_RANGE}, Case{500, SBL_RANGE_DEC_CDF_OUT_OF_RANGE},
          Case{18, SBL_RANGE_DEC_CDF_OUT_OF_RANGE}}) {
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        Block decoded{};
        SBL_shell_decoder(decoded.data(), &dec, c.total);
        EXPECT_EQ(dec.error, c.error) << "total " << c.total;
        // Whatever error is raised, no decoded pulse may be negative.
        for (int32_t v : decoded) EXPECT_GE(v, 0);
    }
}

}  // namespace
