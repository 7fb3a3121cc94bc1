/*
 * Keeps the local service's user accounts and answers the account server double's requests for
 * them. The constructor loads users from an optional JSON file and sets the next service id and
 * line number past the highest loaded ones. It then issues each user's line again through the
 * hooks and registers a session check and a request handler with the server. Sign-up goes through
 * findOrCreate. Session requests are matched by kv_id and check_token, then tried by the friend
 * handlers and then the account handlers under mutex_. Notices gathered under the lock are sent
 * only after it is released, and every change is written back by save().
 */
#include "peers/local_service/local_accounts.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "peers/local_service/account_replies.h"

namespace pv::test {

namespace {

constexpr int kFirstServiceId = 10001;
constexpr int kFirstLine = 8001001;

// Returns 2*bytes lowercase hex characters from OpenSSL's generator, high nibble first.
// randomHex(16) gives the 32-character check token and randomHex(8) the 16-character line
// password.
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

// Four digits: the sign-up screen takes no other form.
std::string randomCode() {
    // The modulo maps any random value to 0..9999 and %04u pads it, so 37 becomes "0037".
    unsigned int n = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n);
    char code[8];
    std::snprintf(code, sizeof code, "%04u", n % 10000);
    return code;
}

// Local wall-clock time as "YYYY-MM-DD HH:MM:SS", stamped on each missed call.
std::string now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

using local::field;
using local::json;
using local::parse;
using local::text;

// Uploaded friend data is saved as one JSON object keyed by uid, with each value the info
// dictionary.
Value toValue(const std::map<std::string, Dictionary>& uploaded) {
    Dictionary out;
    for (const auto& [uid, info] : uploaded) out.set(uid, info);
    return out;
}

// Reverse of toValue. A non-object gives an empty map, and any entry whose info is not an object
// is dropped.
std::map<std::string, Dictionary> uploadedFromValue(const Value& v) {
    std::map<std::string, Dictionary> out;
    if (v.isDictionary())
        for (const auto& [uid, info] : v.dictionary())
            if (info.isDictionary()) out[uid] = info.dictionary();
    return out;
}

// The saved form of a user, whose keys fromValue reads back. Invitations become two-element arrays
// [type, uid].
Value toValue(const LocalUser& u) {
    Array invitations;
    for (const auto& [type, uid] : u.invitations) invitations.push_back(Array{type, uid});
    return Dictionary{{"kv_id", u.kvId},
                      {"mobile", u.mobile},
                      {"check_token", u.checkToken},
                      {"line_number", u.lineNumber},
                      {"line_password", u.linePassword},
                      {"device_token", u.deviceToken},
                      {"notify", u.notify},
                      {"sina_uid", u.sinaUid},
                      {"sina_auth_param", u.sinaAuthParam},
                      {"addr_uploaded", toValue(u.addrFriends.uploaded)},
                      {"addr_list", u.addrFriends.list.toValue()},
                      {"sina_uploaded", toValue(u.sinaFriends.uploaded)},
                      {"sina_list", u.sinaFriends.list.toValue()},
                      {"invitations", std::move(invitations)},
                      {"missed_calls", u.missedCalls}};
}

// Missing texts read as empty. notify stays true unless a boolean is stored, so a user saved
// without the key keeps notifications on.
LocalUser fromValue(const Value& v) {
    LocalUser u;
    u.kvId = static_cast<int>(v["kv_id"].toInt64());
    u.mobile = text(v["mobile"]);
    u.checkToken = text(v["check_token"]);
    u.lineNumber = text(v["line_number"]);
    u.linePassword = text(v["line_password"]);
    u.deviceToken = text(v["device_token"]);
    // Only a stored false turns notifications off.
    u.notify = !v["notify"].isBool() || v["notify"].boolean();
    u.sinaUid = text(v["sina_uid"]);
    u.sinaAuthParam = text(v["sina_auth_param"]);
    u.addrFriends.uploaded = uploadedFromValue(v["addr_uploaded"]);
    u.addrFriends.list = VersionedFriendList::fromValue("addr", v["addr_list"]);
    if (v["friends"].isDictionary()) {
        // A file from before the versioned lists: phone key -> name, and the
        // version the phones hold, which the rebuilt list goes on from.
        for (const auto& [key, name] : v["friends"].dictionary())
            u.addrFriends.uploaded[key] = Dictionary{{"screen_name", text(name)}};
        u.addrFriends.list = VersionedFriendList::fromValue("addr", Dictionary{{"version", v["friend_version"]}});
    }
    u.sinaFriends.uploaded = uploadedFromValue(v["sina_uploaded"]);
    u.sinaFriends.list = VersionedFriendList::fromValue("sina", v["sina_list"]);
    // Each invitation is read back from the [type, uid] array written by toValue.
    if (v["invitations"].isArray())
        for (const auto& i : v["invitations"].array()) u.invitations.emplace_back(text(i[0]), text(i[1]));
    if (v["missed_calls"].isArray()) u.missedCalls = v["missed_calls"].array();
    return u;
}

}  // namespace

// MD5 of the number, base64-encoded, so the same number always gives the same key. The 16-byte
// digest encodes to 24 characters, well inside the 64-byte buffer.
std::string LocalAccounts::phoneKey(const std::string& number) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(number.data(), number.size(), digest, &n, EVP_md5(), nullptr);
    unsigned char out[64];
    const int len = EVP_EncodeBlock(out, digest, static_cast<int>(n));
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
}

// load() runs first so the counters can be derived from the stored users. std::atoi gives 0 for a
// non-numeric line, which leaves nextLine_ where it is.
LocalAccounts::LocalAccounts(AccountServerDouble& server, Hooks hooks, std::filesystem::path file)
    : hooks_(std::move(hooks)), file_(std::move(file)) {
    load();
    nextKvId_ = kFirstServiceId;
    nextLine_ = kFirstLine;
    for (const auto& u : users_) {
        nextKvId_ = std::max(nextKvId_, u.kvId + 1);
        nextLine_ = std::max(nextLine_, std::atoi(u.lineNumber.c_str()) + 1);
    }
    {
        // Lists kept in an older form are rebuilt; phones learn of it at their next download.
        Notices unsent;
        // No user is new here, and the notices are dropped unsent.
        refreshFriendLists(nullptr, unsent);
    }
    // A failed reissue is only logged; the user stays loaded and the loop goes on.
    for (const auto& user : users_)
        if (hooks_.issueLine && !hooks_.issueLine(user))
            log::writef(log::Level::Error, "local accounts: the line %s of %s could not be issued again",
                        user.lineNumber.c_str(), user.mobile.c_str());
    // The check takes mutex_ itself, because userBySession expects its caller to hold it.
    server.setSessionCheck([this](const std::string& kvId, const std::string& token) {
        std::lock_guard lock(mutex_);
        return userBySession(kvId, token) != nullptr;
    });
    server.setHandler([this](const std::string& path, const AccountServerDouble::FieldMap& fields) {
        return handle(path, fields);
    });
}

// This is the code most recently issued for the number and not yet used, since verifyAndBind
// erases a code once it matches.
std::optional<std::string> LocalAccounts::lastCode(const std::string& mobile) const {
    std::lock_guard lock(mutex_);
    const auto it = codes_.find(mobile);
    if (it == codes_.end()) return std::nullopt;
    return it->second;
}

std::vector<LocalUser> LocalAccounts::users() const {
    std::lock_guard lock(mutex_);
    return users_;
}

std::optional<LocalUser> LocalAccounts::user(int kvId) const {
    std::lock_guard lock(mutex_);
    for (const auto& u : users_)
        if (u.kvId == kvId) return u;
    return std::nullopt;
}

std::optional<LocalUser> LocalAccounts::userWithMobile(const std::string& mobile) const {
    std::lock_guard lock(mutex_);
    for (const auto& u : users_)
        if (u.mobile == mobile) return u;
    return std::nullopt;
}

// Like the other userBy helpers, this expects mutex_ held and returns a pointer into users_, which
// a later push_back can invalidate. kv_id is compared as decimal text, so "010001" never matches
// 10001.
LocalUser* LocalAccounts::userBySession(const std::string& kvId, const std::string& checkToken) {
    for (auto& u : users_)
        if (std::to_string(u.kvId) == kvId && u.checkToken == checkToken) return &u;
    return nullptr;
}

LocalUser* LocalAccounts::userByMobile(const std::string& mobile) {
    for (auto& u : users_)
        if (u.mobile == mobile) return &u;
    return nullptr;
}

LocalUser* LocalAccounts::userByLine(const std::string& line) {
    for (auto& u : users_)
        if (u.lineNumber == line) return &u;
    return nullptr;
}

LocalUser* LocalAccounts::userByNumber(const std::string& dialled) {
    std::string number = dialled;
    if (number.size() > 4 && number.rfind("1081", 0) == 0) number.erase(0, 4);
    if (LocalUser* user = userByLine(number)) return user;
    return userByMobile(number);
}

// Every user has the addr account, whose auth_param is a JSON text carrying the check token; a
// sina account is listed only once a uid is bound.
Value LocalAccounts::userInfo(const LocalUser& user, bool isNew) const {
    const std::string authParam = "{\"auth_token\":\"" + user.checkToken + "\"}";
    Array accounts{Dictionary{{"weibo_uid", addrUid(user)},
                              {"weibo_type", "addr"},
                              {"account_name", user.mobile},
                              {"screen_name", ""},
                              {"auth_param", authParam},
                              {"is_default", true},
                              {"is_show", true}}};
    if (!user.sinaUid.empty())
        accounts.push_back(Dictionary{{"weibo_uid", user.sinaUid},
                                      {"weibo_type", "sina"},
                                      {"account_name", user.sinaUid},
                                      {"screen_name", ""},
                                      {"auth_param", user.sinaAuthParam},
                                      {"is_default", false},
                                      {"is_show", true}});
    return Dictionary{{"kv_id", user.kvId},
                      {"check_token", user.checkToken},
                      {"line_number", user.lineNumber},
                      {"line_password", user.linePassword},
                      {"is_alpha_tester", false},
                      {"is_beta_tester", false},
                      {"is_new_user", isNew},
                      {"bound_accounts", std::move(accounts)}};
}

// The code request, verify-and-bind and friend-status paths need no session and are answered
// first. Any other path needs a matching kv_id and check_token, or nullopt leaves it to the
// fixtures. Friend paths are tried before account paths, and notices go out only after the lock is
// dropped.
std::optional<ScriptedReply> LocalAccounts::handle(const std::string& path,
                                                   const AccountServerDouble::FieldMap& fields) {
    if (path == "/auth/get_code") return getCode(fields);
    if (path == "/auth/verify_and_bind") return verifyAndBind(fields);
    if (path == "/relation/get_friend_status")
        return friendStatus(field(fields, "login_account"), field(fields, "friend_accounts"));

    Notices notices;
    std::optional<ScriptedReply> reply;
    {
        std::lock_guard lock(mutex_);
        LocalUser* user = userBySession(field(fields, "kv_id"), field(fields, "check_token"));
        if (!user) return std::nullopt;  // the anonymous operations the fixtures answer
        reply = handleFriends(path, *user, fields, notices);
        if (!reply) reply = handleAccount(path, *user, fields);
    }
    notify(notices);
    return reply;
}

// Runs with mutex_ held by handle(). Each change is saved at once, and any flag value other than
// "true" turns notifications off.
std::optional<ScriptedReply> LocalAccounts::handleAccount(const std::string& path, LocalUser& user,
                                                          const Fields& fields) {
    if (path == "/account/get_bound_accounts") return json(userInfo(user, false));
    if (path == "/setting/notification_setting") {
        user.notify = field(fields, "notification_flag") == "true";
        save();
        return json(Dictionary{{"notification_flag", user.notify}});
    }
    if (path == "/callrecord/missed_call_list") return json(user.missedCalls);
    if (path == "/callrecord/remove_missed_call") return removeMissedCalls(user, field(fields, "call_ids"));
    return std::nullopt;
}

// A new request for the same number overwrites the earlier code, so only the latest one verifies.
ScriptedReply LocalAccounts::getCode(const AccountServerDouble::FieldMap& fields) {
    const std::string mobile = field(fields, "login_account");
    if (mobile.empty()) return accountServerError(40001, "no number");
    const std::string code = randomCode();
    {
        std::lock_guard lock(mutex_);
        codes_[mobile] = code;
    }
    log::writef(log::Level::Info, "local accounts: SMS code for %s is %s", mobile.c_str(), code.c_str());
    if (hooks_.sendCode) hooks_.sendCode(mobile, code);
    return accountServerText("OK");
}

// The code is used up before the user is found or made, so a retry after a refused line needs a
// new code.
ScriptedReply LocalAccounts::verifyAndBind(const AccountServerDouble::FieldMap& fields) {
    const std::string mobile = field(fields, "login_account");
    {
        std::lock_guard lock(mutex_);
        const auto code = codes_.find(mobile);
        if (code == codes_.end() || code->second != field(fields, "auth_code"))
            return accountServerError(40103, "wrong code");
        codes_.erase(code);
    }
    const auto user = findOrCreate(mobile, field(fields, "device_token"));
    // Here the issueLine hook refused the new user's line.
    if (!user) return accountServerError(50001, "no line available");
    return json(userInfo(user->first, user->second));
}

// Takes the same path as verifyAndBind, without a code, and returns only the user.
std::optional<LocalUser> LocalAccounts::signUp(const std::string& mobile, const std::string& deviceToken) {
    const auto user = findOrCreate(mobile, deviceToken);
    if (!user) return std::nullopt;
    return user->first;
}

// Returns the user and whether it was just made. For a known number, only the device token
// changes, and only when a non-empty one is given.
std::optional<std::pair<LocalUser, bool>> LocalAccounts::findOrCreate(const std::string& mobile,
                                                                      const std::string& deviceToken) {
    LocalUser candidate;
    {
        std::lock_guard lock(mutex_);
        if (LocalUser* known = userByMobile(mobile)) {
            if (!deviceToken.empty()) known->deviceToken = deviceToken;
            save();
            return std::make_pair(*known, false);
        }
        // Taken now, so that sign-ups issuing their lines at the same time differ.
        candidate.kvId = nextKvId_++;
        candidate.mobile = mobile;
        candidate.checkToken = randomHex(16);
        candidate.lineNumber = std::to_string(nextLine_++);
        candidate.linePassword = randomHex(8);
        candidate.deviceToken = deviceToken;
    }
    // Outside the lock: the line goes to the call manager and the chat server.
    if (hooks_.issueLine && !hooks_.issueLine(candidate)) return std::nullopt;
    Notices notices;
    {
        std::lock_guard lock(mutex_);
        // Another sign-up for the same number finished while the line was being issued, so that
        // user is returned as not new and candidate is not stored. The id and line number taken
        // for candidate stay used.
        if (LocalUser* raced = userByMobile(mobile)) return std::make_pair(*raced, false);
        users_.push_back(candidate);
        // Whoever has the number in an address book has a new friend.
        refreshFriendLists(&users_.back(), notices);
        save();
    }
    log::writef(log::Level::Info, "local accounts: %s signed up, service id %d, line %s", mobile.c_str(),
                candidate.kvId, candidate.lineNumber.c_str());
    notify(notices);
    return std::make_pair(candidate, true);
}

// Every number in the list gets an entry, even an unknown one, which gets an empty kv_id and
// line_number. is_online is always true, and the login account is not used.
ScriptedReply LocalAccounts::friendStatus(const std::string&, const std::string& numbersJson) {
    const Value numbers = parse(numbersJson);
    if (!numbers.isArray()) return accountServerError(40000, "friend_accounts is not a list");
    Array out;
    std::lock_guard lock(mutex_);
    for (const auto& n : numbers.array()) {
        const std::string number = text(n);
        const LocalUser* u = userByMobile(number);
        out.push_back(Dictionary{{"weibo_uid", number},
                                 {"kv_id", u ? std::to_string(u->kvId) : std::string()},
                                 {"account_name", number},
                                 {"line_number", u ? u->lineNumber : std::string()},
                                 {"is_online", true}});
    }
    return json(out);
}

// Keeps each missed call whose call_id matches none of the given ids, compared as text. Unknown
// ids change nothing, so repeating a request is harmless.
ScriptedReply LocalAccounts::removeMissedCalls(LocalUser& user, const std::string& idsJson) {
    const Value ids = parse(idsJson);
    if (!ids.isArray()) return accountServerError(40000, "call_ids is not a list");
    Array kept;
    for (const auto& call : user.missedCalls) {
        bool removed = false;
        for (const auto& id : ids.array()) removed = removed || text(id) == text(call["call_id"]);
        if (!removed) kept.push_back(call);
    }
    user.missedCalls = std::move(kept);
    save();
    return accountServerText("OK");
}

// Nothing is recorded for an unknown callee. The caller's name is its mobile when its line belongs
// to a user, else the line itself.
void LocalAccounts::recordMissedCall(const std::string& dialled, const std::string& callerLine) {
    LocalUser callee;
    Value payload;
    {
        std::lock_guard lock(mutex_);
        LocalUser* user = userByNumber(dialled);
        if (!user) return;
        const LocalUser* caller = userByLine(callerLine);
        const std::string callerName = caller ? caller->mobile : callerLine;
        // Ids run m1, m2 and so on, shared by all users and kept across restarts by save().
        user->missedCalls.push_back(Dictionary{{"call_id", "m" + std::to_string(nextMissedCallId_++)},
                                               {"caller_line_number", callerLine},
                                               {"caller_weibo_type", "addr"},
                                               {"caller_weibo_uid", caller ? addrUid(*caller) : std::string()},
                                               {"caller_screen_name", callerName},
                                               {"call_start_time", now()}});
        save();
        callee = *user;
        // The badge is the count of stored missed calls, so the third unremoved one shows 3.
        payload = Dictionary{{"aps", Dictionary{{"alert", "Missed call from " + callerName},
                                                 {"badge", static_cast<int>(user->missedCalls.size())},
                                                 {"sound", "default"}}},
                             {"pn_type", "PN_TYPE_MISSED"}};
    }
    log::writef(log::Level::Info, "local accounts: missed call from %s to %s", callerLine.c_str(),
                callee.lineNumber.c_str());
    // The push is sent after the lock is released, and only if the callee has notifications on.
    if (hooks_.push && callee.notify) hooks_.push(callee, payload);
}

// A missing or unreadable file leaves no users. next_missed_call_id is at least 1, so an absent or
// zero value starts ids at m1.
void LocalAccounts::load() {
    if (file_.empty()) return;
    std::ifstream in(file_);
    if (!in) return;
    std::stringstream s;
    s << in.rdbuf();
    const Value v = parse(s.str());
    if (v["users"].isArray())
        for (const auto& u : v["users"].array()) users_.push_back(fromValue(u));
    nextMissedCallId_ = std::max<int>(1, static_cast<int>(v["next_missed_call_id"].toInt64()));
}

// The text is written to a temporary file that is then renamed over the real one, so the file
// holds either the old or the new state whole. On failure the temporary file is removed and the
// old file stays.
void LocalAccounts::save() const {
    if (file_.empty()) return;
    Array users;
    for (const auto& u : users_) users.push_back(toValue(u));
    const auto text = JSONRepresentation(Dictionary{{"users", users}, {"next_missed_call_id", nextMissedCallId_}});
    if (!text) return;
    // It holds line passwords and session tokens: readable by the user only.
    const std::string temp = file_.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool ok = ::write(fd, text->data(), text->size()) == static_cast<ssize_t>(text->size());
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
        log::writef(log::Level::Error, "local accounts: cannot save %s", file_.c_str());
        ::unlink(temp.c_str());
    }
}

}  // namespace pv::test
