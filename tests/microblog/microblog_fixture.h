// What the microblog suites share: a fresh home whose settings point the
// client at the microblog double, the application's consumer, a delegate
// that keeps the sign-in in the settings as the application does, and a way
// to run one REST call to its reply.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "microblog/microblog_server.h"
#include "microblog/oauth_engine.h"
#include "microblog/weibo_client.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace pv::test {

// Keeps the sign-in under "authData", as the application's delegate does.
class KeptSignIn : public OAuthEngineDelegate {
public:
    void storeCachedOAuthData(const std::string& data, const std::string&) override {
        ++stores;
        UserDefaults::standard().setObject("authData", data);
        UserDefaults::standard().synchronize();
    }
    std::optional<std::string> cachedOAuthDataForUsername(const std::string&) override {
        return UserDefaults::standard().stringForKey("authData");
    }
    void oAuthConnectionFailedWithData(const std::optional<Error>& error) override { failures.push_back(error); }

    int stores = 0;
    std::vector<std::optional<Error>> failures;
};

struct RestReply {
    int calls = 0;
    bool hasError = false;
    std::optional<std::string> errorMessage, errorDetail;
    int statusCode = 0;
    Value obj;
};

class MicroblogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::resetStandard();
        UserDefaults::standard().setObject(kMicroblogServerSetting, server_.baseAddress());
        // The double speaks plain HTTP on loopback.
        UserDefaults::standard().setObject(kMicroblogAllowPlainHTTPSetting, true);
    }
    void TearDown() override {
        RunLoop::main().poll();
        UserDefaults::resetStandard();
    }

    std::shared_ptr<OAuthEngine> newEngine() {
        auto engine = std::make_shared<OAuthEngine>(&delegate_);
        engine->setConsumerKey(MicroblogServerDouble::kConsumerKey);
        engine->setConsumerSecret(MicroblogServerDouble::kConsumerSecret);
        return engine;
    }
    // An engine signed in with a token the double issued.
    std::shared_ptr<OAuthEngine> signedInEngine() {
        delegate_.storeCachedOAuthData(server_.issueAccessToken(), MicroblogServerDouble::kUserId);
        auto engine = newEngine();
        EXPECT_TRUE(engine->isAuthorized());
        return engine;
    }

    // Sends one call and runs the main loop until its reply; checks that
    // the client reported once and let itself go.
    RestReply run(const std::shared_ptr<OAuthEngine>& engine, const std::function<void(WeiboClient&)>& call) {
        RestReply reply;
        auto client = WeiboClient::create(engine, [&reply](WeiboClient& c, const Value& obj) {
            ++reply.calls;
            reply.hasError = c.hasError();
            reply.errorMessage = c.errorMessage();
            reply.errorDetail = c.errorDetail();
            reply.statusCode = c.statusCode();
            reply.obj = obj;
        });
        std::weak_ptr<WeiboClient> weak = client;
        call(*client);
        client.reset();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return reply.calls > 0; }, std::chrono::seconds(20)));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return weak.expired(); }, std::chrono::seconds(5)))
            << "the client did not let itself go";
        EXPECT_EQ(reply.calls, 1);
        return reply;
    }

    TempHome home_;
    MicroblogServerDouble server_;
    KeptSignIn delegate_;
};

}  // namespace pv::test
