// Numbers outside the service's lines are called through the call
// manager's gateway, as "1081" followed by the phone number. The call log,
// the in-call screen, the unknown-number screen and the address-book
// registrations all meet such numbers, in both directions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

inline constexpr std::string_view kGatewayPrefix = "1081";

// The number as called through the gateway; one that already goes through
// it is left as it is.
std::string gatewayNumber(std::string_view number);

// The phone number a gateway number calls; none for a number that does not
// go through the gateway, or for the bare prefix.
std::optional<std::string> numberBehindGateway(std::string_view number);

// The number a logged peer without contact is called back at: the number
// itself when the name shown for it is that number (a line of the service,
// known by nothing else), else the number through the gateway.
std::string callBackNumber(std::string_view number, std::string_view shownName);

}  // namespace pv
