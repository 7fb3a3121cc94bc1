// XML-RPC values in Jabber-RPC calls and responses: what is sent for each
// kind of value, and what a response reads back to, bad ones included.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/stanza_from_text.h"
#include "chat/extensions/test_time_zone.h"
#include "chat/extensions/xmpp_iq_jabber_rpc.h"
#include "chat/extensions/xmpp_iq_jabber_rpc_response.h"

namespace pv {
namespace {

using test::iqFromText;

// Shortens the expectations below by comparing elements in their compact XML form.
std::string compact(const PVXMLElementPtr& e) { return compactXMLString(*e); }

// Wraps a Jabber-RPC body in an IQ of the given type. The id and sender are fixed, because the
// reading functions here only look at the payload.
XMPPIQ response(const std::string& body, const std::string& type = "result") {
    return iqFromText("<iq type='" + type + "' id='r1' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'>" +
                      body + "</query></iq>");
}

// Places one encoded value in the single param of a methodResponse.
XMPPIQ valueResponse(const std::string& value) {
    return response("<methodResponse><params><param>" + value + "</param></params></methodResponse>");
}

TEST(JabberRPCValues, EachKindOfValueHasItsElement) {
    // The zone object is kept for the whole test, so dates are written in local time for that
    // zone.
    test::CentralEuropeanTime zone;
    EXPECT_EQ(compact(valueElementFromObject(Value(true))), "<value><boolean>1</boolean></value>");
    EXPECT_EQ(compact(valueElementFromObject(Value(false))), "<value><boolean>0</boolean></value>");
    EXPECT_EQ(compact(valueElementFromObject(Value(2.5))), "<value><double>2.5</double></value>");
    // Integers are written as i4, and the string on the next line is XML-escaped.
    EXPECT_EQ(compact(valueElementFromObject(Value(7))), "<value><i4>7</i4></value>");
    EXPECT_EQ(compact(valueElementFromObject(Value("a<b"))), "<value><string>a&lt;b</string></value>");
    // The three bytes 00 01 FF split into the 6-bit groups 0, 0, 7, 63, which encode as "AAH/".
    EXPECT_EQ(compact(valueElementFromObject(Value(Data{0, 1, 0xFF}))), "<value><base64>AAH/</base64></value>");
    // Device time, no zone designator: 10:20:30 UTC is 12:20:30 in summer.
    EXPECT_EQ(compact(valueElementFromObject(Value(Date{1277115630}))),
              "<value><dateTime.iso8601>20100621T12:20:30</dateTime.iso8601></value>");
    EXPECT_EQ(compact(valueElementFromObject(Value(Array{Value(1), Value("x")}))),
              "<value><array><data><value><i4>1</i4></value><value><string>x</string></value></data></array></value>");
    // Members appear in the Dictionary's own order (b before a), not in sorted order.
    EXPECT_EQ(compact(valueElementFromObject(Value(Dictionary{{"b", Value(1)}, {"a", Value(true)}}))),
              "<value><struct><member><name>b</name><value><i4>1</i4></value></member>"
              "<member><name>a</name><value><boolean>1</boolean></value></member></struct></value>");
    // An empty Value produces no element, either as a value or as a param.
    EXPECT_EQ(valueElementFromObject(Value()), nullptr);
    EXPECT_EQ(paramElementFromObject(Value()), nullptr);
}

TEST(JabberRPCValues, ACallCarriesItsMethodAndParameters) {
    const auto to = XMPPJID::jidWithString(std::string("svc@example.test/rpc"));
    auto call = rpcTo(*to, "examples.getStateName", {Value(41), Value("two")});
    EXPECT_EQ(call.type(), "set");
    EXPECT_EQ(call.toStr(), "svc@example.test/rpc");
    EXPECT_EQ(call.elementID()->size(), 36u);
    auto query = elementForName(*call, "query", "jabber:iq:rpc");
    ASSERT_TRUE(query);
    EXPECT_EQ(compact(query),
              "<query xmlns=\"jabber:iq:rpc\"><methodCall><methodName>examples.getStateName</methodName><params>"
              "<param><value><i4>41</i4></value></param><param><value><string>two</string></value></param>"
              "</params></methodCall></query>");
    // No parameters: params is there all the same.
    auto bare = rpcTo(*to, "ping", {});
    EXPECT_NE(compactXMLString(*bare.element()).find("<params/>"), std::string::npos);
    EXPECT_NE(rpcTo(*to, "ping", {}).elementID(), bare.elementID());
}

// A nested struct holding every kind of value, empty containers and bytes ending in 0 included,
// must read back equal to what was encoded.
TEST(JabberRPCValues, EncodedValuesReadBackTheSame) {
    test::CentralEuropeanTime zone;
    const Value original(Dictionary{
        {"name", Value("Ada")},
        {"age", Value(36)},
        {"ratio", Value(0.125)},
        {"ok", Value(true)},
        {"when", Value(Date{1277115630})},
        {"blob", Value(Data{'h', 'i', 0})},
        {"list", Value(Array{Value(1), Value(Array{}), Value(Dictionary{})})},
    });
    const auto iq = valueResponse(compact(valueElementFromObject(original)));
    Error error;
    const auto back = methodResponse(iq, &error);
    // If reading fails, the error's description is printed to explain why.
    ASSERT_TRUE(back) << error.userInfo["error"].debugDescription();
    EXPECT_EQ(*back, original);
}

TEST(JabberRPCValues, APrettyPrintedResponseReads) {
    // The response is deliberately padded with whitespace. It also repeats the name "state" (once
    // padded with spaces), and holds an i4 with trailing letters, the text "true", the text " 1 "
    // and an untyped value holding only whitespace.
    const auto iq = valueResponse(
        "\n  <value>\n    <struct>\n      <member>\n        <name> state </name>\n        <value><string>\n South Dakota\n "
        "</string></value>\n      </member>\n      <member><name>state</name><value><i4>12abc</i4></value></member>\n"
        "      <member><name>list</name><value>\n <array>\n <data>\n <value><boolean>true</boolean></value>\n"
        " <value><boolean> 1 </boolean></value>\n <value>  </value>\n </data>\n </array>\n </value></member>\n"
        "    </struct>\n  </value>\n");
    EXPECT_TRUE(isJabberRPC(iq));
    EXPECT_TRUE(isMethodResponse(iq));
    EXPECT_FALSE(isFault(iq));
    const auto v = methodResponse(iq);
    ASSERT_TRUE(v);
    // The later member of a name wins; text is trimmed; only "1" is true.
    EXPECT_EQ(*v, Value(Dictionary{{"state", Value(12)},
                                   {"list", Value(Array{Value(false), Value(true), Value("")})}}));
}

TEST(JabberRPCValues, AFaultBecomesAnError) {
    // The fault code is written as int, not i4, and is still read as a number.
    const auto iq = response(
        "<methodResponse><fault><value><struct><member><name>faultCode</name><value><int>4</int></value></member>"
        "<member><name>faultString</name><value><string>Too many parameters.</string></value></member>"
        "</struct></value></fault></methodResponse>");
    EXPECT_TRUE(isFault(iq));
    Error error;
    EXPECT_FALSE(methodResponse(iq, &error));
    EXPECT_EQ(error.domain, RFJabberRPCErrorDomain);
    // The fault code becomes the error code, and its string goes into userInfo under faultString.
    EXPECT_EQ(error.code, 4);
    EXPECT_EQ(error.userInfo["faultString"], Value("Too many parameters."));
}

TEST(JabberRPCValues, MalformedResponsesAreRefusedWithAnError) {
    const std::string cases[] = {
        // An untyped value holding bare text.
        "<methodResponse><params><param><value>bare</value></param></params></methodResponse>",
        // An element the reader does not know, alone or inside an array or struct.
        "<methodResponse><params><param><value><nil/></value></param></params></methodResponse>",
        "<methodResponse><params><param><value><array><data><value><i4>1</i4></value><value><nil/></value>"
        "</data></array></value></param></params></methodResponse>",
        "<methodResponse><params><param><value><struct><member><name>a</name></member></struct></value></param>"
        "</params></methodResponse>",
        "<methodResponse><params><param><value><struct><junk/></struct></value></param></params></methodResponse>",
        // A date in neither format; a response without a value; no response at all.
        "<methodResponse><params><param><value><dateTime.iso8601>yesterday</dateTime.iso8601></value></param>"
        "</params></methodResponse>",
        "<methodResponse/>",
        "",
        // A fault that is not a struct.
        "<methodResponse><fault><value><string>no</string></value></fault></methodResponse>",
    };
    for (const auto& body : cases) {
        Error error;
        // The body is wrapped in a result IQ. The empty body gives a query with no methodResponse
        // inside.
        EXPECT_FALSE(methodResponse(response(body), &error)) << body;
        EXPECT_EQ(error.domain, RFJabberRPCErrorDomain) << body;
        // A refusal always carries a nonzero code in the RPC domain, so a caller can tell it apart
        // from an error with no code.
        EXPECT_NE(error.code, 0) << body;
    }
    // Nesting past any real response is refused, not recursed into.
    std::string deep;
    // Builds 40 levels of arrays, each holding the next, around a single i4.
    for (int i = 0; i < 40; ++i) deep += "<value><array><data>";
    deep += "<value><i4>1</i4></value>";
    for (int i = 0; i < 40; ++i) deep += "</data></array></value>";
    // No error pointer is passed, so reading must also work without one.
    EXPECT_FALSE(methodResponse(valueResponse(deep)));
}

TEST(JabberRPCValues, DatesReadInBothLayouts) {
    test::CentralEuropeanTime zone;
    // The compact layout and the dashed layout must both read as the same instant in this zone.
    for (const char* text : {"20100621T12:20:30", "2010-06-21T12:20:30"}) {
        const auto v = methodResponse(valueResponse(std::string("<value><dateTime.iso8601>") + text +
                                                    "</dateTime.iso8601></value>"));
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(*v, Value(Date{1277115630})) << text;
    }
}

}  // namespace
}  // namespace pv
