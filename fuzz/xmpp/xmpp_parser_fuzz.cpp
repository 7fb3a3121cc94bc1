// libFuzzer target for the XMPP stream parser. The first byte picks the
// chunk size so that tokens are split everywhere. Besides "no crash, no
// leak, no read out of bounds", every input must keep these promises:
//  - the root is reported at most once, and before any stanza;
//  - nothing is reported after the end of the stream;
//  - stanzas outlive the parser, their text reads back as an element, and
//    that element's text is stable under further round trips;
//  - a stream fed at once and in chunks, when neither fails, reports the
//    same stanzas.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chat/core/xmpp_element.h"
#include "chat/core/xmpp_parser.h"
#include "chat/xml/pv_xml_node.h"

namespace {

[[noreturn]] void broken(const char* promise, std::string_view detail) {
    std::fprintf(stderr, "xmpp_parser_fuzz: %s: %.*s\n", promise, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct Recorder : pv::XMPPParserDelegate {
    int roots = 0;
    bool ended = false;
    bool failed = false;
    std::vector<pv::PVXMLElementPtr> stanzas;

    void xmppParserDidReadRoot(pv::XMPPParser&, const pv::PVXMLElementPtr& root) override {
        if (roots++ || !stanzas.empty()) broken("root reported twice or after a stanza", root->XMLString());
        if (ended) broken("root after the end", "");
        if (root->childCount() != 0) broken("root copy has children", root->XMLString());
    }
    void xmppParserDidReadElement(pv::XMPPParser&, const pv::PVXMLElementPtr& element) override {
        if (!roots) broken("stanza before the root", element->XMLString());
        if (ended) broken("stanza after the end", element->XMLString());
        if (element->hasParent()) broken("stanza still attached", element->XMLString());
        stanzas.push_back(element);
        // What the stream does with every stanza: typed views and addresses.
        const pv::XMPPElement typed(element);
        (void)typed.to();
        (void)typed.from();
        (void)typed.elementID();
    }
    void xmppParserDidEnd(pv::XMPPParser&) override {
        if (ended) broken("end reported twice", "");
        ended = true;
    }
    void xmppParserDidFail(pv::XMPPParser&, const pv::Error& error) override {
        if (error.domain != pv::kLibxmlErrorDomain) broken("failure outside the parser's domain", error.domain);
        failed = true;
    }
};

std::vector<std::string> run(std::string_view bytes, std::size_t piece, bool& failed) {
    Recorder recorder;
    {
        auto parser = pv::XMPPParser::create(&recorder);
        for (std::size_t at = 0; at < bytes.size() && !recorder.failed; at += piece)
            parser->parseData(bytes.substr(at, piece));
    }  // the parser goes first: the stanzas must not depend on it
    failed = recorder.failed;
    std::vector<std::string> texts;
    for (const auto& s : recorder.stanzas) {
        // The tree's reader drops blank text, so the first reading may
        // change the text; from then on it must stay the same.
        std::string text = s->XMLString();
        auto again = pv::PVXMLElement::elementWithXMLString(text);
        if (!again) broken("a stanza's text does not parse", text);
        const std::string once = again->XMLString();
        auto twice = pv::PVXMLElement::elementWithXMLString(once);
        if (!twice || twice->XMLString() != once) broken("a stanza's text changes when read again", once);
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    bool wholeFailed = false, piecesFailed = false;
    const auto whole = run(bytes, bytes.size() + 1, wholeFailed);
    const auto pieces = run(bytes, piece, piecesFailed);
    if (!wholeFailed && !piecesFailed && whole != pieces)
        broken("chunking changed the stanzas", bytes);
    return 0;
}
