#include "chat/core/xmpp_parser.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>

#include "chat/xml/xml_tree_private.h"

namespace pv {

namespace {
const xmlChar* xs(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool samePrefix(const xmlChar* a, const xmlChar* b) {
    if (!a) return !b;
    return b && xmlStrEqual(a, b);
}

// A text node for len bytes. Short texts (a show, a priority, most
// attribute values) live inside the node itself, as libxml2's own parser
// keeps them: one allocation fewer each, and libxml2 frees, copies and
// changes such nodes like any other.
xmlNodePtr newText(xmlDocPtr doc, const xmlChar* text, int len) {
    if (len < static_cast<int>(2 * sizeof(void*))) {
        xmlNodePtr node = xmlNewDocTextLen(doc, nullptr, 0);
        if (!node) return nullptr;
        xmlChar* inside = reinterpret_cast<xmlChar*>(&node->properties);
        std::memcpy(inside, text, static_cast<std::size_t>(len));
        inside[len] = 0;
        node->content = inside;
        return node;
    }
    return xmlNewDocTextLen(doc, text, len);
}

// The declaration of the prefix in scope at node, without creating one.
xmlNsPtr findInScope(xmlNodePtr node, const xmlChar* prefix) {
    for (xmlNodePtr n = node; n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (samePrefix(d->prefix, prefix)) return d;
    return nullptr;
}
}  // namespace

struct XMPPParserCallbacks {
    static XMPPParser* parserOf(void* ctx) {
        return static_cast<XMPPParser*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* URI,
                             int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int,
                             const xmlChar** attributes) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        xmlNodePtr node = xmlNewDocNode(p->doc_, nullptr, localname, nullptr);
        if (!node) return p->abortOutOfMemory();
        if (p->current_) {
            xmlAddChild(p->current_, node);
        } else if (!xmlDocGetRootElement(p->doc_)) {
            xmlDocSetRootElement(p->doc_, node);
        } else {
            xmlFreeNode(node);
            return;
        }

        for (int i = 0; i < nbNamespaces; ++i) {
            const xmlChar* nsPrefix = namespaces[2 * i];
            const xmlChar* nsURI = namespaces[2 * i + 1];
            xmlNsPtr ns = xmlNewNs(nullptr, nsURI, nsPrefix);
            if (!ns) {
                if (nsPrefix && xmlStrEqual(nsPrefix, xs("xml"))) continue;
                return p->abortOutOfMemory();
            }
            xmlNsPtr* tail = &node->nsDef;
            while (*tail) tail = &(*tail)->next;
            *tail = ns;
            if (URI && samePrefix(nsPrefix, prefix)) node->ns = ns;
        }
        if (URI && !node->ns) {
            if (prefix && xmlStrEqual(prefix, xs("xml"))) {
                node->ns = xmltree::xmlPrefixNamespace();
            } else if (xmlNsPtr inherited = findInScope(node->parent, prefix)) {
                node->ns = inherited;
            } else {
                xmlNsPtr ns = xmlNewNs(nullptr, nullptr, prefix);
                if (!ns) return p->abortOutOfMemory();
                ns->next = node->nsDef;
                node->nsDef = ns;
                node->ns = ns;
            }
        }

        for (int i = 0; i < nbAttributes; ++i) {
            const xmlChar** a = attributes + 5 * i;
            const int length = static_cast<int>(a[4] - a[3]);
            // References are decoded only where there are any: most values
            // have none, and the text node can take them as they are.
            xmlChar* decoded = nullptr;
            if (std::memchr(a[3], '&', static_cast<std::size_t>(length))) {
                decoded = xmlStringLenDecodeEntities(static_cast<xmlParserCtxtPtr>(ctx), a[3], length,
                                                     XML_SUBSTITUTE_REF, 0, 0, 0);
                if (!decoded) return p->abortOutOfMemory();
            }
            xmlNsPtr ns = nullptr;
            if (a[1] || a[2]) {
                if (a[1] && xmlStrEqual(a[1], xs("xml")))
                    ns = xmltree::xmlPrefixNamespace();
                else
                    ns = findInScope(node, a[1]);
                if (!ns) {
                    // libxml2 has already reported the unbound prefix.
                    ns = xmlNewNs(nullptr, nullptr, a[1]);
                    if (!ns) {
                        xmlFree(decoded);
                        return p->abortOutOfMemory();
                    }
                    ns->next = node->nsDef;
                    node->nsDef = ns;
                }
            }
            xmlAttrPtr attr = xmlNewNsProp(node, ns, a[0], nullptr);
            if (!attr) {
                xmlFree(decoded);
                return p->abortOutOfMemory();
            }
            xmlNodePtr text = decoded ? xmlNewDocText(p->doc_, decoded) : newText(p->doc_, a[3], length);
            xmlFree(decoded);
            if (!text) return p->abortOutOfMemory();
            text->parent = reinterpret_cast<xmlNodePtr>(attr);
            attr->children = attr->last = text;
        }

        p->current_ = node;
        ++p->depth_;
        if (!p->hasReportedRoot_ && p->depth_ == 1 && xmlDocGetRootElement(p->doc_)) {
            p->hasReportedRoot_ = true;
            if (p->delegate_) {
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
        xmlNodePtr text = newText(p->doc_, ch, len);
        if (!text) return p->abortOutOfMemory();
        xmlAddChild(p->current_, text);
    }

    static void endElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        if (p->current_) p->current_ = p->current_->parent;
        if (p->current_ && p->current_->type == XML_DOCUMENT_NODE) p->current_ = nullptr;
        if (p->depth_ > 0) --p->depth_;
        if (p->depth_ == 1) {
            xmlNodePtr root = xmlDocGetRootElement(p->doc_);
            xmlNodePtr stanza = root ? root->children : nullptr;
            while (stanza && stanza->type != XML_ELEMENT_NODE) stanza = stanza->next;
            if (!stanza) return;
            auto element = PVXMLElement::wrap(stanza);
            element->detach();
            p->stanzaBytes_ = 0;
            if (p->delegate_) p->delegate_->xmppParserDidReadElement(*p, element);
        } else if (p->depth_ == 0) {
            if (p->delegate_) p->delegate_->xmppParserDidEnd(*p);
        }
    }

    // XMPP forbids document type declarations; refusing them keeps entity
    // definitions (and their expansion) out of the stream altogether.
    static void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        XMPPParser* p = parserOf(ctx);
        if (p->pendingError_) return;
        p->pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserDoctypeRefused,
                                       "Document type declarations are not allowed in an XMPP stream");
        xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx));
    }
};

std::shared_ptr<XMPPParser> XMPPParser::create(XMPPParserDelegate* delegate) {
    return std::shared_ptr<XMPPParser>(new XMPPParser(delegate));
}

XMPPParser::XMPPParser(XMPPParserDelegate* delegate) : delegate_(delegate) {
    xmltree::ensureInitialized();
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = XMPPParserCallbacks::startElement;
    handler.endElementNs = XMPPParserCallbacks::endElement;
    handler.characters = XMPPParserCallbacks::characters;
    handler.internalSubset = XMPPParserCallbacks::internalSubset;
    ctxt_ = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    if (ctxt_) {
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET);
        doc_ = xmlNewDoc(ctxt_->version ? ctxt_->version : xs("1.0"));
        ctxt_->myDoc = doc_;
        ctxt_->_private = this;
    }
}

XMPPParser::~XMPPParser() {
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
    if (!pendingError_)
        pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserOutOfMemory, "Unable to allocate memory in xmpp parser");
    xmlStopParser(ctxt_);
}

void XMPPParser::parseData(std::string_view chunk) {
    auto self = shared_from_this();  // a delegate may let go of the parser meanwhile
    if (!ctxt_) {
        abortOutOfMemory();
        failWith(*pendingError_);
        return;
    }
    if (depth_ >= 1) stanzaBytes_ += chunk.size();
    const int rc = xmlParseChunk(ctxt_, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (pendingError_) {
        failWith(*pendingError_);
        return;
    }
    if (rc != 0) {
        const xmlError* e = &ctxt_->lastError;
        Error error{kLibxmlErrorDomain, e->code ? e->code : rc, {}};
        if (e->message) {
            std::string message = e->message;
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
            error.userInfo.set(kLocalizedDescriptionKey, message);
        }
        failWith(error);
        return;
    }
    if (depth_ >= 2 && stanzaBytes_ > kMaxStanzaBytes) {
        pendingError_ = Error::make(kLibxmlErrorDomain, kXMPPParserStanzaTooLarge, "Stanza exceeds the size limit");
        xmlStopParser(ctxt_);
        failWith(*pendingError_);
    }
}

}  // namespace pv
