// Nodes: binding wrappers to records, making records, names and values,
// output and copies.
#include "chat/xml/pv_xml_node.h"

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include "chat/xml/xml_namespace_output.h"
#include "chat/xml/xml_records.h"

namespace pv {

using namespace xmltree;

// ---- wrappers ----

PVXMLNode::PVXMLNode(void* record, _xmlNode* nsParent) : genericPtr_(record), nsParentPtr_(nsParent) {
    // The record's private slot points back at this wrapper, so nodeWithUnknownPrimitive returns
    // this same object for the record while it lives.
    setPrivate(record, this);
}

// The private slot is cleared only if it still names this wrapper. The record is then freed only
// when nothing else owns it: an attribute, DTD or node-like record without a parent, or a
// namespace with no nsParent that is not the shared xml prefix namespace. A document is always
// freed.
PVXMLNode::~PVXMLNode() {
    void* rec = genericPtr_;
    if (!rec) return;
    if (privateOf(rec) == this) setPrivate(rec, nullptr);
    switch (typeOf(rec)) {
        case XML_NAMESPACE_DECL:
            if (!nsParentPtr_ && rec != xmltree::xmlPrefixNamespace()) xmlFreeNs(static_cast<xmlNsPtr>(rec));
            break;
        case XML_ATTRIBUTE_NODE: {
            auto attr = static_cast<xmlAttrPtr>(rec);
            if (!attr->parent) freeAttr(attr);
            break;
        }
        case XML_DTD_NODE: {
            auto dtd = static_cast<xmlDtdPtr>(rec);
            if (!dtd->parent) xmlFreeDtd(dtd);
            break;
        }
        // Element children are unlinked and freed through nodeFree before xmlFreeDoc frees the
        // rest of the document.
        case XML_DOCUMENT_NODE: {
            auto doc = static_cast<xmlDocPtr>(rec);
            xmlNodePtr child = doc->children;
            while (child) {
                xmlNodePtr next = child->next;
                if (child->type == XML_ELEMENT_NODE) {
                    xmlUnlinkNode(child);
                    nodeFree(child);
                }
                child = next;
            }
            xmlFreeDoc(doc);
            break;
        }
        default: {
            auto node = static_cast<xmlNodePtr>(rec);
            if (isNodeLikeType(node->type) && !node->parent) nodeFree(node);
            break;
        }
    }
}

// A record that already has a wrapper returns it, so each record has at most one wrapper at a
// time. Otherwise the wrapper class follows the record type: document, element, or plain node.
PVXMLNodePtr PVXMLNode::nodeWithUnknownPrimitive(void* record) {
    if (!record) return nullptr;
    xmltree::ensureInitialized();
    if (void* bound = privateOf(record)) return static_cast<PVXMLNode*>(bound)->shared_from_this();
    switch (typeOf(record)) {
        case XML_DOCUMENT_NODE: return bind<PVXMLDocument>(record);
        case XML_ELEMENT_NODE: return bind<PVXMLElement>(record);
        default: return bind<PVXMLNode>(record);
    }
}

// nsParent is kept with the wrapper so that its destructor leaves a namespace owned by an element
// alone.
PVXMLNodePtr PVXMLNode::nodeWithPrimitive(_xmlNs* ns, _xmlNode* nsParent) {
    if (!ns) return nullptr;
    if (ns->_private) return static_cast<PVXMLNode*>(ns->_private)->shared_from_this();
    return bind<PVXMLNode>(ns, nsParent);
}

// An unwrapped element is bound directly. Every other case goes through the general lookup, and
// the cast yields null if the record is not an element.
PVXMLElementPtr PVXMLElement::wrap(_xmlNode* record) {
    if (record && record->type == XML_ELEMENT_NODE && !record->_private) {
        xmltree::ensureInitialized();
        return bind<PVXMLElement>(record);
    }
    return std::dynamic_pointer_cast<PVXMLElement>(nodeWithUnknownPrimitive(record));
}

// ---- factories ----

PVXMLElementPtr PVXMLNode::elementWithName(std::string_view name) {
    // The new element has no namespace and no document; while detached, its wrapper frees it.
    xmltree::ensureInitialized();
    xmlNodePtr node = xmlNewNode(nullptr, xs(std::string(name).c_str()));
    if (!node) return nullptr;
    return bind<PVXMLElement>(node);
}

PVXMLElementPtr PVXMLNode::elementWithName(std::string_view name, std::string_view stringValue) {
    auto e = elementWithName(name);
    if (e) e->setStringValue(stringValue);
    return e;
}

PVXMLElementPtr PVXMLNode::elementWithNameURI(std::string_view name, const std::optional<std::string>& uri) {
    auto e = elementWithName(name);
    if (e) e->setURI(uri);
    return e;
}

PVXMLElementPtr PVXMLNode::elementWithName(std::string_view name, const std::vector<PVXMLNodePtr>& children,
                                           const std::vector<PVXMLNodePtr>& attributes) {
    auto e = elementWithName(name);
    if (e) {
        e->setChildren(children);
        e->setAttributes(attributes);
    }
    return e;
}

PVXMLNodePtr PVXMLNode::attributeWithName(std::string_view name, std::string_view stringValue) {
    xmltree::ensureInitialized();
    // The value is replaced by a single text node so that it is stored verbatim and escaped only
    // on output.
    xmlAttrPtr attr = xmlNewProp(nullptr, xs(std::string(name).c_str()), xs(std::string(stringValue).c_str()));
    if (!attr) return nullptr;
    // xmlNewProp keeps the value's entity references: set it as plain text.
    if (attr->children) xmlFreeNodeList(attr->children);
    attr->children = attr->last = nullptr;
    xmlNodePtr text = xmlNewText(xs(std::string(stringValue).c_str()));
    if (text) {
        text->parent = reinterpret_cast<xmlNodePtr>(attr);
        attr->children = attr->last = text;
    }
    return bind<PVXMLNode>(attr);
}

PVXMLNodePtr PVXMLNode::attributeWithName(std::string_view name, const std::optional<std::string>& uri,
                                          std::string_view stringValue) {
    // setURI gives the attribute a namespace record of its own, without a prefix.
    auto a = attributeWithName(name, stringValue);
    if (a) a->setURI(uri);
    return a;
}

PVXMLNodePtr PVXMLNode::namespaceWithName(std::string_view prefix, std::string_view uri) {
    xmltree::ensureInitialized();
    std::string p(prefix), u(uri);
    // An empty prefix is passed as null, which makes this a default namespace declaration.
    xmlNsPtr ns = xmlNewNs(nullptr, xs(u.c_str()), p.empty() ? nullptr : xs(p.c_str()));
    if (!ns) return nullptr;
    return bind<PVXMLNode>(ns);
}

PVXMLNodePtr PVXMLNode::processingInstructionWithName(std::string_view name, std::string_view value) {
    xmltree::ensureInitialized();
    xmlNodePtr n = xmlNewPI(xs(std::string(name).c_str()), xs(std::string(value).c_str()));
    return n ? bind<PVXMLNode>(n) : nullptr;
}

PVXMLNodePtr PVXMLNode::commentWithStringValue(std::string_view text) {
    xmltree::ensureInitialized();
    xmlNodePtr n = xmlNewComment(xs(std::string(text).c_str()));
    return n ? bind<PVXMLNode>(n) : nullptr;
}

PVXMLNodePtr PVXMLNode::textWithStringValue(std::string_view text) {
    xmltree::ensureInitialized();
    xmlNodePtr n = xmlNewText(xs(std::string(text).c_str()));
    return n ? bind<PVXMLNode>(n) : nullptr;
}

// ---- kinds ----

int PVXMLNode::kind() const { return typeOf(genericPtr_); }

// Also used on raw records that have no wrapper; a null record is not node-like.
bool PVXMLNode::isXmlNodePtr(const void* record) { return record && isNodeLikeType(typeOf(record)); }

bool PVXMLNode::isXmlNodePtr() const { return isXmlNodePtr(genericPtr_); }

// ---- names and values ----

std::optional<std::string> PVXMLNode::name() const {
    // A namespace's name is its prefix, and an empty string for a default namespace.
    if (isXmlNsPtr()) {
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
        return ns->prefix ? std::string(cstr(ns->prefix)) : std::string();
    }
    return optString(static_cast<xmlNodePtr>(genericPtr_)->name);
}

void PVXMLNode::setName(std::string_view name) {
    std::string n(name);
    if (isXmlNsPtr()) {
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
        if (ns->prefix) xmlFree(const_cast<xmlChar*>(ns->prefix));
        // Clearing the name turns the declaration into a default namespace.
        ns->prefix = n.empty() ? nullptr : xmlStrdup(xs(n.c_str()));
        return;
    }
    xmlNodeSetName(static_cast<xmlNodePtr>(genericPtr_), xs(n.c_str()));
}

// Splits at the first colon: "a:b" gives "b", "b" stays "b", and "a:b:c" gives "b:c".
std::optional<std::string> PVXMLNode::localNameForName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto colon = name->find(':');
    return colon == std::string::npos ? *name : name->substr(colon + 1);
}

// "a:b" gives "a"; a name without a colon gives an empty prefix.
std::string PVXMLNode::prefixForName(const std::optional<std::string>& name) {
    if (!name) return {};
    auto colon = name->find(':');
    return colon == std::string::npos ? std::string() : name->substr(0, colon);
}

std::optional<std::string> PVXMLNode::localName() const {
    // For a namespace the whole prefix counts as its local name, and its own prefix is empty.
    if (isXmlNsPtr()) return name();
    return localNameForName(name());
}

std::optional<std::string> PVXMLNode::prefix() const {
    if (isXmlNsPtr()) return std::string();
    return prefixForName(name());
}

// Reads the href of the namespace the record points at. Namespace records and anything neither
// attribute nor node-like give nothing.
std::optional<std::string> PVXMLNode::URI() const {
    const int k = kind();
    if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        return a->ns ? optString(a->ns->href) : std::nullopt;
    }
    if (isXmlNodePtr()) {
        auto n = static_cast<xmlNodePtr>(genericPtr_);
        return n->ns ? optString(n->ns->href) : std::nullopt;
    }
    return std::nullopt;
}

// For an element, the current namespace is removed only if it is declared on this element itself;
// one inherited from an ancestor is left in place. An unwrapped declaration first has its
// references cleared from the subtree, and the record is freed unless a wrapper holds it. A new
// uri is then declared on the element as a default namespace and used by it.
void PVXMLNode::setURI(const std::optional<std::string>& uri) {
    const int k = kind();
    if (k == XML_ELEMENT_NODE) {
        auto n = static_cast<xmlNodePtr>(genericPtr_);
        if (n->ns) {
            for (xmlNsPtr d = n->nsDef; d; d = d->next) {
                if (d == n->ns) {
                    xmlNsPtr old = d;
                    unlinkNamespace(n, old);
                    if (!old->_private) clearNamespaceReferences(n, old);
                    freeNamespaceUnlessWrapped(old);
                    break;
                }
            }
            n->ns = nullptr;
        }
        if (uri) {
            xmlNsPtr ns = xmlNewNs(nullptr, xs(uri->c_str()), nullptr);
            if (ns) {
                ns->next = n->nsDef;
                n->nsDef = ns;
                n->ns = ns;
            }
        }
    } else if (k == XML_ATTRIBUTE_NODE) {
        // The attribute alone refers to the record an earlier call gave it.
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        // Only a record the attribute owns is freed; its private slot is cleared first.
        if (ownsNamespace(a)) {
            a->ns->_private = nullptr;
            xmlFreeNs(a->ns);
        }
        a->ns = uri ? newAttributeNamespace(xs(uri->c_str()), nullptr) : nullptr;
    }
}

// A namespace gives its href. An attribute gives the content of the text child it holds, and
// nothing when it has no children. Other node-like records give their full text content.
std::optional<std::string> PVXMLNode::stringValue() const {
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) return optString(static_cast<xmlNsPtr>(genericPtr_)->href);
    if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        if (!a->children) return std::nullopt;
        // xmlNodeGetContent returns an allocated copy, freed once converted.
        xmlChar* content = xmlNodeGetContent(a->children);
        std::optional<std::string> s = optString(content);
        xmlFree(content);
        return s;
    }
    if (isXmlNodePtr()) {
        xmlChar* content = xmlNodeGetContent(static_cast<xmlNodePtr>(genericPtr_));
        std::optional<std::string> s = optString(content);
        xmlFree(content);
        return s;
    }
    return std::nullopt;
}

// A namespace takes the string as its href. An attribute and an element each end with exactly one
// text child. Other node-like records set their content through libxml2.
void PVXMLNode::setStringValue(std::string_view value) {
    std::string v(value);
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) {
        // Kept as given: an escaped URI would be escaped again on output.
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
        if (ns->href) xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = xmlStrdup(xs(v.c_str()));
    } else if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        // The new text is made before the old children go, so a failed allocation leaves the old
        // value in place.
        xmlNodePtr text = xmlNewText(xs(v.c_str()));
        if (!text) return;
        xmlNodePtr old = a->children;
        a->children = a->last = nullptr;
        // Each old child is cut loose before freeRecord, so it is freed as a detached record.
        while (old) {
            xmlNodePtr next = old->next;
            old->parent = nullptr;
            old->next = old->prev = nullptr;
            freeRecord(old);
            old = next;
        }
        text->parent = reinterpret_cast<xmlNodePtr>(a);
        text->doc = a->doc;
        a->children = a->last = text;
    } else if (k == XML_ELEMENT_NODE) {
        auto n = static_cast<xmlNodePtr>(genericPtr_);
        removeAllChildrenOf(n);
        xmlNodePtr text = xmlNewDocText(n->doc, xs(v.c_str()));
        if (text) appendChildRecord(n, text);
    } else if (isXmlNodePtr()) {
        xmlNodeSetContent(static_cast<xmlNodePtr>(genericPtr_), xs(v.c_str()));
    }
}

// ---- output ----

std::string PVXMLNode::XMLStringWithOptions(unsigned options) const {
    xmltree::ensureInitialized();
    const int k = kind();
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return {};
    // xmlSaveNoEmptyTags is a libxml2 global set on every call. Without
    // PVXMLNodeCompactEmptyElement an empty element is written as <a></a>; with it, as <a/>.
    xmlSaveNoEmptyTags = (options & PVXMLNodeCompactEmptyElement) ? 0 : 1;
    const bool pretty = options & PVXMLNodePrettyPrint;
    if (pretty) xmlIndentTreeOutput = 1;
    if (k == XML_NAMESPACE_DECL) {
        // Written as the declaration it is.
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
        // Produces xmlns:p="uri" or xmlns="uri", escaping the URI's special characters.
        std::string out = ns->prefix ? std::string("xmlns:") + cstr(ns->prefix) : std::string("xmlns");
        xmlBufferCat(buffer, xs(out.c_str()));
        xmlBufferCat(buffer, xs("=\""));
        xmlChar* escaped = xmlEncodeSpecialChars(nullptr, ns->href ? ns->href : xs(""));
        xmlBufferCat(buffer, escaped);
        xmlFree(escaped);
        xmlBufferCat(buffer, xs("\""));
    } else {
        auto node = static_cast<xmlNodePtr>(genericPtr_);
        xmltree::EscapedNamespaceNames writable(node);
        // Starts at indent level 0 and adds formatting only when pretty-printing.
        xmlNodeDump(buffer, node->doc, node, 0, pretty ? 1 : 0);
    }
    std::string out(cstr(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    // Text keeps its surrounding whitespace because it is content; other output is trimmed.
    if (k == XML_TEXT_NODE) return out;
    return trimmed(out);
}

// ---- copies ----

PVXMLNodePtr PVXMLNode::copy() const {
    // Documents, attributes, namespaces and DTDs each have their own copy call. Every other
    // node-like record is deep-copied below; anything else gives null.
    const int k = kind();
    switch (k) {
        case XML_DOCUMENT_NODE: {
            xmlDocPtr d = xmlCopyDoc(static_cast<xmlDocPtr>(genericPtr_), 1);
            return d ? bind<PVXMLDocument>(d) : nullptr;
        }
        case XML_ATTRIBUTE_NODE: {
            xmlAttrPtr a = xmlCopyProp(nullptr, static_cast<xmlAttrPtr>(genericPtr_));
            if (!a) return nullptr;
            // The copied attribute gets its own namespace record, so freeing the copy or the
            // source never touches the other's namespace.
            if (a->ns) a->ns = newAttributeNamespace(a->ns->href, a->ns->prefix);
            return bind<PVXMLNode>(a);
        }
        case XML_NAMESPACE_DECL: {
            xmlNsPtr n = xmlCopyNamespace(static_cast<xmlNsPtr>(genericPtr_));
            return n ? bind<PVXMLNode>(n) : nullptr;
        }
        case XML_DTD_NODE: {
            xmlDtdPtr d = xmlCopyDtd(static_cast<xmlDtdPtr>(genericPtr_));
            return d ? bind<PVXMLNode>(d) : nullptr;
        }
        default:
            break;
    }
    if (!isXmlNodePtr()) return nullptr;
    // Copied inside a scratch element so that inherited declarations are
    // reconciled onto the copy and no pointer reaches back into the source.
    xmlNodePtr source = static_cast<xmlNodePtr>(genericPtr_);
    // A recursive copy with no document, so the copy is a detached tree that its new wrapper
    // frees.
    xmlNodePtr c = xmlDocCopyNode(source, nullptr, 1);
    if (!c) return nullptr;
    localiseNamespaces(c, c);
    recursiveStripDocPointers(c);
    // The copy gets an element wrapper only when this wrapper is itself an element.
    if (k == XML_ELEMENT_NODE && dynamic_cast<const PVXMLElement*>(this)) return bind<PVXMLElement>(c);
    return bind<PVXMLNode>(c);
}

}  // namespace pv
