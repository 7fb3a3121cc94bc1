// Sound files in the formats the platform's sounds come in.
#include "platform/audio/sound_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `size` bytes of v, most significant first; for example put(b, 0x0102, 2) appends
// 0x01 then 0x02, and any higher bytes of v are dropped.
void put(Bytes& b, std::uint64_t v, int size) {
    for (int i = size - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Appends exactly four characters and no terminator, so the argument must have at least four.
void tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// Builds a CAF file in memory: the file header, a desc chunk with a 16000 rate and the given flags
// and bits per channel, then a data chunk holding the samples. With flag bit 2 set the samples are
// written low byte first, otherwise high byte first, so one helper covers both byte orders.
Bytes caf(std::uint32_t flags, std::uint32_t bits, const std::vector<std::int16_t>& samples) {
    Bytes b;
    tag(b, "caff");
    put(b, 0x00010000, 4);
    tag(b, "desc");
    // The desc size is an 8-byte field; 32 covers the 8-byte rate plus six 4-byte fields: the
    // format tag, the flags and the bits field, with three more in between.
    put(b, 32, 8);
    double rate = 16000;
    std::uint64_t rateBits;
    // The double's bits are copied into an integer so that put can write them most significant
    // byte first.
    std::memcpy(&rateBits, &rate, 8);
    put(b, rateBits, 8);
    tag(b, "lpcm");
    put(b, flags, 4);
    put(b, 2, 4);
    put(b, 1, 4);
    put(b, 1, 4);
    put(b, bits, 4);
    tag(b, "data");
    // Counts the 4-byte field written next plus two bytes per sample.
    put(b, 4 + 2 * samples.size(), 8);
    put(b, 0, 4);
    for (std::int16_t s : samples) {
        // Negative samples go through uint16 so that the shift works on their 16-bit
        // two's-complement bits.
        if (flags & 2) b.push_back(static_cast<std::uint8_t>(s)), b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        else put(b, static_cast<std::uint16_t>(s), 2);
    }
    return b;
}

// Fails rather than skips when PV_SOURCE_DIR is unset; the expected frame count is derived from
// the shipped file's byte count.
TEST(SoundFile, ReadsTheShippedRing) {
    const char* source = std::getenv("PV_SOURCE_DIR");
    ASSERT_TRUE(source);
    WavResult ring = readSoundFile(std::string(source) + "/resources/phone2.caf");
    ASSERT_TRUE(ring.audio) << ring.error;
    EXPECT_EQ(ring.audio->sampleRate, 8000u);
    EXPECT_EQ(ring.audio->channels, 1u);
    EXPECT_EQ(ring.audio->frames(), (22468u - 68u) / 2u);
}

// Both byte orders must give back the same samples, while flags 1, 24 bits and a 40-byte cut must
// be refused. The 40 bytes are 8 of file header, 12 of desc chunk header, then the rate, the
// format tag and the flags, so the cut ends inside desc, before the bits field.
TEST(SoundFile, CafInEitherByteOrderAndNothingButIntegerPcm) {
    const std::vector<std::int16_t> samples{1, -2, 300, -32768, 32767};
    for (std::uint32_t flags : {0u, 2u}) {
        WavResult r = parseCafAudio(caf(flags, 16, samples));
        ASSERT_TRUE(r.audio) << r.error;
        EXPECT_EQ(r.audio->sampleRate, 16000u);
        EXPECT_EQ(r.audio->samples, samples);
    }
    EXPECT_FALSE(parseCafAudio(caf(1, 16, samples)).audio);  // float
    EXPECT_FALSE(parseCafAudio(caf(2, 24, samples)).audio);
    Bytes cut = caf(2, 16, samples);
    cut.resize(40);
    EXPECT_FALSE(parseCafAudio(cut).audio);
}

// NAME has an odd size of 3 and one pad byte, so COMM starts at an even offset. The 30-byte cut
// keeps FORM, AIFF and NAME (24 bytes) and then stops partway through COMM's size field.
TEST(SoundFile, AiffWithItsExtendedRateAndPaddedChunks) {
    Bytes b;
    tag(b, "FORM");
    // The FORM size is left at zero, and the test still expects the parse to succeed.
    put(b, 0, 4);
    tag(b, "AIFF");
    tag(b, "NAME");  // an odd-sized chunk before the format: padded to even
    put(b, 3, 4);
    b.insert(b.end(), {'d', 't', 'm', 0});
    tag(b, "COMM");
    put(b, 18, 4);
    put(b, 1, 2);      // channels
    put(b, 3, 4);      // frames
    put(b, 16, 2);     // bits
    put(b, 0x400BFA00, 4);  // 8000 as an 80-bit extended float
    put(b, 0, 6);
    tag(b, "SSND");
    put(b, 8 + 6, 4);
    put(b, 0, 4);
    put(b, 0, 4);
    // The samples are stored high byte first, so 0xFFFE must read as -2.
    put(b, 0x0102, 2);
    put(b, 0xFFFE, 2);
    put(b, 0x7FFF, 2);
    WavResult r = parseAiffAudio(b);
    ASSERT_TRUE(r.audio) << r.error;
    EXPECT_EQ(r.audio->sampleRate, 8000u);
    EXPECT_EQ(r.audio->samples, (std::vector<std::int16_t>{0x0102, -2, 0x7FFF}));
    EXPECT_FALSE(parseAiffAudio(Bytes(b.begin(), b.begin() + 30)).audio);
}

}  // namespace
}  // namespace pv
