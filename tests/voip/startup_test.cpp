// Start-up and clean-up of the stack from the softphone settings.
#include <set>

#include "peers/sip_relay/stun_double.h"
#include "platform/services/user_defaults.h"
#include "platform/audio/system_sound.h"
#include "sip_fixture.h"

namespace pv::test {
namespace {

using Startup = SipFixture;

// A pj_str_t carries no terminating NUL, so exactly slen bytes are copied from ptr.
std::string str(const pj_str_t& s) { return std::string(s.ptr, s.slen); }

TEST_F(Startup, StartsFromTheSettingsAndCleansUpToZero) {
    for (int round = 0; round < 2; ++round) {  // the shell restarts it on every return to the foreground
        SCOPED_TRACE(round);
        // Each round starts the stack again on the same config, so it only works if the cleanup at
        // the end of the previous round reset everything.
        startStack();
        app_config_t* c = config();
        EXPECT_NE(c->pool, nullptr);
        EXPECT_EQ(str(c->cfg.user_agent), "Lumatek Softphone iOS");
        EXPECT_EQ(c->cfg.max_calls, static_cast<unsigned>(PJSUA_MAX_CALLS)) << "room for ended calls still winding up";
        EXPECT_EQ(c->media_cfg.clock_rate, 8000u);
        EXPECT_EQ(c->media_cfg.quality, 4u);
        EXPECT_EQ(c->media_cfg.ec_tail_len, 0u) << "enableEC is off";
        EXPECT_EQ(c->udp_cfg.sip_compress, 1);
        EXPECT_EQ(str(c->udp_cfg.bound_addr), "127.0.0.1");
        EXPECT_NE(c->ringback_slot, PJSUA_INVALID_ID);
        EXPECT_NE(c->ring_id, pv::kSystemSoundID_Vibrate);

        pjsua_transport_id ids[4];
        unsigned count = 4;
        ASSERT_EQ(pjsua_enum_transports(ids, &count), PJ_SUCCESS);
        ASSERT_EQ(count, 1u);
        pjsua_transport_info info;
        ASSERT_EQ(pjsua_transport_get_info(ids[0], &info), PJ_SUCCESS);
        EXPECT_EQ(info.local_name.port, localPort_);
        EXPECT_EQ(str(info.local_name.host), "127.0.0.1");

        // Every field checked below has to go back to null or zero, or the next round's start
        // would find what this one left behind.
        EXPECT_EQ(sip_cleanup(c), PJ_SUCCESS);
        EXPECT_EQ(c->pool, nullptr);
        EXPECT_EQ(c->cfg.max_calls, 0u);
        EXPECT_EQ(c->ringback_port, nullptr);
        // Cleanup leaves the slot at 0, not at PJSUA_INVALID_ID, which start-up sets it away from.
        EXPECT_EQ(c->ringback_slot, 0);
        EXPECT_EQ(c->ring_id, 0u);
        EXPECT_FALSE(c->ring_timer);
    }
}

TEST_F(Startup, RefusesPortsOutOfRange) {
    struct Case {
        const char* key;
        int value;
        const char* message;
    };
    const Case cases[] = {
        {"localPort", 70000, "Invalid value for Local Port (expecting 1-65535)."},
        {"localPort", -1, "Invalid value for Local Port (expecting 1-65535)."},
        {"rtpPort", 70000, "Invalid value for RTP port (expecting 1-65535)."},
        {"rtpPort", -2, "Invalid value for RTP port (expecting 1-65535)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        // Both port keys are removed in each case so that only the key under test holds a bad
        // value and the other falls back to its default.
        UserDefaults::standard().removeObjectForKey("localPort");
        UserDefaults::standard().removeObjectForKey("rtpPort");
        setSetting(c.key, c.value);
        // Cleared so that each case expects exactly one message, the one its refusal reports.
        delegate_.errors.clear();
        EXPECT_EQ(sip_startup(config()), PJ_EINVAL);
        EXPECT_EQ(delegate_.errors, std::vector<std::string>{c.message});
        // A refused start must not leave a half-made stack: the pool is gone and pjsua is back in
        // its NULL state.
        EXPECT_EQ(config()->pool, nullptr) << "no stack remains";
        EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
    }
}

TEST_F(Startup, PicksPortsWhenAskedTo) {
    // A local port of 0 lets the system choose the SIP port, while the RTP port is chosen by
    // start-up itself: even and between 4000 and 65470.
    setSetting("localPort", 0);
    std::set<unsigned> rtpPorts;
    for (int i = 0; i < 3; ++i) {
        startStack();
        const unsigned rtp = config()->rtp_cfg.port;
        EXPECT_EQ(rtp % 2, 0u);
        EXPECT_GE(rtp, 4000u);
        EXPECT_LE(rtp, 65470u);
        rtpPorts.insert(rtp);
        pjsua_transport_id id;
        unsigned count = 1;
        pjsua_enum_transports(&id, &count);
        pjsua_transport_info info;
        pjsua_transport_get_info(id, &info);
        EXPECT_NE(info.local_name.port, 0) << "the system picked the SIP port";
        sip_cleanup(config());
    }
    // Three starts must give at least two different RTP ports, so the choice is not fixed.
    EXPECT_GT(rtpPorts.size(), 1u) << "picked at random";
}

TEST_F(Startup, TakesAtMostFourNameServers) {
    struct Case {
        const char* setting;
        std::vector<std::string> servers;
    };
    // Entries are trimmed and empty ones dropped. After four, the rest are ignored, and an empty
    // setting gives no servers at all.
    const Case cases[] = {
        {" 10.0.0.1 , ,10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
        {"10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5", {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setSetting("dnsServer", c.setting);
        startStack();
        std::vector<std::string> got;
        for (unsigned i = 0; i < config()->cfg.nameserver_count; ++i) got.push_back(str(config()->cfg.nameserver[i]));
        EXPECT_EQ(got, c.servers);
        sip_cleanup(config());
    }
}

TEST_F(Startup, OffersOnlyTheCodecsSwitchedOnInTheirOrder) {
    // A codec counts as offered only if its priority is non-zero. At most 32 entries are
    // enumerated.
    const auto priorities = [] {
        std::map<std::string, int> out;
        pjsua_codec_info codecs[32];
        unsigned count = 32;
        pjsua_enum_codecs(codecs, &count);
        for (unsigned i = 0; i < count; ++i)
            if (codecs[i].priority) out[str(codecs[i].codec_id)] = codecs[i].priority;
        return out;
    };
    startStack();
    EXPECT_EQ(priorities(), (std::map<std::string, int>{
                                {"SABLE/8000/1", 5}, {"PCMA/8000/1", 4}, {"PV-G729A/8000/1", 3},
                                {"GSM/8000/1", 2}, {"PCMU/8000/1", 1}}));

    for (const char* key : {"enableSABLE", "enableG711a", "enableG729", "enableGSM", "enableG711u"}) setSetting(key, false);
    // The codec switches are read again without restarting the stack. With every switch off, no
    // codec keeps a priority.
    sip_manage_codec();
    EXPECT_TRUE(priorities().empty());

    setSetting("enableG711u", true);
    sip_manage_codec();
    // Switching one codec back on gives it priority 1 when it is the only one enabled.
    EXPECT_EQ(priorities(), (std::map<std::string, int>{{"PCMU/8000/1", 1}}));
}

TEST_F(Startup, PublishesTheAddressTheStunServerSees) {
    StunDouble stun(StunDouble::Mapping{0xCB007107, 40000});  // 203.0.113.7
    // Start-up uses the setting for stun_srv[0] exactly as it is written.
    setSetting("stunServer", "127.0.0.1:" + std::to_string(stun.port()));
    startStack();
    EXPECT_EQ(str(config()->cfg.stun_srv[0]), "127.0.0.1:" + std::to_string(stun.port()));
    EXPECT_GT(stun.requests(), 0);
    pjsua_transport_id id;
    unsigned count = 1;
    ASSERT_EQ(pjsua_enum_transports(&id, &count), PJ_SUCCESS);
    pjsua_transport_info info;
    ASSERT_EQ(pjsua_transport_get_info(id, &info), PJ_SUCCESS);
    // The transport publishes the mapped address and port that the STUN double answered with, not
    // the address it is bound to.
    EXPECT_EQ(str(info.local_name.host), "203.0.113.7");
    EXPECT_EQ(info.local_name.port, 40000);
}

}  // namespace
}  // namespace pv::test
