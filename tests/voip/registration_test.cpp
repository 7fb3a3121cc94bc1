// Line registration against SIPp as the call manager, through the relay.
#include <sys/stat.h>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/paths.h"
#include "platform/services/user_defaults.h"
#include "sip_fixture.h"
#include "voip/sip_compressor.h"

namespace sc = pv::sip_compressor;

namespace pv::test {
namespace {

using Registration = SipFixture;

std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Registration, RegistersWithDigestOverCompressedDatagrams) {
    setSetting("logLevel", 4);
    setSetting("kv_reg_mobile_number", "13800138000");
    auto sipp = startManager("register.xml", 1);
    startStack();
    connect();

    auto reg = waitForRegStatus(200);
    ASSERT_TRUE(reg) << sipp->diagnostics();
    EXPECT_EQ((*reg)["AccountID"].toInt64(), acc_);
    EXPECT_TRUE((*reg)["IsDefault"].boolean());
    EXPECT_TRUE((*reg)["HasRegistration"].boolean());
    EXPECT_GT((*reg)["Expires"].toInt64(), 0);
    EXPECT_EQ((*reg)["StatusText"].string(), "OK");
    EXPECT_EQ((*reg)["AccountUri"].string(),
              "\"13800138000\"<sip:1001@127.0.0.1:" + std::to_string(relay_.phoneSidePort()) + ">");
    expectPassed(*sipp);

    // Every datagram went out in the dictionary form.
    const auto sent = relay_.fromPhone();
    ASSERT_GE(sent.size(), 2u);
    for (const auto& d : sent) EXPECT_EQ(d.key, sc::PJSIP_COMPRESS_DICT_KEY);

    const auto registers = phoneMessages("REGISTER sip:127.0.0.1:" + std::to_string(relay_.phoneSidePort()) + " SIP/2.0");
    ASSERT_EQ(registers.size(), 2u);
    for (const auto& r : registers) {
        EXPECT_NE(r.find("\r\nUser-Agent: Lumatek Softphone iOS\r\nTessaro-Version: 1.7.1.16\r\n"), std::string::npos) << r;
        EXPECT_NE(r.find("\r\nExpires: 300\r\n"), std::string::npos) << r;
        EXPECT_EQ(r.find("Tessaro-Version", r.find("Tessaro-Version") + 1), std::string::npos) << "one header only";
    }
    EXPECT_NE(registers[0].find("From: \"13800138000\" <sip:1001@127.0.0.1"), std::string::npos) << registers[0];

    // The stack's log has the exchange, with the digest response masked.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(registers[1], m, std::regex("response=\"([0-9a-f]{32})\"")));
    const std::string log = fileText(Paths::documents() / "log.txt");
    EXPECT_NE(log.find("REGISTER sip:"), std::string::npos);
    EXPECT_NE(log.find("response=\"***\""), std::string::npos);
    EXPECT_EQ(log.find(m[1].str()), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((Paths::documents() / "log.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log holds account details";
}

// The line going down (the application to the background) leaves no binding
// behind at a registrar that challenges the unregistration too: otherwise
// calls to the line go to a phone that is not there until the call manager
// gives up, instead of being answered "not registered" at once.
TEST_F(Registration, GoingDownUnregistersThroughAChallenge) {
    auto sipp = startManager("register_unregister.xml", 1);
    startStack();
    connect();
    ASSERT_TRUE(waitForRegStatus(200)) << sipp->diagnostics();
    ASSERT_EQ(sip_disconnect(&acc_), PJ_SUCCESS);
    ASSERT_EQ(sip_cleanup(config()), PJ_SUCCESS);
    expectPassed(*sipp);
    EXPECT_EQ(phoneMessages("REGISTER ").size(), 4u);
}

TEST_F(Registration, AWrongPasswordIsRefused) {
    setSetting("password", "wrong");
    auto sipp = startManager("register.xml", 1);
    startStack();
    connect();
    auto reg = waitForRegStatus(403);
    ASSERT_TRUE(reg) << sipp->diagnostics();
    EXPECT_EQ((*reg)["StatusText"].string(), "Forbidden");
    EXPECT_LE((*reg)["Expires"].toInt64(), 0);
    expectPassed(*sipp);
    EXPECT_FALSE(std::filesystem::exists(Paths::documents() / "log.txt")) << "logLevel 0 writes no log";
}

TEST_F(Registration, RefreshesBeforeExpiryAndKeepsTheBindingAlive) {
    setSetting("kaInterval", 1);
    auto sipp = startManager("register_refresh.xml", 1, {{"expires", "2"}});
    startStack();
    connect();
    // With 2 s of expiry the stack refreshes after a second.
    ASSERT_TRUE(runUntil([&] {
        int ok = 0;
        for (const auto& d : regStates()) ok += d["Status"].toInt64() == 200;
        return ok >= 2;
    })) << sipp->diagnostics();
    expectPassed(*sipp);
    EXPECT_GE(phoneMessages("REGISTER ").size(), 3u);

    // Keep-alives go to the registrar every second, "\r\n\r\n" in three bytes.
    ASSERT_TRUE(relay_.waitFor([](const SipRelay& r) { return !r.keepAlives().empty(); }, std::chrono::seconds(10)));
    const auto ka = relay_.keepAlives().front();
    EXPECT_EQ(ka.message, "\r\n\r\n");
    EXPECT_EQ(ka.raw, (std::vector<std::uint8_t>{0x81 ^ 0x1A, 0x0D ^ 0xF8, 0x0A ^ 0x43}));
}

TEST_F(Registration, SendsThroughAtMostEightOutboundProxies) {
    // The first proxy is the relay; eleven entries, one empty and one malformed.
    std::string proxies = "127.0.0.1:" + std::to_string(relay_.phoneSidePort()) + ", ,a b";
    for (int i = 2; i <= 10; ++i) proxies += ",127.0.0." + std::to_string(i) + ":50" + std::to_string(i + 10);
    setSetting("proxyServer", proxies);
    startStack();
    connect();
    EXPECT_EQ(delegate_.errors, std::vector<std::string>{"Invalid value for proxy parameter."});

    ASSERT_TRUE(relay_.waitFor([](const SipRelay& r) { return !r.fromPhone().empty(); }, std::chrono::seconds(10)));
    const std::string reg = relay_.fromPhone().front().message;
    std::vector<std::string> routes;
    for (std::size_t at = reg.find("\r\nRoute: "); at != std::string::npos; at = reg.find("\r\nRoute: ", at + 1))
        routes.push_back(reg.substr(at + 9, reg.find("\r\n", at + 2) - at - 9));
    ASSERT_EQ(routes.size(), 8u) << reg;
    EXPECT_EQ(routes.front(), "<sip:127.0.0.1:" + std::to_string(relay_.phoneSidePort()) + ";lr>");
    EXPECT_EQ(routes.back(), "<sip:127.0.0.8:5018;lr>");
}

TEST_F(Registration, RefusesBadAccountSettings) {
    const std::string portAddress = "sip:@127.0.0.1:" + std::to_string(relay_.phoneSidePort());
    struct Case {
        const char* key;
        Value value;
        pj_status_t status;
        const char* message;
    };
    const Case cases[] = {
        {"regTimeout", 0, PJ_EINVAL, "Invalid value for timeout (expecting 1-3600)."},
        {"regTimeout", 4000, PJ_EINVAL, "Invalid value for timeout (expecting 1-3600)."},
        {"regTimeout", -5, PJ_EINVAL, "Invalid value for timeout (expecting 1-3600)."},
        {"username", "a b", PJSIP_EINVALIDURI, "Invalid value for username or server."},
        {"cmServer", "", PJSIP_EINVALIDURI, "Invalid value for username or server."},
        // Longer than the stack prints an address: refused, not cut to a host name.
        {"username", std::string(300, '1'), PJSIP_EURITOOLONG, "Invalid value for username or server."},
        {"cmServer", std::string(300, 'a'), PJSIP_EURITOOLONG, "Invalid value for username or server."},
        // Within 255 characters, but the stack prints a port only with ten
        // bytes to spare: as the target of the account's own requests (its
        // presence publication, challenged) it would be cut.
        {"username", std::string(252 - portAddress.size(), '1'), PJSIP_EURITOOLONG,
         "Invalid value for username or server."},
    };
    startStack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        UserDefaults::standard().removeObjectForKey("regTimeout");
        UserDefaults::standard().removeObjectForKey("username");
        UserDefaults::standard().removeObjectForKey("cmServer");
        setSetting(c.key, c.value);
        delegate_.errors.clear();
        pjsua_acc_id id = PJSUA_INVALID_ID;
        EXPECT_EQ(sip_connect(config()->pool, &id), c.status);
        EXPECT_EQ(id, PJSUA_INVALID_ID);
        EXPECT_EQ(pjsua_acc_get_count(), 0u);
        EXPECT_EQ(delegate_.errors, std::vector<std::string>{c.message});
    }
    // The limits themselves are fine; without a mobile number the address has no display name.
    UserDefaults::standard().removeObjectForKey("username");
    UserDefaults::standard().removeObjectForKey("cmServer");
    setSetting("regTimeout", 3600);
    connect();
    pjsua_acc_info info;
    ASSERT_EQ(pjsua_acc_get_info(acc_, &info), PJ_SUCCESS);
    EXPECT_EQ(std::string(info.acc_uri.ptr, info.acc_uri.slen),
              "sip:1001@127.0.0.1:" + std::to_string(relay_.phoneSidePort()));
    pjsua_acc_config cfg;
    pj_pool_t* pool = pjsua_pool_create("test", 512, 512);
    ASSERT_EQ(pjsua_acc_get_config(acc_, pool, &cfg), PJ_SUCCESS);
    EXPECT_EQ(cfg.reg_timeout, 3600u);
    EXPECT_EQ(std::string(cfg.cred_info[0].username.ptr, cfg.cred_info[0].username.slen), "1001");
    EXPECT_EQ(cfg.cred_info[0].data_type, PJSIP_CRED_DATA_PLAIN_PASSWD);
    EXPECT_EQ(std::string(cfg.ka_data.ptr, cfg.ka_data.slen), "\r\n\r\n");
    pj_pool_release(pool);
    EXPECT_EQ(sip_disconnect(&acc_), PJ_SUCCESS);
    EXPECT_EQ(acc_, PJSUA_INVALID_ID);
    EXPECT_EQ(sip_disconnect(&acc_), PJ_SUCCESS) << "no account: nothing to do";
}

TEST_F(Registration, ReportsAnUnreachableCallManager) {
    ReservedPort unreachable;
    setSetting("cmServer", "127.0.0.1:" + std::to_string(unreachable.port()));
    pjsip_tsx_set_timers(20, 80, 100, 1280);  // give up after 64 x 20 ms, set before the stack's threads run
    startStack();
    connect();
    auto reg = waitForRegStatus(408);
    ASSERT_TRUE(reg);
    EXPECT_EQ((*reg)["HasRegistration"].boolean(), true);

    // A call fails the same way and ends disconnected.
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:1", &call_), PJ_SUCCESS);
    auto ended = waitForCallState(6);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["LastStatus"].toInt64(), 408);
    EXPECT_EQ((*ended)["MsgLineStatusCode"].toInt64(), 408);
    // The timers are the stack's globals: put back once its threads are gone.
    sip_hangup(&call_);
    sip_disconnect(&acc_);
    ASSERT_EQ(sip_cleanup(config()), PJ_SUCCESS);
    pjsip_tsx_set_timers(500, 4000, 5000, 32000);
}

}  // namespace
}  // namespace pv::test
