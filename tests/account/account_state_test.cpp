/*
 * Checks how the account's stored keys follow from server replies. A user-info reply is parsed,
 * its bound accounts are reduced to one pair of keys per account type, and the result is written
 * to the standard settings store. The tests then read it back after a store reset and wipe it on
 * removal. Each fixture test resets the store before and after it runs, inside a TempHome the
 * fixture owns, so no key passes from one test to the next. The reset also plays the part of a
 * restart. A last test checks the server base address and the request signature drawn from the
 * same settings.
 */
#include <gtest/gtest.h>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "support/log_capture.h"
#include "json/string_json_parsing.h"
#include "peers/account_server/account_server_double.h"
#include "platform/services/user_defaults.h"
#include "support/temp_home.h"

namespace pv {
namespace {

using test::AccountServerDouble;

// The home folder member is built before SetUp runs and destroyed after TearDown, so both store
// resets act on the test's own folder.
class AccountStateTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::resetStandard(); }
    void TearDown() override { UserDefaults::resetStandard(); }

    // std::nullopt means the key is absent, which is how the tests prove that a key was removed
    // rather than emptied.
    std::optional<std::string> get(const char* key) { return UserDefaults::standard().stringForKey(key); }
    // Dereferences the parse result unchecked, so only well-formed JSON text may be passed in.
    Value reply(const std::string& text) { return *JSONValue(text); }

    test::TempHome home_;
};

TEST_F(AccountStateTest, AUserInfoReplyWritesTheWholeAccountState) {
    const Value obj = reply(AccountServerDouble::fixture("user_info.json"));
    // Parsing the reply is what writes every key checked below; the returned user is only checked
    // for its service id.
    const auto user = ParlavoxApi::parseVerifyAndBindDidReceive(obj);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->kvId, 10001);

    // kv_user holds the whole reply as JSON text; it is compared as a parsed value, so key order
    // and spacing do not count.
    EXPECT_EQ(*JSONValue(*get("kv_user")), obj);
    EXPECT_EQ(get("kv_id"), "10001");
    EXPECT_EQ(get("kv_check_token"), "token-abc");
    EXPECT_EQ(get("username"), "8001001");
    EXPECT_EQ(get("password"), "line-secret");
    // A bound account is stored as type:uid. For example, type addr with uid 13800138000 is stored
    // as addr:13800138000, and addr's auth_param is kept as its bare token.
    EXPECT_EQ(get("kv_addr_account"), "addr:13800138000");
    EXPECT_EQ(get("kv_addr_auth_param"), "addr-token-1");
    EXPECT_EQ(get("kv_community_account"), "sina:1864001");
    EXPECT_EQ(get("kv_community_auth_param"), R"({"oauth_token":"ot-1","oauth_token_secret":"os-1"})");
    // authData joins the microblog account's two oauth fields and its uid as a query string.
    EXPECT_EQ(get("authData"), "oauth_token=ot-1&oauth_token_secret=os-1&user_id=1864001");

    // It survives a restart of the settings store.
    UserDefaults::resetStandard();
    // Read back from a freshly reset store, the user is rebuilt from kv_user alone, with its line
    // number and both bound accounts.
    const auto back = ParlavoxApi::getParlavoxUserInfoInNSUserDefaults();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lineNumber, Value("8001001"));
    ASSERT_TRUE(back->boundAccounts);
    EXPECT_EQ(back->boundAccounts->size(), 2u);
}

TEST_F(AccountStateTest, TheFirstAccountOfATypeCountsAndMissingTypesLeaveTheirKeys) {
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(AccountServerDouble::fixture("user_info.json")));
    // This second reply has the same id and only an addr account. The addr keys and the check
    // token are replaced, while the sina keys from the first reply are kept.
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(
        R"({"kv_id":10001,"check_token":"t2","bound_accounts":[{"weibo_type":"addr","weibo_uid":"139","auth_param":"{}"}]})"));
    EXPECT_EQ(get("kv_check_token"), "t2");
    EXPECT_EQ(get("kv_addr_account"), "addr:139");
    EXPECT_EQ(get("kv_addr_auth_param"), std::nullopt);  // no auth_token: the key goes
    EXPECT_EQ(get("kv_community_account"), "sina:1864001");
    EXPECT_EQ(get("authData"), "oauth_token=ot-1&oauth_token_secret=os-1&user_id=1864001");

    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(
        R"({"kv_id":10001,"bound_accounts":[
            {"weibo_type":"sina","weibo_uid":"A","auth_param":"{\"oauth_token\":\"a\",\"oauth_token_secret\":\"b\"}"},
            {"weibo_type":"sina","weibo_uid":"B","auth_param":"{\"oauth_token\":\"c\",\"oauth_token_secret\":\"d\"}"}]})"));
    // With two accounts of one type, only the first one, A, is stored, and B leaves no trace.
    EXPECT_EQ(get("kv_community_account"), "sina:A");
    EXPECT_EQ(get("authData"), "oauth_token=a&oauth_token_secret=b&user_id=A");

    // A microblog account without a token drops the old token rather than keeping it for the new one.
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(
        R"({"kv_id":10001,"bound_accounts":[{"weibo_type":"sina","weibo_uid":"C","auth_param":"not json"}]})"));
    // Its auth_param is not JSON, so no token can be read. authData is therefore removed rather
    // than left over from uid A.
    EXPECT_EQ(get("kv_community_account"), "sina:C");
    EXPECT_EQ(get("authData"), std::nullopt);
}

TEST_F(AccountStateTest, RepliesWithoutAServiceIdWriteNothing) {
    // The five replies are: no kv_id, a kv_id of zero, an array, a bare string, and a null Value.
    // Neither parser may accept any of them or write a key.
    for (const Value& obj : {reply(R"({"check_token":"t"})"), reply(R"({"kv_id":0})"), reply("[1,2]"), Value("text"),
                             Value()}) {
        EXPECT_FALSE(ParlavoxApi::parseVerifyAndBindDidReceive(obj)) << obj.debugDescription();
        EXPECT_FALSE(ParlavoxApi::parseBindAccountDidReceive(obj)) << obj.debugDescription();
    }
    EXPECT_EQ(get("kv_user"), std::nullopt);
    EXPECT_EQ(get("kv_id"), std::nullopt);

    test::LogCapture log;
    // Text that is not JSON must be refused without creating kv_user; whatever it logs goes into
    // the capture.
    EXPECT_FALSE(ParlavoxApi::saveParlavoxUserInfo("not json"));
    EXPECT_EQ(get("kv_user"), std::nullopt);

    // A null service id reads -1 and is stored so.
    ASSERT_TRUE(ParlavoxApi::parseAccountUnbindDidReceive(reply(R"({"kv_id":null})")));
    EXPECT_EQ(get("kv_id"), "-1");
}

TEST_F(AccountStateTest, SignedInMeansAStoredUserInfo) {
    // Being signed in means kv_user parses to a user, so an empty string under kv_user still
    // counts as signed out.
    EXPECT_FALSE(ParlavoxApi::getParlavoxUserInfoInNSUserDefaults());
    UserDefaults::standard().setObject("kv_user", "");
    EXPECT_FALSE(ParlavoxApi::getParlavoxUserInfoInNSUserDefaults());

    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(AccountServerDouble::fixture("user_info.json")));
    // What the account's screens kept beside it, and what is the user's own.
    const std::pair<const char*, Value> around[] = {
        {"kv_reg_mobile_number", "13800138000"}, {"addr_friend_version", "3"}, {"buddy_friend_version", "4"},
        {"kv_community_account_info", "{}"},    {"device_token", "0a1b"},     {"kv_xmpp_jid_resid", "mobile.ios.parlavox.7"},
        {"isPushFriendPresence", true}};
    // These keys are set only after the save, so removal must also clear keys it did not write
    // itself.
    for (const auto& [key, value] : around) ASSERT_TRUE(UserDefaults::standard().setObject(key, value));
    ASSERT_TRUE(ParlavoxApi::removeParlavoxUserInfoInNSUserDefaults());
    // The result is checked after a store reset, that is, against what the next start would read.
    UserDefaults::resetStandard();
    // A line left without its session would be an account in part.
    for (const char* gone : {"kv_user", "kv_id", "kv_check_token", "kv_reg_mobile_number", "username", "password",
                             "kv_addr_account", "kv_addr_auth_param", "addr_friend_version", "authData",
                             "kv_community_account_info", "kv_community_account", "kv_community_auth_param",
                             "buddy_friend_version"})
        EXPECT_EQ(get(gone), std::nullopt) << gone;
    // These three keys must survive the removal of the account.
    for (const char* kept : {"device_token", "kv_xmpp_jid_resid", "isPushFriendPresence"}) EXPECT_TRUE(get(kept)) << kept;
}

TEST_F(AccountStateTest, GetBoundAccountReducesTheAddrParameterInPlace) {
    // getBoundAccount returns a pointer into the user's own list, or nullptr for a null user or an
    // unbound type.
    auto user = ParlavoxUserInfo::userInfoWithJsonDictionary(
        JSONValue(AccountServerDouble::fixture("user_info.json"))->dictionary());
    EXPECT_EQ(ParlavoxApi::getBoundAccount(nullptr, "addr"), nullptr);
    EXPECT_EQ(ParlavoxApi::getBoundAccount(&user, "qq"), nullptr);
    auto* addr = ParlavoxApi::getBoundAccount(&user, "addr");
    ASSERT_TRUE(addr);
    EXPECT_EQ(addr->authParam, Value("addr-token-1"));
    // Looking up addr rewrote that list entry's authParam to the bare token, so the reduction
    // happens in place and not on a copy.
    EXPECT_EQ((*user.boundAccounts)[0].authParam, Value("addr-token-1"));
    auto* sina = ParlavoxApi::getBoundAccount(&user, "sina");
    ASSERT_TRUE(sina);
    EXPECT_EQ(sina->accountMeta(), "sina:1864001");
}

TEST(AccountServerSettingsTest, BaseAddressAndSignature) {
    test::TempHome home;
    UserDefaults::resetStandard();
    // With no server setting, the default address is used. A set address loses its trailing
    // slashes, so .../api// becomes .../api.
    EXPECT_EQ(account::serverBaseAddress(), account::kDefaultServer);
    UserDefaults::standard().setObject(account::kServerSetting, "http://127.0.0.1:8080/api//");
    EXPECT_EQ(account::serverBaseAddress(), "http://127.0.0.1:8080/api");
    // The signature is the MD5 hex of colon-joined parts: the app key, each argument in order,
    // then the app secret. Setting kAppSecretSetting replaces that last part.
    EXPECT_EQ(account::signature("13800138000"),
              AccountServerDouble::md5Hex("840215937761408:13800138000:a7e03c9b1d54f86e2b90cd"));
    UserDefaults::standard().setObject(account::kAppSecretSetting, "other");
    EXPECT_EQ(account::signature("1", "x"), AccountServerDouble::md5Hex("840215937761408:1:x:other"));
    UserDefaults::resetStandard();
}

}  // namespace
}  // namespace pv
