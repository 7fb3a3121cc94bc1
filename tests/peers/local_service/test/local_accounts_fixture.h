// The local account server on loopback with hooks that record what it
// would send elsewhere (lines issued, pushes, data updates), and the
// requests a phone makes.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "form_post.h"
#include "json/string_json_parsing.h"
#include "peers/local_service/local_accounts.h"

namespace pv::test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Each test gets a fresh account server, because SetUp calls start(). The hooks copy what the
// server would send elsewhere into the vectors below, so a test can check what happened after it
// made its requests.
class LocalAccountsTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // accounts_ is reset before server_ is replaced, so the old LocalAccounts is gone before the
    // server double it was built on is destroyed. Calling start again with the same file is how
    // the restart tests reload saved users.
    void start(std::filesystem::path file = {}) {
        accounts_.reset();
        server_ = std::make_unique<AccountServerDouble>();
        LocalAccounts::Hooks hooks;
        // Each line asked for is recorded, refused ones included. When refuseLines_ is set, the
        // issue fails, and NoUserWhenTheLineCannotBeIssued then expects error 50001 and no user.
        hooks.issueLine = [this](const LocalUser& u) {
            issued_.push_back(u.lineNumber);
            return refuseLines_ == false;
        };
        hooks.push = [this](const LocalUser& u, const Value& payload) { pushes_.emplace_back(u.mobile, payload); };
        hooks.dataUpdate = [this](const LocalUser& u, const Value& message) {
            dataUpdates_.emplace_back(u.mobile, message);
        };
        // Only the token "token-of-" followed by the uid counts as valid, for example
        // "token-of-1864001" for uid 1864001. The third argument is ignored.
        hooks.microblogTokenValid = [this](const std::string& uid, const std::string& token, const std::string&) {
            return token == "token-of-" + uid;
        };
        accounts_ = std::make_unique<LocalAccounts>(*server_, std::move(hooks), std::move(file));
    }

    // Every reply must have status 200, even a refusal, because refusals arrive as an error_code
    // in the body. A body that is not JSON becomes a string Value, so the invitation test can
    // compare it with Value("OK").
    Value post(const std::string& path, const Fields& fields) {
        const auto reply = postForm(server_->baseAddress(), path, fields);
        EXPECT_EQ(reply.status, 200) << path;
        return JSONValue(reply.body).value_or(Value(reply.body));
    }

    // The signature is the MD5 hex of "appkey:mobile:secret". The code is then read from
    // accounts_->lastCode instead of an SMS. If there is no code, the test fails here and an empty
    // code is still sent.
    Value signUp(const std::string& mobile, const std::string& deviceToken = {}) {
        post("/auth/get_code", {{"app_key", AccountServerDouble::kAppKey},
                                {"login_account", mobile},
                                {"signature", AccountServerDouble::md5Hex(std::string(AccountServerDouble::kAppKey) +
                                                                          ":" + mobile + ":" +
                                                                          AccountServerDouble::kAppSecret)}});
        const auto code = accounts_->lastCode(mobile);
        EXPECT_TRUE(code);
        Fields fields = {{"login_account", mobile}, {"auth_code", code.value_or("")}};
        if (!deviceToken.empty()) fields.emplace_back("device_token", deviceToken);
        return post("/auth/verify_and_bind", fields);
    }

    static Fields session(const Value& user) {
        return {{"kv_id", std::to_string(user["kv_id"].toInt64())}, {"version", "1.3"},
                {"check_token", user["check_token"].string()}};
    }

    // The user id of the user's own address-book account, as its sign-up reply gives it.
    static std::string addrUidOf(const Value& user) {
        // The first bound account with weibo_type "addr" wins. If there is none, the test fails
        // and the empty uid is returned.
        for (const Value& account : user["bound_accounts"].array())
            if (account["weibo_type"] == Value("addr")) return account["weibo_uid"].string();
        ADD_FAILURE() << "no address-book account in " << user.debugDescription();
        return {};
    }

    // a is taken by value, so the caller's fields stay unchanged and b's pairs follow a's in
    // order.
    static Fields with(Fields a, const Fields& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    std::unique_ptr<AccountServerDouble> server_;
    std::unique_ptr<LocalAccounts> accounts_;
    // Lines in the order issueLine was called; a restart clears it so only reloaded lines remain.
    std::vector<std::string> issued_;
    bool refuseLines_ = false;
    // Pairs of the receiving user's mobile and the payload, in the order they were sent.
    std::vector<std::pair<std::string, Value>> pushes_;
    std::vector<std::pair<std::string, Value>> dataUpdates_;
};

}  // namespace pv::test
