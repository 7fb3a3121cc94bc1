// The verification string of service-discovery answers: the worked examples
// published with XEP-0115, and the answers that have none.
#include <gtest/gtest.h>

#include "chat/extensions/xmpp_capabilities_hash.h"

namespace pv {
namespace {

std::optional<std::string> hashOf(const std::string& children) {
    auto q = PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'>" + children +
                                                "</query>");
    return hashCapabilitiesFromQuery(q.get());
}

// XEP-0115, 5.2: a simple generation example.
TEST(CapabilitiesHash, TheStandardsSimpleExample) {
    EXPECT_EQ(hashOf("<identity category='client' name='Exodus 0.9.1' type='pc'/>"
                     "<feature var='http://jabber.org/protocol/caps'/>"
                     "<feature var='http://jabber.org/protocol/disco#info'/>"
                     "<feature var='http://jabber.org/protocol/disco#items'/>"
                     "<feature var='http://jabber.org/protocol/muc'/>"),
              "QgayPKawpkPSDYmwT/WM94uAlu0=");
}

// XEP-0115, 5.3: identities in two languages and an extended form, in an
// order that is not the canonical one.
TEST(CapabilitiesHash, TheStandardsComplexExample) {
    EXPECT_EQ(hashOf("<identity xml:lang='en' category='client' name='Psi 0.11' type='pc'/>"
                     "<identity xml:lang='el' category='client' name='\xCE\xA8 0.11' type='pc'/>"
                     "<feature var='http://jabber.org/protocol/disco#items'/>"
                     "<feature var='http://jabber.org/protocol/caps'/>"
                     "<feature var='http://jabber.org/protocol/disco#info'/>"
                     "<feature var='http://jabber.org/protocol/muc'/>"
                     "<x xmlns='jabber:x:data' type='result'>"
                     "<field var='FORM_TYPE' type='hidden'><value>urn:xmpp:dataforms:softwareinfo</value></field>"
                     "<field var='ip_version'><value>ipv4</value><value>ipv6</value></field>"
                     "<field var='os'><value>Mac</value></field>"
                     "<field var='os_version'><value>10.5.1</value></field>"
                     "<field var='software'><value>Psi</value></field>"
                     "<field var='software_version'><value>0.11</value></field>"
                     "</x>"),
              "q07IKJEyjvHSyhy//CH0CxmKi8w=");
}

TEST(CapabilitiesHash, EdgesOfTheCanonicalText) {
    // Nothing at all: the digest of the empty text.
    EXPECT_EQ(hashOf(""), "2jmj7l5rSw0yVb/vlWAYkK/YBwk=");
    EXPECT_EQ(hashCapabilitiesFromQuery(nullptr), std::nullopt);

    auto text = [](const std::string& children) {
        auto q = PVXMLElement::elementWithXMLString("<query xmlns='http://jabber.org/protocol/disco#info'>" +
                                                    children + "</query>");
        return capabilitiesVerificationText(*q);
    };
    // Identities differing in name only are both kept, ordered by name.
    EXPECT_EQ(text("<identity category='c' type='t' name='b'/><identity category='c' type='t' name='a'/>"),
              "c/t//a<c/t//b<");
    // "<" is hashed and sorted escaped ("&" sorts before "a").
    EXPECT_EQ(text("<feature var='a'/><feature var='&lt;x'/>"), "&lt;x<a<");
    // A form without a hidden FORM_TYPE adds nothing; equal FORM_TYPE values count once.
    EXPECT_EQ(text("<x xmlns='jabber:x:data'><field var='f'><value>v</value></field></x>"), "");
    EXPECT_EQ(text("<x xmlns='jabber:x:data'><field var='FORM_TYPE' type='hidden'><value>urn:t</value>"
                   "<value>urn:t</value></field><field var='b'><value>2</value><value>1</value></field>"
                   "<field var='a'/></x>"),
              "urn:t<a<b<1<2<");
    // Extended forms in another namespace are not forms.
    EXPECT_EQ(text("<x xmlns='jabber:x:oob'><field var='FORM_TYPE' type='hidden'><value>u</value></field></x>"), "");
}

TEST(CapabilitiesHash, AnswersWithoutAVerificationString) {
    for (const char* children : {
             "<identity category='c' type='t'/><identity category='c' type='t'/>",
             "<feature var='a'/><feature var='a'/>",
             "<x xmlns='jabber:x:data'><field var='FORM_TYPE' type='hidden'><value>u1</value><value>u2</value>"
             "</field></x>",
         })
        EXPECT_EQ(hashOf(children), std::nullopt) << children;
}

}  // namespace
}  // namespace pv
