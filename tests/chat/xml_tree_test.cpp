/*
 * Builds an iq element with a type attribute and a namespaced query child, then checks both of its
 * serialisations.
 */
#include <gtest/gtest.h>

#include "chat/xml/pv_xml_node.h"

namespace pv {
namespace {

TEST(XMLTree, BuildsAndWritesCompactly) {
    auto e = PVXMLNode::elementWithName("iq");
    e->addAttribute(PVXMLNode::attributeWithName("type", "get"));
    auto q = PVXMLNode::elementWithNameURI("query", std::string("jabber:iq:roster"));
    e->addChild(q);
    EXPECT_EQ(e->XMLString(), "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"></query></iq>");
    // The compact option turns the childless query into a self-closing tag.
    EXPECT_EQ(e->XMLStringWithOptions(PVXMLNodeCompactEmptyElement), "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"/></iq>");
}

}  // namespace
}  // namespace pv
