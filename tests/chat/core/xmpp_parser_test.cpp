#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_parser.h"

namespace pv {
namespace {

struct Collector : XMPPParserDelegate {
    std::vector<std::string> events;
    std::vector<PVXMLElementPtr> elements;
    PVXMLElementPtr root;
    std::optional<Error> failure;
    std::shared_ptr<XMPPParser>* releaseOnElement = nullptr;

    void xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr& r) override {
        events.push_back("root");
        root = r;
    }
    void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& e) override {
        events.push_back("element:" + e->name().value_or(""));
        elements.push_back(e);
        if (releaseOnElement) releaseOnElement->reset();
    }
    void xmppParserDidEnd(XMPPParser&) override { events.push_back("end"); }
    void xmppParserDidFail(XMPPParser&, const Error& e) override {
        events.push_back("fail");
        failure = e;
    }
};

const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='localhost' id='abc' version='1.0' xml:lang='en'>";

TEST(XMPPParser, HeaderAndFirstStanzaInOneChunk) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<message from='a@b'><body>hi</body></message>");
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:message"}));
    EXPECT_EQ(c.root->childCount(), 0u);
    EXPECT_EQ(attributeStringValueForName(*c.root, "id"), "abc");
    EXPECT_EQ(namespaceStringValueForPrefix(*c.root, "stream"), "http://etherx.jabber.org/streams");
    EXPECT_EQ(c.root->URI(), "http://etherx.jabber.org/streams");  // the root is in its own prefix's namespace
    // A stanza keeps its namespace after it leaves the stream.
    EXPECT_FALSE(c.elements[0]->hasParent());
    EXPECT_EQ(c.elements[0]->URI(), "jabber:client");
    EXPECT_EQ(compactXMLString(*c.elements[0]), "<message xmlns=\"jabber:client\" from=\"a@b\"><body>hi</body></message>");
}

TEST(XMPPParser, StanzaSplitAnywhereIsReportedOnceWhenComplete) {
    const std::string stanzas = "<presence from='x@y/r' type='unavailable'><status>gone &amp; back</status></presence>"
                                "  <iq type='get' id='1'><query xmlns='jabber:iq:roster'/></iq>";
    for (std::size_t cut = 1; cut < stanzas.size(); cut += 3) {
        Collector c;
        auto p = XMPPParser::create(&c);
        p->parseData(kHeader);
        p->parseData(stanzas.substr(0, cut));
        p->parseData(stanzas.substr(cut));
        ASSERT_EQ(c.events, (std::vector<std::string>{"root", "element:presence", "element:iq"})) << "cut at " << cut;
        EXPECT_EQ(c.elements[0]->elementsForName(std::string("status"))[0]->stringValue(), "gone & back");
    }
}

TEST(XMPPParser, ByteByByte) {
    Collector c;
    auto p = XMPPParser::create(&c);
    const std::string all = kHeader + "<a><b><c/></b></a> <d/></stream:stream>";
    for (char ch : all) p->parseData(std::string(1, ch));
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:a", "element:d", "end"}));
}

TEST(XMPPParser, AttributesAndCDataAreDecoded) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<m a='1 &lt; 2 &#x41;'><![CDATA[<raw>]]></m>");
    ASSERT_EQ(c.elements.size(), 1u);
    EXPECT_EQ(attributeStringValueForName(*c.elements[0], "a"), "1 < 2 A");
    EXPECT_EQ(c.elements[0]->stringValue(), "<raw>");
}

TEST(XMPPParser, BadInputFailsWithTheLibxmlDomain) {
    struct Case {
        const char* what;
        std::string body;
        long code;  // 0: any libxml2 code
    };
    const std::vector<Case> cases = {
        {"malformed", "<a><b></a>", 0},
        {"text after the stream end", "</stream:stream>junk", 0},
        {"undefined entity", "<a>&lol;</a>", 0},
        {"billion laughs", "", kXMPPParserDoctypeRefused},
        {"external entity", "", kXMPPParserDoctypeRefused},
    };
    for (const auto& k : cases) {
        Collector c;
        auto p = XMPPParser::create(&c);
        std::string input;
        if (std::string(k.what) == "billion laughs")
            input = "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>"
                    "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]><s>&c;</s>";
        else if (std::string(k.what) == "external entity")
            input = "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><s>&x;</s>";
        else
            input = kHeader + k.body;
        p->parseData(input);
        ASSERT_TRUE(c.failure) << k.what;
        EXPECT_EQ(c.failure->domain, kLibxmlErrorDomain) << k.what;
        if (k.code) EXPECT_EQ(c.failure->code, k.code) << k.what;
        for (auto& e : c.elements) EXPECT_EQ(e->stringValue()->find("root:"), std::string::npos) << k.what;
    }
}

TEST(XMPPParser, OversizedStanzaFails) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<message><body>");
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 20 && !c.failure; ++i) p->parseData(block);
    ASSERT_TRUE(c.failure);
    EXPECT_EQ(c.failure->code, kXMPPParserStanzaTooLarge);
}

TEST(XMPPParser, WhitespaceBetweenStanzasIsNotKept) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader);
    for (int i = 0; i < 1000; ++i) p->parseData(" ");
    p->parseData("<x/>");
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:x"}));
}

TEST(XMPPParser, DelegateMayReleaseTheParserInsideACallback) {
    Collector c;
    auto p = XMPPParser::create(&c);
    c.releaseOnElement = &p;
    auto keep = p.get();
    keep->parseData(kHeader + "<a/><b/>");
    EXPECT_FALSE(p);
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:a", "element:b"}));
}

}  // namespace
}  // namespace pv
