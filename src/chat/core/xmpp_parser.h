// Cuts an endless XMPP stream into its root (the stream header), whole
// stanzas and the stream's end, fed chunk by chunk as bytes arrive. Built
// on libxml2's SAX2 push parser; the tree is built here, in a document of
// the parser's own that never holds more than the root and the stanza in
// progress. A stanza is built as it is handed over: outside the document,
// declaring itself what it uses of the root's namespaces, so that handing
// it over is only taking it off the root.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "chat/xml/pv_xml_node.h"
#include "core/error.h"

struct _xmlParserCtxt;
struct _xmlNode;
struct _xmlDoc;

namespace pv {

inline constexpr const char* kLibxmlErrorDomain = "libxmlErrorDomain";
// Codes of our own in that domain.
inline constexpr long kXMPPParserOutOfMemory = 1001;
inline constexpr long kXMPPParserStanzaTooLarge = 1002;
inline constexpr long kXMPPParserDoctypeRefused = 1003;

class XMPPParser;

class XMPPParserDelegate {
public:
    virtual ~XMPPParserDelegate() = default;
    // A copy of the root with its attributes and declarations, no children.
    virtual void xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr&) {}
    // A direct child of the root, complete and detached.
    virtual void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr&) {}
    virtual void xmppParserDidEnd(XMPPParser&) {}
    virtual void xmppParserDidFail(XMPPParser&, const Error&) {}
};

class XMPPParser : public std::enable_shared_from_this<XMPPParser> {
public:
    // A stanza still open after this many bytes fails the parse.
    static constexpr std::size_t kMaxStanzaBytes = 1024 * 1024;

    static std::shared_ptr<XMPPParser> create(XMPPParserDelegate* delegate);
    ~XMPPParser();
    XMPPParser(const XMPPParser&) = delete;
    XMPPParser& operator=(const XMPPParser&) = delete;

    XMPPParserDelegate* delegate() const { return delegate_; }
    void setDelegate(XMPPParserDelegate* delegate) { delegate_ = delegate; }

    void parseData(std::string_view chunk);

private:
    explicit XMPPParser(XMPPParserDelegate* delegate);
    friend struct XMPPParserCallbacks;

    void failWith(const Error& error);
    void abortOutOfMemory();

    XMPPParserDelegate* delegate_;
    bool hasReportedRoot_ = false;
    unsigned depth_ = 0;
    _xmlParserCtxt* ctxt_ = nullptr;
    _xmlDoc* doc_ = nullptr;
    _xmlNode* current_ = nullptr;
    _xmlNode* stanza_ = nullptr;  // the root's child in progress
    std::size_t stanzaBytes_ = 0;
    std::optional<Error> pendingError_;
};

}  // namespace pv
