#include "chat/xml/pv_xml_node.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <mutex>
#include <stdexcept>

#include "chat/xml/xml_namespace_output.h"
#include "chat/xml/xml_tree_private.h"

namespace pv {

struct PVXMLTreeSurgery {
    static void clearNsParent(PVXMLNode* wrapper) { wrapper->nsParentPtr_ = nullptr; }
};

void removeAllChildrenOf(xmlNodePtr parent);

namespace {

void freeRecord(xmlNodePtr record);

thread_local std::optional<Error> tLastError;

void structuredErrorHandler(void*, xmlErrorPtr error) {
    if (!error) {
        tLastError.reset();
        return;
    }
    std::string message = error->message ? error->message : "";
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
    tLastError = Error::make(kPVXMLErrorDomain, error->code, message);
}

const char* cstr(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
const xmlChar* xs(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

std::optional<std::string> optString(const xmlChar* s) {
    if (!s) return std::nullopt;
    return std::string(cstr(s));
}

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

int typeOf(const void* record) {
    // Every libxml2 record kind keeps its type at the same place.
    return record ? static_cast<int>(static_cast<const xmlNs*>(record)->type) : 0;
}

void* privateOf(const void* record) {
    if (!record) return nullptr;
    if (typeOf(record) == XML_NAMESPACE_DECL) return static_cast<const xmlNs*>(record)->_private;
    return static_cast<const xmlNode*>(record)->_private;
}

void setPrivate(void* record, void* value) {
    if (typeOf(record) == XML_NAMESPACE_DECL)
        static_cast<xmlNs*>(record)->_private = value;
    else
        static_cast<xmlNode*>(record)->_private = value;
}

bool isNodeLikeType(int t) {
    return t == XML_ELEMENT_NODE || t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_PI_NODE ||
           t == XML_COMMENT_NODE;
}

[[noreturn]] void fail(const std::string& message) { throw std::logic_error(message); }

void stripDocPointersFromAttr(xmlAttrPtr attr) {
    attr->doc = nullptr;
    for (xmlNodePtr c = attr->children; c; c = c->next) c->doc = nullptr;
}

void recursiveStripDocPointers(xmlNodePtr node) {
    node->doc = nullptr;
    if (node->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = node->properties; a; a = a->next) stripDocPointersFromAttr(a);
    for (xmlNodePtr c = node->children; c; c = c->next) recursiveStripDocPointers(c);
}

bool samePrefix(const xmlChar* a, const xmlChar* b) {
    if (!a || !*a) return !b || !*b;
    return b && xmlStrEqual(a, b);
}

// Points *slot at a declaration inside the subtree under top, declaring a
// copy there when the one it used belongs to a former ancestor.
void localiseNamespace(xmlNodePtr top, xmlNodePtr node, xmlNsPtr* slot) {
    xmlNsPtr ns = *slot;
    if (!ns || ns == xmltree::xmlPrefixNamespace()) return;
    if (ns->prefix && xmlStrEqual(ns->prefix, xs("xml"))) {
        *slot = xmltree::xmlPrefixNamespace();
        return;
    }
    for (xmlNodePtr m = node; m; m = (m == top ? nullptr : m->parent))
        for (xmlNsPtr d = m->nsDef; d; d = d->next)
            if (d == ns) return;
    for (xmlNodePtr m = node; m; m = (m == top ? nullptr : m->parent)) {
        for (xmlNsPtr d = m->nsDef; d; d = d->next) {
            if (samePrefix(d->prefix, ns->prefix)) {
                if (xmlStrEqual(d->href, ns->href)) {
                    *slot = d;
                    return;
                }
                m = nullptr;  // the prefix means something else up there: declare locally
                goto declare;
            }
        }
        if (m == top) break;
    }
declare : {
    bool topHasPrefix = false;
    for (xmlNsPtr d = top->nsDef; d; d = d->next)
        if (samePrefix(d->prefix, ns->prefix)) topHasPrefix = true;
    xmlNodePtr holder = topHasPrefix ? node : top;
    xmlNsPtr copy = xmlNewNs(nullptr, ns->href, ns->prefix);
    if (!copy) {
        *slot = nullptr;
        return;
    }
    xmlNsPtr* tail = &holder->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = copy;
    *slot = copy;
}
}

void localiseNamespaces(xmlNodePtr top, xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE) return;
    localiseNamespace(top, node, &node->ns);
    for (xmlAttrPtr a = node->properties; a; a = a->next) localiseNamespace(top, node, &a->ns);
    for (xmlNodePtr c = node->children; c; c = c->next) localiseNamespaces(top, c);
}

// Clears references to a declaration that is about to be freed.
void clearNamespaceReferences(xmlNodePtr node, xmlNsPtr ns) {
    if (node->type != XML_ELEMENT_NODE) return;
    if (node->ns == ns) node->ns = nullptr;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (a->ns == ns) a->ns = nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next) clearNamespaceReferences(c, ns);
}

// Marks a namespace record that only one attribute refers to (set by setURI).
char kAttributeOwnNamespace;

bool ownsNamespace(xmlAttrPtr attr) { return attr->ns && attr->ns->_private == &kAttributeOwnNamespace; }

xmlNsPtr newAttributeNamespace(const xmlChar* href, const xmlChar* prefix) {
    xmlNsPtr ns = xmlNewNs(nullptr, href, prefix);
    if (ns) ns->_private = &kAttributeOwnNamespace;
    return ns;
}

void freeAttr(xmlAttrPtr attr) {
    if (ownsNamespace(attr)) {
        attr->ns->_private = nullptr;
        xmlFreeNs(attr->ns);
        attr->ns = nullptr;
    }
    xmlFreeProp(attr);
}

void freeAttributeUnlessWrapped(xmlAttrPtr attr) {
    if (attr->_private) {
        attr->parent = nullptr;
        attr->next = attr->prev = nullptr;
        stripDocPointersFromAttr(attr);
        // Its declaration belongs to the element (or an ancestor) it leaves,
        // which may be freed before the wrapper: it takes a copy of its own.
        if (attr->ns && attr->ns != xmltree::xmlPrefixNamespace() && !ownsNamespace(attr))
            attr->ns = newAttributeNamespace(attr->ns->href, attr->ns->prefix);
    } else {
        attr->parent = nullptr;
        attr->next = attr->prev = nullptr;
        freeAttr(attr);
    }
}

void freeNamespaceUnlessWrapped(xmlNsPtr ns) {
    ns->next = nullptr;
    if (ns->_private)
        PVXMLTreeSurgery::clearNsParent(static_cast<PVXMLNode*>(ns->_private));  // its wrapper owns it now
    else
        xmlFreeNs(ns);
}

void unlinkAttribute(xmlNodePtr element, xmlAttrPtr attr) {
    if (attr->prev)
        attr->prev->next = attr->next;
    else if (element->properties == attr)
        element->properties = attr->next;
    if (attr->next) attr->next->prev = attr->prev;
    attr->parent = nullptr;
    attr->next = attr->prev = nullptr;
    stripDocPointersFromAttr(attr);
}

void unlinkNamespace(xmlNodePtr element, xmlNsPtr ns) {
    xmlNsPtr* link = &element->nsDef;
    while (*link && *link != ns) link = &(*link)->next;
    if (*link) *link = ns->next;
    ns->next = nullptr;
    if (element->ns == ns) element->ns = nullptr;
}

void setAttributeDoc(xmlAttrPtr attr, xmlDocPtr doc) {
    attr->doc = doc;
    for (xmlNodePtr c = attr->children; c; c = c->next) c->doc = doc;
}

void appendChildRecord(xmlNodePtr parent, xmlNodePtr child) {
    // Linked by hand: xmlAddChild would merge adjacent text nodes and free
    // one of them under its wrapper.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
}

void insertChildRecordBefore(xmlNodePtr sibling, xmlNodePtr child) {
    xmlNodePtr parent = sibling->parent;
    child->parent = parent;
    child->next = sibling;
    child->prev = sibling->prev;
    if (sibling->prev)
        sibling->prev->next = child;
    else
        parent->children = child;
    sibling->prev = child;
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
}

}  // namespace

// ---- record helpers shared with the parser ----

namespace xmltree {

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    thread_local bool done = false;
    if (done) return;
    done = true;
    initGenericErrorDefaultFunc(nullptr);
    xmlSetStructuredErrorFunc(nullptr, structuredErrorHandler);
    xmlKeepBlanksDefault(0);
}

xmlNsPtr xmlPrefixNamespace() {
    static xmlNsPtr ns = [] {
        xmlNsPtr n = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
        std::memset(n, 0, sizeof(xmlNs));
        n->type = XML_LOCAL_NAMESPACE;
        n->href = xmlStrdup(XML_XML_NAMESPACE);
        n->prefix = xmlStrdup(xs("xml"));
        return n;
    }();
    return ns;
}

void detachNodeLike(xmlNodePtr node) {
    xmlUnlinkNode(node);
    node->parent = nullptr;
    node->next = node->prev = nullptr;
    localiseNamespaces(node, node);
    recursiveStripDocPointers(node);
}

void nodeFree(xmlNodePtr node) {
    if (!isNodeLikeType(node->type)) fail("Wrong kind of node passed to nodeFree: " + std::to_string(node->type));
    if (node->_private) {
        // A wrapper holds it: it lives on as a free-standing root.
        if (node->parent) {
            detachNodeLike(node);
        } else {
            node->next = node->prev = nullptr;
            localiseNamespaces(node, node);
            recursiveStripDocPointers(node);
        }
        return;
    }
    // Children first, so that spared ones copy the declarations they use
    // while those still exist.
    xmlNodePtr child = node->children;
    while (child) {
        xmlNodePtr next = child->next;
        freeRecord(child);
        child = next;
    }
    node->children = node->last = nullptr;
    if (node->type == XML_ELEMENT_NODE) {
        xmlAttrPtr attr = node->properties;
        while (attr) {
            xmlAttrPtr next = attr->next;
            freeAttributeUnlessWrapped(attr);
            attr = next;
        }
        node->properties = nullptr;
        xmlNsPtr ns = node->nsDef;
        while (ns) {
            xmlNsPtr next = ns->next;
            freeNamespaceUnlessWrapped(ns);
            ns = next;
        }
        node->nsDef = nullptr;
        node->ns = nullptr;
    }
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

}  // namespace xmltree

using xmltree::nodeFree;

namespace {
// Any record below a node: node-like ones by the sparing rule, others
// (entity references from parsed documents) plainly.
void freeRecord(xmlNodePtr record) {
    if (isNodeLikeType(record->type)) {
        nodeFree(record);
    } else {
        xmlUnlinkNode(record);
        xmlFreeNode(record);
    }
}
}  // namespace

// ---- wrappers ----

PVXMLNode::PVXMLNode(void* record, _xmlNode* nsParent) : genericPtr_(record), nsParentPtr_(nsParent) {
    setPrivate(record, this);
}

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

template <class T>
std::shared_ptr<T> PVXMLNode::bind(void* record, _xmlNode* nsParent) {
    return std::shared_ptr<T>(new T(record, nsParent));
}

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

PVXMLNodePtr PVXMLNode::nodeWithPrimitive(_xmlNs* ns, _xmlNode* nsParent) {
    if (!ns) return nullptr;
    if (ns->_private) return static_cast<PVXMLNode*>(ns->_private)->shared_from_this();
    return bind<PVXMLNode>(ns, nsParent);
}

PVXMLElementPtr PVXMLElement::wrap(_xmlNode* record) {
    return std::dynamic_pointer_cast<PVXMLElement>(nodeWithUnknownPrimitive(record));
}

// ---- factories ----

PVXMLElementPtr PVXMLNode::elementWithName(std::string_view name) {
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
    auto a = attributeWithName(name, stringValue);
    if (a) a->setURI(uri);
    return a;
}

PVXMLNodePtr PVXMLNode::namespaceWithName(std::string_view prefix, std::string_view uri) {
    xmltree::ensureInitialized();
    std::string p(prefix), u(uri);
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

bool PVXMLNode::isXmlNodePtr(const void* record) { return record && isNodeLikeType(typeOf(record)); }

bool PVXMLNode::isXmlNodePtr() const { return isXmlNodePtr(genericPtr_); }

// ---- names and values ----

std::optional<std::string> PVXMLNode::name() const {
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
        ns->prefix = n.empty() ? nullptr : xmlStrdup(xs(n.c_str()));
        return;
    }
    xmlNodeSetName(static_cast<xmlNodePtr>(genericPtr_), xs(n.c_str()));
}

std::optional<std::string> PVXMLNode::localNameForName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto colon = name->find(':');
    return colon == std::string::npos ? *name : name->substr(colon + 1);
}

std::string PVXMLNode::prefixForName(const std::optional<std::string>& name) {
    if (!name) return {};
    auto colon = name->find(':');
    return colon == std::string::npos ? std::string() : name->substr(0, colon);
}

std::optional<std::string> PVXMLNode::localName() const {
    if (isXmlNsPtr()) return name();
    return localNameForName(name());
}

std::optional<std::string> PVXMLNode::prefix() const {
    if (isXmlNsPtr()) return std::string();
    return prefixForName(name());
}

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
        if (ownsNamespace(a)) {
            a->ns->_private = nullptr;
            xmlFreeNs(a->ns);
        }
        a->ns = uri ? newAttributeNamespace(xs(uri->c_str()), nullptr) : nullptr;
    }
}

std::optional<std::string> PVXMLNode::stringValue() const {
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) return optString(static_cast<xmlNsPtr>(genericPtr_)->href);
    if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        if (!a->children) return std::nullopt;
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
        xmlNodePtr text = xmlNewText(xs(v.c_str()));
        if (!text) return;
        xmlNodePtr old = a->children;
        a->children = a->last = nullptr;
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

// ---- position ----

unsigned PVXMLNode::index() const {
    unsigned i = 0;
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) {
        if (!nsParentPtr_) return 0;
        for (xmlNsPtr d = nsParentPtr_->nsDef; d && d != genericPtr_; d = d->next) ++i;
        return i;
    }
    if (k == XML_ATTRIBUTE_NODE) {
        for (xmlAttrPtr a = static_cast<xmlAttrPtr>(genericPtr_)->prev; a; a = a->prev) ++i;
        return i;
    }
    for (xmlNodePtr n = static_cast<xmlNodePtr>(genericPtr_)->prev; n; n = n->prev) ++i;
    return i;
}

unsigned PVXMLNode::level() const {
    xmlNodePtr n;
    const int k = kind();
    if (k == XML_NAMESPACE_DECL)
        n = nsParentPtr_;
    else if (k == XML_ATTRIBUTE_NODE)
        n = static_cast<xmlAttrPtr>(genericPtr_)->parent;
    else
        n = static_cast<xmlNodePtr>(genericPtr_)->parent;
    unsigned l = 0;
    for (; n; n = n->parent) ++l;
    return l;
}

PVXMLDocumentPtr PVXMLNode::rootDocument() const {
    xmlDocPtr doc = nullptr;
    if (isXmlNsPtr())
        doc = nsParentPtr_ ? nsParentPtr_->doc : nullptr;
    else
        doc = static_cast<xmlNodePtr>(genericPtr_)->doc;
    if (!doc) return nullptr;
    return std::dynamic_pointer_cast<PVXMLDocument>(nodeWithUnknownPrimitive(doc));
}

PVXMLNodePtr PVXMLNode::parent() const {
    if (isXmlNsPtr()) return nsParentPtr_ ? nodeWithUnknownPrimitive(nsParentPtr_) : nullptr;
    return nodeWithUnknownPrimitive(static_cast<xmlNodePtr>(genericPtr_)->parent);
}

bool PVXMLNode::hasParent() const {
    if (isXmlNsPtr()) return nsParentPtr_ != nullptr;
    return static_cast<xmlNodePtr>(genericPtr_)->parent != nullptr;
}

namespace {
bool hasChildList(int k) {
    return k == XML_DOCUMENT_NODE || k == XML_DTD_NODE || isNodeLikeType(k);
}
}  // namespace

unsigned PVXMLNode::childCount() const {
    if (!hasChildList(kind())) return 0;
    unsigned n = 0;
    for (xmlNodePtr c = static_cast<xmlNodePtr>(genericPtr_)->children; c; c = c->next) ++n;
    return n;
}

std::vector<PVXMLNodePtr> PVXMLNode::children() const {
    std::vector<PVXMLNodePtr> out;
    if (!hasChildList(kind())) return out;
    for (xmlNodePtr c = static_cast<xmlNodePtr>(genericPtr_)->children; c; c = c->next)
        out.push_back(nodeWithUnknownPrimitive(c));
    return out;
}

PVXMLNodePtr PVXMLNode::childAtIndex(unsigned index) const {
    if (!hasChildList(kind())) return nullptr;
    xmlNodePtr c = static_cast<xmlNodePtr>(genericPtr_)->children;
    if (!c) return nullptr;
    unsigned i = 0;
    for (; c; c = c->next, ++i)
        if (i == index) return nodeWithUnknownPrimitive(c);
    fail("index (" + std::to_string(index) + ") beyond bounds (" + std::to_string(i) + ")");
}

PVXMLNodePtr PVXMLNode::previousSibling() const {
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) return nullptr;
    if (k == XML_ATTRIBUTE_NODE) return nodeWithUnknownPrimitive(static_cast<xmlAttrPtr>(genericPtr_)->prev);
    return nodeWithUnknownPrimitive(static_cast<xmlNodePtr>(genericPtr_)->prev);
}

PVXMLNodePtr PVXMLNode::nextSibling() const {
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) return nullptr;
    if (k == XML_ATTRIBUTE_NODE) return nodeWithUnknownPrimitive(static_cast<xmlAttrPtr>(genericPtr_)->next);
    return nodeWithUnknownPrimitive(static_cast<xmlNodePtr>(genericPtr_)->next);
}

PVXMLNodePtr PVXMLNode::previousNode() const {
    if (!isXmlNodePtr()) return nullptr;
    auto n = static_cast<xmlNodePtr>(genericPtr_);
    if (xmlNodePtr p = n->prev) {
        while (p->last) p = p->last;
        return nodeWithUnknownPrimitive(p);
    }
    if (n->parent && n->parent->type != XML_DOCUMENT_NODE) return nodeWithUnknownPrimitive(n->parent);
    return nullptr;
}

PVXMLNodePtr PVXMLNode::nextNode() const {
    if (!isXmlNodePtr()) return nullptr;
    auto n = static_cast<xmlNodePtr>(genericPtr_);
    if (n->children) return nodeWithUnknownPrimitive(n->children);
    for (xmlNodePtr m = n; m; m = m->parent) {
        if (m->next) return nodeWithUnknownPrimitive(m->next);
        if (m->parent && m->parent->type == XML_DOCUMENT_NODE) break;
    }
    return nullptr;
}

void PVXMLNode::detach() {
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) {
        if (!nsParentPtr_) return;
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
        unlinkNamespace(nsParentPtr_, ns);
        nsParentPtr_ = nullptr;
    } else if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        if (!a->parent) return;
        xmlNodePtr owner = a->parent;
        unlinkAttribute(owner, a);
        if (a->ns && a->ns != xmltree::xmlPrefixNamespace() && !ownsNamespace(a))
            a->ns = newAttributeNamespace(a->ns->href, a->ns->prefix);  // valid after it leaves its element
    } else if (isXmlNodePtr()) {
        auto n = static_cast<xmlNodePtr>(genericPtr_);
        if (!n->parent) return;
        xmltree::detachNodeLike(n);
    }
}

// ---- XPath ----

std::string PVXMLNode::XPath() const {
    std::string path;
    xmlNodePtr start = nullptr;
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) {
        path = (nsParentPtr_ ? "/namespace::" : "namespace::") + name().value_or("");
        start = nsParentPtr_;
    } else if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        path = (a->parent ? "/@" : "@") + name().value_or("");
        start = a->parent;
    } else {
        start = static_cast<xmlNodePtr>(genericPtr_);
    }
    for (xmlNodePtr n = start; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        const char* nm = n->name ? cstr(n->name) : "";
        if (!n->parent && !n->doc) {
            path = nm + path;
            break;
        }
        int position = 1;
        for (xmlNodePtr s = n->prev; s; s = s->prev)
            if (s->name && n->name && xmlStrEqual(s->name, n->name)) ++position;
        path = "/" + std::string(nm) + "[" + std::to_string(position) + "]" + path;
    }
    return path;
}

std::optional<std::vector<PVXMLNodePtr>> PVXMLNode::nodesForXPath(std::string_view xpath, Error* error) const {
    const int k = kind();
    if (k != XML_DOCUMENT_NODE && !isXmlNodePtr()) return std::nullopt;
    xmlDocPtr doc;
    xmlDocPtr temporary = nullptr;
    xmlNodePtr node = nullptr;
    if (k == XML_DOCUMENT_NODE) {
        doc = static_cast<xmlDocPtr>(genericPtr_);
    } else {
        node = static_cast<xmlNodePtr>(genericPtr_);
        doc = node->doc;
        if (!doc) {
            // Lent a document for the time of the call.
            xmlNodePtr top = node;
            while (top->parent) top = top->parent;
            temporary = xmlNewDoc(xs("1.0"));
            xmlDocSetRootElement(temporary, top);
            doc = temporary;
        }
    }
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    std::optional<std::vector<PVXMLNodePtr>> result;
    if (ctx) {
        ctx->node = node ? node : reinterpret_cast<xmlNodePtr>(doc);
        if (doc->children && doc->children->type == XML_ELEMENT_NODE)
            for (xmlNsPtr ns = doc->children->nsDef; ns; ns = ns->next)
                if (ns->prefix) xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
        tLastError.reset();
        xmlXPathObjectPtr obj = xmlXPathEvalExpression(xs(std::string(xpath).c_str()), ctx);
        if (obj) {
            result.emplace();
            if (obj->nodesetval)
                for (int i = 0; i < obj->nodesetval->nodeNr; ++i)
                    result->push_back(nodeWithUnknownPrimitive(obj->nodesetval->nodeTab[i]));
            xmlXPathFreeObject(obj);
        }
        xmlXPathFreeContext(ctx);
    }
    if (temporary) {
        xmlNodePtr top = xmlDocGetRootElement(temporary);
        xmlUnlinkNode(top);
        top->parent = nullptr;
        recursiveStripDocPointers(top);
        xmlFreeDoc(temporary);
    }
    if (!result && error) *error = lastError().value_or(Error{kPVXMLErrorDomain, 0, {}});
    return result;
}

std::optional<Error> PVXMLNode::lastError() { return tLastError; }

// ---- output ----

std::string PVXMLNode::XMLStringWithOptions(unsigned options) const {
    xmltree::ensureInitialized();
    const int k = kind();
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return {};
    xmlSaveNoEmptyTags = (options & PVXMLNodeCompactEmptyElement) ? 0 : 1;
    const bool pretty = options & PVXMLNodePrettyPrint;
    if (pretty) xmlIndentTreeOutput = 1;
    if (k == XML_NAMESPACE_DECL) {
        // Written as the declaration it is.
        auto ns = static_cast<xmlNsPtr>(genericPtr_);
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
        xmlNodeDump(buffer, node->doc, node, 0, pretty ? 1 : 0);
    }
    std::string out(cstr(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    if (k == XML_TEXT_NODE) return out;
    return trimmed(out);
}

// ---- copies ----

PVXMLNodePtr PVXMLNode::copy() const {
    const int k = kind();
    switch (k) {
        case XML_DOCUMENT_NODE: {
            xmlDocPtr d = xmlCopyDoc(static_cast<xmlDocPtr>(genericPtr_), 1);
            return d ? bind<PVXMLDocument>(d) : nullptr;
        }
        case XML_ATTRIBUTE_NODE: {
            xmlAttrPtr a = xmlCopyProp(nullptr, static_cast<xmlAttrPtr>(genericPtr_));
            if (!a) return nullptr;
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
    xmlNodePtr c = xmlDocCopyNode(source, nullptr, 1);
    if (!c) return nullptr;
    localiseNamespaces(c, c);
    recursiveStripDocPointers(c);
    if (k == XML_ELEMENT_NODE && dynamic_cast<const PVXMLElement*>(this)) return bind<PVXMLElement>(c);
    return bind<PVXMLNode>(c);
}

// ---- elements ----

PVXMLElementPtr PVXMLElement::elementWithXMLString(std::string_view xml, Error* error) {
    auto doc = PVXMLDocument::documentWithXMLString(xml, 0, error);
    if (!doc) return nullptr;
    auto root = doc->rootElement();
    if (!root) {
        if (error) *error = Error{kPVXMLErrorDomain, 1, {}};
        return nullptr;
    }
    root->detach();
    return root;
}

void PVXMLElement::addChild(const PVXMLNodePtr& child) {
    if (!child) return;
    if (child->hasParent()) fail("Cannot add a child that has a parent; detach or copy first");
    if (!child->isXmlNodePtr())
        fail("Elements can only have text, elements, processing instructions, and comments as children");
    appendChildRecord(node(), static_cast<xmlNodePtr>(child->genericPtr_));
}

void PVXMLElement::insertChild(const PVXMLNodePtr& child, unsigned atIndex) {
    if (!child) return;
    if (child->hasParent()) fail("Cannot add a child that has a parent; detach or copy first");
    if (!child->isXmlNodePtr())
        fail("Elements can only have text, elements, processing instructions, and comments as children");
    unsigned i = 0;
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (!isNodeLikeType(c->type)) continue;
        if (i == atIndex) {
            insertChildRecordBefore(c, static_cast<xmlNodePtr>(child->genericPtr_));
            return;
        }
        ++i;
    }
    if (i == atIndex) {
        appendChildRecord(node(), static_cast<xmlNodePtr>(child->genericPtr_));
        return;
    }
    fail("index (" + std::to_string(atIndex) + ") beyond bounds (" + std::to_string(i + 1) + ")");
}

void PVXMLElement::removeChildAtIndex(unsigned index) {
    unsigned i = 0;
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (!isNodeLikeType(c->type)) continue;
        if (i == index) {
            if (c->_private)
                xmltree::detachNodeLike(c);
            else {
                xmlUnlinkNode(c);
                nodeFree(c);
            }
            return;
        }
        ++i;
    }
}

void PVXMLElement::removeAllChildren() { removeAllChildrenOf(node()); }

void removeAllChildrenOf(xmlNodePtr parent) {
    xmlNodePtr c = parent->children;
    while (c) {
        xmlNodePtr next = c->next;
        if (c->_private) {
            xmltree::detachNodeLike(c);
        } else {
            xmlUnlinkNode(c);
            freeRecord(c);
        }
        c = next;
    }
    parent->children = parent->last = nullptr;
}

void PVXMLElement::setChildren(const std::vector<PVXMLNodePtr>& children) {
    removeAllChildren();
    for (auto& c : children) addChild(c);
}

void PVXMLElement::addAttribute(const PVXMLNodePtr& attribute) {
    if (!attribute) return;
    if (attribute->hasParent()) fail("Cannot add an attribute with a parent; detach or copy first");
    if (!attribute->isXmlAttrPtr()) fail("Not an attribute");
    removeAttributeForName(attribute->name().value_or(""));
    auto attr = static_cast<xmlAttrPtr>(attribute->genericPtr_);
    xmlNodePtr n = node();
    attr->parent = n;
    attr->next = nullptr;
    attr->prev = nullptr;
    if (!n->properties) {
        n->properties = attr;
    } else {
        xmlAttrPtr last = n->properties;
        while (last->next) last = last->next;
        last->next = attr;
        attr->prev = last;
    }
    setAttributeDoc(attr, n->doc);
}

void PVXMLElement::removeAttributeForName(std::string_view name) {
    std::string nm(name);
    for (xmlAttrPtr a = node()->properties; a; a = a->next) {
        if (xmlStrEqual(a->name, xs(nm.c_str()))) {
            unlinkAttribute(node(), a);
            freeAttributeUnlessWrapped(a);
            return;
        }
    }
}

PVXMLNodePtr PVXMLElement::attributeForName(std::string_view name) const {
    std::string nm(name);
    for (xmlAttrPtr a = node()->properties; a; a = a->next) {
        bool match;
        if (a->ns && a->ns->prefix)
            match = xmlStrQEqual(a->ns->prefix, a->name, xs(nm.c_str()));
        else
            match = xmlStrEqual(a->name, xs(nm.c_str()));
        if (match) return nodeWithUnknownPrimitive(a);
    }
    return nullptr;
}

std::vector<PVXMLNodePtr> PVXMLElement::attributes() const {
    std::vector<PVXMLNodePtr> out;
    for (xmlAttrPtr a = node()->properties; a; a = a->next) out.push_back(nodeWithUnknownPrimitive(a));
    return out;
}

void PVXMLElement::removeAllAttributes() {
    xmlAttrPtr a = node()->properties;
    node()->properties = nullptr;
    while (a) {
        xmlAttrPtr next = a->next;
        freeAttributeUnlessWrapped(a);
        a = next;
    }
}

void PVXMLElement::setAttributes(const std::vector<PVXMLNodePtr>& attributes) {
    removeAllAttributes();
    for (auto& a : attributes) addAttribute(a);
}

void PVXMLElement::addNamespace(const PVXMLNodePtr& ns) {
    if (!ns) return;
    if (ns->hasParent()) fail("Cannot add a namespace with a parent; detach or copy first");
    if (!ns->isXmlNsPtr()) fail("Not a namespace");
    const std::string prefix = ns->name().value_or("");
    removeNamespaceForPrefix(prefix);
    auto record = static_cast<xmlNsPtr>(ns->genericPtr_);
    record->next = nullptr;
    xmlNsPtr* tail = &node()->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    ns->nsParentPtr_ = node();
    if (prefix.empty()) node()->ns = record;
}

void PVXMLElement::removeNamespaceForPrefix(const std::optional<std::string>& prefix) {
    for (xmlNsPtr d = node()->nsDef; d; d = d->next) {
        bool match = (!prefix || prefix->empty()) ? (!d->prefix || !*d->prefix)
                                                  : (d->prefix && xmlStrEqual(d->prefix, xs(prefix->c_str())));
        if (match) {
            unlinkNamespace(node(), d);
            if (!d->_private) clearNamespaceReferences(node(), d);
            freeNamespaceUnlessWrapped(d);
            return;
        }
    }
}

PVXMLNodePtr PVXMLElement::namespaceForPrefix(const std::optional<std::string>& prefix) const {
    if (!prefix || prefix->empty()) {
        if (!node()->ns) return nullptr;
        return nodeWithPrimitive(node()->ns, node());
    }
    for (xmlNsPtr d = node()->nsDef; d; d = d->next)
        if (d->prefix && xmlStrEqual(d->prefix, xs(prefix->c_str()))) return nodeWithPrimitive(d, node());
    return nullptr;
}

std::vector<PVXMLNodePtr> PVXMLElement::namespaces() const {
    std::vector<PVXMLNodePtr> out;
    for (xmlNsPtr d = node()->nsDef; d; d = d->next) out.push_back(nodeWithPrimitive(d, node()));
    return out;
}

void PVXMLElement::removeAllNamespaces() {
    xmlNsPtr d = node()->nsDef;
    node()->nsDef = nullptr;
    while (d) {
        xmlNsPtr next = d->next;
        if (!d->_private) clearNamespaceReferences(node(), d);
        freeNamespaceUnlessWrapped(d);
        d = next;
    }
    node()->ns = nullptr;
}

void PVXMLElement::setNamespaces(const std::vector<PVXMLNodePtr>& namespaces) {
    removeAllNamespaces();
    for (auto& n : namespaces) addNamespace(n);
}

PVXMLNodePtr PVXMLElement::resolveNamespaceForName(const std::optional<std::string>& name) const {
    std::string prefix;
    if (name && !name->empty()) {
        prefix = prefixForName(name);
        if (prefix.empty()) return nullptr;
    }
    for (xmlNodePtr n = node(); n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (samePrefix(d->prefix, prefix.empty() ? nullptr : xs(prefix.c_str()))) return nodeWithPrimitive(d, n);
    return nullptr;
}

std::optional<std::string> PVXMLElement::resolvePrefixForNamespaceURI(std::string_view uri) const {
    std::string u(uri);
    for (xmlNodePtr n = node(); n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (d->prefix && d->href && xmlStrEqual(d->href, xs(u.c_str()))) return std::string(cstr(d->prefix));
    return std::nullopt;
}

std::vector<PVXMLElementPtr> PVXMLElement::elementsWithName(std::string_view name,
                                                            const std::optional<std::string>& uri) const {
    std::vector<PVXMLElementPtr> out;
    const std::string nm(name);
    const std::string local = localNameForName(nm).value_or("");
    const bool hasPrefix = nm.find(':') != std::string::npos;
    for (xmlNodePtr c = node()->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        bool match;
        const bool nsMatches = uri && c->ns && c->ns->href && xmlStrEqual(c->ns->href, xs(uri->c_str()));
        if (!uri)
            match = xmlStrEqual(c->name, xs(nm.c_str()));
        else if (hasPrefix)
            match = xmlStrEqual(c->name, xs(nm.c_str())) || (xmlStrEqual(c->name, xs(local.c_str())) && nsMatches);
        else
            match = xmlStrEqual(c->name, xs(nm.c_str())) && nsMatches;
        if (match) out.push_back(wrap(c));
    }
    return out;
}

std::vector<PVXMLElementPtr> PVXMLElement::elementsForName(const std::optional<std::string>& name) const {
    if (!name) return {};
    std::optional<std::string> uri;
    const std::string prefix = prefixForName(name);
    if (!prefix.empty()) {
        xmlNsPtr ns = xmlSearchNs(node()->doc, node(), xs(prefix.c_str()));
        if (ns && ns->href) uri = std::string(cstr(ns->href));
    }
    return elementsWithName(*name, uri);
}

std::vector<PVXMLElementPtr> PVXMLElement::elementsForLocalName(const std::optional<std::string>& localName,
                                                                const std::optional<std::string>& uri) const {
    if (!localName) return {};
    std::string nm = *localName;
    if (uri) {
        if (auto prefix = resolvePrefixForNamespaceURI(*uri)) nm = *prefix + ":" + *localName;
    }
    return elementsWithName(nm, uri);
}

// ---- documents ----

PVXMLDocumentPtr PVXMLDocument::documentWithXMLString(std::string_view xml, unsigned options, Error* error) {
    return documentWithData(xml, options, error);
}

PVXMLDocumentPtr PVXMLDocument::documentWithData(std::string_view data, unsigned, Error* error) {
    xmltree::ensureInitialized();
    if (data.empty()) {
        if (error) *error = Error{kPVXMLErrorDomain, 0, {}};
        return nullptr;
    }
    // No dictionary, so that detached records own their names; no network.
    xmlDocPtr doc = xmlReadMemory(data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                                  XML_PARSE_NOBLANKS | XML_PARSE_NODICT | XML_PARSE_NONET);
    if (!doc) {
        if (error) *error = Error{kPVXMLErrorDomain, 1, {}};
        return nullptr;
    }
    return bind<PVXMLDocument>(doc);
}

PVXMLElementPtr PVXMLDocument::rootElement() const {
    xmlNodePtr root = xmlDocGetRootElement(static_cast<xmlDocPtr>(genericPtr_));
    return root ? PVXMLElement::wrap(root) : nullptr;
}

}  // namespace pv
