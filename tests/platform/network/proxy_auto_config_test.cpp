// Proxy scripts run in a freshly started helper program, never in a copy of
// the (multi-threaded) client.
#include "platform/network/proxy_auto_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pv {
namespace {

// The programs of this process's children that are still running.
std::vector<std::string> childPrograms() {
    // Children are listed per thread under /proc/self/task, so every thread's children file is
    // read. A child whose exe link cannot be read is skipped.
    std::vector<std::string> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        pid_t pid = 0;
        while (in >> pid) {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec) out.push_back(exe.filename().string());
        }
    }
    return out;
}

TEST(ProxyAutoConfig, TheScriptRunsInTheHelperProgram) {
    const Url url = *Url::parse("http://example.test/page");
    // The outer optional is set when the callback runs; an empty inner value means that no result
    // came back.
    std::optional<std::optional<std::vector<ProxyChoice>>> looping;
    // The script never returns, and the 1000 ms limit must end it.
    evaluateProxyAutoConfig(RunLoop::main(), "function FindProxyForURL(u, h) { for (;;) {} }", url,
                            std::chrono::milliseconds(1000), [&](auto result) { looping = std::move(result); });
    // Checked before the run loop turns, so the helper must already be running when
    // evaluateProxyAutoConfig returns.
    const auto programs = childPrograms();
    EXPECT_NE(std::find(programs.begin(), programs.end(), kProxyAutoConfigHelper), programs.end())
        << ::testing::PrintToString(programs);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return looping.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*looping) << "killed when its time is up";

    std::optional<std::optional<std::vector<ProxyChoice>>> answered;
    // The script gives the proxy list only when both the host and the full URL reach it exactly as
    // given.
    evaluateProxyAutoConfig(RunLoop::main(),
                            "function FindProxyForURL(u, h) { return h == 'example.test' && u == 'http://example.test/page'"
                            " ? 'PROXY p.test:3128; DIRECT' : 'DIRECT'; }",
                            url, std::chrono::seconds(20), [&](auto result) { answered = std::move(result); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*answered);
    // "DIRECT" must come back as a default-constructed ProxyChoice, the {} after the HTTP entry.
    EXPECT_EQ(**answered, (std::vector<ProxyChoice>{{ProxyChoice::Kind::Http, "p.test", 3128}, {}}));
}

// What settings and scripts name is what is spoken: version 4 of SOCKS is
// told apart from version 5 (and then refused by the client), never taken
// for it.
TEST(ProxyAutoConfig, ProxyKindsAsSettingsAndScriptsNameThem) {
    using Kind = ProxyChoice::Kind;
    // One row type serves both tables. Where no port is written, the expected defaults are 80 for
    // HTTP and 1080 for either SOCKS kind.
    struct Case {
        const char* setting;  // all_proxy, or a script's answer
        Kind kind;
        int port;
    } settings[] = {
        {"http://p.test:3128", Kind::Http, 3128},      {"p.test", Kind::Http, 80},
        {"socks://p.test", Kind::Socks, 1080},         {"socks5://p.test:9050", Kind::Socks, 9050},
        {"socks5h://p.test:9050", Kind::Socks, 9050},  {"socks4://p.test:1081", Kind::Socks4, 1081},
        {"SOCKS4A://p.test", Kind::Socks4, 1080},
    }, scripts[] = {
        {"PROXY p.test:3128", Kind::Http, 3128},  {"SOCKS p.test", Kind::Socks, 1080},
        {"SOCKS5 p.test:9050", Kind::Socks, 9050}, {"SOCKS4 p.test:1081", Kind::Socks4, 1081},
    };
    const Url url = *Url::parse("https://example.test/page");
    for (const Case& c : settings) {
        SCOPED_TRACE(c.setting);
        // The lookup acts as the environment: it returns the setting for all_proxy only and null
        // for every other name.
        const auto choices = environmentProxiesForURL(url, [&](const char* name) -> const char* {
            return std::string(name) == "all_proxy" ? c.setting : nullptr;
        });
        // Each setting must give exactly one choice, with host p.test and the expected kind and
        // port.
        EXPECT_EQ(choices, (std::vector<ProxyChoice>{{c.kind, "p.test", c.port}}));
    }
    for (const Case& c : scripts) {
        SCOPED_TRACE(c.setting);
        // The script answers are parsed directly, without running any script.
        EXPECT_EQ(parseProxyAutoConfigResult(c.setting), (std::vector<ProxyChoice>{{c.kind, "p.test", c.port}}));
    }
}

}  // namespace
}  // namespace pv
