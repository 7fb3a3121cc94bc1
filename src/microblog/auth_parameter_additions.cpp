/*
 * Reads and writes the parameters OAuth signs. The anonymous helpers choose between the URL query
 * and a form body from the method and Content-Type, and both parameters() and setParameters() use
 * them. parameters() is what the signing request calls; setParameters() writes pairs back in the
 * same place parameters() would read them.
 */
#include "microblog/auth_parameter_additions.h"

#include "microblog/auth_url_encoding.h"
#include "core/text.h"

namespace pv {

namespace {

bool isMultipart(const NSMutableURLRequest& request) {
    // rfind at position 0 tests for a prefix, and this test is case-sensitive, unlike bodyIsForm.
    return request.valueForHTTPHeaderField("Content-Type").rfind("multipart/form-data; boundary=", 0) == 0;
}

bool usesQuery(const std::string& method) { return method == "GET" || method == "DELETE"; }

bool bodyIsForm(const NSMutableURLRequest& request) {
    const std::string type = text::lowercased(request.valueForHTTPHeaderField("Content-Type"));
    // A missing Content-Type counts as a form, so a body set without that header is still read and
    // signed.
    return type.empty() || type.rfind("application/x-www-form-urlencoded", 0) == 0;
}

}  // namespace

std::vector<AuthRequestParameter> parametersFromFormText(std::string_view text) {
    std::vector<AuthRequestParameter> out;
    std::size_t start = 0;
    // Empty pieces from "&&" or a trailing "&" are skipped: "a=1&&b" gives a="1" and b="".
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                out.push_back({formDecodedString(piece), std::string()});
            else
                out.push_back({formDecodedString(piece.substr(0, eq)), formDecodedString(piece.substr(eq + 1))});
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::vector<AuthRequestParameter>> parameters(NSMutableURLRequest& request) {
    std::vector<AuthRequestParameter> out;
    const Url& url = request.URL();
    if (url.hasQuery()) out = parametersFromFormText(url.query());
    if (isMultipart(request)) {
        if (url.hasQuery())
            if (auto bare = Url::parse(URLStringWithoutQuery(url))) request.setURL(*bare);
    } else if (!usesQuery(request.HTTPMethod()) && bodyIsForm(request)) {
        if (const auto& body = request.HTTPBody()) {
            auto fromBody =
                parametersFromFormText(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
            out.insert(out.end(), fromBody.begin(), fromBody.end());
        }
    }
    // An empty list becomes none, and signatureBaseString then adds nothing.
    if (out.empty()) return std::nullopt;
    return out;
}

void setParameters(NSMutableURLRequest& request, const std::vector<AuthRequestParameter>& parameters) {
    std::string text;
    for (const auto& p : parameters) {
        if (!text.empty()) text += '&';
        text += p.URLEncodedNameValuePair();
    }
    if (!usesQuery(request.HTTPMethod())) {
        // The encoded pairs are ASCII already.
        request.setHTTPBody(Data(text.begin(), text.end()));
        request.setValueForHTTPHeaderField(std::to_string(text.size()), "Content-Length");
        request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
    } else if (auto withQuery = Url::parse(URLStringWithoutQuery(request.URL()) + "?" + text)) {
        request.setURL(*withQuery);
    }
}

}  // namespace pv
