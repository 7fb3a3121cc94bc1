// The SOCKS5 messages of a bytestream: the destination both parties name,
// the request's bytes, and which replies are taken.
#include <gtest/gtest.h>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/extensions/socks5_messages.h"

namespace pv {
namespace {

// Builds a byte string from integer values, each narrowed to one char, so protocol bytes such as 0
// and 0xFF can be written as plain numbers.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(Socks5Messages, TheDestinationIsTheHexDigestOfSidInitiatorAndTarget) {
    const auto d = socks5::destinationAddress("sid1", "a@x.test/r", "b@x.test/s");
    EXPECT_EQ(d, hexStringValue(sha1Digest("sid1a@x.test/rb@x.test/s")));
    EXPECT_EQ(d.size(), 40u);
    const auto request = socks5::connectRequest(d);
    // 47 bytes are expected: 5 header bytes (5, 1, 0, 3 and the length 40), then the 40 digest
    // characters, then two zero port bytes.
    ASSERT_EQ(request.size(), 47u);
    EXPECT_EQ(request.substr(0, 5), bytes({5, 1, 0, 3, 40}));
    EXPECT_EQ(request.substr(5, 40), d);
    EXPECT_EQ(request.substr(45), bytes({0, 0}));
    EXPECT_EQ(socks5::greeting(), bytes({5, 1, 0}));
}

TEST(Socks5Messages, RepliesThatAreRefused) {
    EXPECT_TRUE(socks5::methodReplyAccepted(bytes({5, 0})));
    EXPECT_FALSE(socks5::methodReplyAccepted(bytes({4, 0})));
    EXPECT_FALSE(socks5::methodReplyAccepted(bytes({5, 0xFF})));
    EXPECT_FALSE(socks5::methodReplyAccepted(bytes({5})));

    // A domain-name reply (address type 3) leaves the name's length plus its two port bytes to
    // read, so 40 + 2 = 42.
    EXPECT_EQ(socks5::connectReplyRemainder(bytes({5, 0, 0, 3, 40})), 42u);
    EXPECT_EQ(socks5::connectReplyRemainder(bytes({5, 0, 0, 0, 9})), 1u);
    // Each head below is refused: only four bytes, version 4, a nonzero reply code, address types
    // 1 and 4, and the empty string.
    for (const auto& head : {bytes({5, 0, 0, 3}), bytes({4, 0, 0, 3, 40}), bytes({5, 1, 0, 3, 40}),
                             bytes({5, 0, 0, 1, 127}), bytes({5, 0, 0, 4, 0}), std::string()})
        EXPECT_EQ(socks5::connectReplyRemainder(head), std::nullopt) << hexStringValue(head);

    const std::string d(40, 'a');
    const auto head = bytes({5, 0, 0, 3, 40});
    EXPECT_TRUE(socks5::connectReplyNamesDestination(head, d + bytes({0, 0}), d));
    EXPECT_FALSE(socks5::connectReplyNamesDestination(head, std::string(40, 'b') + bytes({0, 0}), d));
    // The body without its two trailing port bytes is refused even though the name in it matches.
    EXPECT_FALSE(socks5::connectReplyNamesDestination(head, d, d));
}

}  // namespace
}  // namespace pv
