/*
 * Feeds XMPPParser pieces of an XMPP stream and checks what it reports to its delegate. It reports
 * the root once for the stream header, one element per complete top-level stanza, an end on the
 * closing tag, and a failure in the libxml error domain. Collector records those callbacks in
 * order and can reset the parser's owning pointer from inside one. The tests cover arbitrary chunk
 * boundaries, namespace declarations carried into detached stanzas, entity decoding, DOCTYPE
 * refusal, UTF-8 checks in text and CDATA, the stanza size limit, dropped whitespace and releasing
 * the parser mid-callback.
 */
#include <gtest/gtest.h>

#include <thread>

#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_parser.h"

namespace pv {
namespace {

struct Collector : XMPPParserDelegate {
    std::vector<std::string> events;
    std::vector<PVXMLElementPtr> elements;
    PVXMLElementPtr root;
    std::optional<Error> failure;
    // When set, the element callback resets this pointer, which destroys the parser while it is
    // still inside parseData.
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

// Declares jabber:client as the default namespace and the stream prefix, and never closes the
// root, so later input is read as stanzas.
const std::string kHeader =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='localhost' id='abc' version='1.0' xml:lang='en'>";

TEST(XMPPParser, HeaderAndFirstStanzaInOneChunk) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<message from='a@b'><body>hi</body></message>");
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:message"}));
    // Stanzas are handed to the delegate rather than kept under the root.
    EXPECT_EQ(c.root->childCount(), 0u);
    EXPECT_EQ(attributeStringValueForName(*c.root, "id"), "abc");
    EXPECT_EQ(namespaceStringValueForPrefix(*c.root, "stream"), "http://etherx.jabber.org/streams");
    EXPECT_EQ(c.root->URI(), "http://etherx.jabber.org/streams");  // the root is in its own prefix's namespace
    // A stanza keeps its namespace after it leaves the stream.
    EXPECT_FALSE(c.elements[0]->hasParent());
    EXPECT_EQ(c.elements[0]->URI(), "jabber:client");
    // The detached stanza carries its own xmlns for the default namespace it inherited from the
    // stream header.
    EXPECT_EQ(compactXMLString(*c.elements[0]), "<message xmlns=\"jabber:client\" from=\"a@b\"><body>hi</body></message>");
}

TEST(XMPPParser, StanzaSplitAnywhereIsReportedOnceWhenComplete) {
    const std::string stanzas = "<presence from='x@y/r' type='unavailable'><status>gone &amp; back</status></presence>"
                                "  <iq type='get' id='1'><query xmlns='jabber:iq:roster'/></iq>";
    // Cuts fall at 1, 4, 7 and so on across both stanzas, some inside tags, entities and the
    // whitespace gap. Each cut gets a fresh parser and must still give exactly one event per
    // stanza.
    for (std::size_t cut = 1; cut < stanzas.size(); cut += 3) {
        Collector c;
        auto p = XMPPParser::create(&c);
        p->parseData(kHeader);
        p->parseData(stanzas.substr(0, cut));
        p->parseData(stanzas.substr(cut));
        ASSERT_EQ(c.events, (std::vector<std::string>{"root", "element:presence", "element:iq"})) << "cut at " << cut;
        // The entity is decoded even when the cut splits it.
        EXPECT_EQ(c.elements[0]->elementsForName(std::string("status"))[0]->stringValue(), "gone & back");
    }
}

// A stanza keeps what it uses of the stream's declarations, wherever in it
// they are used, and nothing it does not use.
TEST(XMPPParser, StanzasDeclareWhatTheyUseOfTheStream) {
    // Each case pairs an input stanza with its expected compact serialization. The stream prefix
    // is declared only where an element or attribute uses it, and xml:lang needs no declaration. A
    // local redeclaration of `stream` wins over the stream's, and a stanza with no element in the
    // default namespace gets no jabber:client declaration.
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"<iq type='get' id='1'><query xmlns='jabber:iq:roster'><item/></query></iq>",
         "<iq xmlns=\"jabber:client\" type=\"get\" id=\"1\"><query xmlns=\"jabber:iq:roster\"><item/></query></iq>"},
        {"<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
         "<stream:features xmlns:stream=\"http://etherx.jabber.org/streams\">"
         "<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></stream:features>"},
        {"<message><x xmlns='urn:x'><stream:error/><y/></x><stream:error/><z/></message>",
         "<message xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\"><x xmlns=\"urn:x\">"
         "<stream:error/><y/></x><stream:error/><z/></message>"},
        {"<message stream:mark='1' xml:lang='en'><body xml:lang='de'>x</body></message>",
         "<message xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\" stream:mark=\"1\" "
         "xml:lang=\"en\"><body xml:lang=\"de\">x</body></message>"},
        {"<p:q xmlns:p='urn:p' p:a='1'><p:r xmlns:stream='urn:other'><stream:s/></p:r></p:q>",
         "<p:q xmlns:p=\"urn:p\" p:a=\"1\"><p:r xmlns:stream=\"urn:other\"><stream:s/></p:r></p:q>"},
    };
    for (const auto& k : cases) {
        Collector c;
        auto p = XMPPParser::create(&c);
        p->parseData(kHeader + k.in);
        ASSERT_EQ(c.elements.size(), 1u) << k.in;
        // The output is checked after the parser is destroyed, so the stanza must not depend on
        // it.
        p.reset();  // the stanza outlives the parser and its document
        const auto& e = c.elements[0];
        EXPECT_EQ(compactXMLString(*e), k.out);
        EXPECT_FALSE(e->hasParent());
        EXPECT_FALSE(e->rootDocument());
        // Read back, the text gives the same tree.
        EXPECT_EQ(compactXMLString(*PVXMLElement::elementWithXMLString(compactXMLString(*e))), k.out);
    }
}

// Parsed stanzas are ordinary trees: edited, partly kept, and freed on
// another thread than the one that parsed them.
TEST(XMPPParser, StanzasAreOrdinaryTrees) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<message from='someone-with-a-long-name@chat.example/phone' to='me@chat.example'>"
                           "<body>first part");
    p->parseData(" and the rest of a long body</body><thread>t</thread></message>");
    ASSERT_EQ(c.elements.size(), 1u);
    auto message = c.elements[0];
    auto body = message->elementsForName(std::string("body"))[0];
    // The body text arrived over two parseData calls yet forms a single text node.
    EXPECT_EQ(body->childCount(), 1u);  // text that arrived in pieces is one node
    EXPECT_EQ(body->stringValue(), "first part and the rest of a long body");

    body->setStringValue("replaced");
    message->removeAttributeForName("to");
    message->addAttribute(PVXMLNode::attributeWithName("type", "chat"));
    auto thread = message->elementsForName(std::string("thread"))[0];
    // Index 1 is the thread element, after body at 0. The detached thread still serializes with
    // its own namespace declaration.
    message->removeChildAtIndex(1);
    EXPECT_EQ(compactXMLString(*message),
              "<message xmlns=\"jabber:client\" from=\"someone-with-a-long-name@chat.example/phone\" type=\"chat\">"
              "<body>replaced</body></message>");
    EXPECT_EQ(compactXMLString(*thread), "<thread xmlns=\"jabber:client\">t</thread>");

    c.elements.clear();
    body.reset();
    // The last reference to the message is dropped on another thread. The parser is then used
    // again to show it is unaffected.
    std::thread([m = std::move(message)]() mutable { m.reset(); }).join();
    p->parseData("<presence from='a@b/c'><status>back</status></presence>");
    ASSERT_EQ(c.elements.size(), 1u);
    EXPECT_EQ(compactXMLString(*c.elements[0]),
              "<presence xmlns=\"jabber:client\" from=\"a@b/c\"><status>back</status></presence>");
}

TEST(XMPPParser, ByteByByte) {
    Collector c;
    auto p = XMPPParser::create(&c);
    const std::string all = kHeader + "<a><b><c/></b></a> <d/></stream:stream>";
    // One byte per call. The space between </a> and <d/> gives no event, and the closing stream
    // tag gives "end".
    for (char ch : all) p->parseData(std::string(1, ch));
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:a", "element:d", "end"}));
}

TEST(XMPPParser, AttributesAndCDataAreDecoded) {
    Collector c;
    auto p = XMPPParser::create(&c);
    // Entity and character references in attribute values are decoded, with &#x41; giving "A".
    // CDATA content comes back as raw text, markup characters included.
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
        // These two inputs are standalone documents with a DOCTYPE rather than text after the
        // stream header. The parser must refuse both with kXMPPParserDoctypeRefused.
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

// Text that is not UTF-8 ends the stream wherever it stands: CDATA is
// checked as other text is, whole or fed a byte at a time.
TEST(XMPPParser, TextThatIsNotUtf8FailsInsideCDataAsOutside) {
    // The first two streams have no header: <t> becomes the root and <y> the stanza. The valid
    // case holds a three-byte and a four-byte sequence that must come back unchanged.
    struct Case {
        const char* what;
        std::string stream;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"overlong pair in CDATA", "<t><y><![CDATA[\xC1\x8D]]></y>", false},
        {"overlong pair as text", "<t><y>\xC1\x8D</y>", false},
        {"overlong triple in CDATA", kHeader + "<m><![CDATA[a\xE0\x81\x8D]]></m>", false},
        {"overlong quadruple in CDATA", kHeader + "<m><![CDATA[\xF0\x80\x81\x8D]]></m>", false},
        {"lone continuation in CDATA", kHeader + "<m><![CDATA[\x8D]]></m>", false},
        {"Chinese in CDATA", kHeader + "<m><![CDATA[\xE4\xB8\xAD\xF0\x9F\x98\x80]]></m>", true},
    };
    for (const auto& k : cases) {
        // Each stream is fed whole, then one byte at a time, and feeding stops at the first
        // failure.
        for (const std::size_t piece : {k.stream.size(), std::size_t{1}}) {
            Collector c;
            auto p = XMPPParser::create(&c);
            for (std::size_t at = 0; at < k.stream.size() && !c.failure; at += piece)
                p->parseData(k.stream.substr(at, piece));
            const std::string where = std::string(k.what) + (piece == 1 ? ", byte by byte" : ", whole");
            if (k.valid) {
                EXPECT_FALSE(c.failure) << where;
                ASSERT_EQ(c.elements.size(), 1u) << where;
                EXPECT_EQ(c.elements[0]->stringValue(), "\xE4\xB8\xAD\xF0\x9F\x98\x80") << where;
                continue;
            }
            ASSERT_TRUE(c.failure) << where;
            EXPECT_EQ(c.failure->domain, kLibxmlErrorDomain) << where;
            // An invalid stanza is never delivered, even partly.
            EXPECT_TRUE(c.elements.empty()) << where;
        }
    }
}

TEST(XMPPParser, OversizedStanzaFails) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader + "<message><body>");
    // Up to 20 blocks of 64 KiB each (1.25 MiB) go into one open body, stopping at the first
    // failure, which must carry the stanza-too-large code.
    const std::string block(64 * 1024, 'x');
    for (int i = 0; i < 20 && !c.failure; ++i) p->parseData(block);
    ASSERT_TRUE(c.failure);
    EXPECT_EQ(c.failure->code, kXMPPParserStanzaTooLarge);
}

TEST(XMPPParser, WhitespaceBetweenStanzasIsNotKept) {
    Collector c;
    auto p = XMPPParser::create(&c);
    p->parseData(kHeader);
    // A thousand single-space chunks between stanzas produce no event and no element.
    for (int i = 0; i < 1000; ++i) p->parseData(" ");
    p->parseData("<x/>");
    EXPECT_EQ(c.events, (std::vector<std::string>{"root", "element:x"}));
}

// The pointer is reset during the callback for <a/>, yet the same parseData call still delivers
// <b/>, so the parser must survive until that call returns.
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
