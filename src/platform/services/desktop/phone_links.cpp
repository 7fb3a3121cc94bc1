/*
 * Builds tel: and sms: URLs by percent-escaping every byte outside a kept set. Text messages go to
 * openURL, and canSendTextMessages uses the same handler lookup.
 */
#include "platform/services/desktop/phone_links.h"

#include <cctype>

#include "core/percent_coding.h"
#include "platform/services/desktop/url_handler.h"

namespace pv::desktop {

namespace {

// A number's digits, "+" and the visual separators stay; so do the
// parameters of a tel: link.
constexpr auto kNumberBytes = PercentKeptBytes::alphanumericsAnd("+-.()*");
constexpr auto kTelBytes = PercentKeptBytes::alphanumericsAnd("+-.()*;=");
// The unreserved bytes of a URI.
constexpr auto kBodyBytes = PercentKeptBytes::alphanumericsAnd("-._~");

}  // namespace

std::string desktopURL(const std::string& url) {
    const std::string phoneForm = "tel://";
    if (url.size() < phoneForm.size()) return url;
    for (std::size_t i = 0; i < phoneForm.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != phoneForm[i]) return url;
    return "tel:" + percentEncode(std::string_view(url).substr(phoneForm.size()), kTelBytes);
}

std::string smsURI(const std::vector<std::string>& recipients, const std::string& body) {
    std::string uri = "sms:";
    // Example: recipients 1 and 2 with no body give "sms:1,2".
    for (std::size_t i = 0; i < recipients.size(); ++i)
        uri += (i ? "," : "") + percentEncode(recipients[i], kNumberBytes);
    if (!body.empty()) uri += "?body=" + percentEncode(body, kBodyBytes);
    return uri;
}

bool canSendTextMessages() {
    const auto entry = schemeHandler("sms");
    // True only when an entry is found and its Exec line yields a command.
    return entry && handlerCommand(*entry, "sms:");
}

bool sendTextMessage(const std::vector<std::string>& recipients, const std::string& body, std::string* why) {
    return openURL(smsURI(recipients, body), why);
}

}  // namespace pv::desktop
