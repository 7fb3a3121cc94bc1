// What the stream writes to the log of what it sends.
#include <gtest/gtest.h>

#include "chat/core/xmpp_stream.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_server.h"
#include "core/log.h"

namespace pv {
namespace {

// The password inside a jabber:iq:register query must not reach the log, while the rest of that
// element and an ordinary message body must. The threshold and sink are restored before the
// assertions so the lambda capturing logged is no longer installed.
TEST(StreamLog, PasswordsOfRegistrationsStayOutOfTheLog) {
    test::ScriptedServer server;
    XMPPStream stream;
    ASSERT_TRUE(server.open(stream));
    std::string logged;
    const auto threshold = log::threshold();
    log::setThreshold(log::Level::Info);
    log::setSink([&](log::Level, std::string_view m) { logged += std::string(m) + "\n"; });
    stream.sendElement(PVXMLElement::elementWithXMLString(
        "<iq type='set' to='gw.example.test' id='reg2'><query xmlns='jabber:iq:register'><username>ada</username>"
        "<password>hunter2</password></query></iq>"));
    stream.sendElement(PVXMLElement::elementWithXMLString("<message to='x@example.test'><body>hello</body></message>"));
    log::setSink({});
    log::setThreshold(threshold);
    // Waiting for the server to receive reg2 ensures the sends were written while the sink was
    // capturing.
    ASSERT_TRUE(server.waitForID("reg2"));
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
    EXPECT_NE(logged.find("jabber:iq:register"), std::string::npos) << logged;
    EXPECT_NE(logged.find("hello"), std::string::npos) << logged;
    stream.disconnect();
}

}  // namespace
}  // namespace pv
