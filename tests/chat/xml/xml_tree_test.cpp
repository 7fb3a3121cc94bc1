#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/xml/pv_xml_node.h"

namespace pv {
namespace {

TEST(XMLTree, BuildsAndWritesCompactly) {
    auto e = PVXMLNode::elementWithName("iq");
    e->addAttribute(PVXMLNode::attributeWithName("type", "get"));
    e->addChild(PVXMLNode::elementWithNameURI("query", std::string("jabber:iq:roster")));
    EXPECT_EQ(e->XMLString(), "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"></query></iq>");
    EXPECT_EQ(e->XMLStringWithOptions(PVXMLNodeCompactEmptyElement),
              "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"/></iq>");
    auto text = PVXMLNode::textWithStringValue("  a & b ");
    EXPECT_EQ(text->XMLString(), "  a &amp; b ");  // text output is not trimmed
}

TEST(XMLTree, DetachedChildOutlivesItsDocument) {
    PVXMLElementPtr child;
    {
        auto doc = PVXMLDocument::documentWithXMLString("<r xmlns='urn:x' xmlns:p='urn:p'><c p:a='1'><d/></c></r>", 0);
        ASSERT_TRUE(doc);
        child = doc->rootElement()->elementsForName(std::string("c"))[0];
        child->detach();
    }
    EXPECT_FALSE(child->hasParent());
    EXPECT_FALSE(child->rootDocument());
    EXPECT_EQ(child->URI(), "urn:x");
    EXPECT_EQ(child->attributeForName("p:a")->stringValue(), "1");
    EXPECT_EQ(child->childCount(), 1u);
}

TEST(XMLTree, WrappedSubtreesSurviveTheirRoot) {
    PVXMLNodePtr d;
    {
        auto root = PVXMLElement::elementWithXMLString("<a><b><d>x</d></b></a>");
        d = root->childAtIndex(0)->childAtIndex(0);
    }
    EXPECT_FALSE(d->hasParent());
    EXPECT_EQ(d->stringValue(), "x");
    EXPECT_EQ(d->XMLString(), "<d>x</d>");
}

TEST(XMLTree, SameRecordSameWrapper) {
    auto root = PVXMLElement::elementWithXMLString("<a><b/><c/></a>");
    auto first = root->children();
    auto second = root->children();
    EXPECT_EQ(first[0].get(), second[0].get());
    EXPECT_EQ(root->childAtIndex(1).get(), first[1].get());
}

TEST(XMLTree, AttributesNamespacesAndLookup) {
    auto e = PVXMLElement::elementWithXMLString("<a xmlns:p='urn:p' p:x='1' x='2'><p:b/><b xmlns='urn:q'/><b/></a>");
    EXPECT_EQ(e->attributeForName("p:x")->stringValue(), "1");
    EXPECT_EQ(e->attributeForName("x")->stringValue(), "2");
    e->removeAttributeForName("p:x");  // the record name is "x": the prefixed form removes nothing
    EXPECT_EQ(e->attributes().size(), 2u);
    // Adding replaces the first attribute whose record name is "x": here p:x.
    e->addAttribute(PVXMLNode::attributeWithName("x", "3"));
    EXPECT_FALSE(e->attributeForName("p:x"));
    EXPECT_EQ(e->attributes().size(), 2u);
    // Without a namespace, names match on the record name alone.
    EXPECT_EQ(e->elementsForName(std::string("b")).size(), 3u);
    EXPECT_EQ(e->elementsForName(std::string("p:b")).size(), 1u);
    EXPECT_EQ(e->elementsForLocalName(std::string("b"), std::string("urn:q")).size(), 1u);
    EXPECT_EQ(e->elementsForLocalName(std::string("b"), std::string("urn:p")).size(), 1u);
    EXPECT_TRUE(e->elementsForName(std::nullopt).empty());
    EXPECT_EQ(e->resolvePrefixForNamespaceURI("urn:p"), "p");

    auto ns = PVXMLNode::namespaceWithName("", "urn:d");
    e->addNamespace(ns);
    EXPECT_EQ(e->URI(), "urn:d");
    EXPECT_EQ(xmlns(*e), "urn:d");
}

TEST(XMLTree, ChildrenAndErrors) {
    auto e = PVXMLNode::elementWithName("a");
    EXPECT_FALSE(e->childAtIndex(0));
    e->insertChild(PVXMLNode::elementWithName("b"), 0);
    e->insertChild(PVXMLNode::elementWithName("c"), 1);
    e->insertChild(PVXMLNode::elementWithName("z"), 0);
    EXPECT_EQ(compactXMLString(*e), "<a><z/><b/><c/></a>");
    EXPECT_THROW(e->insertChild(PVXMLNode::elementWithName("x"), 9), std::logic_error);
    auto b = e->childAtIndex(1);
    EXPECT_THROW(e->addChild(b), std::logic_error);
    EXPECT_THROW(e->addChild(PVXMLNode::attributeWithName("k", "v")), std::logic_error);
    e->removeChildAtIndex(1);
    EXPECT_EQ(compactXMLString(*e), "<a><z/><c/></a>");
    EXPECT_FALSE(b->hasParent());  // the held wrapper keeps its record
    auto copy = std::static_pointer_cast<PVXMLElement>(e->childAtIndex(0)->copy());
    EXPECT_FALSE(copy->hasParent());
    EXPECT_NE(copy->genericPtr(), e->childAtIndex(0)->genericPtr());
}

TEST(XMLTree, StringValuesAndParsing) {
    auto e = PVXMLNode::elementWithName("body", "<b>&amp;");
    EXPECT_EQ(e->stringValue(), "<b>&amp;");
    EXPECT_EQ(e->XMLString(), "<body>&lt;b&gt;&amp;amp;</body>");
    Error error;
    EXPECT_FALSE(PVXMLElement::elementWithXMLString("", &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_FALSE(PVXMLElement::elementWithXMLString("<a><b></a>", &error));
    EXPECT_EQ(error.domain, kPVXMLErrorDomain);
    EXPECT_EQ(error.code, 1);
    auto x = PVXMLElement::elementWithXMLString("<a><b/><b/><c/></a>");
    EXPECT_EQ(x->childAtIndex(1)->XPath(), "a/b[2]");
    auto found = x->nodesForXPath("//b");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
}

}  // namespace
}  // namespace pv
