/*
 * Parses XML text into a libxml2 tree and returns it wrapped in a PVXMLDocument, whose destructor
 * frees the tree; rootElement wraps the document's root on demand.
 */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_records.h"

namespace pv {

PVXMLDocumentPtr PVXMLDocument::documentWithXMLString(std::string_view xml, unsigned options, Error* error) {
    return documentWithData(xml, options, error);
}

PVXMLDocumentPtr PVXMLDocument::documentWithData(std::string_view data, unsigned, Error* error) {
    xmltree::ensureInitialized();
    // Empty input fails with code 0; a parse failure uses code 1. The options argument is not
    // used.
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
    // The wrapper now owns doc: PVXMLNode's destructor frees it through xmlFreeDoc.
    return bind<PVXMLDocument>(doc);
}

PVXMLElementPtr PVXMLDocument::rootElement() const {
    xmlNodePtr root = xmlDocGetRootElement(static_cast<xmlDocPtr>(genericPtr_));
    return root ? PVXMLElement::wrap(root) : nullptr;
}

}  // namespace pv
