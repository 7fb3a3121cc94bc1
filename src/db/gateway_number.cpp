/*
 * Adds and strips the gateway prefix; both directions test the prefix the same way, so adding it
 * never doubles it.
 */
#include "db/gateway_number.h"

namespace pv {

std::string gatewayNumber(std::string_view number) {
    if (number.starts_with(kGatewayPrefix)) return std::string(number);
    return std::string(kGatewayPrefix) + std::string(number);
}

std::optional<std::string> numberBehindGateway(std::string_view number) {
    // The bare "1081" gives none; "10812345" gives "2345".
    if (number.size() <= kGatewayPrefix.size() || !number.starts_with(kGatewayPrefix)) return std::nullopt;
    return std::string(number.substr(kGatewayPrefix.size()));
}

std::string callBackNumber(std::string_view number, std::string_view shownName) {
    return number == shownName ? std::string(number) : gatewayNumber(number);
}

}  // namespace pv
