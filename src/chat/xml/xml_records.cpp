/*
 * Shared plumbing for the tree's wrappers over libxml2 records: per-thread error capture, helpers
 * that read a record's type and wrapper pointer whatever its kind, hand linking that avoids
 * libxml2's text merging, and subtree freeing. The sparing rule runs through nodeFree,
 * freeUnwrappedNode, freeRecord and the attribute helpers: a record whose _private holds a wrapper
 * is cut loose as a free-standing root with its own namespace copies and no document pointers,
 * while everything else goes back through the record cache or to libxml2. Errors reach
 * lastErrorOfThread only after ensureInitialized has installed the handler on that thread.
 */
#include "chat/xml/xml_records.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_record_cache.h"

namespace pv::xmltree {

namespace {

// A null error clears the thread's last error; otherwise the message is stored with trailing
// whitespace, such as a final newline, trimmed.
void structuredErrorHandler(void*, xmlErrorPtr error) {
    if (!error) {
        lastErrorOfThread().reset();
        return;
    }
    std::string message = error->message ? error->message : "";
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
    lastErrorOfThread() = Error::make(kPVXMLErrorDomain, error->code, message);
}

}  // namespace

std::optional<Error>& lastErrorOfThread() {
    // Function-local thread_local, so each thread sees only errors raised on it.
    thread_local std::optional<Error> error;
    return error;
}

void fail(const std::string& message) { throw std::logic_error(message); }

// Null maps to nullopt, keeping an absent string apart from an empty one.
std::optional<std::string> optString(const xmlChar* s) {
    if (!s) return std::nullopt;
    return std::string(cstr(s));
}

// Trims whitespace at both ends: "  a b \n" gives "a b", and all-blank input gives "". The
// unsigned char casts keep isspace defined for bytes above 127.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Null yields 0, which matches no libxml2 record type.
int typeOf(const void* record) {
    // Every libxml2 record kind keeps its type at the same place.
    return record ? static_cast<int>(static_cast<const xmlNs*>(record)->type) : 0;
}

void* privateOf(const void* record) {
    if (!record) return nullptr;
    // xmlNs keeps _private at a different offset from nodes and attributes, so the type decides
    // which layout to read.
    if (typeOf(record) == XML_NAMESPACE_DECL) return static_cast<const xmlNs*>(record)->_private;
    return static_cast<const xmlNode*>(record)->_private;
}

// Same dispatch as privateOf, but record must not be null.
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

// Document and DTD records carry children too, though they are not node-like.
bool hasChildList(int type) { return type == XML_DOCUMENT_NODE || type == XML_DTD_NODE || isNodeLikeType(type); }

void stripDocPointersFromAttr(xmlAttrPtr attr) {
    attr->doc = nullptr;
    // Below an attribute, only its value nodes carry doc pointers.
    for (xmlNodePtr c = attr->children; c; c = c->next) c->doc = nullptr;
}

// Walks the whole subtree, including each element's attribute value nodes.
void recursiveStripDocPointers(xmlNodePtr node) {
    node->doc = nullptr;
    if (node->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = node->properties; a; a = a->next) stripDocPointersFromAttr(a);
    for (xmlNodePtr c = node->children; c; c = c->next) recursiveStripDocPointers(c);
}

void setAttributeDoc(xmlAttrPtr attr, xmlDocPtr doc) {
    attr->doc = doc;
    for (xmlNodePtr c = attr->children; c; c = c->next) c->doc = doc;
}

// child's old links are overwritten, not unlinked, so it must already be out of any list.
void linkLastChild(xmlNodePtr parent, xmlNodePtr child) {
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

void appendChildRecord(xmlNodePtr parent, xmlNodePtr child) {
    linkLastChild(parent, child);
    // xmlSetTreeDoc runs only when the documents differ, so appending within one document costs no
    // subtree walk.
    if (child->doc != parent->doc) xmlSetTreeDoc(child, parent->doc);
}

void insertChildRecordBefore(xmlNodePtr sibling, xmlNodePtr child) {
    // sibling must have a parent; if it was the first child, child becomes parent->children, and
    // parent->last stays as it is since child lands before sibling.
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

// An attribute with no prev that is not the element's first leaves the list as it was; its own
// links and doc pointers are cleared either way.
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

// xmlInitParser runs once per process, while the error handlers and blank setting below are set
// once on each thread through the thread_local flag.
void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    thread_local bool done = false;
    if (done) return;
    done = true;
    initGenericErrorDefaultFunc(nullptr);
    xmlSetStructuredErrorFunc(nullptr, structuredErrorHandler);
    // Parsing then drops whitespace-only text between elements instead of making text nodes of it.
    xmlKeepBlanksDefault(0);
}

void detachNodeLike(xmlNodePtr node) {
    xmlUnlinkNode(node);
    node->parent = nullptr;
    node->next = node->prev = nullptr;
    // The namespace references still point at the former ancestors' declarations, which are alive
    // at this point, so they can be copied into the subtree before the doc pointers go.
    localiseNamespaces(node, node);
    recursiveStripDocPointers(node);
}

namespace {

// A node-like record that no wrapper holds, with what hangs below it; its
// own links are not looked at, its parent goes too or has let it go.
void freeUnwrappedNode(xmlNodePtr node) {
    // Children first, so that spared ones copy the declarations they use
    // while those still exist.
    xmlNodePtr child = node->children;
    while (child) {
        xmlNodePtr next = child->next;
        // Unwrapped node-like children are freed in place without unlinking, since the whole list
        // is dropped below; wrapped ones and other kinds go through freeRecord, which detaches or
        // unlinks them.
        if (isNodeLikeType(child->type) && !child->_private)
            freeUnwrappedNode(child);
        else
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
        // Declarations go last, after the children and attributes that may refer to them have
        // copied them or been freed.
        xmlNsPtr ns = node->nsDef;
        while (ns) {
            xmlNsPtr next = ns->next;
            freeNamespaceUnlessWrapped(ns);
            ns = next;
        }
        node->nsDef = nullptr;
        node->ns = nullptr;
    }
    releaseNodeRecord(node);
}

}  // namespace

void nodeFree(xmlNodePtr node) {
    if (!isNodeLikeType(node->type)) fail("Wrong kind of node passed to nodeFree: " + std::to_string(node->type));
    if (node->_private) {
        // A wrapper holds it: it lives on as a free-standing root.
        if (node->parent) {
            detachNodeLike(node);
        } else {
            // Already parentless: siblings are dropped, then the same localising and stripping as
            // in detachNodeLike, without xmlUnlinkNode.
            node->next = node->prev = nullptr;
            localiseNamespaces(node, node);
            recursiveStripDocPointers(node);
        }
        return;
    }
    // A linked unwrapped node is unlinked first, so its parent and neighbours stop pointing at it
    // before it is freed.
    if (node->parent || node->prev || node->next) xmlUnlinkNode(node);
    freeUnwrappedNode(node);
}

void freeRecord(xmlNodePtr record) {
    if (isNodeLikeType(record->type)) {
        nodeFree(record);
    } else {
        // Other kinds, such as entity references, are unlinked and left to libxml2.
        xmlUnlinkNode(record);
        xmlFreeNode(record);
    }
}

void removeAllChildrenOf(xmlNodePtr parent) {
    xmlNodePtr c = parent->children;
    while (c) {
        xmlNodePtr next = c->next;
        // Wrapped children survive as detached roots; the rest are freed with their subtrees.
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

void freeAttr(xmlAttrPtr attr) {
    // A namespace made for this attribute alone goes with it; a shared one stays with its element.
    if (ownsNamespace(attr)) {
        attr->ns->_private = nullptr;
        releaseNamespaceRecord(attr->ns);
        attr->ns = nullptr;
    }
    releaseAttributeRecord(attr);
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

}  // namespace pv::xmltree
