/*
 * Reads the chat client's server settings from the user defaults, falling back to the built-in
 * host when the host setting is missing or empty, and to 5222 when the port is outside 1 to 65535.
 */
#include "app/chat_settings.h"

#include "platform/services/user_defaults.h"

namespace pv {

std::string chatServerHost() {
    const auto host = UserDefaults::standard().stringForKey(kChatServerSetting);
    return host && !host->empty() ? *host : kDefaultChatServer;
}

ChtcltConfiguration chtcltConfiguration() {
    ChtcltConfiguration c;
    c.chatServerHost = chatServerHost();
    const std::int64_t port = UserDefaults::standard().integerForKey(kChatServerPortSetting);
    c.chatServerPort = port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kChatAddressPort;
    return c;
}

}  // namespace pv
