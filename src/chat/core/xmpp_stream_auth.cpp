// Logging in: the choice of mechanism, DIGEST-MD5, PLAIN, anonymous and the
// legacy jabber:iq:auth login.
#include <map>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_digest_authentication.h"
#include "chat/core/xmpp_stream.h"
#include "core/log.h"
#include "core/log_masking.h"
#include "core/text.h"

namespace pv {

namespace {
constexpr const char* kSASLNS = "urn:ietf:params:xml:ns:xmpp-sasl";

// Strips only spaces and tabs from both ends, so " realm = x " gives "realm" and "x"; other white
// space stays, and an all-blank piece becomes empty.
std::string trimBlanks(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Every error built here carries kXMPPStreamErrorDomain, so callers can tell stream errors from
// socket or parser errors by domain.
Error streamError(long code, const char* text) { return Error::make(kXMPPStreamErrorDomain, code, text); }
}  // namespace

// ---- XMPPDigestAuthentication ----

XMPPDigestAuthentication::XMPPDigestAuthentication(const PVXMLElement& challenge) {
    // The challenge's text is Base64; an element with no text is decoded from an empty string and
    // so yields no values.
    const std::string decoded = base64Decoded(challenge.stringValue().value_or(""));
    parse(decoded);
}

// Takes text that is already decoded, so the Base64 step of the element constructor is skipped.
XMPPDigestAuthentication XMPPDigestAuthentication::fromDecodedChallenge(const std::string& text) {
    XMPPDigestAuthentication a;
    a.parse(text);
    return a;
}

void XMPPDigestAuthentication::parse(const std::string& text) {
    // The decoded challenge is logged only in masked form.
    log::writef(log::Level::Debug, "decoded challenge: %s", log::masked(text).c_str());
    std::map<std::string, std::string> values;
    // Bytes that are not UTF-8 give no values.
    if (text::isValidUtf8(text)) {
        std::size_t start = 0;
        // The loop runs while start is at most the size, so the piece after the last comma is
        // still read: "a=1,b=2" gives "a=1" (start becomes 4), then "b=2" (start becomes 8, past
        // the end).
        while (start <= text.size()) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            const std::string piece = text.substr(start, comma - start);
            // A piece with no '=' is skipped; the split is at the first '=', so a value may itself
            // contain '='.
            if (auto eq = piece.find('='); eq != std::string::npos) {
                std::string key = trimBlanks(piece.substr(0, eq));
                std::string value = trimBlanks(piece.substr(eq + 1));
                // Surrounding quotes are removed only when the value is longer than two
                // characters: nonce="abc" gives abc, while a bare "" stays as two quote
                // characters.
                if (value.size() > 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
                // When a key repeats, the later value wins.
                values[key] = value;
            }
            start = comma + 1;
        }
    }
    auto get = [&](const char* key) -> std::optional<std::string> {
        auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // Keys the challenge lacks stay empty: handleAuth2 fails when rspauth is missing, and
    // handleAuth1 fills a missing realm.
    rspauth_ = get("rspauth");
    realm_ = get("realm");
    nonce_ = get("nonce");
    qop_ = get("qop");
    // Each parse makes a fresh cnonce, which both response() and fullResponse() use.
    cnonce_ = XMPPStream::generateUUID();
}

std::string XMPPDigestAuthentication::response() const {
    // x stays a raw digest; ha1, ha2 and the result are hex strings. A missing realm or nonce
    // counts as empty. The nonce count 00000001 and qop auth must match what fullResponse() sends,
    // because the server recomputes this value from those fields.
    const std::string x = md5Digest(username_ + ":" + realm_.value_or("") + ":" + password_);
    const std::string ha1 = hexStringValue(md5Digest(x + ":" + nonce_.value_or("") + ":" + cnonce_));
    const std::string ha2 = hexStringValue(md5Digest("AUTHENTICATE:" + digestURI_));
    return hexStringValue(
        md5Digest(ha1 + ":" + nonce_.value_or("") + ":00000001:" + cnonce_ + ":auth:" + ha2));
}

// Fields are comma separated; values are quoted except nc, qop, response and charset.
std::string XMPPDigestAuthentication::fullResponse() const {
    std::string s;
    s += "username=\"" + username_ + "\",";
    s += "realm=\"" + realm_.value_or("") + "\",";
    s += "nonce=\"" + nonce_.value_or("") + "\",";
    s += "cnonce=\"" + cnonce_ + "\",";
    s += "nc=00000001,";
    s += "qop=auth,";
    s += "digest-uri=\"" + digestURI_ + "\",";
    s += "response=" + response() + ",";
    s += "charset=utf-8";
    return s;
}

std::string XMPPDigestAuthentication::base64EncodedFullResponse() const {
    const std::string full = fullResponse();
    // Only a masked copy is logged, because the text holds the computed response.
    log::writef(log::Level::Debug, "decoded response: %s", log::masked(full).c_str());
    return base64Encoded(full);
}

// ---- offers ----

namespace {
// Looks for a mechanisms child in the SASL namespace; the name must match exactly and
// case-sensitively. With no features or no mechanisms element, nothing is offered.
bool offersMechanism(const PVXMLElementPtr& features, const char* mechanism) {
    if (!features) return false;
    auto mechanisms = elementForName(*features, "mechanisms", kSASLNS);
    if (!mechanisms) return false;
    for (auto& m : mechanisms->elementsForName(std::string("mechanism")))
        if (m->stringValue() == mechanism) return true;
    return false;
}

// Only the last iq child of the root counts. Its query must be in the jabber:iq:auth namespace.
PVXMLElementPtr legacyAuthQuery(const PVXMLElementPtr& root) {
    if (!root) return nullptr;
    PVXMLElementPtr lastIQ;
    for (auto& c : root->children())
        if (c->kind() == PVXMLElementKind && c->name() == "iq") lastIQ = std::static_pointer_cast<PVXMLElement>(c);
    return lastIQ ? elementForName(*lastIQ, "query", "jabber:iq:auth") : nullptr;
}
}  // namespace

// Every support check answers false before STATE_REGISTERING (disconnected through STARTTLS), so
// no mechanism shows while the features are still being worked through.
bool XMPPStream::supportsDigestMD5Authentication() const {
    return state_ >= STATE_REGISTERING && offersMechanism(features(), "DIGEST-MD5");
}

bool XMPPStream::supportsPlainAuthentication() const {
    return state_ >= STATE_REGISTERING && offersMechanism(features(), "PLAIN");
}

bool XMPPStream::supportsAnonymousAuthentication() const {
    return state_ >= STATE_REGISTERING && offersMechanism(features(), "ANONYMOUS");
}

bool XMPPStream::supportsDeprecatedDigestAuthentication() const {
    if (state_ < STATE_REGISTERING) return false;
    auto q = legacyAuthQuery(rootElement_);
    // The legacy digest login is offered when the query lists a digest child; the plain one is
    // offered when it lists a password child.
    return q && elementForName(*q, "digest");
}

bool XMPPStream::supportsDeprecatedPlainAuthentication() const {
    if (state_ < STATE_REGISTERING) return false;
    auto q = legacyAuthQuery(rootElement_);
    return q && elementForName(*q, "password");
}

// ---- requests ----

bool XMPPStream::authenticateWithPassword(const std::string& password, Error* error) {
    // Needs STATE_CONNECTED. Success moves the state to STATE_AUTH_1, so a second call before the
    // answer arrives is refused.
    if (state_ != STATE_CONNECTED) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Please wait until the stream is connected.");
        return false;
    }
    if (!myJID_) {
        if (error)
            *error = streamError(XMPPStreamInvalidProperty,
                                 "You must set myJID before calling authenticateWithPassword:error:.");
        return false;
    }
    // A JID without a user part logs in with an empty user name.
    const std::string user = myJID_->user().value_or("");
    // Neither PLAIN nor the legacy plain login goes out readable on the wire.
    const bool plainTextOnly = !supportsDigestMD5Authentication() &&
                               (supportsPlainAuthentication() || !supportsDeprecatedDigestAuthentication());
    // Refuses unless the stream is secure or the caller opted in; nothing is sent and the state is
    // unchanged.
    if (plainTextOnly && !isSecure() && !allowsPlainTextPasswordWithoutTLS_) {
        log::write(log::Level::Error, "Not sending the password in plain text over an unencrypted stream");
        if (error)
            *error = streamError(XMPPStreamUnsupportedAction,
                                 "The server accepts the password only in plain text, and the stream is not encrypted.");
        return false;
    }
    // Preference order: DIGEST-MD5, then PLAIN, then the legacy jabber:iq:auth login.
    if (supportsDigestMD5Authentication()) {
        writeText("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='DIGEST-MD5'/>", TAG_WRITE_STREAM);
        // The password is kept only until handleAuth1 builds the digest response from the server's
        // challenge.
        tempPassword_ = password;
    } else if (supportsPlainAuthentication()) {
        // The PLAIN payload is an empty authorization identity, NUL, user, NUL, password; user "a"
        // with password "b" gives "\0a\0b".
        std::string payload;
        payload += '\0';
        payload += user;
        payload += '\0';
        payload += password;
        auto auth = elementWithNameXmlns("auth", kSASLNS);
        addAttributeWithName(*auth, "mechanism", "PLAIN");
        auth->setStringValue(base64Encoded(payload));
        // The payload is the password in Base64: never logged.
        log::write(log::Level::Info, "SEND: <auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"PLAIN\">...</auth>");
        // The false argument keeps writeText from logging; the placeholder line above is logged
        // instead.
        writeText(compactXMLString(*auth), TAG_WRITE_STREAM, false);
    } else {
        auto query = elementWithNameXmlns("query", "jabber:iq:auth");
        query->addChild(PVXMLNode::elementWithName("username", user));
        const std::string resource = myJID_->resource().value_or("");
        // The legacy login needs a resource. When myJID has none, a fresh UUID is sent, and myJID_
        // is not updated with it.
        query->addChild(PVXMLNode::elementWithName("resource", resource.empty() ? generateUUID() : resource));
        bool plain = true;
        if (supportsDeprecatedDigestAuthentication()) {
            // The digest is the hex SHA-1 of the stream's id attribute followed by the password;
            // with no id, only the password is hashed.
            const std::string id = rootElement_ ? attributeStringValueForName(*rootElement_, "id").value_or("") : "";
            query->addChild(PVXMLNode::elementWithName("digest", hexStringValue(sha1Digest(id + password))));
            plain = false;
        } else {
            query->addChild(PVXMLNode::elementWithName("password", password));
        }
        auto iq = XMPPIQ::iqWithType("set", std::nullopt, generateUUID(), query);
        const std::string text = compactXMLString(*iq.element());
        if (plain)
            log::write(log::Level::Info, "SEND: <iq type=\"set\"><query xmlns=\"jabber:iq:auth\">...</query></iq>");
        // writeText logs only the digest form; the plain form is logged as the placeholder above.
        writeText(text, TAG_WRITE_STREAM, !plain);
    }
    // All three paths wait in STATE_AUTH_1. handleAuth1 runs the same support checks to know which
    // answer to expect.
    state_ = STATE_AUTH_1;
    return true;
}

bool XMPPStream::authenticateAnonymously(Error* error) {
    if (state_ != STATE_CONNECTED) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Please wait until the stream is connected.");
        return false;
    }
    if (!supportsAnonymousAuthentication()) {
        if (error)
            *error = streamError(XMPPStreamUnsupportedAction, "The server does not support anonymous authentication.");
        return false;
    }
    writeText("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='ANONYMOUS'/>", TAG_WRITE_STREAM);
    // ANONYMOUS has no challenge round, so the stream waits directly for success in STATE_AUTH_3.
    state_ = STATE_AUTH_3;
    return true;
}

// ---- answers ----

void XMPPStream::failAuthentication(const PVXMLElementPtr& response) {
    // Going back to STATE_CONNECTED lets the caller try again with another password or mechanism.
    state_ = STATE_CONNECTED;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidNotAuthenticate(*this, response); });
}

void XMPPStream::handleAuth1(const PVXMLElementPtr& response) {
    // Chooses the branch by the same order of checks as authenticateWithPassword, so it matches
    // the mechanism that request used.
    if (supportsDigestMD5Authentication()) {
        if (response->name() != "challenge") return failAuthentication(response);
        XMPPDigestAuthentication auth(*response);
        const std::string domain = myJID_ ? myJID_->domain() : std::string();
        // The realm (when the challenge has none) and the digest-uri come from the JID's domain,
        // or from hostName_ when the JID has no domain.
        const std::string server = domain.empty() ? hostName_ : domain;
        if (!auth.realm()) auth.setRealm(server);
        auth.setDigestURI("xmpp/" + server);
        auth.setUsername(myJID_ ? myJID_->user().value_or("") : std::string(), tempPassword_.value_or(""));
        auto element = elementWithNameXmlns("response", kSASLNS);
        element->setStringValue(auth.base64EncodedFullResponse());
        writeText(compactXMLString(*element), TAG_WRITE_STREAM);
        // The password is cleared once used; the second round in STATE_AUTH_2 does not need it.
        tempPassword_.reset();
        state_ = STATE_AUTH_2;
    } else if (supportsPlainAuthentication()) {
        if (response->name() != "success") return failAuthentication(response);
        flags_ |= kIsAuthenticated;
        // SASL success restarts the stream with a new opening. The legacy login instead stays on
        // the same stream and reports authentication at once.
        sendOpeningNegotiation();
    } else {
        // For the legacy login, any answer whose type is not error counts as success.
        if (attributeStringValueForName(*response, "type") == "error") return failAuthentication(response);
        flags_ |= kIsAuthenticated;
        state_ = STATE_CONNECTED;
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidAuthenticate(*this); });
    }
}

void XMPPStream::handleAuth2(const PVXMLElementPtr& response) {
    // The second challenge must carry rspauth. An empty response acknowledges it, and the state
    // stays STATE_AUTH_2 until success arrives.
    if (response->name() == "challenge") {
        XMPPDigestAuthentication auth(*response);
        if (!auth.rspauth()) return failAuthentication(response);
        writeText(compactXMLString(*elementWithNameXmlns("response", kSASLNS)), TAG_WRITE_STREAM);
    } else if (response->name() == "success") {
        // Whatever the success carries (some servers repeat rspauth) is not an error.
        flags_ |= kIsAuthenticated;
        sendOpeningNegotiation();
    } else {
        failAuthentication(response);
    }
}

void XMPPStream::handleAuth3(const PVXMLElementPtr& response) {
    if (response->name() != "success") return failAuthentication(response);
    flags_ |= kIsAuthenticated;
    sendOpeningNegotiation();
}

}  // namespace pv
