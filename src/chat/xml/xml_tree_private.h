// Record-level helpers shared by the XML tree and the XMPP parser.
#pragma once

#include <libxml/tree.h>

namespace pv::xmltree {

// Runs libxml2's one-time set-up for this thread (error handlers, blanks).
void ensureInitialized();

// The one declaration of the reserved "xml" prefix that every tree shares;
// it is never freed, so attributes such as xml:lang stay valid in any tree.
xmlNsPtr xmlPrefixNamespace();

// Takes a node-like record out of its tree: unlinked, its namespace
// references made local to it, its document pointers cleared.
void detachNodeLike(xmlNodePtr node);

// Makes child the last child of parent, leaving document pointers as they are.
void linkLastChild(xmlNodePtr parent, xmlNodePtr child);

// Frees a node-like record, sparing every record below it that has a wrapper.
void nodeFree(xmlNodePtr node);

}  // namespace pv::xmltree
