// Records of detached trees made and freed without a trip through malloc
// each time. A chat stream builds and frees a few dozen small records per
// stanza; the blocks of freed ones wait in a small cache of the thread that
// freed them and make the next stanza's records. Every block is still an
// ordinary malloc block, so libxml2 (or anyone) may free or resize it.
#pragma once

#include <libxml/tree.h>

#include <cstddef>

namespace pv::xmltree {

// A block of at least bytes, and back to the cache (or to free) once done.
void* takeBlock(std::size_t bytes);
void giveBlock(void* block) noexcept;

// Records outside any document; nullptr when memory runs out.
xmlChar* newString(const xmlChar* text, std::size_t length);
xmlNodePtr newElementRecord(const xmlChar* name);
// Short texts live inside the node itself, as libxml2's own parser keeps them.
xmlNodePtr newTextRecord(const xmlChar* text, std::size_t length);
// Takes over content, a string from newString or xmlMalloc.
xmlNodePtr newTextRecordOwning(xmlChar* content);
// Linked after the element's attribute after (its first when null), with
// no value yet.
xmlAttrPtr newAttributeRecord(xmlNodePtr element, xmlAttrPtr after, xmlNsPtr ns, const xmlChar* name);
xmlNsPtr newNamespaceRecord(const xmlChar* href, const xmlChar* prefix);

// Frees one record, not what hangs below it (children, attributes and
// declarations are the caller's). Records in a document go to libxml2.
void releaseNodeRecord(xmlNodePtr node);
// An attribute and its value nodes.
void releaseAttributeRecord(xmlAttrPtr attr);
void releaseNamespaceRecord(xmlNsPtr ns);

}  // namespace pv::xmltree
