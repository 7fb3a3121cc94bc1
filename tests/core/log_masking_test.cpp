/*
 * Checks log masking. masked rewrites one whole string, replacing each secret value with three
 * asterisks while keys, quotes, spacing and surrounding markup stay as they were. MaskedStream
 * does the same over successive pieces and remembers between calls that it is inside a secret, so
 * later pieces are masked up to the closing tag. The table also fixes what must stay untouched.
 */
#include "core/log_masking.h"

#include <gtest/gtest.h>

namespace pv::log {
namespace {

// Every form a secret reaches a log in, and what must stay readable.
TEST(LogMasking, HidesEverySecretInEveryForm) {
    // An input line and its exact expected masked form.
    struct Case {
        const char* in;
        const char* out;
    };
    // Keys match in any case, quoted or not. responses and xresponse stay because only the whole
    // key counts. An empty value and a self-closed auth tag have nothing to hide. A JSON value
    // that is an object or an escaped string is masked whole, even with a brace inside a string.
    const Case cases[] = {
        // SIP digest credentials, whatever the case and spacing.
        {"Authorization: Digest username=\"1001\", realm=\"x\", nonce=\"n1\", uri=\"sip:x\", response=\"0a1b\"",
         "Authorization: Digest username=\"1001\", realm=\"x\", nonce=\"***\", uri=\"sip:x\", response=\"***\""},
        {"Response=0a1b,algorithm=MD5", "Response=***,algorithm=MD5"},
        {"RESPONSE = \"0a1b\"", "RESPONSE = \"***\""},
        {"response\t=  0a1b\r\n", "response\t=  ***\r\n"},
        // XMPP authentication payloads, with or without a prefix.
        {"SEND: <auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>AHUAcGFzcw==</auth>",
         "SEND: <auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>***</auth>"},
        {"<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9uY2U9IjEi</challenge>",
         "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***</challenge>"},
        {"<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>dXNlcm5hbWU9</response>",
         "<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***</response>"},
        {"<sasl:success>cnNwYXV0aD0x</sasl:success>", "<sasl:success>***</sasl:success>"},
        {"<iq type='set'><query xmlns='jabber:iq:auth'><username>u</username><digest>ab12</digest></query></iq>",
         "<iq type='set'><query xmlns='jabber:iq:auth'><username>u</username><digest>***</digest></query></iq>"},
        {"<query><PASSWORD>secret</PASSWORD></query>", "<query><PASSWORD>***</PASSWORD></query>"},
        {"<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='DIGEST-MD5'/>",
         "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='DIGEST-MD5'/>"},
        // The decoded DIGEST-MD5 exchange.
        {"username=\"u\",realm=\"r\",nonce=\"n\",cnonce=\"c\",nc=00000001,qop=auth,response=9f8e,charset=utf-8",
         "username=\"u\",realm=\"r\",nonce=\"***\",cnonce=\"***\",nc=00000001,qop=auth,response=***,charset=utf-8"},
        {"rspauth=7a6b", "rspauth=***"},
        // The account server: forms, JSON replies and replies that are not JSON.
        {"kv_id=10001&version=1.3&check_token=token-abc", "kv_id=10001&version=1.3&check_token=***"},
        {"{\"error_code\":3,\"Check_Token\" : \"t\",\"auth_param\":\"{\\\"auth_token\\\":\\\"x\\\"}\"}",
         "{\"error_code\":3,\"Check_Token\" : \"***\",\"auth_param\":\"***\"}"},
        {"{\"signature\":{\"a\":[1,\"}\"]},\"n\":1}", "{\"signature\":***,\"n\":1}"},
        {"<html>line_password: abc; device_token=d1</html>", "<html>line_password: ***; device_token=***</html>"},
        // Nothing to hide.
        {"responses=3 xresponse=4 realm=\"r\"", "responses=3 xresponse=4 realm=\"r\""},
        {"password=", "password="},
    };
    // The input is printed on failure to name the case.
    for (const Case& c : cases) EXPECT_EQ(masked(c.in), c.out) << c.in;
}

// Received data is logged in the pieces it arrives in.
TEST(LogMasking, AStreamMasksASecretCutAcrossPieces) {
    // One stream spans all the calls below, so their order matters.
    MaskedStream stream;
    EXPECT_EQ(stream.masked("<message/><challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bm9u"),
              "<message/><challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***");
    // The whole piece is masked because the challenge opened in the previous piece is still open.
    EXPECT_EQ(stream.masked("Y2U9IjEyMyIsc"), "***");
    EXPECT_EQ(stream.masked("XM9YXV0aA==</challenge><presence/>"), "***</challenge><presence/>");
    // An incomplete tag passes unchanged. The next piece completes it as a success element, and
    // its payload is masked, so the stream keeps the unfinished tag between calls.
    EXPECT_EQ(stream.masked("<succ"), "<succ");
    EXPECT_EQ(stream.masked("ess xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>cnNw</success>"),
              "ess xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>***</success>");
    // Once every secret has closed, ordinary stanzas pass unchanged.
    EXPECT_EQ(stream.masked("<iq id='1'/>"), "<iq id='1'/>");
}

}  // namespace
}  // namespace pv::log
