/*
 * Checks the crypto helpers against fixed vectors: MD5, SHA-1 and HMAC-SHA1 digests shown through
 * hex, base64 encoding and decoding for every padding length, and the format of generated UUID
 * strings. One test keeps test::RefusedDigests alive for its scope and expects each digest call to
 * throw.
 */
#include "core/crypto.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/refused_digests.h"

namespace pv::crypto {
namespace {

TEST(Crypto, KnownDigests) {
    EXPECT_EQ(hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex(sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // RFC 2202 test case 2.
    EXPECT_EQ(hex(hmacSha1("Jefe", "what do ya want for nothing?")), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// A digest the library refuses is an error, never a result of zeros.
TEST(Crypto, ADigestThatCannotBeMadeThrows) {
    // The three calls below run while refused is alive.
    test::RefusedDigests refused;
    EXPECT_THROW(md5("abc"), std::runtime_error);
    EXPECT_THROW(sha1("abc"), std::runtime_error);
    EXPECT_THROW(hmacSha1("Jefe", "what do ya want for nothing?"), std::runtime_error);
}

TEST(Crypto, Base64RoundTripsEveryPaddingLength) {
    struct Case { std::string_view plain; const char* encoded; };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {std::string_view("\xff\xfe\x00", 3), "//4A"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(base64Decode(c.encoded), std::string(c.plain));
    }
    // A 16-byte digest encodes to 24 characters ending in two '=' signs.
    EXPECT_EQ(base64Encode(md5("abc")), "kAFQmDzST7DWlj99KOF/cg==");
    // A character outside the alphabet and a single character too short to form a byte both yield
    // no value.
    EXPECT_FALSE(base64Decode("ab$d").has_value());
    EXPECT_FALSE(base64Decode("a").has_value());
}

TEST(Crypto, UuidIsUpperCaseVersion4) {
    const std::string u = uuidString();
    ASSERT_EQ(u.size(), 36u);
    // Hyphens sit at the 8-4-4-4-12 group boundaries.
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(u[i], '-');
    // The version digit is the first of the third group.
    EXPECT_EQ(u[14], '4');
    for (char c : u) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << u;
    // Two calls must not give the same string.
    EXPECT_NE(u, uuidString());
}

}  // namespace
}  // namespace pv::crypto
