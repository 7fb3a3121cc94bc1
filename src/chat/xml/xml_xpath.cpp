// XPath: a node's path and the nodes an expression selects.
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "chat/xml/pv_xml_node.h"
#include "chat/xml/xml_records.h"

namespace pv {

using namespace xmltree;

// Builds the path from the record upward: a namespace gives namespace:: plus its name and an
// attribute @ plus its name, each with a leading / when attached. Each ancestor then adds
// /name[position], where position is 1 plus the number of earlier siblings with the same name. A
// detached root adds its bare name and ends the walk, as does a document. Example: the second b
// under a detached root a gives "a/b[2]".
std::string PVXMLNode::XPath() const {
    std::string path;
    xmlNodePtr start = nullptr;
    const int k = kind();
    if (k == XML_NAMESPACE_DECL) {
        path = (nsParentPtr_ ? "/namespace::" : "namespace::") + name().value_or("");
        start = nsParentPtr_;
    } else if (k == XML_ATTRIBUTE_NODE) {
        auto a = static_cast<xmlAttrPtr>(genericPtr_);
        path = (a->parent ? "/@" : "@") + name().value_or("");
        start = a->parent;
    } else {
        start = static_cast<xmlNodePtr>(genericPtr_);
    }
    for (xmlNodePtr n = start; n && n->type != XML_DOCUMENT_NODE; n = n->parent) {
        const char* nm = n->name ? cstr(n->name) : "";
        if (!n->parent && !n->doc) {
            path = nm + path;
            break;
        }
        int position = 1;
        for (xmlNodePtr s = n->prev; s; s = s->prev)
            if (s->name && n->name && xmlStrEqual(s->name, n->name)) ++position;
        path = "/" + std::string(nm) + "[" + std::to_string(position) + "]" + path;
    }
    return path;
}

std::optional<std::vector<PVXMLNodePtr>> PVXMLNode::nodesForXPath(std::string_view xpath, Error* error) const {
    const int k = kind();
    if (k != XML_DOCUMENT_NODE && !isXmlNodePtr()) return std::nullopt;
    xmlDocPtr doc;
    xmlDocPtr temporary = nullptr;
    xmlNodePtr node = nullptr;
    if (k == XML_DOCUMENT_NODE) {
        doc = static_cast<xmlDocPtr>(genericPtr_);
    } else {
        node = static_cast<xmlNodePtr>(genericPtr_);
        doc = node->doc;
        // A detached node gets a document only for the query: its top ancestor becomes the
        // temporary document's root, and the tree is taken back afterwards.
        if (!doc) {
            // Lent a document for the time of the call.
            xmlNodePtr top = node;
            while (top->parent) top = top->parent;
            temporary = xmlNewDoc(xs("1.0"));
            xmlDocSetRootElement(temporary, top);
            doc = temporary;
        }
    }
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    std::optional<std::vector<PVXMLNodePtr>> result;
    if (ctx) {
        ctx->node = node ? node : reinterpret_cast<xmlNodePtr>(doc);
        // Only prefixed declarations on the root element are registered, so expressions can use
        // those prefixes.
        if (doc->children && doc->children->type == XML_ELEMENT_NODE)
            for (xmlNsPtr ns = doc->children->nsDef; ns; ns = ns->next)
                if (ns->prefix) xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
        // Cleared so that any error reported below belongs to this expression.
        lastErrorOfThread().reset();
        xmlXPathObjectPtr obj = xmlXPathEvalExpression(xs(std::string(xpath).c_str()), ctx);
        if (obj) {
            result.emplace();
            if (obj->nodesetval)
                for (int i = 0; i < obj->nodesetval->nodeNr; ++i)
                    result->push_back(nodeWithUnknownPrimitive(obj->nodesetval->nodeTab[i]));
            xmlXPathFreeObject(obj);
        }
        xmlXPathFreeContext(ctx);
    }
    if (temporary) {
        xmlNodePtr top = xmlDocGetRootElement(temporary);
        // The root is unlinked and its doc pointers cleared before xmlFreeDoc, which would
        // otherwise free the borrowed tree along with the document.
        xmlUnlinkNode(top);
        top->parent = nullptr;
        recursiveStripDocPointers(top);
        xmlFreeDoc(temporary);
    }
    // A failure without a structured report still yields an error, with code 0.
    if (!result && error) *error = lastError().value_or(Error{kPVXMLErrorDomain, 0, {}});
    return result;
}

std::optional<Error> PVXMLNode::lastError() { return lastErrorOfThread(); }

}  // namespace pv
