// Namespace names written so that the text reads back.
#pragma once

#include <libxml/tree.h>

#include <utility>
#include <vector>

namespace pv::xmltree {

// libxml2 writes a declaration's name between quotes without escaping it, so
// a name that arrived as "a&lt;b" goes out as "a<b" and the text no longer
// parses. While this guard lives, every declaration under the node holds its
// escaped form; the originals come back when it ends. The tree belongs to
// the one thread writing it, as every use of the tree does.
class EscapedNamespaceNames {
public:
    explicit EscapedNamespaceNames(xmlNodePtr top);
    ~EscapedNamespaceNames();
    EscapedNamespaceNames(const EscapedNamespaceNames&) = delete;
    EscapedNamespaceNames& operator=(const EscapedNamespaceNames&) = delete;

private:
    void visit(xmlNodePtr node);
    std::vector<std::pair<xmlNsPtr, const xmlChar*>> replaced_;
};

}  // namespace pv::xmltree
