// What the files of the XML tree share about libxml2's records: reading
// and setting their common fields, linking and unlinking them, and freeing
// them without freeing what a wrapper still holds.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

#include "chat/xml/xml_tree_private.h"
#include "core/error.h"

namespace pv::xmltree {

inline const char* cstr(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
inline const xmlChar* xs(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
std::optional<std::string> optString(const xmlChar* s);
std::string trimmed(const std::string& s);
// Misuse of the tree (see pv_xml_node.h).
[[noreturn]] void fail(const std::string& message);

// The last structured error libxml2 reported on this thread.
std::optional<Error>& lastErrorOfThread();

// Every kind of record: its type and the wrapper bound to it.
int typeOf(const void* record);
void* privateOf(const void* record);
void setPrivate(void* record, void* value);
// Element, text, CDATA, processing instruction, comment.
bool isNodeLikeType(int type);
bool hasChildList(int type);

void stripDocPointersFromAttr(xmlAttrPtr attr);
void recursiveStripDocPointers(xmlNodePtr node);
void setAttributeDoc(xmlAttrPtr attr, xmlDocPtr doc);

// Linked by hand: xmlAddChild would merge adjacent text nodes and free one
// of them under its wrapper.
void appendChildRecord(xmlNodePtr parent, xmlNodePtr child);
void insertChildRecordBefore(xmlNodePtr sibling, xmlNodePtr child);
void unlinkAttribute(xmlNodePtr element, xmlAttrPtr attr);

// Any record below a node: node-like ones by the sparing rule, others
// (entity references from parsed documents) plainly.
void freeRecord(xmlNodePtr record);
void removeAllChildrenOf(xmlNodePtr parent);
void freeAttr(xmlAttrPtr attr);
void freeAttributeUnlessWrapped(xmlAttrPtr attr);

// Namespace declarations (xml_namespaces.cpp).
bool samePrefix(const xmlChar* a, const xmlChar* b);
// Makes every namespace reference under top point at a declaration inside
// the subtree, copying those that belonged to former ancestors.
void localiseNamespaces(xmlNodePtr top, xmlNodePtr node);
// Clears references to a declaration that is about to be freed.
void clearNamespaceReferences(xmlNodePtr node, xmlNsPtr ns);
// A namespace record that only one attribute refers to (set by setURI).
bool ownsNamespace(xmlAttrPtr attr);
xmlNsPtr newAttributeNamespace(const xmlChar* href, const xmlChar* prefix);
void freeNamespaceUnlessWrapped(xmlNsPtr ns);
void unlinkNamespace(xmlNodePtr element, xmlNsPtr ns);

}  // namespace pv::xmltree
