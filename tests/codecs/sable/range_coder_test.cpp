/*
 * Tests the Sable range coder by encoding symbol sequences under several cumulative-frequency
 * tables and decoding them back, then checks the byte-level rules: how a carry propagates, where
 * the buffer limits stop the encoder, how the end-of-packet check treats cut payloads and padding,
 * and which errors stay set once raised. Every state goes through its init call before use, except
 * where a test overwrites fields on purpose to reach a boundary. The encode() helper runs init,
 * one encode call per symbol, the length query and the wrap-up in that order, and returns only the
 * bytes written.
 */
#include "codecs/sable/range_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A table of n symbols has n + 1 entries; symbol s covers cdf[s] up to cdf[s + 1], and every table
// here starts at 0 and ends at 65535.
struct Model {
    const char* name;
    std::vector<uint16_t> cdf;
    int32_t startIndex;  // the middle entry, as the codec's callers pass it
};

// Uniform, skewed and near-degenerate models, the shapes the codec's tables take.
std::vector<Model> models() {
    // Each table's extreme entries give some symbol a width of 1, the narrowest interval a table
    // can hold, so the coder is tested where its precision is tightest.
    return {
        {"binary even", {0, 32768, 65535}, 1},
        {"binary extreme", {0, 1, 65535}, 1},
        {"binary extreme high", {0, 65534, 65535}, 1},
        {"uniform 8", {0, 8192, 16384, 24576, 32768, 40960, 49152, 57344, 65535}, 4},
        {"skewed 5", {0, 60000, 64000, 65000, 65500, 65535}, 2},
        {"tiny symbols", {0, 3, 6, 9, 65530, 65535}, 2},
    };
}

// One less than the entry count: "uniform 8" has 9 entries and 8 symbols.
int32_t symbolCount(const Model& m) {
    return static_cast<int32_t>(m.cdf.size()) - 1;
}

// Draws symbols roughly with the model's probabilities, always including its
// least likely ones.
std::vector<int32_t> drawSymbols(const Model& m, int count, uint32_t seed) {
    // A fixed seed makes each (model, seed, count) case reproducible.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> u(0, 65534);
    std::vector<int32_t> symbols;
    for (int i = 0; i < count; ++i) {
        // Every 17th symbol is forced to i mod the symbol count, so rare symbols appear even when
        // the draw would miss them; for "skewed 5", i = 17 gives symbol 2.
        if (i % 17 == 0) {
            symbols.push_back(i % symbolCount(m));
            continue;
        }
        // Inverse lookup: the loop climbs while the next boundary is at most v, e.g. "skewed 5"
        // with v = 62000 stops at s = 1, since cdf[2] = 64000 is above it.
        const int v = u(rng);
        int32_t s = 0;
        while (s + 1 < symbolCount(m) && m.cdf[s + 1] <= v) ++s;
        symbols.push_back(s);
    }
    return symbols;
}

std::vector<uint8_t> encode(const Model& m, const std::vector<int32_t>& symbols) {
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    for (int32_t s : symbols) SBL_range_encoder(&enc, s, m.cdf.data());
    // The length is read before the wrap-up, so the check below asserts that this prediction
    // matches what the wrap-up actually writes.
    int32_t bytes = 0;
    SBL_range_coder_get_length(&enc, &bytes);
    SBL_range_enc_wrap_up(&enc);
    EXPECT_EQ(enc.error, 0);
    EXPECT_EQ(bytes, enc.bufferIndex) << "the wrap-up writes exactly the bytes the length implies";
    return {enc.buffer, enc.buffer + enc.bufferIndex};
}

// Six models, three seeds and five counts, from a single symbol to 1500, all round-tripped.
TEST(SableRangeCoder, RoundTripsEveryModel) {
    for (const Model& m : models()) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            for (int count : {1, 2, 7, 100, 1500}) {
                SCOPED_TRACE(std::string(m.name) + " count " + std::to_string(count));
                const auto symbols = drawSymbols(m, count, seed);
                const auto payload = encode(m, symbols);

                SBL_range_coder_state dec;
                SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
                for (size_t i = 0; i < symbols.size(); ++i) {
                    int32_t s = -1;
                    SBL_range_decoder(&s, &dec, m.cdf.data(), m.startIndex);
                    ASSERT_EQ(s, symbols[i]) << "symbol " << i;
                }
                ASSERT_EQ(dec.error, 0);
                // The check returns the packet's length in bits; rounded up to bytes it must equal
                // the payload size, e.g. 17 bits needs 3 bytes.
                const int32_t bits = SBL_range_coder_check_after_decoding(&dec);
                EXPECT_EQ(dec.error, 0);
                EXPECT_EQ((bits + 7) / 8, static_cast<int32_t>(payload.size()));
            }
        }
    }
}

// Interleaves all six models in one sequence, so each symbol is coded under a different table from
// the one before.
TEST(SableRangeCoder, MultiCallsMatchSingleSymbols) {
    const auto all = models();
    std::vector<int32_t> symbols;
    std::vector<const uint16_t*> cdfs;
    std::vector<int32_t> starts;
    for (int round = 0; round < 5; ++round) {
        for (const Model& m : all) {
            // Round 0 gives symbol 1 for every model, round 1 gives 4 mod the count, 0 for the
            // binary models.
            symbols.push_back((round * 3 + 1) % symbolCount(m));
            cdfs.push_back(m.cdf.data());
            starts.push_back(m.startIndex);
        }
    }
    // Five rounds of six models: 30 symbols.
    const auto count = static_cast<int32_t>(symbols.size());
    SBL_range_coder_state multi;
    SBL_range_coder_state single;
    SBL_range_enc_init(&multi);
    SBL_range_enc_init(&single);
    SBL_range_encoder_multi(&multi, symbols.data(), cdfs.data(), count);
    for (int32_t i = 0; i < count; ++i) SBL_range_encoder(&single, symbols[i], cdfs[i]);
    SBL_range_enc_wrap_up(&multi);
    SBL_range_enc_wrap_up(&single);
    // The multi call must produce byte-for-byte the same packet as the per-symbol calls, and the
    // multi decoder must read it back.
    ASSERT_EQ(multi.bufferIndex, single.bufferIndex);
    EXPECT_EQ(0, std::memcmp(multi.buffer, single.buffer, static_cast<size_t>(multi.bufferIndex)));

    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, multi.buffer, multi.bufferIndex);
    std::vector<int32_t> decoded(symbols.size(), -1);
    SBL_range_decoder_multi(decoded.data(), &dec, cdfs.data(), starts.data(), count);
    EXPECT_EQ(decoded, symbols);
    EXPECT_EQ(dec.error, 0);
}

// A symbol that spans the whole table adds no information, so encoding it writes no byte; the
// wrap-up still emits one byte, and that byte decodes back to symbol 0.
TEST(SableRangeCoder, WholeIntervalSymbolWritesNothingUntilWrapUp) {
    const uint16_t whole[] = {0, 0xFFFF};
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    SBL_range_encoder(&enc, 0, whole);
    EXPECT_EQ(enc.bufferIndex, 0);
    SBL_range_enc_wrap_up(&enc);
    ASSERT_EQ(enc.bufferIndex, 1);

    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, enc.buffer, 1);
    int32_t s = -1;
    SBL_range_decoder(&s, &dec, whole, 0);
    EXPECT_EQ(s, 0);
    SBL_range_coder_check_after_decoding(&dec);
    EXPECT_EQ(dec.error, 0);
}

// Seeds bytes as if already written and a base close to 2^32, so encoding the upper half overflows
// the base; the carry adds one to the last byte and, for each 0xFF it meets, turns it to 0x00 and
// moves on to the byte before, e.g. 12 FF FF becomes 13 00 00.
TEST(SableRangeCoder, CarryRunsBackThroughFullBytes) {
    struct Case {
        std::vector<uint8_t> written;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {{0x12, 0x34}, {0x12, 0x35}},
        {{0x12, 0xFF}, {0x13, 0x00}},
        {{0x12, 0xFF, 0xFF}, {0x13, 0x00, 0x00}},
        {{0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00, 0x00}},
    };
    const uint16_t half[] = {0, 0x8000, 0xFFFF};
    for (const Case& c : cases) {
        SBL_range_coder_state enc;
        SBL_range_enc_init(&enc);
        // Written straight into the buffer, with bufferIndex set to match, to stand for bytes
        // emitted by earlier symbols.
        std::memcpy(enc.buffer, c.written.data(), c.written.size());
        enc.bufferIndex = static_cast<int32_t>(c.written.size());
        // The upper half starts 0x7FFF8000 above the base: past 2^32.
        enc.base = 0xFFFFFF00u;
        SBL_range_encoder(&enc, 1, half);
        ASSERT_EQ(enc.error, 0);
        // Only the seeded bytes are compared; anything the call appends after them is not checked
        // here.
        EXPECT_EQ(std::vector<uint8_t>(enc.buffer, enc.buffer + c.written.size()), c.expected);
    }
}

TEST(SableRangeCoder, EncoderStopsAtTheEndOfItsBuffer) {
    // Models()[3] is "uniform 8"; 64 symbols at 3 bits each need 24 bytes, more than any capacity
    // tried, so each case must fail.
    const Model m = models()[3];  // 3 bits a symbol
    for (int32_t capacity : {0, 1, 2, 5}) {
        SBL_range_coder_state enc;
        SBL_range_enc_init(&enc);
        // Shrinks the usable buffer; with capacity 0 the very first byte out is already too much.
        enc.bufferLength = capacity;
        int32_t firstFailure = -1;
        for (int32_t i = 0; i < 64; ++i) {
            SBL_range_encoder(&enc, i % 8, m.cdf.data());
            if (enc.error && firstFailure < 0) firstFailure = i;
            // The index may reach the capacity but never pass it, even after the error is set.
            ASSERT_LE(enc.bufferIndex, capacity);
        }
        EXPECT_EQ(enc.error, SBL_RANGE_ENC_PAYLOAD_TOO_LONG);
        EXPECT_GE(firstFailure, 0);
        // A copy taken after the failure shows that the wrap-up adds no byte and keeps the same
        // error.
        const SBL_range_coder_state frozen = enc;
        SBL_range_enc_wrap_up(&enc);
        EXPECT_EQ(enc.bufferIndex, frozen.bufferIndex) << "no write after an error";
        EXPECT_EQ(enc.error, SBL_RANGE_ENC_PAYLOAD_TOO_LONG);
    }
}

TEST(SableRangeCoder, WrapUpWithoutRoomForTheTailIsAnError) {
    const uint16_t half[] = {0, 0x8000, 0xFFFF};
    SBL_range_coder_state enc;
    SBL_range_enc_init(&enc);
    enc.bufferLength = 1;
    // Eight one-bit symbols under the half table fill the only byte; the wrap-up then needs room
    // for a tail byte and must refuse.
    for (int i = 0; i < 8; ++i) SBL_range_encoder(&enc, i & 1, half);  // fills exactly one byte
    ASSERT_EQ(enc.error, 0);
    ASSERT_EQ(enc.bufferIndex, 1);
    SBL_range_enc_wrap_up(&enc);
    EXPECT_EQ(enc.error, SBL_RANGE_ENC_PAYLOAD_TOO_LONG);
    EXPECT_EQ(enc.bufferIndex, 1);
}

// The limit is 1024 bytes: 1025 is refused and 1024 is accepted with its full length.
TEST(SableRangeCoder, DecoderRefusesPayloadsOverTheLimit) {
    std::vector<uint8_t> payload(1025, 0x55);
    SBL_range_coder_state dec;
    SBL_range_dec_init(&dec, payload.data(), 1025);
    EXPECT_EQ(dec.error, SBL_RANGE_DEC_PAYLOAD_TOO_LONG);
    int32_t s = -1;
    const uint16_t half[] = {0, 0x8000, 0xFFFF};
    // After a refused init the decoder still runs and sets the symbol to 0, overwriting the -1.
    SBL_range_decoder(&s, &dec, half, 1);
    EXPECT_EQ(s, 0);

    SBL_range_dec_init(&dec, payload.data(), 1024);
    EXPECT_EQ(dec.error, 0);
    EXPECT_EQ(dec.bufferLength, 1024);
}

// What the frame decoder reads after a refused payload (its length, the bit
// count, the check) is that of an empty payload, whatever the state held:
// never the previous packet's position or memory nobody initialised.
TEST(SableRangeCoder, RefusedPayloadLeavesAnEmptyStateBehind) {
    const Model m = models()[3];
    const auto packet = encode(m, drawSymbols(m, 400, 5));
    const std::vector<uint8_t> tooLong(1025, 0x55);

    SBL_range_coder_state reference;
    // An init with an empty payload gives the reference: a refused state must report the same
    // length, bit count and range.
    SBL_range_dec_init(&reference, nullptr, 0);
    int32_t emptyBytes = 0;
    const int32_t emptyBits = SBL_range_coder_get_length(&reference, &emptyBytes);

    struct Before {
        const char* name;
        void (*prepare)(SBL_range_coder_state*, const std::vector<uint8_t>&, const Model&);
    };
    const Before befores[] = {
        {"never initialised",
         [](SBL_range_coder_state* st, const std::vector<uint8_t>&, const Model&) {
             // Fills every byte with a pattern, so any field the refusing init leaves alone would
             // show up in the checks.
             std::memset(st, 0xA5, sizeof *st);
         }},
        {"half way through a packet",
         [](SBL_range_coder_state* st, const std::vector<uint8_t>& p, const Model& model) {
             // Leaves the state part way through a real packet, with its position and base moved
             // on.
             SBL_range_dec_init(st, p.data(), static_cast<int32_t>(p.size()));
             for (int i = 0; i < 200; ++i) {
                 int32_t sym = 0;
                 SBL_range_decoder(&sym, st, model.cdf.data(), model.startIndex);
             }
         }},
        {"after a corrupt packet",
         [](SBL_range_coder_state* st, const std::vector<uint8_t>&, const Model& model) {
             // All-0xFF bytes give a code value above every table, so this decode already raises
             // an error before the refused init.
             const std::vector<uint8_t> ones(8, 0xFF);
             SBL_range_dec_init(st, ones.data(), 8);
             int32_t sym = 0;
             SBL_range_decoder(&sym, st, model.cdf.data(), model.startIndex);
         }},
    };
    for (const Before& b : befores) {
        SCOPED_TRACE(b.name);
        SBL_range_coder_state dec;
        b.prepare(&dec, packet, m);
        // The same refused init follows each of the three histories; all of them must end in
        // identical empty figures.
        SBL_range_dec_init(&dec, tooLong.data(), static_cast<int32_t>(tooLong.size()));
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_PAYLOAD_TOO_LONG);
        EXPECT_EQ(dec.bufferLength, 0);
        EXPECT_EQ(dec.bufferIndex, 0);
        EXPECT_EQ(dec.base, 0u);
        EXPECT_EQ(dec.range, reference.range);

        int32_t bytes = -1;
        EXPECT_EQ(SBL_range_coder_get_length(&dec, &bytes), emptyBits);
        EXPECT_EQ(bytes, emptyBytes);
        EXPECT_EQ(SBL_range_coder_check_after_decoding(&dec), emptyBits);
        // Neither the length query nor the check replaces the first error.
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_PAYLOAD_TOO_LONG) << "the first error stays";
    }
}

// Cuts one, three or eight bytes off a 200-symbol packet; the size check ensures a cut of eight
// still leaves bytes to decode.
TEST(SableRangeCoder, ReadingPastThePayloadIsCaughtByTheCheck) {
    const Model m = models()[3];
    const auto symbols = drawSymbols(m, 200, 7);
    const auto payload = encode(m, symbols);
    ASSERT_GT(payload.size(), 10u);
    for (size_t cut : {size_t{1}, size_t{3}, size_t{8}}) {
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size() - cut));
        for (size_t i = 0; i < symbols.size(); ++i) {
            int32_t s = 0;
            SBL_range_decoder(&s, &dec, m.cdf.data(), m.startIndex);
        }
        EXPECT_EQ(dec.error, 0) << "zeros are read past the end without an error";
        // Only the end check finds that the decoder read beyond the bytes it was given.
        SBL_range_coder_check_after_decoding(&dec);
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_DECODER_CHECK_FAILED) << "cut " << cut;
    }
}

TEST(SableRangeCoder, CheckRejectsWrongPadding) {
    // Models()[0] is "binary even", and every symbol is 1.
    const Model m = models()[0];
    // Find a symbol count whose packet ends inside a byte.
    for (int count = 1; count < 40; ++count) {
        const std::vector<int32_t> symbols(static_cast<size_t>(count), 1);
        auto payload = encode(m, symbols);
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        for (int i = 0; i < count; ++i) {
            int32_t s = 0;
            SBL_range_decoder(&s, &dec, m.cdf.data(), 1);
        }
        int32_t bytes = 0;
        const int32_t bits = SBL_range_coder_get_length(&dec, &bytes);
        // Skips counts whose packet fills its last byte, since then no padding bit exists to
        // clear.
        if ((bits & 7) == 0) continue;
        // The test passes only if this bit was set to one by the encoder, since clearing it must
        // change the byte and fail the check.
        payload.back() &= static_cast<uint8_t>(~1u);  // lowest padding bit cleared
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        for (int i = 0; i < count; ++i) {
            int32_t s = 0;
            SBL_range_decoder(&s, &dec, m.cdf.data(), 1);
        }
        SBL_range_coder_check_after_decoding(&dec);
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_DECODER_CHECK_FAILED);
        return;
    }
    FAIL() << "no packet ended inside a byte";
}

TEST(SableRangeCoder, CodeValueAboveTheLastSymbolWalksOffTheCdf) {
    // 0xFFFFFFFF lies above range × 0xFFFF, the end of every CDF.
    const std::vector<uint8_t> payload(8, 0xFF);
    const uint16_t cdf[] = {0, 20000, 40000, 65535};
    // Each start index must reach the same error, whichever direction its search takes.
    for (int32_t start : {0, 1, 2}) {
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        int32_t s = -1;
        SBL_range_decoder(&s, &dec, cdf, start);
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_CDF_OUT_OF_RANGE) << "start " << start;
        EXPECT_EQ(s, 0);
        // Sticky: later symbols are 0 and the error stays.
        SBL_range_decoder(&s, &dec, cdf, 1);
        EXPECT_EQ(s, 0);
        EXPECT_EQ(dec.error, SBL_RANGE_DEC_CDF_OUT_OF_RANGE);
    }
}

// The start index only sets where the search begins: every start from 0 to 7 must decode the
// identical sequence.
TEST(SableRangeCoder, SearchFromAnyStartFindsTheSameSymbol) {
    const Model m = models()[3];
    const auto symbols = drawSymbols(m, 300, 11);
    const auto payload = encode(m, symbols);
    for (int32_t start = 0; start < symbolCount(m); ++start) {
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        for (size_t i = 0; i < symbols.size(); ++i) {
            int32_t s = -1;
            SBL_range_decoder(&s, &dec, m.cdf.data(), start);
            ASSERT_EQ(s, symbols[i]) << "start " << start << " symbol " << i;
        }
    }
}

// Twenty packet lengths, starting from a single symbol, so the shortest packets leave the decoder
// reading zeros beyond the last byte.
TEST(SableRangeCoder, ShortPayloadsDecodeWithZerosBehind) {
    // Packets of one to three bytes: the code value is read as if zeros followed.
    const uint16_t half[] = {0, 0x8000, 0xFFFF};
    for (int count = 1; count <= 20; ++count) {
        std::vector<int32_t> symbols;
        // Symbol 1 where (5i + 1) is divisible by 3, i.e. at i = 1, 4, 7 and so on, giving 0, 1,
        // 0, 0, 1, ...
        for (int i = 0; i < count; ++i) symbols.push_back((i * 5 + 1) % 3 == 0);
        const auto payload = encode(Model{"half", {0, 0x8000, 0xFFFF}, 1}, symbols);
        SBL_range_coder_state dec;
        SBL_range_dec_init(&dec, payload.data(), static_cast<int32_t>(payload.size()));
        for (int i = 0; i < count; ++i) {
            int32_t s = -1;
            SBL_range_decoder(&s, &dec, half, 1);
            ASSERT_EQ(s, symbols[static_cast<size_t>(i)]);
        }
        SBL_range_coder_check_after_decoding(&dec);
        EXPECT_EQ(dec.error, 0);
    }
}

}  // namespace
