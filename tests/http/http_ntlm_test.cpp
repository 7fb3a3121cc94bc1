// NTLM: the messages against the protocol's published example, and the
// handshake against a loopback server (and proxy) that checks the NTLMv2
// proof with the password it knows.
#include <gtest/gtest.h>

#include "http/form_data_request.h"
#include "peers/http_server/ntlm_server.h"
#include "core/crypto.h"
#include "platform/network/ntlm.h"
#include "request_fixture.h"
#include "support/refused_digests.h"

namespace pv {
namespace {

using test::HttpTestServer;
using test::NtlmAccount;
using test::NtlmServer;
using test::RecordingDelegate;
using test::ScriptedReply;
using test::runToReport;
using test::urlOf;

// Turns each pair of hex digits into one byte, so "ff01" gives the two bytes 0xff and 0x01; the
// loop needs i + 1 < size, so a lone trailing digit is dropped, and std::stoi throws on a pair
// that is not hex.
std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Views the string's chars as unsigned bytes for crypto::hex, so binary results can be compared
// with expected values written as hex text.
std::string hexOf(std::string_view bytes) {
    return crypto::hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The NTLM protocol documentation's worked example: user "User" of "Domain", password
// "Password", server challenge 0123456789abcdef, client challenge aa..aa, time 0.
ntlm::Challenge exampleChallenge() {
    // Only the fields the response code reads are filled in: the flags, the eight challenge bytes
    // and the target information.
    ntlm::Challenge c;
    c.flags = ntlm::kNegotiateUnicode | ntlm::kNegotiateNtlm | ntlm::kNegotiateTargetInfo;
    const std::string server = unhex("0123456789abcdef");
    // The sixteen hex digits give eight bytes, which are copied into the front of the fixed-size
    // serverChallenge array.
    std::copy(server.begin(), server.end(), c.serverChallenge.begin());
    // The pieces are joined as they stand; the test below expects exactly this string, copied
    // unchanged, inside the NT response's blob.
    c.targetInfo = unhex("02000c0044006f006d00610069006e00") + unhex("01000c005300650072007600650072000000") + unhex("0000");
    return c;
}

TEST(NtlmMessages, MatchThePublishedExample) {
    // ntowfv2 returns an optional key, which is empty when the digests cannot be made, so the
    // ASSERT guards the dereferences that follow.
    const auto key = ntlm::ntowfv2("User", "Password", "Domain");
    ASSERT_TRUE(key);
    EXPECT_EQ(crypto::hex(*key), "0c868a403bfd7a93a3001ef22ef02e3f");
    ntlm::Nonce client;
    // Every byte of the client challenge is 0xaa, which is why runs of "aa" show up in the
    // expected LM value and in the blob.
    client.fill(0xaa);
    // The last argument is the time written into the blob; with 0 its time field is all zero
    // bytes.
    const auto responses = ntlm::ntlmv2Responses(*key, exampleChallenge(), client, 0);
    ASSERT_TRUE(responses);
    const auto& r = *responses;
    // The LM response is 24 bytes, and its last eight are the client challenge itself, the
    // trailing run of "aa".
    EXPECT_EQ(hexOf(r.lm), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
    // The first 16 bytes of the NT response are its proof, and the layout test expects the same
    // bytes inside the authenticate message.
    EXPECT_EQ(hexOf(r.nt.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
    // The blob: version, zeros, time, client challenge, zeros, the server's pairs, zeros.
    EXPECT_EQ(hexOf(r.nt.substr(16, 28)), "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
    // From byte 44 to the end the NT response holds the target information byte for byte, followed
    // by four zero bytes.
    EXPECT_EQ(r.nt.substr(44), exampleChallenge().targetInfo + std::string(4, '\0'));
    // The user name is upper-cased for the key; the domain is not.
    EXPECT_EQ(ntlm::ntowfv2("user", "Password", "Domain"), key);
    EXPECT_NE(ntlm::ntowfv2("User", "Password", "DOMAIN"), key);
}

TEST(NtlmMessages, NegotiateAndAuthenticateLayout) {
    // The negotiate message is a fixed 32 bytes; the signature literal is given length 8 so that
    // its terminating NUL is part of the comparison.
    const std::string negotiate = ntlm::negotiateMessage();
    ASSERT_EQ(negotiate.size(), 32u);
    EXPECT_EQ(negotiate.substr(0, 8), std::string("NTLMSSP\0", 8));
    // Byte 8 holds the message type: 1 for negotiate and, below, 3 for authenticate.
    EXPECT_EQ(negotiate[8], 1);
    ntlm::Nonce client;
    client.fill(0xaa);
    const std::string m = ntlm::authenticateMessage(exampleChallenge(), "User", "Password", "Domain", "", client, 0);
    EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(m[8], 3);
    // Domain and user in UTF-16LE at the places their headers give.
    auto field = [&](std::size_t at) {
        // Reads a field header in the message: a 16-bit little-endian length at the given position
        // and a 16-bit offset four bytes after it; only the low two bytes of the offset are used,
        // which is enough for a message this small.
        const std::size_t len = static_cast<unsigned char>(m[at]) | static_cast<unsigned char>(m[at + 1]) << 8;
        const std::size_t off = static_cast<unsigned char>(m[at + 4]) | static_cast<unsigned char>(m[at + 5]) << 8;
        return m.substr(off, len);
    };
    // The headers at 28 and 36 locate the domain and the user, which are stored as two bytes per
    // character with a zero high byte.
    EXPECT_EQ(field(28), std::string("D\0o\0m\0a\0i\0n\0", 12));
    EXPECT_EQ(field(36), std::string("U\0s\0e\0r\0", 8));
    // The header at 20 locates the NT response, and its first 16 bytes equal the published proof,
    // so authenticateMessage derives its answer the same way ntlmv2Responses does.
    EXPECT_EQ(hexOf(field(20).substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
}

// Without HMAC-MD5 there is no answer to send: nothing rather than zeros.
TEST(NtlmMessages, NoMessageWhenTheDigestsCannotBeMade) {
    ntlm::Nonce client;
    client.fill(0xaa);
    // The digests stay refused while this object is in scope, so every call below runs without
    // HMAC-MD5.
    test::RefusedDigests refused;
    EXPECT_FALSE(ntlm::ntowfv2("User", "Password", "Domain"));
    EXPECT_FALSE(ntlm::ntlmv2Responses(ntlm::Key{}, exampleChallenge(), client, 0));
    // An empty string is how authenticateMessage reports that it could not build the message.
    EXPECT_EQ(ntlm::authenticateMessage(exampleChallenge(), "User", "Password", "Domain", "", client, 0), "");
}

TEST(NtlmMessages, MalformedChallengesAreRefused) {
    // A hand-built challenge message: a 48-byte header (signature, type, a target name field,
    // flags, the server challenge and eight zero bytes), followed by a field header at 40 and the
    // 16 bytes of info appended after it, 64 bytes in all.
    std::string good = std::string("NTLMSSP\0", 8) + unhex("02000000") + unhex("0000000030000000") + unhex("01020000") +
                       unhex("0123456789abcdef") + std::string(8, '\0');
    const std::string info = unhex("0700080000e1f50500000000") + unhex("00000000");  // a timestamp, then the end
    good += unhex("1000100030000000") + info;
    const auto parsed = ntlm::parseChallenge(good);
    ASSERT_TRUE(parsed);
    // The timestamp pair in the target information is parsed into the challenge's timestamp field.
    EXPECT_EQ(parsed->timestamp, 100000000ull);
    // With the server's time the LM response is all zeros.
    ntlm::Nonce client{};
    // The time passed is 0, but the challenge carries the server's timestamp, and the expected LM
    // response is 24 zero bytes.
    EXPECT_EQ(ntlm::ntlmv2Responses(ntlm::Key{}, *parsed, client, 0)->lm, std::string(24, '\0'));

    // Each case breaks the good message in one way, and parseChallenge must refuse every one of
    // them instead of reading past the data.
    struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"too short", good.substr(0, 20)},
        {"wrong signature", "NTLMSSQ" + good.substr(7)},
        {"not a challenge", good.substr(0, 8) + unhex("03000000") + good.substr(12)},
        {"target information past the end", good.substr(0, 44) + unhex("ff000000") + good.substr(48)},
        {"a pair cut short", good.substr(0, 40) + unhex("0600060030000000") + good.substr(48, 6)},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's description, because all cases share a single EXPECT.
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(ntlm::parseChallenge(c.message));
    }
}

// Clears the shared session before and after each test, so credentials one test leaves remembered
// cannot open the next test's handshake by themselves (the session does carry them from one
// request to the next, as the first test shows).
class HttpNtlm : public ::testing::Test {
protected:
    void SetUp() override { PVHTTPRequest::clearSession(); }
    void TearDown() override { PVHTTPRequest::clearSession(); }

    static ScriptedReply welcome() {
        ScriptedReply ok;
        ok.body = "welcome, ntlm user";
        return ok;
    }
    // This is the account the server checks proofs against; tests give either these same
    // credentials or a wrong password.
    const NtlmAccount account{"alice", "s3cret!", "CORP"};
};

TEST_F(HttpNtlm, GetRunsTheHandshakeOnOneConnectionAndTheNextRequestStartsIt) {
    // The server answers with welcome() only after it has verified the client's NTLMv2 proof with
    // this account's password.
    NtlmServer ntlm(account, welcome());
    HttpTestServer server;
    server.setHandler(ntlm.handler());
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/intranet")));
    request->setUsername(std::string("alice"));
    request->setPassword(std::string("s3cret!"));
    request->setDomain(std::string("CORP"));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
    EXPECT_EQ(request->responseString(), "welcome, ntlm user");
    EXPECT_EQ(request->authenticationScheme(), "NTLM");
    // NTLM carries no realm, so the request has none to report even though it authenticated.
    EXPECT_FALSE(request->authenticationRealm());
    const auto log = ntlm.log();
    EXPECT_EQ(log.negotiations, 1);
    EXPECT_EQ(log.authenticated, 1);
    EXPECT_EQ(log.onAnotherConnection, 0);
    EXPECT_EQ(log.user, "alice");
    EXPECT_EQ(log.domain, "CORP");
    auto seen = server.requests();
    // Three requests: the first goes out without credentials, then come the negotiate and the
    // authenticate messages.
    ASSERT_EQ(seen.size(), 3u);
    // The negotiate and authenticate messages must travel on one connection, because the server's
    // challenge belongs to that connection.
    EXPECT_EQ(seen[1].connection, seen[2].connection);

    // Remembered for the session: the next request opens the handshake itself.
    auto next = PVHTTPRequest::requestWithURL(urlOf(server.url("/intranet/more")));
    RecordingDelegate d2;
    ASSERT_TRUE(runToReport(*next, d2));
    EXPECT_EQ(next->responseString(), "welcome, ntlm user");
    seen = server.requests();
    // Only two more requests arrive, and the first already carries NTLM, so no unauthenticated
    // round precedes the handshake.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen[3].header("Authorization").rfind("NTLM ", 0) == 0);
    EXPECT_EQ(seen[3].connection, seen[4].connection);
    EXPECT_EQ(ntlm.log().authenticated, 2);
}

TEST_F(HttpNtlm, FormPostKeepsItsConnectionForTheHandshakeAndSendsTheBodyEachTime) {
    NtlmServer ntlm(account, welcome());
    HttpTestServer server;
    server.setHandler(ntlm.handler());
    // A form post does not try a persistent connection, but the handshake below still needs one
    // connection for both of its steps.
    auto request = PVFormDataRequest::requestWithURL(urlOf(server.url("/login")));
    request->addPostValue(std::string("1"), "a");
    // No domain set: "CORP\alice" names it.
    request->setUsername(std::string("CORP\\alice"));
    request->setPassword(std::string("s3cret!"));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
    EXPECT_EQ(ntlm.log().domain, "CORP");
    EXPECT_EQ(ntlm.log().user, "alice");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    // The first post goes out without a persistent connection, so it arrives on a connection of
    // its own.
    EXPECT_NE(seen[0].connection, seen[1].connection);  // a post shares no connection
    EXPECT_EQ(seen[1].connection, seen[2].connection);  // but the handshake keeps its own
    for (const auto& r : seen) {
        EXPECT_EQ(r.method, "POST");
        // The form body goes out in full with each of the three requests, including the negotiate
        // step that does not need it.
        EXPECT_EQ(r.body, "a=1");
    }
}

// The wrong password fails the request with error code 3; the test also checks that the retry
// count ends at 2.
TEST_F(HttpNtlm, AWrongPasswordFailsWithCode3AfterTwoApplications) {
    NtlmServer ntlm(account, welcome());
    HttpTestServer server;
    server.setHandler(ntlm.handler());
    auto request = PVHTTPRequest::requestWithURL(urlOf(server.url("/intranet")));
    request->setUsername(std::string("alice"));
    request->setPassword(std::string("wrong"));
    request->setDomain(std::string("CORP"));
    RecordingDelegate delegate;
    ASSERT_TRUE(runToReport(*request, delegate));
    EXPECT_EQ(delegate.failed, 1);
    EXPECT_EQ(delegate.finished, 0);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, 3);
    EXPECT_EQ(request->authenticationRetryCount(), 2);
    EXPECT_EQ(ntlm.log().refused, 1);
    // Three requests in all: the unauthenticated first one, the negotiate, and the authenticate
    // that the server refuses; no further attempt follows.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(HttpNtlm, ProxyChallengeIsAnsweredWithTheProxyAccount) {
    // The third argument makes the server take the proxy's part in the handshake instead of the
    // origin's.
    NtlmServer ntlm({"proxyuser", "pp", "NET"}, [] {
        ScriptedReply through;
        through.body = "through the ntlm proxy";
        return through;
    }(), /*proxy=*/true);
    HttpTestServer proxy;
    proxy.setHandler(ntlm.handler());
    // The session is cleared at the end of each pass, so the POST pass runs a full handshake of
    // its own as well, hence two authentications.
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        // The host is not resolved here: every request goes to the proxy, which answers on the
        // origin's behalf.
        auto request = PVHTTPRequest::requestWithURL(urlOf("http://service.test/page"));
        if (std::string(method) == "POST") request->appendPostData(std::string_view("x=1"));
        request->setProxyHost(std::string("127.0.0.1"));
        request->setProxyPort(proxy.port());
        request->setProxyUsername(std::string("proxyuser"));
        request->setProxyPassword(std::string("pp"));
        request->setProxyDomain(std::string("NET"));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
        EXPECT_EQ(request->responseString(), "through the ntlm proxy");
        EXPECT_EQ(request->proxyAuthenticationScheme(), "NTLM");
        PVHTTPRequest::clearSession();
    }
    EXPECT_EQ(ntlm.log().authenticated, 2);
    EXPECT_EQ(ntlm.log().onAnotherConnection, 0);
    const auto seen = proxy.requests();
    // Only a lower bound is checked, since the number of requests is not fixed across both
    // methods; the first request names the origin in absolute form as its target.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "http://service.test/page");
}

TEST_F(HttpNtlm, HttpsThroughAProxyTunnelAsksForItAgainOnTheSameConnection) {
    HttpTestServer::Options tls;
    tls.tls = true;
    HttpTestServer origin(tls);
    ScriptedReply page;
    page.body = "secret page";
    origin.route("/secure", page);
    ScriptedReply tunnel;
    // After a successful handshake the proxy opens a tunnel instead of returning a body, and the
    // TLS origin then serves the page through it.
    tunnel.tunnel = true;
    NtlmServer ntlm({"proxyuser", "pp", "NET"}, tunnel, /*proxy=*/true);
    HttpTestServer proxy;
    proxy.setHandler(ntlm.handler());
    for (const char* method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        PVHTTPRequest::clearSession();
        auto request = PVHTTPRequest::requestWithURL(urlOf(origin.url("/secure")));
        if (std::string(method) == "POST") request->appendPostData(std::string_view("x=1"));
        // The origin's test certificate is not checked, so the TLS connection to it can be made.
        request->setValidatesSecureCertificate(false);
        request->setProxyHost(std::string("127.0.0.1"));
        request->setProxyPort(proxy.port());
        request->setProxyUsername(std::string("proxyuser"));
        request->setProxyPassword(std::string("pp"));
        request->setProxyDomain(std::string("NET"));
        RecordingDelegate delegate;
        ASSERT_TRUE(runToReport(*request, delegate));
        ASSERT_EQ(delegate.finished, 1) << (request->error() ? request->error()->localizedDescription() : "");
        EXPECT_EQ(request->responseString(), "secret page");
    }
    EXPECT_EQ(ntlm.log().authenticated, 2);
    EXPECT_EQ(ntlm.log().onAnotherConnection, 0);
    // Through the tunnel the proxy sees only CONNECT requests; the GET or POST itself travels
    // inside TLS to the origin.
    for (const auto& r : proxy.requests()) EXPECT_EQ(r.method, "CONNECT");
}

}  // namespace
}  // namespace pv
