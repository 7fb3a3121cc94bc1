// One Prosody with the protocol extensions for a whole suite, and users
// logged in as test peers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat/support/chat_test_support.h"
#include "chat/support/prosody_suite.h"
#include "peers/prosody/prosody_server.h"
#include "support/temp_home.h"

namespace pv::test {

class ExtensionsOnProsody : public ProsodySuite<ExtensionsOnProsody> {
protected:
    static void SetUpTestSuite() {
        startServer({.users = {{"alice", "secret"}, {"bob", "secret"}, {"carol", "secret"}, {"dave", "secret"}},
                     .extensions = true,
                     .admins = {"alice@localhost"}});
    }

    // A logged-in, available user (resource "peer").
    std::unique_ptr<TestPeer> login(const std::string& user) {
        auto peer = std::make_unique<TestPeer>(user, "localhost", server_->port(), "secret");
        EXPECT_TRUE(peer->login()) << user << " did not log in:\n" << server_->log();
        return peer;
    }
    static std::string full(const std::string& user) { return user + "@localhost/peer"; }
    static XMPPJID jid(const std::string& text) { return *XMPPJID::jidWithString(text); }

    // Everything the server had for the peer before has arrived once the
    // server answers this ping.
    static bool serverRoundTrip(TestPeer& peer) {
        static int n = 0;
        const std::string id = "rt" + std::to_string(++n);
        const auto before = peer.iqs.size();
        peer.send("<iq type='get' id='" + id + "'><ping xmlns='urn:xmpp:ping'/></iq>");
        return waitFor([&] {
            for (auto i = before; i < peer.iqs.size(); ++i)
                if (peer.iqs[i]->attributeForName("id") && peer.iqs[i]->attributeForName("id")->stringValue() == id)
                    return true;
            return false;
        });
    }

    TempHome home_;
};

}  // namespace pv::test
