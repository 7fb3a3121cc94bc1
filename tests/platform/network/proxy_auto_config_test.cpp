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
    std::optional<std::optional<std::vector<ProxyChoice>>> looping;
    evaluateProxyAutoConfig(RunLoop::main(), "function FindProxyForURL(u, h) { for (;;) {} }", url,
                            std::chrono::milliseconds(1000), [&](auto result) { looping = std::move(result); });
    const auto programs = childPrograms();
    EXPECT_NE(std::find(programs.begin(), programs.end(), kProxyAutoConfigHelper), programs.end())
        << ::testing::PrintToString(programs);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return looping.has_value(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(*looping) << "killed when its time is up";

    std::optional<std::optional<std::vector<ProxyChoice>>> answered;
    evaluateProxyAutoConfig(RunLoop::main(),
                            "function FindProxyForURL(u, h) { return h == 'example.test' && u == 'http://example.test/page'"
                            " ? 'PROXY p.test:3128; DIRECT' : 'DIRECT'; }",
                            url, std::chrono::seconds(20), [&](auto result) { answered = std::move(result); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*answered);
    EXPECT_EQ(**answered, (std::vector<ProxyChoice>{{ProxyChoice::Kind::Http, "p.test", 3128}, {}}));
}

}  // namespace
}  // namespace pv
