// One Prosody for the tests of a suite: started before the suite's first
// test, stopped after its last. A test skips when Prosody is not installed
// and fails when it is installed but did not start. Each suite names itself
// (ProsodySuite<MySuite>) so that suites keep servers of their own.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "peers/prosody/prosody_server.h"

namespace pv::test {

template <class Suite>
class ProsodySuite : public ::testing::Test {
protected:
    // For the suite's SetUpTestSuite.
    static void startServer(ProsodyOptions options) {
        server_ = new ProsodyServer(std::move(options));
        started_ = server_->start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!ProsodyServer::available()) GTEST_SKIP() << "Prosody is not installed";
        ASSERT_TRUE(started_) << "Prosody is installed but did not start:\n" << server_->log();
    }

    static inline ProsodyServer* server_ = nullptr;
    static inline bool started_ = false;
};

}  // namespace pv::test
