// A small XML object model over libxml2 records. Each wrapper is bound to
// one record through the record's private pointer, so that every lookup of a
// record returns the same wrapper while it lives. A record inside a tree
// belongs to the tree; a free-standing record (new, detached, or spared when
// the tree around it was freed) belongs to its wrapper. A wrapper therefore
// stays valid for as long as it is held, whatever happens to its tree.
//
// Misuse (adding a node that already has a parent, an index past the end)
// throws std::logic_error; nothing that arrives from the network reaches it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/block_pool.h"
#include "core/error.h"

struct _xmlNode;
struct _xmlNs;
struct _xmlDoc;

namespace pv {

class PVXMLNode;
class PVXMLElement;
class PVXMLDocument;
using PVXMLNodePtr = std::shared_ptr<PVXMLNode>;
using PVXMLElementPtr = std::shared_ptr<PVXMLElement>;
using PVXMLDocumentPtr = std::shared_ptr<PVXMLDocument>;

inline constexpr const char* kPVXMLErrorDomain = "PVXMLErrorDomain";

enum PVXMLNodeKind {
    PVXMLInvalidKind = 0,
    PVXMLElementKind = 1,
    PVXMLAttributeKind = 2,
    PVXMLTextKind = 3,
    PVXMLCDATAKind = 4,
    PVXMLProcessingInstructionKind = 7,
    PVXMLCommentKind = 8,
    PVXMLDocumentKind = 9,
    PVXMLDTDKind = 14,
    PVXMLNamespaceKind = 18,
};

// Output options.
inline constexpr unsigned PVXMLNodeCompactEmptyElement = 4;
inline constexpr unsigned PVXMLNodePrettyPrint = 0x20000;

class PVXMLNode : public std::enable_shared_from_this<PVXMLNode> {
public:
    virtual ~PVXMLNode();
    PVXMLNode(const PVXMLNode&) = delete;
    PVXMLNode& operator=(const PVXMLNode&) = delete;

    // The bound wrapper of a raw record, or a new one of the class its kind
    // calls for (element, document, or plain node).
    static PVXMLNodePtr nodeWithUnknownPrimitive(void* record);
    // A namespace record and the element whose declaration list holds it.
    static PVXMLNodePtr nodeWithPrimitive(_xmlNs* ns, _xmlNode* nsParent);

    // Factories; nullptr when libxml2 makes no record.
    static PVXMLElementPtr elementWithName(std::string_view name);
    static PVXMLElementPtr elementWithName(std::string_view name, std::string_view stringValue);
    static PVXMLElementPtr elementWithNameURI(std::string_view name, const std::optional<std::string>& uri);
    static PVXMLElementPtr elementWithName(std::string_view name, const std::vector<PVXMLNodePtr>& children,
                                          const std::vector<PVXMLNodePtr>& attributes);
    static PVXMLNodePtr attributeWithName(std::string_view name, std::string_view stringValue);
    static PVXMLNodePtr attributeWithName(std::string_view name, const std::optional<std::string>& uri,
                                          std::string_view stringValue);
    static PVXMLNodePtr namespaceWithName(std::string_view prefix, std::string_view uri);
    static PVXMLNodePtr processingInstructionWithName(std::string_view name, std::string_view stringValue);
    static PVXMLNodePtr commentWithStringValue(std::string_view text);
    static PVXMLNodePtr textWithStringValue(std::string_view text);

    int kind() const;
    bool isXmlNodePtr() const;  // element, text, CDATA, PI, comment
    bool isXmlAttrPtr() const { return kind() == PVXMLAttributeKind; }
    bool isXmlDocPtr() const { return kind() == PVXMLDocumentKind; }
    bool isXmlDtdPtr() const { return kind() == PVXMLDTDKind; }
    bool isXmlNsPtr() const { return kind() == PVXMLNamespaceKind; }
    static bool isXmlNodePtr(const void* record);

    std::optional<std::string> name() const;
    void setName(std::string_view name);
    std::optional<std::string> localName() const;
    std::optional<std::string> prefix() const;
    std::optional<std::string> URI() const;
    void setURI(const std::optional<std::string>& uri);
    std::optional<std::string> stringValue() const;
    void setStringValue(std::string_view value);

    static std::optional<std::string> localNameForName(const std::optional<std::string>& name);
    static std::string prefixForName(const std::optional<std::string>& name);

    unsigned index() const;
    unsigned level() const;
    PVXMLDocumentPtr rootDocument() const;
    PVXMLNodePtr parent() const;
    bool hasParent() const;
    unsigned childCount() const;
    std::vector<PVXMLNodePtr> children() const;
    PVXMLNodePtr childAtIndex(unsigned index) const;
    PVXMLNodePtr previousSibling() const;
    PVXMLNodePtr nextSibling() const;
    PVXMLNodePtr previousNode() const;
    PVXMLNodePtr nextNode() const;
    void detach();

    std::string XPath() const;
    // nullopt on failure, with the error in *error when given.
    std::optional<std::vector<PVXMLNodePtr>> nodesForXPath(std::string_view xpath, Error* error = nullptr) const;

    std::string description() const { return XMLString(); }
    std::string XMLString() const { return XMLStringWithOptions(0); }
    std::string XMLStringWithOptions(unsigned options) const;

    // A deep copy without parent or document; nullptr when it cannot be made.
    PVXMLNodePtr copy() const;

    // The last structured error libxml2 reported on this thread.
    static std::optional<Error> lastError();

    void* genericPtr() const { return genericPtr_; }

protected:
    PVXMLNode(void* record, _xmlNode* nsParent);
    template <class T>
    static std::shared_ptr<T> bind(void* record, _xmlNode* nsParent = nullptr);

    void* genericPtr_;
    _xmlNode* nsParentPtr_;

    friend class PVXMLElement;
    friend class PVXMLDocument;
    friend struct PVXMLTreeSurgery;
};

class PVXMLElement : public PVXMLNode {
public:
    // nullptr when the text does not parse; the error (PVXMLErrorDomain, code
    // 0 for empty and 1 for malformed text) goes to *error when given.
    static PVXMLElementPtr elementWithXMLString(std::string_view xml, Error* error = nullptr);
    static PVXMLElementPtr wrap(_xmlNode* record);

    // Children.
    void addChild(const PVXMLNodePtr& child);
    void insertChild(const PVXMLNodePtr& child, unsigned atIndex);
    void removeChildAtIndex(unsigned index);
    void removeAllChildren();
    void setChildren(const std::vector<PVXMLNodePtr>& children);

    // Attributes.
    void addAttribute(const PVXMLNodePtr& attribute);
    void removeAttributeForName(std::string_view name);
    PVXMLNodePtr attributeForName(std::string_view name) const;
    std::vector<PVXMLNodePtr> attributes() const;
    void removeAllAttributes();
    void setAttributes(const std::vector<PVXMLNodePtr>& attributes);

    // Namespace declarations.
    void addNamespace(const PVXMLNodePtr& ns);
    void removeNamespaceForPrefix(const std::optional<std::string>& prefix);
    PVXMLNodePtr namespaceForPrefix(const std::optional<std::string>& prefix) const;
    std::vector<PVXMLNodePtr> namespaces() const;
    void removeAllNamespaces();
    void setNamespaces(const std::vector<PVXMLNodePtr>& namespaces);
    PVXMLNodePtr resolveNamespaceForName(const std::optional<std::string>& name) const;
    std::optional<std::string> resolvePrefixForNamespaceURI(std::string_view uri) const;

    // Direct child elements by name.
    std::vector<PVXMLElementPtr> elementsForName(const std::optional<std::string>& name) const;
    std::vector<PVXMLElementPtr> elementsForLocalName(const std::optional<std::string>& localName,
                                                      const std::optional<std::string>& uri) const;
    std::vector<PVXMLElementPtr> elementsWithName(std::string_view name, const std::optional<std::string>& uri) const;

    _xmlNode* node() const { return static_cast<_xmlNode*>(genericPtr_); }

protected:
    using PVXMLNode::PVXMLNode;
    friend class PVXMLNode;
};

class PVXMLDocument : public PVXMLNode {
public:
    // nullptr with PVXMLErrorDomain code 0 (no bytes) or 1 (not a document).
    static PVXMLDocumentPtr documentWithXMLString(std::string_view xml, unsigned options, Error* error = nullptr);
    static PVXMLDocumentPtr documentWithData(std::string_view data, unsigned options, Error* error = nullptr);

    PVXMLElementPtr rootElement() const;
    std::string XMLData() const { return XMLString(); }
    std::string XMLDataWithOptions(unsigned options) const { return XMLStringWithOptions(options); }

protected:
    using PVXMLNode::PVXMLNode;
    friend class PVXMLNode;
};

template <class T>
std::shared_ptr<T> PVXMLNode::bind(void* record, _xmlNode* nsParent) {
    // The wrapper and its counts in one block, from the small-block pool.
    struct Bound final : T {
        Bound(void* r, _xmlNode* n) : T(r, n) {}
    };
    return std::allocate_shared<Bound>(block_pool::Allocator<Bound>(), record, nsParent);
}

}  // namespace pv
