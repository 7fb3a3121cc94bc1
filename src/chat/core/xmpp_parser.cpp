/*
 * Turns pushed bytes into the root and its completed children by building the tree itself from
 * libxml2's SAX2 callbacks, while libxml2 only tokenizes. current_ is the open element and depth_
 * its nesting: 1 means inside the root, 2 or more means inside a stanza. stanza_ is the root's
 * child being built. The root lives in doc_ and is reported once as a copy. Each stanza is built
 * from records and handed over when its end tag brings depth_ back to 1. A callback that fails
 * sets pendingError_ and stops libxml2, every callback then returns at once, and parseData reports
 * the error after xmlParseChunk returns.
 */
#include "chat/core/xmpp_parser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>

#include "chat/xml/xml_record_cache.h"
#include "chat/xml/xml_tree_private.h"
#include "core/text.h"

namespace pv {

namespace {
const xmlChar* xs(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// A null prefix (the default namespace) matches only another null, so samePrefix(nullptr, nullptr)
// is true and samePrefix(nullptr, "stream") is false.
bool samePrefix(const xmlChar* a, const xmlChar* b) {
    if (!a) return !b;
    return b && xmlStrEqual(a, b);
}

// Null is not the reserved prefix; only the literal "xml" is.
bool isXmlPrefix(const xmlChar* prefix) { return prefix && xmlStrEqual(prefix, xs("xml")); }

// holder is the element carrying the declaration; stanzaDeclaration compares it with the root to
// tell a stanza's own declaration from the root's. Both fields are null when nothing is found.
struct InScope {
    xmlNsPtr declaration = nullptr;
    xmlNodePtr holder = nullptr;
};

// The declaration of the prefix in scope at node, without creating one.
InScope findInScope(xmlNodePtr node, const xmlChar* prefix) {
    // The walk runs nearest ancestor first and ends at the document node, so it covers the
    // element, its stanza and the root, and an inner declaration shadows an outer one for the same
    // prefix.
    for (xmlNodePtr n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (samePrefix(d->prefix, prefix)) return {d, n};
    return {};
}

// Appending at the tail keeps declarations in the order they were read.
void appendDeclaration(xmlNodePtr element, xmlNsPtr ns) {
    xmlNsPtr* tail = &element->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = ns;
}
}  // namespace

struct XMPPParserCallbacks {
    // _private is set to the parser in the constructor, so every callback finds its parser through
    // the context.
    static XMPPParser* parserOf(void* ctx) {
        return static_cast<XMPPParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }

    // The declaration a record of the stanza uses for prefix: one in scope
    // inside the stanza, or the stanza's own copy of the root's, which the
    // stanza keeps once it leaves the root. Unbound prefixes (libxml2 has
    // already reported them) get a declaration without URI on the element.
    static xmlNsPtr stanzaDeclaration(XMPPParser* p, xmlNodePtr element, const xmlChar* prefix) {
        // The reserved prefix shares one record and is never declared on the element.
        if (isXmlPrefix(prefix)) return xmltree::xmlPrefixNamespace();
        InScope found = findInScope(element, prefix);
        // A declaration held by any element but the root already travels with the stanza and is
        // reused as is.
        if (found.declaration && found.holder != p->stanza_->parent) return found.declaration;
        // A copy keeps the root's URI under the same prefix; with nothing in scope the URI is
        // null.
        xmlNsPtr ns = found.declaration ? xmltree::newNamespaceRecord(found.declaration->href, prefix)
                                        : xmltree::newNamespaceRecord(nullptr, prefix);
        if (!ns) return nullptr;
        if (found.declaration) {
            // The copy goes on the stanza itself. For example, the first stream:features inside a
            // stream:stream root gets its own stream declaration, and later records of that stanza
            // using the prefix find the copy there (holder is no longer the root).
            appendDeclaration(p->stanza_, ns);
        } else {
            // An unbound prefix is declared only on the element that uses it, at the front of its
            // list.
            ns->next = element->nsDef;
            element->nsDef = ns;
        }
        return ns;
    }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int,
                             const xmlChar** attributes) {
        XMPPParser* p = parserOf(ctx);
        // Once an error is pending, nothing more is built until xmlStopParser takes effect.
        if (p->pendingError_) return;
        // Without an open element, a start tag becomes the root only while the document has none;
        // any later one is ignored.
        if (!p->current_) {
            if (!xmlDocGetRootElement(p->doc_)) startRoot(ctx, localname, prefix, URI, nbNamespaces, namespaces,
                                                          nbAttributes, attributes);
            return;
        }
        // Stanza elements are records made outside doc_, not document nodes, so one can be
        // detached without touching the document.
        xmlNodePtr node = xmltree::newElementRecord(localname);
        if (!node) return p->abortOutOfMemory();
        xmltree::linkLastChild(p->current_, node);
        // At depth 1 the parent is the root, so this element starts a new stanza.
        if (p->depth_ == 1) p->stanza_ = node;

        // namespaces holds nbNamespaces pairs: prefix, then URI.
        for (int i = 0; i < nbNamespaces; ++i) {
            const xmlChar* nsPrefix = namespaces[2 * i];
            const xmlChar* nsURI = namespaces[2 * i + 1];
            // The reserved prefix is declared by every document already.
            if (isXmlPrefix(nsPrefix) && xmlStrEqual(nsURI, XML_XML_NAMESPACE)) continue;
            xmlNsPtr ns = xmltree::newNamespaceRecord(nsURI, nsPrefix);
            if (!ns) return p->abortOutOfMemory();
            appendDeclaration(node, ns);
            // An element whose own prefix is declared on it binds to that declaration directly.
            if (URI && samePrefix(nsPrefix, prefix)) node->ns = ns;
        }
        // A null URI means the element is in no namespace, and node->ns stays null.
        if (URI && !node->ns) {
            node->ns = stanzaDeclaration(p, node, prefix);
            if (!node->ns) return p->abortOutOfMemory();
        }

        xmlAttrPtr attr = nullptr;
        for (int i = 0; i < nbAttributes; ++i) {
            // SAX2 passes five entries per attribute: local name, prefix, URI, and the start and
            // end of the value, which is not terminated.
            const xmlChar** a = attributes + 5 * i;
            xmlNsPtr ns = nullptr;
            // Only prefixed or namespaced attributes get a declaration; plain attributes have
            // none.
            if (a[1] || a[2]) {
                ns = stanzaDeclaration(p, node, a[1]);
                if (!ns) return p->abortOutOfMemory();
            }
            attr = xmltree::newAttributeRecord(node, attr, ns, a[0]);
            if (!attr) return p->abortOutOfMemory();
            // The value is a byte range into libxml2's buffer, hence begin and end rather than a
            // string.
            xmlNodePtr text = attributeValue(ctx, a[3], a[4]);
            if (!text) return p->abortOutOfMemory();
            text->parent = reinterpret_cast<xmlNodePtr>(attr);
            attr->children = attr->last = text;
        }

        // The element becomes current only after its declarations and attributes are in place;
        // endElement moves back to its parent.
        p->current_ = node;
        ++p->depth_;
    }

    // References are decoded only where there are any: most values have
    // none, and the text node can take them as they are.
    static xmlNodePtr attributeValue(void* ctx, const xmlChar* begin, const xmlChar* end) {
        // The length is taken from two pointers into the same buffer.
        const int length = static_cast<int>(end - begin);
        if (!std::memchr(begin, '&', static_cast<std::size_t>(length)))
            return xmltree::newTextRecord(begin, static_cast<std::size_t>(length));
        // With doctypes refused by internalSubset, no declared entity can be in play here, only
        // character and predefined references.
        xmlChar* decoded = xmlStringLenDecodeEntities(static_cast<xmlParserCtxtPtr>(ctx), begin, length,
                                                      XML_SUBSTITUTE_REF, 0, 0, 0);
        // Callers treat a null result as out of memory.
        if (!decoded) return nullptr;
        xmlNodePtr text = xmltree::newTextRecordOwning(decoded);
        // When the record cannot be made, decoded was not taken over and is freed here.
        if (!text) xmlFree(decoded);
        return text;
    }

    // The stream header: a record of the parser's document, reported as a
    // copy without children.
    static void startRoot(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                          int nbNamespaces, const xmlChar** namespaces, int nbAttributes,
                          const xmlChar** attributes) {
        XMPPParser* p = parserOf(ctx);
        // Unlike stanzas, the root is a real node of doc_, made with libxml2's own tree functions.
        xmlNodePtr node = xmlNewDocNode(p->doc_, nullptr, localname, nullptr);
        if (!node) return p->abortOutOfMemory();
        // Once the root is set, xmlDocGetRootElement is non-null, and startElement stops treating
        // top-level tags as roots.
        xmlDocSetRootElement(p->doc_, node);

        for (int i = 0; i < nbNamespaces; ++i) {
            const xmlChar* nsPrefix = namespaces[2 * i];
            const xmlChar* nsURI = namespaces[2 * i + 1];
            xmlNsPtr ns = xmlNewNs(nullptr, nsURI, nsPrefix);
            // For the xml prefix a null result is libxml2 declining the predefined prefix, not a
            // failed allocation, so it is skipped.
            if (!ns) {
                if (isXmlPrefix(nsPrefix)) continue;
                return p->abortOutOfMemory();
            }
            appendDeclaration(node, ns);
            if (URI && samePrefix(nsPrefix, prefix)) node->ns = ns;
        }
        if (URI && !node->ns) {
            if (isXmlPrefix(prefix)) {
                node->ns = xmltree::xmlPrefixNamespace();
            } else {
                // The prefix is unbound, so the declaration has no URI.
                xmlNsPtr ns = xmlNewNs(nullptr, nullptr, prefix);
                if (!ns) return p->abortOutOfMemory();
                ns->next = node->nsDef;
                node->nsDef = ns;
                node->ns = ns;
            }
        }

        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            xmlNsPtr ns = nullptr;
            if (a[1] || a[2]) {
                // The root has no element ancestors, so a prefix resolves only among its own
                // declarations.
                if (isXmlPrefix(a[1]))
                    ns = xmltree::xmlPrefixNamespace();
                else
                    ns = findInScope(node, a[1]).declaration;
                if (!ns) {
                    // libxml2 has already reported the unbound prefix.
                    ns = xmlNewNs(nullptr, nullptr, a[1]);
                    if (!ns) return p->abortOutOfMemory();
                    ns->next = node->nsDef;
                    node->nsDef = ns;
                }
            }
            // The value is left empty here and attached below, so root values are decoded the same
            // way as stanza values.
            xmlAttrPtr attr = xmlNewNsProp(node, ns, a[0], nullptr);
            if (!attr) return p->abortOutOfMemory();
            xmlNodePtr text = attributeValue(ctx, a[3], a[4]);
            if (!text) return p->abortOutOfMemory();
            // The text record comes without a document; it is tied to doc_ like the attribute that
            // holds it.
            text->doc = p->doc_;
            text->parent = reinterpret_cast<xmlNodePtr>(attr);
            attr->children = attr->last = text;
        }

        p->current_ = node;
        p->depth_ = 1;
        if (!p->hasReportedRoot_) {
            p->hasReportedRoot_ = true;
            if (p->delegate_) {
                // With extended set to 2 the copy keeps attributes and namespaces but no children,
                // and with no document it stands apart from doc_, which keeps the root to hang
                // stanzas on.
                xmlNodePtr copy = xmlDocCopyNode(node, nullptr, 2);
                if (!copy) return p->abortOutOfMemory();
                auto root = PVXMLElement::wrap(copy);
                p->delegate_->xmppParserDidReadRoot(*p, root);
            }
        }
    }

    static void characters(void* ctx, const xmlChar* ch, int len) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        // Text directly inside the root (a peer's keep-alive) is dropped.
        if (!p->current_ || p->depth_ <= 1) return;
        // Text that arrives in pieces makes one node.
        xmlNodePtr last = p->current_->last;
        // libxml2 may deliver one run of text in several calls; "hel" then "lo" end as a single
        // node "hello".
        if (last && last->type == XML_TEXT_NODE) {
            xmlNodeAddContentLen(last, ch, len);
            // A node still without content after appending is taken as a failed allocation.
            if (!last->content) p->abortOutOfMemory();
            return;
        }
        xmlNodePtr text = xmltree::newTextRecord(ch, static_cast<std::size_t>(len));
        if (!text) return p->abortOutOfMemory();
        xmltree::linkLastChild(p->current_, text);
    }

    // libxml2 checks a CDATA section's bytes more loosely than other text
    // (an overlong sequence passes), so its text is checked here as text
    // elsewhere is, with libxml2's own code and words for the failure.
    static void cdataBlock(void* ctx, const xmlChar* value, int len) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        // The text is checked before anything is added; on failure nothing is appended, and the
        // error waits for parseData.
        if (!text::isValidUtf8(std::string_view(reinterpret_cast<const char*>(value), static_cast<std::size_t>(len)))) {
            p->pendingError_ = Error::make(kLibxmlErrorDomain, XML_ERR_INVALID_CHAR,
                                           "Input is not proper UTF-8, indicate encoding !");
            xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
            return;
        }
        // CDATA then goes through characters, so it merges with neighbouring text and follows the
        // same depth rule.
        characters(ctx, value, len);
    }

    static void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        // Closing the root moves to its parent, the document node, which the next line turns into
        // null.
        if (p->current_) p->current_ = p->current_->parent;
        if (p->current_ && p->current_->type == XML_DOCUMENT_NODE) p->current_ = nullptr;
        // The guard keeps the unsigned depth from wrapping below zero.
        if (p->depth_ > 0) --p->depth_;
        // Depth 1 after the decrement means a root child just closed; deeper end tags only pop.
        if (p->depth_ == 1) {
            xmlNodePtr stanza = p->stanza_;
            p->stanza_ = nullptr;
            if (!stanza) return;
            // Off the root, which holds nothing else: text there is dropped.
            xmlNodePtr root = stanza->parent;
            // The stanza is the root's only child, so clearing these links together with the
            // stanza's parent fully detaches it, and the root never holds more than the stanza in
            // progress.
            root->children = root->last = nullptr;
            stanza->parent = nullptr;
            // The size count starts over for the next stanza.
            p->stanzaBytes_ = 0;
            auto element = PVXMLElement::wrap(stanza);
            if (p->delegate_) p->delegate_->xmppParserDidReadElement(*p, element);
        } else if (p->depth_ == 0) {
            // Depth 0 means the root itself closed, which ends the stream.
            if (p->delegate_) p->delegate_->xmppParserDidEnd(*p);
        }
    }

    // XMPP forbids document type declarations; refusing them keeps entity
    // definitions (and their expansion) out of the stream altogether.
    static void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        // Stopping here makes the current xmlParseChunk return, and parseData then reports this
        // error.
        p->pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserDoctypeRefused,
                                       "Document type declarations are not allowed in an XMPP stream");
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
};

std::shared_ptr<XMPPParser> XMPPParser::create(XMPPParserDelegate* delegate) {
    // The constructor is private so that every parser is owned by a shared_ptr, which parseData's
    // shared_from_this needs.
    return std::shared_ptr<XMPPParser>(new XMPPParser(delegate));
}

XMPPParser::XMPPParser(XMPPParserDelegate* delegate) : delegate_(delegate) {
    xmltree::ensureInitialized();
    xmlSAXHandler handler;
    // Zeroing the handler leaves every other callback unset, so only the five set below see the
    // input.
    std::memset(&handler, 0, sizeof handler);
    // The SAX2 marker makes libxml2 call the namespace-aware startElementNs and endElementNs.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = XMPPParserCallbacks::startElement;
    handler.endElementNs = XMPPParserCallbacks::endElement;
    handler.characters = XMPPParserCallbacks::characters;
    handler.cdataBlock = XMPPParserCallbacks::cdataBlock;
    handler.internalSubset = XMPPParserCallbacks::internalSubset;
    // No first bytes and no file name are given; all input arrives through parseData.
    ctxt_ = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    if (ctxt_) {
        // XML_PARSE_NONET keeps libxml2 from fetching anything over the network.
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
        // Falls back to version 1.0 when the context has none yet.
        doc_ = xmlNewDoc(ctxt_->version ? ctxt_->version : xs("1.0"));
        ctxt_->myDoc = doc_;
        // The back pointer read by parserOf. When ctxt_ is null, doc_ stays null too, and
        // parseData reports out of memory on every call.
        ctxt_->_private = this;
    }
}

XMPPParser::~XMPPParser() {
    // The context is unhooked from doc_ before doc_ is freed here.
    if (ctxt_) ctxt_->myDoc = nullptr;
    if (doc_) {
        // Any wrapper still bound below the root keeps its record.
        xmlNodePtr root = xmlDocGetRootElement(doc_);
        if (root) {
            xmlUnlinkNode(root);
            xmltree::nodeFree(root);
        }
        xmlFreeDoc(doc_);
    }
    if (ctxt_) xmlFreeParserCtxt(ctxt_);
}

void XMPPParser::failWith(const Error& error) {
    if (delegate_) delegate_->xmppParserDidFail(*this, error);
}

void XMPPParser::abortOutOfMemory() {
    // The first error is kept; a later failure does not replace it.
    if (!pendingError_)
        pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserOutOfMemory, "Unable to allocate memory in xmpp parser");
    // Stopping makes the running xmlParseChunk return early.
    xmlStopParser(ctxt_);
}

void XMPPParser::parseData(std::string_view chunk) {
    auto self = shared_from_this();  // a delegate may let go of the parser meanwhile
    // The constructor could not make a context, so every call fails the same way.
    if (!ctxt_) {
        abortOutOfMemory();
        failWith(*pendingError_);
        return;
    }
    // Whole chunks are counted while inside the root, so the count covers every byte since the
    // last stanza was handed over.
    if (depth_ >= 1) stanzaBytes_ += chunk.size();
    // The last argument is 0, so the document is never declared finished from this side.
    const int rc = xmlParseChunk(ctxt_, chunk.data(), static_cast<int>(chunk.size()), 0);
    // An error from a callback wins over libxml2's return code. pendingError_ is never cleared, so
    // any later call reports it again.
    if (pendingError_) {
        failWith(*pendingError_);
        return;
    }
    if (rc != 0) {
        const xmlError* e = &ctxt_->lastError;
        // libxml2's own code is used when it has one; otherwise the return code stands in its
        // place.
        Error error{kLibxmlErrorDomain, e->code ? e->code : rc, {}};
        if (e->message) {
            std::string message = e->message;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            error.userInfo.set(kLocalizedDescriptionKey, message);
        }
        failWith(error);
        return;
    }
    // The check runs after parsing, so a stanza that closed within this chunk has already reset
    // the count. With 600 KiB and then 500 KiB of one open stanza, 1,126,400 exceeds 1,048,576 and
    // the parse fails.
    if (depth_ >= 2 && stanzaBytes_ > kMaxStanzaBytes) {
        pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserStanzaTooLarge, "Stanza exceeds the size limit");
        xmlStopParser(ctxt_);
        failWith(*pendingError_);
    }
}

}  // namespace pv
