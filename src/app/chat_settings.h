// Where the chat server is: the setting "chatServer" (host) and
// "chatServerPort" (the port the client connects to; 5222 unless set). The
// chat address always names port 5222 inside its domain part.
#pragma once

#include <string>

#include "chat/client/chtclt.h"

namespace pv {

inline constexpr const char* kChatServerSetting = "chatServer";
inline constexpr const char* kChatServerPortSetting = "chatServerPort";
inline constexpr const char* kDefaultChatServer = "chat.parlavox.com";
inline constexpr int kChatAddressPort = 5222;

std::string chatServerHost();
ChtcltConfiguration chtcltConfiguration();

}  // namespace pv
