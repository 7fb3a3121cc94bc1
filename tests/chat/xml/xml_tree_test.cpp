/*
 * Tests the node tree: building and writing, parsing and errors, attribute and namespace lookup,
 * and child insertion. Above all, it checks that a node wrapper the caller holds keeps its content
 * after its tree is destroyed, changed or re-parented. Several tests release the owning document
 * or root in an inner scope and only then inspect the held node.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "chat/core/element_xmpp_additions.h"
#include "chat/xml/pv_xml_node.h"

namespace pv {
namespace {

TEST(XMLTree, BuildsAndWritesCompactly) {
    auto e = PVXMLNode::elementWithName("iq");
    e->addAttribute(PVXMLNode::attributeWithName("type", "get"));
    e->addChild(PVXMLNode::elementWithNameURI("query", std::string("jabber:iq:roster")));
    // By default an empty element gets an end tag; PVXMLNodeCompactEmptyElement writes it
    // self-closed instead.
    EXPECT_EQ(e->XMLString(), "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"></query></iq>");
    EXPECT_EQ(e->XMLStringWithOptions(PVXMLNodeCompactEmptyElement),
              "<iq type=\"get\"><query xmlns=\"jabber:iq:roster\"/></iq>");
    auto text = PVXMLNode::textWithStringValue("  a & b ");
    EXPECT_EQ(text->XMLString(), "  a &amp; b ");  // text output is not trimmed
}

TEST(XMLTree, DetachedChildOutlivesItsDocument) {
    PVXMLElementPtr child;
    {
        // The child uses the root's default namespace and a prefix declared on the root. After
        // detaching it and destroying the document, it must still report urn:x, read p:a and keep
        // its own child.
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
        // The grandchild is never detached; releasing the root alone must leave it readable,
        // reporting no parent.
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
    // Asking twice for the same child returns the same wrapper object, whether through children()
    // or childAtIndex.
    EXPECT_EQ(first[0].get(), second[0].get());
    EXPECT_EQ(root->childAtIndex(1).get(), first[1].get());
}

TEST(XMLTree, AttributesNamespacesAndLookup) {
    auto e = PVXMLElement::elementWithXMLString("<a xmlns:p='urn:p' p:x='1' x='2'><p:b/><b xmlns='urn:q'/><b/></a>");
    // Lookup accepts the prefixed name, so p:x and the plain x are told apart here.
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
    // Prefixed lookup finds only p:b. By local name and namespace, the b in urn:q and p:b in urn:p
    // are each found once. A null name matches nothing.
    EXPECT_EQ(e->elementsForName(std::string("p:b")).size(), 1u);
    EXPECT_EQ(e->elementsForLocalName(std::string("b"), std::string("urn:q")).size(), 1u);
    EXPECT_EQ(e->elementsForLocalName(std::string("b"), std::string("urn:p")).size(), 1u);
    EXPECT_TRUE(e->elementsForName(std::nullopt).empty());
    EXPECT_EQ(e->resolvePrefixForNamespaceURI("urn:p"), "p");

    // Adding a default namespace declaration with an empty prefix changes the element's own URI.
    auto ns = PVXMLNode::namespaceWithName("", "urn:d");
    e->addNamespace(ns);
    EXPECT_EQ(e->URI(), "urn:d");
    EXPECT_EQ(xmlns(*e), "urn:d");
}

TEST(XMLTree, ChildrenAndErrors) {
    auto e = PVXMLNode::elementWithName("a");
    EXPECT_FALSE(e->childAtIndex(0));
    // Insertion accepts any index up to the child count, so z at 0 shifts b and c along.
    e->insertChild(PVXMLNode::elementWithName("b"), 0);
    e->insertChild(PVXMLNode::elementWithName("c"), 1);
    e->insertChild(PVXMLNode::elementWithName("z"), 0);
    EXPECT_EQ(compactXMLString(*e), "<a><z/><b/><c/></a>");
    // Index 9 is past the end. Adding b, which already has a parent, throws, and so does adding an
    // attribute as a child.
    EXPECT_THROW(e->insertChild(PVXMLNode::elementWithName("x"), 9), std::logic_error);
    auto b = e->childAtIndex(1);
    EXPECT_THROW(e->addChild(b), std::logic_error);
    EXPECT_THROW(e->addChild(PVXMLNode::attributeWithName("k", "v")), std::logic_error);
    e->removeChildAtIndex(1);
    EXPECT_EQ(compactXMLString(*e), "<a><z/><c/></a>");
    EXPECT_FALSE(b->hasParent());  // the held wrapper keeps its record
    // A copy is a new parentless node over a different record, as genericPtr shows.
    auto copy = std::static_pointer_cast<PVXMLElement>(e->childAtIndex(0)->copy());
    EXPECT_FALSE(copy->hasParent());
    EXPECT_NE(copy->genericPtr(), e->childAtIndex(0)->genericPtr());
}

TEST(XMLTree, StringValuesAndParsing) {
    auto e = PVXMLNode::elementWithName("body", "<b>&amp;");
    EXPECT_EQ(e->stringValue(), "<b>&amp;");
    // The stored string is kept raw, and on output <, > and & are escaped, so "&amp;" becomes
    // "&amp;amp;".
    EXPECT_EQ(e->XMLString(), "<body>&lt;b&gt;&amp;amp;</body>");
    Error error;
    // Empty input fails with code 0; mismatched tags fail in kPVXMLErrorDomain with code 1.
    EXPECT_FALSE(PVXMLElement::elementWithXMLString("", &error));
    EXPECT_EQ(error.code, 0);
    EXPECT_FALSE(PVXMLElement::elementWithXMLString("<a><b></a>", &error));
    EXPECT_EQ(error.domain, kPVXMLErrorDomain);
    EXPECT_EQ(error.code, 1);
    auto x = PVXMLElement::elementWithXMLString("<a><b/><b/><c/></a>");
    // The XPath index counts same-named siblings from 1, so the second b is b[2].
    EXPECT_EQ(x->childAtIndex(1)->XPath(), "a/b[2]");
    auto found = x->nodesForXPath("//b");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);
}

// Whatever moves, replaces or detaches a node, a wrapper the caller holds
// stays valid with its content, and the trees read as expected; the old tree
// may go first.
TEST(XMLTree, HeldNodesSurviveMovesReplacementsAndDetaching) {
    // Each case gives the expected compact text of the held node and of the resulting tree.
    struct Case {
        const char* what;
        // Does the operation on a tree parsed from "<r xmlns:p='urn:p'><a p:k='1'><b>x</b></a><c/></r>",
        // holding some node; answers the held node and the tree's root.
        std::function<std::pair<PVXMLNodePtr, PVXMLElementPtr>(PVXMLElementPtr)> operation;
        const char* held;
        const char* tree;
    };
    const Case cases[] = {
        {"moved to another tree",
         [](PVXMLElementPtr r) {
             // Once a leaves r, its text carries the xmlns:p declaration, because its p:k
             // attribute still needs the prefix.
             auto a = r->childAtIndex(0);
             a->detach();
             auto other = PVXMLNode::elementWithName("o");
             other->addChild(a);
             return std::make_pair(a, other);
         },
         "<a xmlns:p=\"urn:p\" p:k=\"1\"><b>x</b></a>", "<o><a xmlns:p=\"urn:p\" p:k=\"1\"><b>x</b></a></o>"},
        {"children replaced",
         [](PVXMLElementPtr r) {
             // setChildren drops a from r, but the held a keeps its subtree.
             auto a = r->childAtIndex(0);
             r->setChildren({PVXMLNode::elementWithName("n")});
             return std::make_pair(a, r);
         },
         "<a xmlns:p=\"urn:p\" p:k=\"1\"><b>x</b></a>", "<r xmlns:p=\"urn:p\"><n/></r>"},
        {"all children removed",
         [](PVXMLElementPtr r) {
             auto b = r->childAtIndex(0)->childAtIndex(0);
             r->removeAllChildren();
             return std::make_pair(b, r);
         },
         "<b>x</b>", "<r xmlns:p=\"urn:p\"/>"},
        {"content replaced by text",
         [](PVXMLElementPtr r) {
             // setStringValue replaces a's element children with text, while b keeps its own text.
             auto a = std::static_pointer_cast<PVXMLElement>(r->childAtIndex(0));
             auto b = a->childAtIndex(0);
             a->setStringValue("t");
             return std::make_pair(b, r);
         },
         "<b>x</b>", "<r xmlns:p=\"urn:p\"><a p:k=\"1\">t</a><c/></r>"},
        {"attribute replaced",
         [](PVXMLElementPtr r) {
             // The replaced attribute still writes with its prefix, p:k, once it is off the
             // element.
             auto a = std::static_pointer_cast<PVXMLElement>(r->childAtIndex(0));
             auto k = a->attributeForName("p:k");
             a->setAttributes({PVXMLNode::attributeWithName("k", "2")});
             return std::make_pair(k, r);
         },
         "p:k=\"1\"", "<r xmlns:p=\"urn:p\"><a k=\"2\"><b>x</b></a><c/></r>"},
        {"attribute removed",
         [](PVXMLElementPtr r) {
             auto a = std::static_pointer_cast<PVXMLElement>(r->childAtIndex(0));
             auto k = a->attributes()[0];
             a->removeAllAttributes();
             return std::make_pair(k, r);
         },
         "p:k=\"1\"", "<r xmlns:p=\"urn:p\"><a><b>x</b></a><c/></r>"},
        {"child removed, then put back elsewhere",
         [](PVXMLElementPtr r) {
             // b is held across its removal from a, so a writes self-closed and b reappears under
             // c unchanged.
             auto b = r->childAtIndex(0)->childAtIndex(0);
             std::static_pointer_cast<PVXMLElement>(r->childAtIndex(0))->removeChildAtIndex(0);
             std::static_pointer_cast<PVXMLElement>(r->childAtIndex(1))->addChild(b);
             return std::make_pair(b, r);
         },
         "<b>x</b>", "<r xmlns:p=\"urn:p\"><a p:k=\"1\"/><c><b>x</b></c></r>"},
    };
    for (const Case& c : cases) {
        PVXMLNodePtr held;
        PVXMLElementPtr tree;
        {
            // Each case parses a fresh tree inside the scope, so root is released before the
            // checks; tree may be root or another element.
            auto root = PVXMLElement::elementWithXMLString("<r xmlns:p='urn:p'><a p:k='1'><b>x</b></a><c/></r>");
            ASSERT_TRUE(root) << c.what;
            std::tie(held, tree) = c.operation(root);
            if (tree == root) tree = std::static_pointer_cast<PVXMLElement>(root);
        }
        ASSERT_TRUE(held) << c.what;
        EXPECT_EQ(held->XMLStringWithOptions(PVXMLNodeCompactEmptyElement), c.held) << c.what;
        EXPECT_EQ(tree->XMLStringWithOptions(PVXMLNodeCompactEmptyElement), c.tree) << c.what;
        tree.reset();  // the tree goes first: the held node is on its own
        EXPECT_EQ(held->XMLStringWithOptions(PVXMLNodeCompactEmptyElement), c.held) << c.what;
    }
}

TEST(XMLTree, NamespaceNamesAreEscapedSoTheTextReadsBack) {
    // Namespace names arrive decoded from peers; written back raw, "<" or "&" make text that no longer parses.
    for (const char* xml : {"<q xmlns='urn:a&lt;b'><x/></q>", "<q xmlns:p='http://h/?a=1&amp;b=2' p:k='v'/>",
                            "<q xmlns='urn:&quot;&apos;&amp;'/>"}) {
        auto e = PVXMLElement::elementWithXMLString(xml);
        ASSERT_TRUE(e) << xml;
        // For both writing options, the written text must parse, write back identically and give
        // the same URI.
        for (unsigned options : {0u, PVXMLNodeCompactEmptyElement}) {
            const std::string text = e->XMLStringWithOptions(options);
            Error error;
            auto again = PVXMLElement::elementWithXMLString(text, &error);
            ASSERT_TRUE(again) << text;
            EXPECT_EQ(again->XMLStringWithOptions(options), text);
            EXPECT_EQ(again->URI(), e->URI()) << text;
        }
        EXPECT_TRUE(PVXMLElement::elementWithXMLString(compactXMLString(*e))) << xml;
    }
    // The URI is built with a raw <, &, a tab and a literal "&#38;". For "b<c\td" to read back,
    // the writer must escape the tab too, because XML parsing turns a raw tab in an attribute
    // value into a space.
    auto built = PVXMLNode::elementWithNameURI("q", std::string("urn:a&b<c\td&#38;"));
    auto again = PVXMLElement::elementWithXMLString(built->XMLString());
    ASSERT_TRUE(again) << built->XMLString();
    EXPECT_NE(again->URI().value_or("").find("b<c\td"), std::string::npos);
}

}  // namespace
}  // namespace pv
