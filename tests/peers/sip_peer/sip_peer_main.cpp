// parlavox-sip-peer: a second softphone for tests, the SIP bridge in a
// process of its own, driven by lines on its standard input and reporting
// on its standard output, one line per event:
//
//   in:  dial <number> [meta] | answer | hangup | dtmf <digits> | quit
//   out: ready | reg <status> | call <id> <state> <status> <role> <meta>
//        | dtmf <digit> | error <what> <status>
//
// Arguments: --home <dir> --cm <host:port> --line <number> --password <pw>
//            [--auto-answer]
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_notifications.h"

#include <pjsua-lib/pjsua_internal.h>

namespace {

struct Arguments {
    std::string home, callManager, line, password;
    bool autoAnswer = false;
};

bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        if (arg == "--home" ? !next(a.home)
            : arg == "--cm" ? !next(a.callManager)
            : arg == "--line" ? !next(a.line)
            : arg == "--password" ? !next(a.password)
            : arg == "--auto-answer" ? (a.autoAnswer = true, false)
                                    : true)
            return false;
    }
    return !a.home.empty() && !a.callManager.empty() && !a.line.empty();
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// A digit received in a call (RFC 2833 event, or SIP INFO), on the media thread.
void onDtmf(pjsua_call_id, const pjsua_dtmf_info* info) {
    say(std::string("dtmf ") + static_cast<char>(info->digit));
}

class Peer {
public:
    Peer(pv::RunLoop& loop, bool autoAnswer) : loop_(loop), input_(loop.context(), ::dup(STDIN_FILENO)), autoAnswer_(autoAnswer) {}

    bool start() {
        pv::setSipAppDelegate(&delegate_);
        auto& center = pv::NotificationCenter::defaultCenter();
        regToken_ = center.addObserver(kSIPRegState, nullptr, [](const pv::Notification& n) {
            say("reg " + std::to_string(n.userInfo.dictionary()["Status"].toInt64()));
        });
        callToken_ = center.addObserver(kSIPCallState, nullptr, [this](const pv::Notification& n) { onCall(n); });
        if (const auto s = sip_startup(delegate_.pjsipConfig()); s != 0) return report("startup", s);
        // The stack hands received digits over only when a callback is set
        // before a call's media starts; the bridge sets none.
        pjsua_var.ua_cfg.cb.on_dtmf_digit2 = &onDtmf;
        if (const auto s = sip_connect(delegate_.pjsipConfig()->pool, &account_); s != 0) return report("connect", s);
        say("ready");
        readLine();
        return true;
    }

    void stop() {
        sip_hangup(&call_);
        sip_disconnect(&account_);
        if (delegate_.pjsipConfig()->pool) sip_cleanup(delegate_.pjsipConfig());
        pv::setSipAppDelegate(nullptr);
    }

private:
    static bool report(const std::string& what, int status) {
        say("error " + what + " " + std::to_string(status));
        return false;
    }

    void onCall(const pv::Notification& n) {
        const auto d = n.userInfo.dictionary();
        const int id = static_cast<int>(d["CallID"].toInt64());
        const int state = static_cast<int>(d["State"].toInt64());
        say("call " + std::to_string(id) + " " + std::to_string(state) + " " +
            std::to_string(d["MsgLineStatusCode"].toInt64()) + " " + std::to_string(d["Role"].toInt64()) + " " +
            (d["AccountMeta"].isString() ? d["AccountMeta"].string() : std::string()));
        if (state == 2) {
            call_ = id;
            if (autoAnswer_ && sip_answer(&call_) != 0) report("answer", -1);
        }
        if (state == 6 && id == call_) call_ = -1;
    }

    void readLine() {
        boost::asio::async_read_until(input_, buffer_, '\n', [this](const boost::system::error_code& ec, std::size_t) {
            if (ec) {
                loop_.stop();
                return;
            }
            std::istream in(&buffer_);
            std::string line;
            std::getline(in, line);
            if (command(line)) readLine();
        });
    }

    bool command(const std::string& line) {
        std::istringstream words(line);
        std::string verb, argument, meta;
        words >> verb >> argument >> meta;
        if (verb == "quit") {
            loop_.stop();
            return false;
        }
        if (verb == "dial") {
            if (const auto s = sip_dial(account_, argument.c_str(), meta.empty() ? nullptr : meta.c_str(), &call_))
                report("dial", s);
        } else if (verb == "answer") {
            if (const auto s = sip_answer(&call_)) report("answer", s);
        } else if (verb == "hangup") {
            if (const auto s = sip_hangup(&call_)) report("hangup", s);
        } else if (verb == "dtmf") {
            const pj_str_t digits = pj_str(argument.data());
            if (const auto s = sip_call_play_digits(call_, &digits)) report("dtmf", s);
        } else {
            report("unknown-command", 0);
        }
        return true;
    }

    pv::RunLoop& loop_;
    boost::asio::posix::stream_descriptor input_;
    boost::asio::streambuf buffer_;
    pv::SipAppDelegate delegate_;
    pv::NotificationCenter::Token regToken_, callToken_;
    pjsua_acc_id account_ = PJSUA_INVALID_ID;
    pjsua_call_id call_ = PJSUA_INVALID_ID;
    bool autoAnswer_;
};

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: %s --home DIR --cm HOST:PORT --line NUMBER --password PASSWORD [--auto-answer]\n",
                     argv[0]);
        return 2;
    }
    ::setenv("PARLAVOX_HOME", args.home.c_str(), 1);
    pv::UserDefaults::standard().registerDefaults(pv::Dictionary{
        {"username", args.line},
        {"password", args.password},
        {"cmServer", args.callManager},
        {"localPort", 0},
        {"rtpPort", 0},
        {"regTimeout", 300},
        {"kaInterval", 15},
        {"logLevel", std::getenv("PV_SIP_PEER_LOG_LEVEL") ? std::atoi(std::getenv("PV_SIP_PEER_LOG_LEVEL")) : 0},
        {"enableICE", true},
        {"enableSABLE", true},
        {"enableG711a", true},
        {"enableG729", true},
        {"enableGSM", true},
        {"enableG711u", true},
    });
    auto& loop = pv::RunLoop::main();
    Peer peer(loop, args.autoAnswer);
    const bool started = peer.start();
    if (started) loop.run();
    peer.stop();
    return started ? 0 : 1;
}
