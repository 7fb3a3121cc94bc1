#include "chat/xml/xml_namespace_output.h"

#include <cctype>
#include <cstring>
#include <string>

namespace pv::xmltree {
namespace {

// libxml2's reader keeps an "&amp;" of a declaration as "&#38;": a character
// reference is already written form. Any other "&" is a plain character.
bool startsCharacterReference(const char* p) {
    if (p[0] != '&' || p[1] != '#') return false;
    const bool hex = p[2] == 'x';
    const char* q = p + (hex ? 3 : 2);
    const char* digits = q;
    while (hex ? std::isxdigit(static_cast<unsigned char>(*q)) : std::isdigit(static_cast<unsigned char>(*q))) ++q;
    return q > digits && *q == ';';
}

// Quotes are left to libxml2, which picks the other quote or writes &quot;.
// Tabs and line ends are kept as references: a reader turns them into blanks.
const char* replacementFor(const char* p) {
    switch (*p) {
        case '&': return startsCharacterReference(p) ? nullptr : "&amp;";
        case '<': return "&lt;";
        case '\t': return "&#9;";
        case '\n': return "&#10;";
        case '\r': return "&#13;";
        default: return nullptr;
    }
}

bool needsEscaping(const xmlChar* name) {
    return name && std::strpbrk(reinterpret_cast<const char*>(name), "&<\t\n\r");
}

xmlChar* escaped(const xmlChar* name) {
    std::string out;
    for (const char* p = reinterpret_cast<const char*>(name); *p; ++p) {
        if (const char* r = replacementFor(p)) out += r;
        else out += *p;
    }
    return xmlStrdup(reinterpret_cast<const xmlChar*>(out.c_str()));
}

}  // namespace

EscapedNamespaceNames::EscapedNamespaceNames(xmlNodePtr top) { visit(top); }

EscapedNamespaceNames::~EscapedNamespaceNames() {
    for (auto& [ns, original] : replaced_) {
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = original;
    }
}

void EscapedNamespaceNames::visit(xmlNodePtr node) {
    if (!node) return;
    if (node->type == XML_ELEMENT_NODE) {
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next) {
            if (!needsEscaping(ns->href)) continue;
            xmlChar* written = escaped(ns->href);
            if (!written) continue;
            replaced_.emplace_back(ns, ns->href);
            ns->href = written;
        }
    }
    if (node->type != XML_ELEMENT_NODE && node->type != XML_DOCUMENT_NODE) return;
    for (xmlNodePtr child = node->children; child; child = child->next) visit(child);
}

}  // namespace pv::xmltree
