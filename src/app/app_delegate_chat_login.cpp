// The chat login with the user's service id and check token, the start-up
// report that follows it, and what the screens ask of the chat connection.
#include <cstdio>
#include <random>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/chat_settings.h"
#include "app/kv_parlavox_app_delegate.h"
#include "account/reply_logging.h"
#include "json/object_json_writing.h"
#include "platform/services/user_defaults.h"

namespace pv {

namespace {
// Seconds between a connect the chat client accepts and the start-up report.
constexpr double kStartupReportDelay = 1.0;
}  // namespace

// Requests get a watch from lifeGuard_ instead of holding the delegate itself.
std::shared_ptr<ParlavoxApi> KVParlavoxAppDelegate::makeRequest(
    const char* accountKey, std::function<void(ParlavoxApi&, const Value&)> action) {
    return ParlavoxApi::create(accountKey, lifeGuard_.watch(), std::move(action));
}

std::string KVParlavoxAppDelegate::chatAddress() {
    UserDefaults& defaults = UserDefaults::standard();
    char port[16];
    std::snprintf(port, sizeof port, "%d", kChatAddressPort);
    return defaults.stringForKey(account::kId).value_or("") + "@" + chatServerHost() + ":" + port + "/" +
           defaults.stringForKey("kv_xmpp_jid_resid").value_or("");
}

void KVParlavoxAppDelegate::connectChtsvr() {
    if (!chat_) return;
    const std::string address = chatAddress();
    const std::string token = UserDefaults::standard().stringForKey(account::kCheckToken).value_or("");
    // The report is scheduled only when connect returns true, so a refused connect sends none.
    if (!chat_->connect(address, token)) return;
    afterDelay(kStartupReportDelay, [this, address] { sendClientStartupinfo(address); });
}

void KVParlavoxAppDelegate::disConnectChtsvr() {
    if (chat_) chat_->disconnect();
}

const std::map<std::string, bool>& KVParlavoxAppDelegate::rosterPresence() const {
    static const std::map<std::string, bool> none;
    // Without a chat client, callers get one shared empty map, so the returned reference stays
    // valid.
    return chat_ ? chat_->presence() : none;
}

void KVParlavoxAppDelegate::goOnline(bool push) {
    if (chat_) chat_->goOnline(push);
}

bool KVParlavoxAppDelegate::getOnlineStatus(int serviceId, bool isSupportPush) {
    // isConnected_ is passed in, so the chat client's answer also depends on whether the SIP line
    // is registered.
    return chat_ && chat_->showsOnline(serviceId, isSupportPush, isConnected_);
}

int KVParlavoxAppDelegate::getRandomNumber(int low, int high) {
    static std::mt19937 generator{std::random_device{}()};
    const std::uint32_t r = generator();
    return low + static_cast<int>(r % static_cast<std::uint32_t>(high - low + 1));
}

void KVParlavoxAppDelegate::sendClientStartupinfo(const std::string& jid) {
    // Both versions must be known and non-empty, or nothing is sent.
    if (!appVersion_ || appVersion_->empty() || !softphoneVersion_ || softphoneVersion_->empty()) return;
    const auto report = JSONRepresentation(Value(Dictionary{{"app", *appVersion_}, {"tessaro", *softphoneVersion_}}));
    makeRequest(account::kAddrAccount, [this](ParlavoxApi& r, const Value& obj) { sendClientStartupinfoDidReceive(r, obj); })
        ->sendClientStartupinfo(jid, report);
}

void KVParlavoxAppDelegate::sendClientStartupinfoDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError())
        logReplyError("sendClientStartupinfoDidReceive", "errorMessage", request);
    else if (!obj.isString())
        logReplyFormatError("sendClientStartupinfoDidReceive", obj);
}

std::shared_ptr<OAuthEngine> KVParlavoxAppDelegate::initOAuthEngine() {
    // The engine is built by microblogTokens_ and also kept in oAuthEngine_.
    oAuthEngine_ = microblogTokens_.makeEngine();
    return oAuthEngine_;
}

}  // namespace pv
