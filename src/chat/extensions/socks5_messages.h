// The SOCKS5 messages of a bytestream through a proxy (RFC 1928 as XEP-0065
// uses it): no authentication, a CONNECT to a domain-name address that is
// the hex SHA-1 of the stream id and the two parties, port 0.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pv::socks5 {

inline constexpr std::size_t kMethodReplyLength = 2;
inline constexpr std::size_t kConnectReplyHeadLength = 5;

// Version 5, one method, no authentication.
std::string greeting();
// True for version 5 choosing no authentication.
bool methodReplyAccepted(std::string_view reply);

// The 40 lower-case hex digits of SHA-1(sid + initiator + target), full addresses.
std::string destinationAddress(std::string_view sid, std::string_view initiator, std::string_view target);
std::string connectRequest(std::string_view destination);

// The first five bytes of the connect reply: how many bytes are still to
// come, or nullopt when the reply is refused (short, another version, a
// failure code, an address type other than domain name).
std::optional<std::size_t> connectReplyRemainder(std::string_view head);
// The whole reply names the destination that was asked for.
bool connectReplyNamesDestination(std::string_view head, std::string_view rest, std::string_view destination);

}  // namespace pv::socks5
