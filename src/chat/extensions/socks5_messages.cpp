/*
 * Builds and checks the byte messages of a SOCKS5 client: the greeting, the method reply, the
 * CONNECT request to a domain-name destination, and the two-part connect reply. The head of that
 * reply decides how many more bytes must be read.
 */
#include "chat/extensions/socks5_messages.h"

#include "chat/core/data_xmpp_stream_additions.h"

namespace pv::socks5 {

namespace {
constexpr char kVersion = 5;
constexpr char kAddressDomainName = 3;
// Not a SOCKS5 address type; read as one byte of address and passed over.
constexpr char kAddressNone = 0;
}  // namespace

std::string greeting() { return std::string{kVersion, 1, 0}; }

bool methodReplyAccepted(std::string_view reply) {
    return reply.size() >= kMethodReplyLength && reply[0] == kVersion && reply[1] == 0;
}

std::string destinationAddress(std::string_view sid, std::string_view initiator, std::string_view target) {
    std::string joined;
    joined.append(sid).append(initiator).append(target);
    return hexStringValue(sha1Digest(joined));
}

std::string connectRequest(std::string_view destination) {
    std::string request{kVersion, 1, 0, kAddressDomainName};
    // A 40-character destination gives a length byte of 40 and a 47-byte request: four header
    // bytes, the length, the name, then a zero port.
    request += static_cast<char>(destination.size() & 0xFF);
    request.append(destination.substr(0, 255));
    request.append(2, '\0');
    return request;
}

std::optional<std::size_t> connectReplyRemainder(std::string_view head) {
    if (head.size() < kConnectReplyHeadLength) return std::nullopt;
    if (head[0] != kVersion || head[1] != 0) return std::nullopt;
    switch (head[3]) {
        // head[4] is the name length, so the rest is that many bytes plus two for the port: a
        // 40-byte name means 42 more.
        case kAddressDomainName: return static_cast<unsigned char>(head[4]) + std::size_t{2};
        case kAddressNone: return std::size_t{1};
        default: return std::nullopt;
    }
}

bool connectReplyNamesDestination(std::string_view head, std::string_view rest, std::string_view destination) {
    const auto remainder = connectReplyRemainder(head);
    if (!remainder || rest.size() != *remainder) return false;
    // Address type 0 carries no name to compare.
    if (head[3] != kAddressDomainName) return true;
    const std::size_t length = static_cast<unsigned char>(head[4]);
    return rest.substr(0, length) == destination;
}

}  // namespace pv::socks5
