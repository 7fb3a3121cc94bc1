// A stanza read the way the stream reads it (blank text between elements
// kept), for tests that hand modules what a server would send.
#pragma once

#include <string>

#include "chat/core/xmpp_element.h"
#include "chat/core/xmpp_parser.h"

namespace pv::test {

inline PVXMLElementPtr stanzaFromText(const std::string& xml) {
    struct One : XMPPParserDelegate {
        PVXMLElementPtr element;
        void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& e) override { element = e; }
    } one;
    auto parser = XMPPParser::create(&one);
    parser->parseData("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + xml);
    parser->setDelegate(nullptr);
    return one.element;
}

inline XMPPIQ iqFromText(const std::string& xml) { return XMPPIQ::iqFromElement(stanzaFromText(xml)); }

}  // namespace pv::test
