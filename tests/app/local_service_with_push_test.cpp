// The local service with pushes, as the journey tests start it: its push
// registry is named before the process's threads run, and starting and
// forgetting it leaves the environment as it was. A variable set or removed
// beside the application's threads can crash them in getenv.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/local_service_with_push.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/prosody/prosody_server.h"

namespace pv::test {
namespace {

std::vector<std::string> environmentEntries() {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) out.emplace_back(*e);
    return out;
}

TEST(LocalServiceWithPush, LeavesTheEnvironmentAlone) {
    ASSERT_TRUE(KamailioServer::available() && ProsodyServer::available()) << "kamailio and prosody are needed";
    const std::vector<std::string> before = environmentEntries();
    char** const block = environ;
    std::string error;
    auto service = startLocalServiceWithPush(&error);
    ASSERT_TRUE(service) << error;
    EXPECT_EQ(std::getenv("PARLAVOX_PUSH_DIR"), pushRegistry().string());
    service.reset();
    forgetPushRegistry();
    EXPECT_EQ(environ, block);
    EXPECT_EQ(environmentEntries(), before);
}

}  // namespace
}  // namespace pv::test
