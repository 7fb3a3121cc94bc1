// softphone_peer HOME IN.wav OUT.wav
// Starts the softphone stack with the WAV file back end in real time, prints
// "PORT <sip port>" once it listens, answers every incoming call, and on
// the call's end (or when its standard input closes) prints
// "STATS <packets> <lost> <duplicates> <redundant sent>", cleans up (which
// writes OUT.wav) and exits.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/audio_unit.h"
#include "platform/core/notification_center.h"
#include "platform/core/run_loop.h"
#include "platform/core/value.h"
#include "platform/services/user_defaults.h"
#include "voip/bridge_internal.h"
#include "voip/loss_feedback_transport.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"
#include "voip/sip_notifications.h"
#include "voip/stack_defaults.h"

namespace {

bool stdinClosed() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: softphone_peer HOME IN.wav OUT.wav\n");
        return 2;
    }
    ::setenv("PARLAVOX_HOME", argv[1], 1);
    pv::audio::useFileBackend({argv[2], argv[3], true, 160});
    pv::UserDefaults::standard().registerDefaults(pv::Dictionary{
        {"username", "2002"},
        {"cmServer", "127.0.0.1"},
        {"boundAddr", "127.0.0.1"},
        {"localPort", 0},
        {"rtpPort", 0},
        {"regTimeout", 300},
        {"logLevel", 0},
        {"enableEC", false},
        {"enableG711u", true},
        {"enableG711a", true},
        {"enableG729", true},
        // A test that wants the call in SABLE says so in the environment.
        {"enableSABLE", std::getenv("PV_PEER_SABLE") != nullptr},
    });
    pv::SipAppDelegate delegate;
    pv::setSipAppDelegate(&delegate);
    app_config_t* config = delegate.pjsipConfig();
    if (sip_startup(config) != PJ_SUCCESS) return 1;
    pjsua_acc_id acc = PJSUA_INVALID_ID;
    // A line of its own without registration, its media on loopback.
    pjsua_acc_config cfg;
    sip_acc_config_default(&cfg);
    cfg.id = pj_str(const_cast<char*>("sip:2002@127.0.0.1"));
    cfg.rtp_cfg = sip_rtp_config();
    cfg.transport_id = 0;
    if (pjsua_acc_add(&cfg, PJ_TRUE, &acc) != PJ_SUCCESS) return 1;
    pjsua_transport_info ti;
    if (pjsua_transport_get_info(0, &ti) != PJ_SUCCESS) return 1;
    std::printf("PORT %d\n", static_cast<int>(ti.local_name.port));
    std::fflush(stdout);

    pjsua_call_id call = PJSUA_INVALID_ID;
    bool confirmed = false, ended = false;
    auto token = pv::NotificationCenter::defaultCenter().addObserver(
        kSIPCallState, nullptr, [&](const pv::Notification& n) {
            const pv::Dictionary& d = n.userInfo.dictionary();
            const int state = static_cast<int>(d["State"].toInt64());
            if (state == PJSIP_INV_STATE_INCOMING && call == PJSUA_INVALID_ID) {
                call = static_cast<pjsua_call_id>(d["CallID"].toInt64());
                pjsua_call_id answering = call;
                sip_answer(&answering);
            }
            if (state == PJSIP_INV_STATE_CONFIRMED) confirmed = true;
            if (state == PJSIP_INV_STATE_DISCONNECTED && confirmed) ended = true;
        });
    // Wakes the loop now and then to look at standard input.
    auto tick = pv::Timer::scheduled(pv::RunLoop::main(), std::chrono::milliseconds(100), true, [](pv::Timer&) {});
    pv::RunLoop::main().runUntil([&] { return ended || stdinClosed(); }, std::chrono::hours(1));
    tick->invalidate();
    const auto s = pv::loss_feedback::stats();
    std::printf("STATS %llu %llu %llu %llu\n", static_cast<unsigned long long>(s.packetsCounted),
                static_cast<unsigned long long>(s.lostCounted), static_cast<unsigned long long>(s.duplicatesDropped),
                static_cast<unsigned long long>(s.redundantSent));
    std::fflush(stdout);
    if (call != PJSUA_INVALID_ID && !ended) sip_hangup(&call);
    sip_cleanup(config);
    pv::setSipAppDelegate(nullptr);
    return 0;
}
