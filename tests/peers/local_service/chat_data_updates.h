// Sends the service's data-update messages to phones through the chat
// server: Prosody's parlavox_data_update module takes one "JID JSON" line
// on its loopback port and sends JSON to the bare JID as a chat message
// from the service's account on the JID's host.
#pragma once

#include <cstdint>
#include <string>

namespace pv::test {

class ChatDataUpdates {
public:
    explicit ChatDataUpdates(std::uint16_t port) : port_(port) {}

    // The Prosody configuration lines that open the module's port.
    static std::string prosodyConfig(std::uint16_t port);
    // Whether the module listens yet.
    bool ready() const;
    // False when the chat server did not take the message.
    bool send(const std::string& bareJid, const std::string& json) const;

private:
    std::uint16_t port_;
};

}  // namespace pv::test
