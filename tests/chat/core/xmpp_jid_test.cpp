/*
 * Checks XMPPJID parsing and preparation. Input is split into user, domain and resource; user and
 * domain are case-folded, while the resource keeps its case. The tests also cover malformed input,
 * bare and full forms, equality, the resource and parts factories, stringprep and length limits,
 * and archive round-trips. Each factory gives a false result when it cannot build an address.
 */
#include <gtest/gtest.h>

#include "chat/core/lib_idn.h"
#include "chat/core/xmpp_jid.h"

namespace pv {
namespace {

// A missing user (none) differs from an empty one (""): "d" has no user, while "@d" has an empty
// user. A user that fails preparation, as "a b@d" does, drops the user but keeps the address.
TEST(XMPPJID, ParsesAndPrepares) {
    struct Case {
        const char* input;
        std::optional<std::string> user, domain, resource;
    };
    const std::optional<std::string> none;
    const std::vector<Case> cases = {
        {"u@d/r", "u", "d", "r"},
        {"d", none, "d", none},
        {"d/r", none, "d", "r"},
        {"U@D/R", "u", "d", "R"},
        {"@d", "", "d", none},
        {"r/x@d", none, "d", none},
        {"u@d/a/b", "u", "d", "a/b"},
        {"42@host:5222/res", "42", "host:5222", "res"},
        {"a b@d", none, "d", none},
    };
    for (const auto& c : cases) {
        auto j = XMPPJID::jidWithString(std::string(c.input));
        ASSERT_TRUE(j) << c.input;
        EXPECT_EQ(j->user(), c.user) << c.input;
        // Every case has a domain, so the optional is dereferenced directly.
        EXPECT_EQ(j->domain(), *c.domain) << c.input;
        EXPECT_EQ(j->resource(), c.resource) << c.input;
    }
    // These are rejected: an empty user domain, a missing domain, an empty resource, two @ signs,
    // and empty input.
    for (const char* bad : {"u@", "/r", "u@d/", "a@b@c", ""})
        EXPECT_FALSE(XMPPJID::jidWithString(std::string(bad))) << bad;
    EXPECT_FALSE(XMPPJID::jidWithString(std::nullopt));
}

TEST(XMPPJID, BareFullAndEquality) {
    auto j = *XMPPJID::jidWithString(std::string("u@d/r"));
    EXPECT_EQ(j.bare(), "u@d");
    EXPECT_EQ(j.full(), "u@d/r");
    EXPECT_TRUE(j.isFull());
    EXPECT_EQ(j.bareJID(), *XMPPJID::jidWithString(std::string("u@d")));
    EXPECT_EQ(*XMPPJID::jidWithString(std::string("@d")), *XMPPJID::jidWithString(std::string("@d")));
    EXPECT_EQ(XMPPJID::jidWithString(std::string("@d"))->bare(), "@d");
    // Equality folds user and domain but compares the resource exactly, so "R" and "r" differ.
    EXPECT_EQ(*XMPPJID::jidWithString(std::string("U@D/R")), *XMPPJID::jidWithString(std::string("u@d/R")));
    EXPECT_FALSE(*XMPPJID::jidWithString(std::string("U@D/R")) == *XMPPJID::jidWithString(std::string("u@d/r")));
}

TEST(XMPPJID, ResourceFactoryAndPartsFactory) {
    // An empty resource is rejected, but nullopt removes the resource from the base JID.
    EXPECT_FALSE(XMPPJID::jidWithString(std::string("u@d"), std::string("")));
    EXPECT_EQ(XMPPJID::jidWithString(std::string("u@d/x"), std::nullopt)->full(), "u@d");
    EXPECT_EQ(XMPPJID::jidWithString(std::string("u@d/x"), std::string("y"))->full(), "u@d/y");
    EXPECT_EQ(XMPPJID::jidWithUser(std::string("Me"), std::string("Example.COM"), std::string("Home"))->full(),
              "me@example.com/Home");
    EXPECT_FALSE(XMPPJID::jidWithUser(std::string("u"), std::nullopt, std::nullopt));
}

TEST(XMPPJID, StringprepFailuresAndLength) {
    // A prohibited character in the domain makes the address invalid.
    EXPECT_FALSE(XMPPJID::jidWithString(std::string("u@bad\xE2\x80\x8E" "domain")));
    EXPECT_FALSE(LibIDN::prepNode(std::string("a:b@")));
    // An over-long domain rejects the whole JID. An over-long user only leaves the JID without a
    // user, as the next lines show.
    EXPECT_FALSE(XMPPJID::jidWithString(std::string(1024, 'd')));
    auto longUser = XMPPJID::jidWithString(std::string(1100, 'u') + "@d");
    ASSERT_TRUE(longUser);
    EXPECT_FALSE(longUser->user());
    EXPECT_EQ(LibIDN::prepResource(std::string("R")), "R");
    EXPECT_FALSE(LibIDN::prepNode(std::nullopt));
}

TEST(XMPPJID, ArchivesRoundTrip) {
    auto j = *XMPPJID::jidWithString(std::string("u@d/r"));
    // The keyed and the sequential encodings each decode to an equal JID.
    EXPECT_EQ(XMPPJID::decode(j.encodeKeyed()), j);
    EXPECT_EQ(XMPPJID::decode(j.encodeSequential()), j);
}

}  // namespace
}  // namespace pv
