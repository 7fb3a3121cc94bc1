/*
 * Unit tests for the stanza wrappers and the helpers around them. The wrappers are checked for iq
 * types and children, message type and body, presence priority and show codes, delay stamps and
 * receipts. The helpers are checked for base64, hex, MD5 and number parsing. The tests also cover
 * DIGEST-MD5 challenge parsing and response, and delivery order and removal in the multicast
 * delegate list. Each test parses XML or raw strings and compares accessor results with fixed
 * values.
 */
#include <gtest/gtest.h>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/multicast_delegate.h"
#include "chat/core/number_additions.h"
#include "chat/core/xmpp_digest_authentication.h"
#include "chat/core/xmpp_element.h"

namespace pv {
namespace {

PVXMLElementPtr parse(const char* xml) { return PVXMLElement::elementWithXMLString(xml); }

TEST(Stanzas, TypesAndChildren) {
    // An upper-case GET still counts as a get that needs a response. The only child, an upper-case
    // ERROR, is found as the error child and not as the payload child.
    auto iq = XMPPIQ::iqFromElement(parse("<iq type='GET'><ERROR/></iq>"));
    EXPECT_TRUE(iq.isGetIQ());
    EXPECT_TRUE(iq.requiresResponse());
    EXPECT_FALSE(iq.childElement());
    EXPECT_TRUE(iq.childErrorElement());
    // isChatMessage rejects "Chat", yet chatMessageType reports it in lower case.
    auto m = XMPPMessage::messageFromElement(parse("<message type='Chat'><body>x</body></message>"));
    EXPECT_FALSE(m.isChatMessage());
    EXPECT_EQ(m.chatMessageType(), "chat");
    EXPECT_EQ(m.chatMessageBody(), "x");
    // A presence with no type reads as available. An iq with no type has no type value at all.
    EXPECT_EQ(XMPPPresence::presenceFromElement(parse("<presence/>")).type(), "available");
    EXPECT_FALSE(XMPPIQ::iqFromElement(parse("<iq/>")).type());

    struct ShowCase {
        const char* xml;
        int priority, intShow;
    };
    // A priority that is not a number reads as 0. Show strings map to dnd 0, xa 1, away 3 and chat
    // 4, and "Away" matches regardless of case.
    for (auto c : {ShowCase{"<presence><priority>-1</priority><show>dnd</show></presence>", -1, 0},
                   ShowCase{"<presence><priority>abc</priority><show>Away</show></presence>", 0, 3},
                   ShowCase{"<presence><show>chat</show></presence>", 0, 4},
                   ShowCase{"<presence><show>xa</show></presence>", 0, 1}}) {
        auto p = XMPPPresence::presenceFromElement(parse(c.xml));
        EXPECT_EQ(p.priority(), c.priority) << c.xml;
        EXPECT_EQ(p.intShow(), c.intShow) << c.xml;
    }
    EXPECT_EQ(compactXMLString(*XMPPIQ::iqWithType(std::nullopt).element()), "<iq/>");
    // An empty attribute reads as 0. Only a missing attribute yields the default 7.
    EXPECT_EQ(attributeIntValueForName(*parse("<a n=''/>"), "n", 7), 0);
    EXPECT_EQ(attributeIntValueForName(*parse("<a/>"), "n", 7), 7);
}

TEST(Stanzas, DelayedDeliveryAndReceipts) {
    auto d = XMPPMessage::messageFromElement(
        parse("<message><delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25Z'/></message>"));
    // A whole-second UTC stamp converts to seconds since 1970.
    ASSERT_TRUE(d.delayedDeliveryDate());
    EXPECT_EQ(d.delayedDeliveryDate()->secondsSince1970, 1031699305.0);
    auto frac = XMPPMessage::messageFromElement(
        parse("<message><delay xmlns='urn:xmpp:delay' stamp='2002-09-10T23:08:25.123Z'/></message>"));
    // A stamp with fractional seconds still marks the message as delayed but gives no date.
    EXPECT_TRUE(frac.wasDelayed());
    EXPECT_FALSE(frac.delayedDeliveryDate());
    // The legacy jabber:x:delay form, with its compact date and no zone suffix, gives the same
    // instant as the standard form.
    auto legacy = XMPPMessage::messageFromElement(parse("<message><x xmlns='jabber:x:delay' stamp='20020910T23:08:25'/></message>"));
    EXPECT_EQ(legacy.delayedDeliveryDate()->secondsSince1970, 1031699305.0);
    // A receipt built from a message with no id carries just the received child in the receipts
    // namespace.
    auto r = XMPPMessage::messageFromElement(parse("<message/>")).generateReceiptResponse();
    EXPECT_EQ(compactXMLString(*r.element()), "<message><received xmlns=\"urn:xmpp:receipts\"/></message>");
}

TEST(DataAdditions, Base64HexAndDigests) {
    EXPECT_EQ(base64Encoded("abc"), "YWJj");
    EXPECT_EQ(base64Encoded("ab"), "YWI=");
    EXPECT_EQ(base64Encoded("a"), "YQ==");
    EXPECT_EQ(base64Encoded(""), "");
    // Decoding skips spaces and newlines. It drops a trailing partial group, so "YWJjZA" gives
    // "abc", and it stops at padding, so the data after "YQ==" is ignored.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
             {"YWJj", "abc"}, {"YW Jj", "abc"}, {"YW\nJj", "abc"}, {"YWI=", "ab"}, {"YQ==", "a"}, {"YWJjZA", "abc"}, {"YQ==YWJj", "a"}})
        EXPECT_EQ(base64Decoded(in), out) << in;
    // Each byte becomes two lower-case hex digits, zero bytes included.
    EXPECT_EQ(hexStringValue(std::string("\x00\xAB", 2)), "00ab");
    EXPECT_EQ(hexStringValue(md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    // A 16-byte digest encodes to 24 base64 characters, with padding.
    EXPECT_EQ(base64Encoded(md5Digest("")).size(), 24u);
    std::int64_t v;
    // Parsing reads leading digits and ignores the rest. It fails when there is no digit or the
    // value overflows 64 bits.
    EXPECT_TRUE(PVNumber::parseString(std::string("42abc"), &v));
    EXPECT_EQ(v, 42);
    EXPECT_FALSE(PVNumber::parseString(std::string("abc"), &v));
    EXPECT_FALSE(PVNumber::parseString(std::string("99999999999999999999"), &v));
    // The last argument picks big-endian order. Reading two bytes from offset 1 of a two-byte
    // string runs past the end and returns 0.
    EXPECT_EQ(PVNumber::extractUInt16FromData(std::string("\x01\x02", 2), 0, true), 0x0102);
    EXPECT_EQ(PVNumber::extractUInt16FromData(std::string("\x01\x02", 2), 0, false), 0x0201);
    EXPECT_EQ(PVNumber::extractUInt16FromData(std::string("\x01\x02", 2), 1, true), 0);
}

TEST(DigestMD5, ResponseOfTheRFCExample) {
    // RFC 2831 section 4, with the digest URI of that example.
    auto a = XMPPDigestAuthentication::fromDecodedChallenge(
        "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,charset=utf-8");
    EXPECT_EQ(a.realm(), "elwood.innosoft.com");
    EXPECT_EQ(a.nonce(), "OA6MG9tEQGm2hh");
    a.setCnonce("OA6MHXh6VqTrRk");
    a.setUsername("chris", "secret");
    a.setDigestURI("imap/elwood.innosoft.com");
    EXPECT_EQ(a.response(), "d388dad90d4bbd760a152321f2143af7");
    EXPECT_EQ(a.fullResponse(),
              "username=\"chris\",realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",cnonce=\"OA6MHXh6VqTrRk\","
              "nc=00000001,qop=auth,digest-uri=\"imap/elwood.innosoft.com\",response=d388dad90d4bbd760a152321f2143af7,"
              "charset=utf-8");
    // Spaces around keys and values and a trailing tab are trimmed. A realm of two quote marks is
    // kept as those two characters.
    auto quotes = XMPPDigestAuthentication::fromDecodedChallenge(" realm = \"\"\t,rspauth=abc");
    EXPECT_EQ(quotes.realm(), "\"\"");
    EXPECT_EQ(quotes.rspauth(), "abc");
    // A value of bytes that are not valid text leaves the nonce unset.
    EXPECT_FALSE(XMPPDigestAuthentication::fromDecodedChallenge("nonce=\xff\xfe").nonce());
}

// A delegate that logs its name when called. If given a list, it then removes removeOther from
// that list, or itself if removeOther is unset.
struct Target {
    std::vector<std::string>* log;
    std::string name;
    MulticastDelegate<Target>* list = nullptr;
    Target* removeOther = nullptr;
    void call() {
        log->push_back(name);
        if (list && removeOther) list->removeDelegate(removeOther);
        if (list && !removeOther) list->removeDelegate(this);
    }
};

TEST(MulticastDelegate, OrderRemovalDuringDeliveryAndSnapshots) {
    std::vector<std::string> log;
    MulticastDelegate<Target> list;
    Target a{&log, "A"}, b{&log, "B"}, c{&log, "C"};
    // Invoking an empty list calls nothing and does not fail.
    list.invoke([](Target& t) { t.call(); });  // nothing, no error
    list.addDelegate(&a);
    list.addDelegate(&b);
    list.addDelegate(&c);
    b.list = &list;
    b.removeOther = &c;
    // B removes C while delivery is under way, so C is never called.
    list.invoke([](Target& t) { t.call(); });
    EXPECT_EQ(log, (std::vector<std::string>{"A", "B"}));
    log.clear();
    // A is added a second time, so the list holds A, B and A.
    list.addDelegate(&a);
    EXPECT_EQ(list.count(), 3u);
    // The enumerator is taken before the removal, yet it yields only A and B. So removing the
    // later A shows through an enumerator that was already made.
    auto e = list.delegateEnumerator();
    list.removeDelegate(&a);
    EXPECT_EQ(list.count(), 2u);
    std::vector<Target*> seen;
    while (Target* t = e.nextDelegate()) seen.push_back(t);
    EXPECT_EQ(seen, (std::vector<Target*>{&a, &b}));  // the later addition of A was removed
    // An exhausted enumerator keeps returning null.
    EXPECT_EQ(e.nextDelegate(), nullptr);
}

}  // namespace
}  // namespace pv
