/*
 * Builds and signs OAuth 1.0 requests. The constructors fix the nonce, the timestamp and the
 * defaults. prepare() joins the protocol values with the request's own parameters into the
 * signature base string, signs it under the combined consumer and token secret, and writes the
 * Authorization header. The free functions build the base string and its URL part; prepare() reads
 * the method, URL and body when it runs, so it belongs after they are final.
 */
#include "microblog/auth_mutable_url_request.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "microblog/auth_parameter_additions.h"
#include "microblog/auth_url_encoding.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/text.h"

namespace pv {

// Delegates with a fresh UUID nonce and the current second, so two requests made in the same
// second still differ by their nonce.
AuthMutableURLRequest::AuthMutableURLRequest(Url url, std::optional<AuthConsumer> consumer,
                                             std::optional<AuthToken> token, std::optional<std::string> realm,
                                             std::shared_ptr<AuthSignatureProviding> provider)
    : AuthMutableURLRequest(std::move(url), std::move(consumer), std::move(token), std::move(realm),
                            std::move(provider), generateNonce(), generateTimestamp()) {}

// The cache policy ignores locally cached data, and the time-out is kTimeoutSeconds (10 seconds).
AuthMutableURLRequest::AuthMutableURLRequest(Url url, std::optional<AuthConsumer> consumer,
                                             std::optional<AuthToken> token, std::optional<std::string> realm,
                                             std::shared_ptr<AuthSignatureProviding> provider, std::string nonce,
                                             std::string timestamp)
    : NSMutableURLRequest(std::move(url), NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeoutSeconds),
      consumer_(std::move(consumer)),
      token_(token ? std::move(*token) : AuthToken()),
      realm_(realm ? std::move(*realm) : std::string()),
      provider_(provider ? std::move(provider) : std::make_shared<AuthHMAC_SHA1SignatureProvider>()),
      nonce_(std::move(nonce)),
      timestamp_(std::move(timestamp)) {}

std::string AuthMutableURLRequest::generateTimestamp() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::string AuthMutableURLRequest::generateNonce() { return crypto::uuidString(); }

void AuthMutableURLRequest::setOAuthParameterName(const std::optional<std::string>& name,
                                                  const std::optional<std::string>& value) {
    // Throws before extra_ is touched, so a failed call leaves the header parameters as they were.
    if (!name || !value) throw std::invalid_argument("assertion failure: parameterName && parameterValue");
    // A repeated name replaces its earlier value; because extra_ is a map, prepare() writes these
    // in name order, not call order.
    extra_[*name] = *value;
}

// Realm and extra_ are left out, so only these values join the request's own parameters in the
// signature; token and verifier come in under the same non-empty tests prepare() uses for the
// header.
std::vector<AuthRequestParameter> AuthMutableURLRequest::protocolParameters() const {
    std::vector<AuthRequestParameter> out{
        {"oauth_consumer_key", consumer_ ? consumer_->key : std::string()},
        {"oauth_signature_method", provider_->name()},
        {"oauth_timestamp", timestamp_},
        {"oauth_nonce", nonce_},
        {"oauth_version", "1.0"},
    };
    if (token_.key() && !token_.key()->empty()) out.push_back({"oauth_token", *token_.key()});
    if (token_.pin() && !token_.pin()->empty()) out.push_back({"oauth_verifier", *token_.pin()});
    return out;
}

std::string AuthMutableURLRequest::signatureBaseString() {
    std::vector<AuthRequestParameter> all = protocolParameters();
    // parameters() can rewrite a multipart request's URL by dropping its query, so computing the
    // base string changes the request itself.
    if (auto own = parameters(*this)) all.insert(all.end(), own->begin(), own->end());
    return oauthSignatureBaseString(HTTPMethod(), URL(), all);
}

std::string AuthMutableURLRequest::signingSecret() const {
    // Each secret is encoded before joining, and a missing one counts as empty: consumer secret "a
    // b" with no token secret gives "a%20b&".
    return URLEncodedString(consumer_ ? consumer_->secret : std::string()) + "&" +
           URLEncodedString(token_.secret().value_or(std::string()));
}

void AuthMutableURLRequest::prepare() {
    // The signature comes first because the header embeds it.
    signature_ = provider_->signClearText(signatureBaseString(), signingSecret());
    std::string header;
    header.reserve(320);
    header += "OAuth ";
    auto field = [&header](std::string_view name, std::string_view value) {
        // "OAuth " is 6 characters, so only the first field goes without the ", " separator:
        // 'OAuth realm="", oauth_consumer_key="k"'.
        if (header.size() > 6) header += ", ";
        header += name;
        header += "=\"";
        header += value;
        header += '"';
    };
    field("realm", URLEncodedString(realm_));
    field("oauth_consumer_key", URLEncodedString(consumer_ ? consumer_->key : std::string()));
    if (token_.key() && !token_.key()->empty()) field("oauth_token", URLEncodedString(*token_.key()));
    field("oauth_signature_method", URLEncodedString(provider_->name()));
    // realm is always written first, so the signature field always has a ", " before it;
    // signatureAt marks that separator, and the replacement text at the logging step starts with
    // its own ", ".
    const std::size_t signatureAt = header.size();
    field("oauth_signature", URLEncodedString(*signature_));
    const std::size_t signatureEnd = header.size();
    // Timestamp and nonce go in without encoding; they are decimal digits and an upper-case UUID,
    // which encoding would leave unchanged.
    field("oauth_timestamp", timestamp_);
    field("oauth_nonce", nonce_);
    field("oauth_version", "1.0");
    for (const auto& [name, value] : extra_) field(URLEncodedString(name), URLEncodedString(value));
    if (token_.pin() && !token_.pin()->empty()) field("oauth_verifier", *token_.pin());
    if (log::enabled(log::Level::Debug)) {
        // A PLAINTEXT signature is the secret itself: the log never shows it.
        std::string logged = header;
        logged.replace(signatureAt, signatureEnd - signatureAt, ", oauth_signature=\"...\"");
        log::debug("oauthHeader:" + logged + " \n\n");
    }
    setValueForHTTPHeaderField(std::move(header), "Authorization");
}

std::string oauthBaseStringURI(const Url& url) {
    const std::string scheme = text::lowercased(url.scheme());
    const std::string host = text::lowercased(url.host());
    // An IPv6 literal keeps its brackets, as in the URL itself.
    std::string out = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    if (const auto port = url.port(); port && !((scheme == "http" && *port == 80) || (scheme == "https" && *port == 443)))
        out += ":" + std::to_string(*port);
    out += url.path().empty() ? std::string("/") : url.path();
    return out;
}

std::string oauthSignatureBaseString(const std::string& method, const Url& url,
                                     const std::vector<AuthRequestParameter>& parameters) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(parameters.size());
    for (const auto& p : parameters) encoded.emplace_back(p.URLEncodedName(), p.URLEncodedValue());
    // Sorting runs on the encoded forms, in byte order by name and then by value; duplicate pairs
    // are kept.
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [name, value] : encoded) {
        if (!normalized.empty()) normalized += '&';
        normalized += name;
        normalized += '=';
        normalized += value;
    }
    // The joined pairs are encoded once more as a whole, so "=" and "&" inside them become %3D and
    // %26 while the two separators stay literal: "GET&http%3A%2F%2Fexample.com%2F&a%3D1".
    return method + "&" + URLEncodedString(oauthBaseStringURI(url)) + "&" + URLEncodedString(normalized);
}

}  // namespace pv
