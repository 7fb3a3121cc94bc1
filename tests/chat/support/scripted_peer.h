// The server end of a chat stream, scripted by the test: accepts one
// connection on loopback, records what the client sends and sends what the
// test gives it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "chat/socket/pv_socket.h"

namespace pv::test {

struct ScriptedPeer : PVSocketDelegate {
    std::shared_ptr<PVSocket> listener = PVSocket::create(this);
    std::shared_ptr<PVSocket> conn;
    std::string received;

    void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>& s) override { conn = s; }
    void onSocketDidConnectToHost(PVSocket& s, const std::string&, std::uint16_t) override { s.readDataWithTimeout(-1, 0); }
    void onSocketDidReadData(PVSocket& s, std::string_view data, long) override {
        received += data;
        s.readDataWithTimeout(-1, 0);
    }
    void send(const std::string& xml) { conn->writeData(xml, 5, 0); }
};

}  // namespace pv::test
