// A whole second phone for tests of two phones: this test program started
// again in a process of its own (a home of its own, the real clock), signed
// in with an account server's reply and driven by lines:
//   in:  dial <number> | answer | hangup | key <digit> | background | foreground | quit
//   out: reg <status> | call <id> <state> <status> <role> <meta> | dtmf <digit>
//        | screen <up|down> <calls in the stack> | shown <the name on the call screen>
//        | calllog <calls> <newest type> <newest name> | buddies <address-book friends who use the service>
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/support/app_fixture.h"
#include "core/value.h"
#include "peers/support/child_process.h"

namespace pv::test {

// The parent's side.
class SecondPhone {
public:
    // The settings are the program's, with "userInfo" (the reply that signs
    // it in) and, for an address book, "contacts" (a vCard text). Its output
    // goes to <logs>/<name>.out; as it ends, its SIP log and its program log
    // go to <name>-sip.log and <name>-app.log there.
    SecondPhone(const std::string& name, const Dictionary& settings, const std::filesystem::path& logs);
    ~SecondPhone() { finish(); }
    SecondPhone(const SecondPhone&) = delete;
    SecondPhone& operator=(const SecondPhone&) = delete;

    void send(const std::string& command);
    // Everything it reported so far, in order; never shrinks.
    const std::vector<std::string>& lines();
    // The last line that begins with the text; empty when none.
    std::string lastOf(const std::string& prefix);
    // Waits, on the real clock, for a line that begins with the text.
    bool waitForPrefix(const std::string& prefix, std::chrono::milliseconds limit);
    // Asks it to quit and waits for that; stops it when it does not.
    void finish();

private:
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> lines_;
    bool finished_ = false;
};

// The second phone's side, run as SecondPhoneServer.DISABLED_Serve with its
// settings in $PV_SECOND_PHONE_SETTINGS and its logs named by $PV_SECOND_PHONE_LOGS.
class SecondPhoneServer : public AppFixture {
protected:
    void serve();

private:
    void say(const std::string& line);
    // Reports what changed since it last looked.
    void look();
    void command(const std::string& line);
    CallViewController* screen() { return app().callViewController().get(); }
    bool screenUp();

    std::size_t reportsTaken_ = 0, regsTaken_ = 0, digitsTaken_ = 0;
    std::string shownLast_, nameLast_, loggedLast_, buddiesLast_;
};

}  // namespace pv::test
