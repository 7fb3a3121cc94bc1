// The eight functions: null records, sizes, resets and independence of
// records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/g729a/g729a.h"
#include "codecs/g729a/g729a_state.h"
#include "g729a_test_signals.h"

namespace pv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Init returns 0 for a null record. The deinit calls only have to return.
TEST(G729aInterface, NullRecordsAreRefusedOrIgnored) {
    EXPECT_EQ(g729a_enc_init(nullptr), 0);
    EXPECT_EQ(g729a_dec_init(nullptr), 0);
    g729a_enc_deinit(nullptr);
    g729a_dec_deinit(nullptr);
}

TEST(G729aInterface, InitSetsUpAndDeinitWipesTheWholeRecord) {
    // mem_size is exactly the size of the state struct, so a plain byte buffer of that size can be
    // reinterpreted as the record below.
    EXPECT_EQ(g729a_enc_mem_size(), sizeof(g729a::g729a_enc_state));
    EXPECT_EQ(g729a_dec_mem_size(), sizeof(g729a::g729a_dec_state));
    Bytes enc(g729a_enc_mem_size()), dec(g729a_dec_mem_size());
    ASSERT_EQ(g729a_enc_init(enc.data()), 1);
    ASSERT_EQ(g729a_dec_init(dec.data()), 1);
    const auto* e = reinterpret_cast<const g729a::g729a_enc_state*>(enc.data());
    // Spot checks of fields that init sets to fixed starting values. 3277 for sharp is 0.1 in Q15.
    EXPECT_EQ(e->speech, 120);
    EXPECT_EQ(e->new_speech, 160);
    EXPECT_EQ(e->sharp, 3277);
    EXPECT_EQ(e->L_exc_err[3], 16384);
    EXPECT_EQ(e->past_qua_en[0], -14336);
    EXPECT_EQ(e->lsp_old_q[9], -26000);
    const auto* d = reinterpret_cast<const g729a::g729a_dec_state*>(dec.data());
    EXPECT_EQ(d->synth, 10);
    // The decoder record nests the frame decoder and post-filter states, read here through dec and
    // pst.
    EXPECT_EQ(d->dec.old_T0, 60);
    EXPECT_EQ(d->dec.seed, 21845);
    EXPECT_EQ(d->pst.past_gain, 4096);

    // Every byte of each buffer is checked afterwards, so deinit has to clear the whole record,
    // not only its known fields.
    g729a_enc_deinit(enc.data());
    g729a_dec_deinit(dec.data());
    for (auto b : enc) ASSERT_EQ(b, 0);
    for (auto b : dec) ASSERT_EQ(b, 0);
}

// Two encoders are stepped alternately on different signals. Any state shared between records
// would make the frames of e1 differ from those of the encoder fed signal a alone.
TEST(G729aInterface, InterleavedEncodersMatchSeparateOnes) {
    const auto a = test_signals::speech_like(4000, 1);
    const auto b = test_signals::speech_like(4000, 2);
    Bytes e1(g729a_enc_mem_size()), e2(g729a_enc_mem_size()), alone(g729a_enc_mem_size());
    g729a_enc_init(e1.data());
    g729a_enc_init(e2.data());
    g729a_enc_init(alone.data());
    // Only whole 80-sample frames are coded, so 4000 samples give 50 frames.
    for (std::size_t at = 0; at + 80 <= a.size(); at += 80) {
        std::uint8_t f1[10], f2[10], f3[10];
        g729a_enc_process(e1.data(), &a[at], f1);
        g729a_enc_process(e2.data(), &b[at], f2);
        g729a_enc_process(alone.data(), &a[at], f3);
        ASSERT_EQ(std::memcmp(f1, f3, 10), 0) << "frame at " << at;
    }
}

// Reinitialising a used record must give the same frames and PCM as a record that was never used.
TEST(G729aInterface, InitAgainGivesAFreshRecord) {
    const auto pcm = test_signals::speech_like(4000, 3);
    Bytes used(g729a_enc_mem_size()), fresh(g729a_enc_mem_size());
    Bytes dused(g729a_dec_mem_size()), dfresh(g729a_dec_mem_size());
    g729a_enc_init(used.data());
    g729a_dec_init(dused.data());
    std::uint8_t f[10];
    std::int16_t out[80];
    for (std::size_t at = 0; at + 80 <= pcm.size(); at += 80) {
        g729a_enc_process(used.data(), &pcm[at], f);
        g729a_dec_process(dused.data(), f, out, 0);
    }
    // Init runs again over the used buffers with no deinit in between.
    g729a_enc_init(used.data());
    g729a_dec_init(dused.data());
    g729a_enc_init(fresh.data());
    g729a_dec_init(dfresh.data());
    for (std::size_t at = 0; at + 80 <= pcm.size(); at += 80) {
        std::uint8_t f1[10], f2[10];
        std::int16_t o1[80], o2[80];
        g729a_enc_process(used.data(), &pcm[at], f1);
        g729a_enc_process(fresh.data(), &pcm[at], f2);
        ASSERT_EQ(std::memcmp(f1, f2, 10), 0);
        g729a_dec_process(dused.data(), f1, o1, 0);
        g729a_dec_process(dfresh.data(), f2, o2, 0);
        // Decoded output is compared as well, so any decoder memory left over from the first pass
        // would show up.
        ASSERT_EQ(std::memcmp(o1, o2, sizeof o1), 0);
    }
}

// With the bad-frame flag set, output comes from decoder state alone. After identical histories,
// all-zero and all-ones bytes must therefore decode alike.
TEST(G729aInterface, BadFrameOutputIgnoresTheFrameBytes) {
    const auto pcm = test_signals::speech_like(2400, 4);
    Bytes enc(g729a_enc_mem_size()), d1(g729a_dec_mem_size()), d2(g729a_dec_mem_size());
    g729a_enc_init(enc.data());
    g729a_dec_init(d1.data());
    g729a_dec_init(d2.data());
    std::int16_t o1[80], o2[80];
    for (std::size_t at = 0; at + 80 <= pcm.size(); at += 80) {
        std::uint8_t f[10];
        g729a_enc_process(enc.data(), &pcm[at], f);
        // Both decoders get the same good frames, so their states match before the erasures.
        g729a_dec_process(d1.data(), f, o1, 0);
        g729a_dec_process(d2.data(), f, o2, 0);
    }
    const std::uint8_t zeros[10] = {}, ones[10] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    for (int n = 0; n < 5; ++n) {
        g729a_dec_process(d1.data(), zeros, o1, 1);
        g729a_dec_process(d2.data(), ones, o2, 1);
        // Five erasures in a row: concealment that has run over several frames must still not
        // depend on the bytes.
        ASSERT_EQ(std::memcmp(o1, o2, sizeof o1), 0) << "erased frame " << n;
    }
}

TEST(G729aInterface, DigitalSilenceEncodesAndDecodes) {
    Bytes enc(g729a_enc_mem_size()), dec(g729a_dec_mem_size());
    g729a_enc_init(enc.data());
    g729a_dec_init(dec.data());
    const std::int16_t silence[80] = {};
    // This is the sum of squares over 100 frames of 80 samples, 8000 samples in all, so dividing
    // by 8000 below gives the mean square.
    double energy = 0;
    for (int n = 0; n < 100; ++n) {
        std::uint8_t f[10];
        std::int16_t out[80];
        g729a_enc_process(enc.data(), silence, f);
        g729a_dec_process(dec.data(), f, out, 0);
        for (auto v : out) energy += double(v) * v;
    }
    // Quiet: well below the level of any speech (-60 dBov on average).
    EXPECT_LT(std::sqrt(energy / 8000), 33.0);
}

}  // namespace
}  // namespace pv
