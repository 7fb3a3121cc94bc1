// parlavox-sip-peer: a second softphone for tests, the SIP bridge in a
// process of its own, driven by lines on its standard input and reporting
// on its standard output, one line per event:
//
//   in:  dial <number> [meta] | answer | hangup | dtmf <digits> | quit
//   out: ready <sip port> | reg <status> | call <id> <state> <status> <role> <meta>
//        | dtmf <digit> | error <what> <status>
//        | stats <packets> <lost> <duplicates> <redundant sent>   (on quit)
//
// Arguments: --home <dir> --line <number>
//            [--cm <host:port> --password <pw>]   registers there; without it
//                                                 the line is its own, on loopback
//            [--calls-from <host:port>]           where a line of its own takes calls from
//            [--auto-answer] [--audio <in.wav>:<out.wav>] [--set <key>=<value>]...
// Without --audio it records silence and plays into nothing. Quit (or the
// end of its input) hangs up, cleans up (which writes out.wav) and exits.
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio/audio_unit.h"
#include "core/log.h"
#include "core/notification_center.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "voip/bridge_internal.h"
#include "voip/call_manager_guard.h"
#include "voip/loss_feedback_transport.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_notifications.h"
#include "voip/sip_threads.h"
#include "voip/stack_defaults.h"

#include <pjsua-lib/pjsua_internal.h>

namespace {

struct Arguments {
    std::string home, callManager, callsFrom, line, password, audio;
    bool autoAnswer = false;
    std::vector<std::pair<std::string, std::string>> settings;
};

bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string setting;
        if (arg == "--set") {
            if (!next(setting) || setting.find('=') == std::string::npos) return false;
            a.settings.emplace_back(setting.substr(0, setting.find('=')), setting.substr(setting.find('=') + 1));
            continue;
        }
        if (arg == "--home" ? !next(a.home)
            : arg == "--cm" ? !next(a.callManager)
            : arg == "--calls-from" ? !next(a.callsFrom)
            : arg == "--line" ? !next(a.line)
            : arg == "--password" ? !next(a.password)
            : arg == "--audio" ? !next(a.audio)
            : arg == "--auto-answer" ? (a.autoAnswer = true, false)
                                    : true)
            return false;
    }
    return !a.home.empty() && !a.line.empty() && (a.audio.empty() || a.audio.find(':') != std::string::npos);
}

// "true"/"false" and whole numbers as such, anything else as text.
pv::Value settingValue(const std::string& text) {
    if (text == "true" || text == "false") return pv::Value(text == "true");
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return pv::Value(std::stoi(text));
    return pv::Value(text);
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
    Peer(pv::RunLoop& loop, const Arguments& args)
        : loop_(loop), input_(loop.context(), ::dup(STDIN_FILENO)), args_(args) {}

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
        if (const auto s = args_.callManager.empty() ? addOwnLine() : sip_connect(delegate_.pjsipConfig()->pool, &account_);
            s != 0)
            return report("connect", s);
        pjsua_transport_info transport;
        if (const auto s = pjsua_transport_get_info(0, &transport); s != PJ_SUCCESS) return report("transport", s);
        say("ready " + std::to_string(transport.local_name.port));
        readLine();
        return true;
    }

    void stop() {
        const auto s = pv::loss_feedback::stats();
        say("stats " + std::to_string(s.packetsCounted) + " " + std::to_string(s.lostCounted) + " " +
            std::to_string(s.duplicatesDropped) + " " + std::to_string(s.redundantSent));
        sip_hangup(&call_);
        if (!args_.callManager.empty()) sip_disconnect(&account_);
        if (delegate_.pjsipConfig()->pool) sip_cleanup(delegate_.pjsipConfig());
        pv::setSipAppDelegate(nullptr);
    }

private:
    static bool report(const std::string& what, int status) {
        say("error " + what + " " + std::to_string(status));
        return false;
    }

    // A line without registration, called straight at its address.
    pj_status_t addOwnLine() {
        if (!args_.callsFrom.empty()) {
            pj_sockaddr from;
            pj_str_t text = pj_str(const_cast<char*>(args_.callsFrom.c_str()));
            if (const auto s = pj_sockaddr_parse(pj_AF_INET(), 0, &text, &from); s != PJ_SUCCESS) return s;
            pv::call_manager_guard::trust(from);
        }
        pjsua_acc_config cfg;
        sip_acc_config_default(&cfg);
        ownUri_ = "sip:" + args_.line + "@127.0.0.1";
        cfg.id = pj_str(ownUri_.data());
        cfg.rtp_cfg = sip_rtp_config();
        cfg.transport_id = 0;
        // On the SIP worker, as the phone makes its lines: the worker parses
        // what arrives meanwhile, and the stack shares its parser's state
        // between threads without a lock.
        return pv::sip_threads::runOnWorker([&] { return pjsua_acc_add(&cfg, PJ_TRUE, &account_); });
    }

    void onCall(const pv::Notification& n) {
        const auto d = n.userInfo.dictionary();
        const int id = static_cast<int>(d["CallID"].toInt64());
        const int state = static_cast<int>(d["State"].toInt64());
        say("call " + std::to_string(id) + " " + std::to_string(state) + " " +
            std::to_string(d["MsgLineStatusCode"].toInt64()) + " " + std::to_string(d["Role"].toInt64()) + " " +
            (d["AccountMeta"].isString() ? d["AccountMeta"].string() : std::string()));
        if (state == PJSIP_INV_STATE_INCOMING) {
            call_ = id;
            if (args_.autoAnswer && sip_answer(&call_) != 0) report("answer", -1);
        }
        if (state == PJSIP_INV_STATE_DISCONNECTED && id == call_) call_ = PJSUA_INVALID_ID;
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
    const Arguments& args_;
    pv::SipAppDelegate delegate_;
    pv::NotificationCenter::Token regToken_, callToken_;
    std::string ownUri_;
    pjsua_acc_id account_ = PJSUA_INVALID_ID;
    pjsua_call_id call_ = PJSUA_INVALID_ID;
};

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: %s --home DIR --line NUMBER [--cm HOST:PORT --password PASSWORD] [--calls-from HOST:PORT]\n"
                     "       [--auto-answer] [--audio IN.wav:OUT.wav] [--set KEY=VALUE]...\n",
                     argv[0]);
        return 2;
    }
    ::setenv("PARLAVOX_HOME", args.home.c_str(), 1);
    // Never the machine's sound card: the given files, or silence.
    pv::audio::FileBackendOptions audio;
    if (!args.audio.empty()) {
        audio.inputPath = args.audio.substr(0, args.audio.find(':'));
        audio.outputPath = args.audio.substr(args.audio.find(':') + 1);
    }
    pv::audio::useFileBackend(audio);
    pv::Dictionary defaults{
        {"username", args.line},
        {"password", args.password},
        {"cmServer", args.callManager.empty() ? std::string("127.0.0.1") : args.callManager},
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
    };
    for (const auto& [key, value] : args.settings) defaults.set(key, settingValue(value));
    pv::UserDefaults::standard().registerDefaults(defaults);
    auto& loop = pv::RunLoop::main();
    Peer peer(loop, args);
    const bool started = peer.start();
    if (started) loop.run();
    peer.stop();
    return started ? 0 : 1;
}
