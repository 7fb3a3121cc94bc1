// A node's place in its tree: index, level, parent, children, siblings,
// document order, and leaving the tree.
#include <libxml/tree.h>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_records.h"

namespace pv {

using namespace xmltree;

// Counts the predecessors in the record's own list. For example, the third attribute gets 2. A
// free-standing namespace gets 0.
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

// Counts parent links, including the document node. A root element in a document is at 1, and an
// attribute on it is at 2.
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
    // A namespace takes its document from the element that declares it.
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

// An empty child list gives nullptr. A non-empty one throws past its end; with 3 children, index 5
// reports "index (5) beyond bounds (3)".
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
    // Namespace declarations are given no siblings here.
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

// Steps back in document order: to the deepest last descendant of the previous sibling, or else to
// the parent, never to the document node.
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

// Steps forward in document order: to the first child, or else to the next sibling of the nearest
// ancestor that has one.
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
    // After unlinking, the wrapper holds the declaration on its own.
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
        // A detached attribute gets its own copy of a declaration from its tree, tagged as owned
        // by the attribute. The shared xml-prefix record is kept as it is.
        if (a->ns && a->ns != xmltree::xmlPrefixNamespace() && !ownsNamespace(a))
            a->ns = newAttributeNamespace(a->ns->href, a->ns->prefix);  // valid after it leaves its element
    } else if (isXmlNodePtr()) {
        auto n = static_cast<xmlNodePtr>(genericPtr_);
        if (!n->parent) return;
        xmltree::detachNodeLike(n);
    }
}

}  // namespace pv
