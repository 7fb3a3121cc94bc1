// Elements: their children, attributes and child elements by name.
#include <libxml/tree.h>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_records.h"

namespace pv {

using namespace xmltree;

// The root is detached from the parsed document so that it outlives it. When the document wrapper
// is released, its destructor frees only elements still linked under it.
PVXMLElementPtr PVXMLElement::elementWithXMLString(std::string_view xml, Error* error) {
    auto doc = PVXMLDocument::documentWithXMLString(xml, 0, error);
    if (!doc) return nullptr;
    auto root = doc->rootElement();
    // A document without a root element is reported with the same code 1 as a parse failure.
    if (!root) {
        if (error) *error = Error{kPVXMLErrorDomain, 1, {}};
        return nullptr;
    }
    root->detach();
    return root;
}

// A null child is ignored. A child that has a parent, or is not a node-like record (such as an
// attribute or a namespace), is passed to fail instead of being linked.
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
    // Only node-like children are counted, so atIndex counts the same children a caller sees. An
    // index equal to that count appends. For example, with 2 children, atIndex 5 reports "index
    // (5) beyond bounds (3)".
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

// A child that has a wrapper is detached and left for that wrapper to free; an unwrapped child is
// unlinked and freed here. An index past the end does nothing.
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


// Every new child must pass addChild's checks; the old children are already gone by then.
void PVXMLElement::setChildren(const std::vector<PVXMLNodePtr>& children) {
    removeAllChildren();
    for (auto& c : children) addChild(c);
}

// Any attribute with the same name is removed first, so the element never holds two. The record is
// then linked by hand at the end of the properties list, and its document is set to the element's.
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

// Matches the stored name exactly and removes only the first match; the record is freed unless a
// wrapper still holds it.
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

// A namespaced attribute matches "prefix:name" through xmlStrQEqual; any other attribute matches
// its plain name. The first match is wrapped, reusing any existing wrapper.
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

// The list is cut from the element before freeing, so the element never points at freed records;
// attributes held by a wrapper survive.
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

// Without a uri the child's stored name must equal name exactly. With a uri and a prefixed name,
// either an exact match or the local part plus a matching namespace href counts. With a uri and no
// prefix, both name and href must match. For example, "x:item" with "urn:a" matches a child named
// item in namespace urn:a.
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

// The prefix is resolved through the declarations in scope at this element and above. An
// undeclared prefix leaves uri empty, so only exact names match.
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

// If some prefix is declared for uri, the name becomes "prefix:local", which still matches the
// local name in that namespace; otherwise the bare local name must match together with the uri.
std::vector<PVXMLElementPtr> PVXMLElement::elementsForLocalName(const std::optional<std::string>& localName,
                                                                const std::optional<std::string>& uri) const {
    if (!localName) return {};
    std::string nm = *localName;
    if (uri) {
        if (auto prefix = resolvePrefixForNamespaceURI(*uri)) nm = *prefix + ":" + *localName;
    }
    return elementsWithName(nm, uri);
}

}  // namespace pv
