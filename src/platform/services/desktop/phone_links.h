// The phone's own dialer and text messages on a desktop: tel: and sms: links
// handed to the programs the desktop registered for them (a phone-link
// application), in the forms those programs read (RFC 3966 and RFC 5724).
#pragma once

#include <string>
#include <vector>

namespace pv::desktop {

// The phone's "tel://NUMBER" as "tel:NUMBER", with what a tel: link cannot
// carry as it is ("#", ",", blanks...) escaped. Any other URL is unchanged.
std::string desktopURL(const std::string& url);

// "sms:" with the recipients, each escaped, separated by ",", and the body
// as "?body=" and its escaped UTF-8 (left out when empty).
std::string smsURI(const std::vector<std::string>& recipients, const std::string& body);

// Whether a program that takes sms: links is registered.
bool canSendTextMessages();

// Hands the message to that program; false, with the reason, when there is
// none or it cannot be started.
bool sendTextMessage(const std::vector<std::string>& recipients, const std::string& body, std::string* why = nullptr);

}  // namespace pv::desktop
