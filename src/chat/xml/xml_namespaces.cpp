// Namespace declarations: keeping references valid as records move between
// trees, and an element's own declarations.
#include <libxml/tree.h>

#include <cstring>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_record_cache.h"
#include "chat/xml/xml_records.h"

namespace pv {

// Lets a record helper tell a wrapper that its declaration left its element.
struct PVXMLTreeSurgery {
    // Once cleared, the wrapper reports no parent, hasParent() is false, index() returns 0, and
    // detach() returns at once.
    static void clearNsParent(PVXMLNode* wrapper) { wrapper->nsParentPtr_ = nullptr; }
};

namespace xmltree {

namespace {

// Points *slot at a declaration inside the subtree under top, declaring a
// copy there when the one it used belongs to a former ancestor.
void localiseNamespace(xmlNodePtr top, xmlNodePtr node, xmlNsPtr* slot) {
    // A missing reference needs nothing. Neither does the shared xml-prefix record, which is never
    // linked into any element's list.
    xmlNsPtr ns = *slot;
    if (!ns || ns == xmltree::xmlPrefixNamespace()) return;
    // Any declaration of the "xml" prefix is swapped for the one shared record, so no copy of it
    // is ever declared in the subtree.
    if (ns->prefix && xmlStrEqual(ns->prefix, xs("xml"))) {
        *slot = xmltree::xmlPrefixNamespace();
        return;
    }
    // First pass: if the very record in use is declared on node or an ancestor up to top, the
    // reference already stays inside the subtree. Setting m to null after top limits both walks to
    // the subtree.
    for (xmlNodePtr m = node; m; m = (m == top ? nullptr : m->parent))
        for (xmlNsPtr d = m->nsDef; d; d = d->next)
            if (d == ns) return;
    // Second pass: the nearest declaration of the same prefix decides. If its URI matches, it is
    // reused. If not, the prefix is shadowed by another meaning, so a copy is declared instead.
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
// When top already declares the prefix, the copy goes on node itself, so top never holds two
// declarations of one prefix. For example, if top declares p as "a" and node uses p as "b", the
// copy lands on node.
declare : {
    bool topHasPrefix = false;
    for (xmlNsPtr d = top->nsDef; d; d = d->next)
        if (samePrefix(d->prefix, ns->prefix)) topHasPrefix = true;
    xmlNodePtr holder = topHasPrefix ? node : top;
    // The copy is made unlinked and appended at the list's end, so the declarations already there
    // keep their order and their indexes.
    xmlNsPtr copy = xmlNewNs(nullptr, ns->href, ns->prefix);
    // If no copy can be made, the reference is cleared rather than left pointing into the tree it
    // came from.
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

// Marks a namespace record that only one attribute refers to.
char kAttributeOwnNamespace;

}  // namespace

// Null and empty both mean the default namespace. So samePrefix(nullptr, "") is true, and
// samePrefix("p", nullptr) is false.
bool samePrefix(const xmlChar* a, const xmlChar* b) {
    if (!a || !*a) return !b || !*b;
    return b && xmlStrEqual(a, b);
}

// One record for the whole process, built on the first call; a function-local static is
// initialised once even across threads. The memset leaves next and _private null.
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

// Fixes the element's own reference, then each attribute's, then recurses into the children.
// Non-element children hold no reference and are skipped.
void localiseNamespaces(xmlNodePtr top, xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE) return;
    localiseNamespace(top, node, &node->ns);
    for (xmlAttrPtr a = node->properties; a; a = a->next) localiseNamespace(top, node, &a->ns);
    for (xmlNodePtr c = node->children; c; c = c->next) localiseNamespaces(top, c);
}

// Nulls every reference to ns in the subtree, so that freeing ns afterwards leaves none dangling.
void clearNamespaceReferences(xmlNodePtr node, xmlNsPtr ns) {
    if (node->type != XML_ELEMENT_NODE) return;
    if (node->ns == ns) node->ns = nullptr;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (a->ns == ns) a->ns = nullptr;
    for (xmlNodePtr c = node->children; c; c = c->next) clearNamespaceReferences(c, ns);
}

// The tag is the address of a private char, so it cannot equal a wrapper pointer stored in
// _private.
bool ownsNamespace(xmlAttrPtr attr) { return attr->ns && attr->ns->_private == &kAttributeOwnNamespace; }

xmlNsPtr newAttributeNamespace(const xmlChar* href, const xmlChar* prefix) {
    xmlNsPtr ns = xmlNewNs(nullptr, href, prefix);
    if (ns) ns->_private = &kAttributeOwnNamespace;
    return ns;
}

void freeNamespaceUnlessWrapped(xmlNsPtr ns) {
    // next is reset first so that the record no longer carries the rest of its former list.
    ns->next = nullptr;
    if (ns->_private)
        PVXMLTreeSurgery::clearNsParent(static_cast<PVXMLNode*>(ns->_private));  // its wrapper owns it now
    else
        releaseNamespaceRecord(ns);
}

// If ns is not in the list, the list is left unchanged, but ns->next and the element's own
// reference are still reset.
void unlinkNamespace(xmlNodePtr element, xmlNsPtr ns) {
    xmlNsPtr* link = &element->nsDef;
    while (*link && *link != ns) link = &(*link)->next;
    if (*link) *link = ns->next;
    ns->next = nullptr;
    if (element->ns == ns) element->ns = nullptr;
}

}  // namespace xmltree

using namespace xmltree;

void PVXMLElement::addNamespace(const PVXMLNodePtr& ns) {
    if (!ns) return;
    if (ns->hasParent()) fail("Cannot add a namespace with a parent; detach or copy first");
    if (!ns->isXmlNsPtr()) fail("Not a namespace");
    const std::string prefix = ns->name().value_or("");
    // Replacing the old declaration first keeps each prefix declared at most once on this element.
    removeNamespaceForPrefix(prefix);
    auto record = static_cast<xmlNsPtr>(ns->genericPtr_);
    record->next = nullptr;
    xmlNsPtr* tail = &node()->nsDef;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    // Recording the element makes hasParent() true, so adding the same wrapper to a second element
    // throws.
    ns->nsParentPtr_ = node();
    if (prefix.empty()) node()->ns = record;
}

// Only the first match is removed. A null prefix and an empty prefix both match the default
// declaration.
void PVXMLElement::removeNamespaceForPrefix(const std::optional<std::string>& prefix) {
    for (xmlNsPtr d = node()->nsDef; d; d = d->next) {
        bool match = (!prefix || prefix->empty()) ? (!d->prefix || !*d->prefix)
                                                  : (d->prefix && xmlStrEqual(d->prefix, xs(prefix->c_str())));
        if (match) {
            unlinkNamespace(node(), d);
            // References are cleared only for a record without a wrapper. A wrapped record stays
            // alive, so references to it stay valid.
            if (!d->_private) clearNamespaceReferences(node(), d);
            freeNamespaceUnlessWrapped(d);
            return;
        }
    }
}

PVXMLNodePtr PVXMLElement::namespaceForPrefix(const std::optional<std::string>& prefix) const {
    // For the default prefix this returns the element's own namespace, which may be declared on an
    // ancestor rather than in nsDef.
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
    // The whole list is cut off first, so each record is freed without being unlinked one at a
    // time.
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

// If the input holds one prefix twice, the later entry replaces the earlier one through
// addNamespace.
void PVXMLElement::setNamespaces(const std::vector<PVXMLNodePtr>& namespaces) {
    removeAllNamespaces();
    for (auto& n : namespaces) addNamespace(n);
}

PVXMLNodePtr PVXMLElement::resolveNamespaceForName(const std::optional<std::string>& name) const {
    std::string prefix;
    // A non-empty name whose prefixForName is empty resolves to nothing. A null or empty name
    // resolves the default declaration.
    if (name && !name->empty()) {
        prefix = prefixForName(name);
        if (prefix.empty()) return nullptr;
    }
    // Walks up through the element ancestors; the nearest declaration wins.
    for (xmlNodePtr n = node(); n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (samePrefix(d->prefix, prefix.empty() ? nullptr : xs(prefix.c_str()))) return nodeWithPrimitive(d, n);
    return nullptr;
}

std::optional<std::string> PVXMLElement::resolvePrefixForNamespaceURI(std::string_view uri) const {
    std::string u(uri);
    // Default declarations are skipped because a prefix is required; the nearest element with a
    // matching URI wins.
    for (xmlNodePtr n = node(); n && n->type == XML_ELEMENT_NODE; n = n->parent)
        for (xmlNsPtr d = n->nsDef; d; d = d->next)
            if (d->prefix && d->href && xmlStrEqual(d->href, xs(u.c_str()))) return std::string(cstr(d->prefix));
    return std::nullopt;
}

}  // namespace pv
