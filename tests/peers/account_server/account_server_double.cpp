/*
 * An HTTP test double for the account server. Each request is first matched against replies the
 * test scripted for its path. Failing that, it is checked against a fixed table of operations: a
 * form POST carrying exactly the listed fields in order, then the session, app key, flag values
 * and signature rules. It is then answered by an optional handler, or by the operation's fixture
 * file or text. Tests can override a path for good, queue one-off replies that wait for a number
 * of requests, and read back the decoded form fields of what was sent. A mutex guards the scripted
 * state that handle shares with the test's setters.
 */
#include "peers/account_server/account_server_double.h"

#include "peers/account_server/friend_field_values.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pv::test {

namespace {

// Field names shared by many operations, in the order they must be sent.
const std::vector<std::string> kSession = {"kv_id", "version", "check_token"};
const std::vector<std::string> kAccount = {"weibo_type", "weibo_uid"};

// Appends b to a copy of a, so table entries can build their ordered field lists from the shared
// pieces.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One known operation: the exact ordered field names, whether a session must be checked, and the
// answer.
struct Operation {
    std::vector<std::string> fields;
    bool session;         // kv_id, version and check_token must be the double's
    std::string fixture;  // the answer: a fixture file, or text when it does not end in ".json"
};

// The table is built once on first use and never changed afterwards, so it is read without the
// mutex.
const std::map<std::string, Operation>& operations() {
    static const std::map<std::string, Operation> kOperations = {
        {"/auth/get_code", {{"app_key", "login_account", "signature"}, false, "OK"}},
        {"/auth/verify_and_bind", {{"login_account", "auth_code"}, false, "user_info.json"}},
        {"/relation/get_friend_status",
         {{"app_key", "login_account", "friend_accounts", "signature", "need_lineinfo"}, false, "friend_status.json"}},
        {"/register/account_bind",
         {{"weibo_type", "weibo_uid", "auth_param", "kv_id", "check_token", "force_bound"}, true, "user_info.json"}},
        {"/register/get_app_version", {{"app_uid"}, false, "app_version.json"}},
        {"/account/get_bound_accounts", {kSession, true, "user_info.json"}},
        {"/account/get_friend_status", {kSession + std::vector<std::string>{"request_param", "need_lineinfo"}, true,
                                        "friend_status.json"}},
        {"/account/send_heartbeat", {kSession + kAccount + std::vector<std::string>{"beat_interval"}, true, "OK"}},
        {"/account/send_client_startupinfo",
         {kSession + kAccount + std::vector<std::string>{"jid", "plugin_version"}, true, "OK"}},
        {"/account/batch_send_invitation", {kSession + kAccount + std::vector<std::string>{"friends_data"}, true, "OK"}},
        {"/setting/account_unbind",
         {kSession + kAccount + std::vector<std::string>{"force_unbound"}, true, "user_info.json"}},
        {"/setting/notification_setting",
         {kSession + std::vector<std::string>{"notification_flag"}, true, "notification_setting.json"}},
        {"/callrecord/hangup_data_log",
         {kSession + std::vector<std::string>{"AppData", "ReceivedPackets", "LostPackets", "LocalMaxEnergy",
                                               "RemoteMaxEnergy", "selfWeiboUid"},
          true, "OK"}},
        {"/callrecord/missed_call_list", {kSession, true, "missed_calls.json"}},
        {"/callrecord/remove_missed_call", {kSession + std::vector<std::string>{"call_ids"}, true, "OK"}},
        {"/friend/search_user",
         {kSession + std::vector<std::string>{"weibo_type", "screen_name", "position", "count"}, true,
          "search_user.json"}},
        {"/friend/save_friends",
         {kSession + kAccount + std::vector<std::string>{"friends_data", "return_save_friends"}, true,
          "friend_version.json"}},
        {"/friend/remove_friend",
         {kSession + kAccount + std::vector<std::string>{"friend_weibo_type", "friend_weibo_uid"}, true,
          "friend_version.json"}},
        {"/friend/update_friends",
         {kSession + kAccount + std::vector<std::string>{"update_friends"}, true, "friend_version.json"}},
        {"/friend/get_friends",
         {kSession + kAccount + std::vector<std::string>{"old_version", "position", "count"}, true,
          "friends_page.json"}},
        {"/friend/update_remark",
         {kSession + kAccount + std::vector<std::string>{"friend_weibo_type", "friend_weibo_uid", "remark_name"}, true,
          "friend_version.json"}},
        {"/friend/make_friend",
         {kSession + kAccount + std::vector<std::string>{"other_weibo_type", "other_weibo_uid", "reason"}, true, "OK"}},
        {"/friend/get_unread_friend_auth_msg",
         {kSession + kAccount + std::vector<std::string>{"count"}, true, "friend_auth_msgs.json"}},
        {"/friend/reset_unread_friend_auth_msg",
         {kSession + kAccount + std::vector<std::string>{"friend_auth_msg_id"}, true, "OK"}},
        {"/friend/reply_to_friend_auth_msg",
         {kSession + kAccount + std::vector<std::string>{"friend_auth_msg_id", "reply_action", "reply_memo"}, true,
          "OK"}},
    };
    return kOperations;
}

// Comma-joins names for error texts; an empty list gives "".
std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Returns -1 for anything that is not a hex digit, so percentDecode can reject malformed escapes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// %XX becomes its byte and '+' a space; a '%' without two hex digits after it is kept as it is, so
// "100%" stays "100%".
std::string percentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// With no '?', find gives npos and the whole target is returned.
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

// Only quote and backslash are escaped in the message; code 40000 with message x gives
// {"error_code":40000,"error_message":"x"} as a JSON reply.
ScriptedReply accountServerError(int code, const std::string& message) {
    std::string escaped;
    for (char c : message) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return accountServerJson("{\"error_code\":" + std::to_string(code) + ",\"error_message\":\"" + escaped + "\"}");
}

ScriptedReply accountServerJson(std::string body) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = std::move(body);
    return r;
}

ScriptedReply accountServerText(std::string body) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    r.body = std::move(body);
    return r;
}

void AccountServerDouble::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void AccountServerDouble::setSessionCheck(SessionCheck check) {
    std::lock_guard lock(mutex_);
    sessionCheck_ = std::move(check);
}

AccountServerDouble::AccountServerDouble(int preferredPort)
    : server_(HttpTestServer::Options{.preferredPort = preferredPort}) {
    // Every request the server receives goes through handle.
    server_.setHandler([this](const ReceivedRequest& r) { return handle(r); });
}

std::string AccountServerDouble::baseAddress() const {
    // The trailing slash is removed so callers can append paths that start with '/'.
    std::string url = server_.url("/");
    url.pop_back();
    return url;
}

// Replaces any earlier override for the path; an override wins over queued answers and the table
// and is served on every request.
void AccountServerDouble::answer(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    overrides_[path] = std::move(reply);
}

// Only the front entry of a path counts down: with after 2, the first two requests to the path get
// the normal answer and the third gets this reply, after which the next queued entry starts
// counting.
void AccountServerDouble::answerOnce(const std::string& path, ScriptedReply reply, int after) {
    std::lock_guard lock(mutex_);
    onceAnswers_[path].push_back(OneAnswer{std::move(reply), after});
}

void AccountServerDouble::answerFixture(const std::string& path, const std::string& fixtureFile) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    // The fixture is read now, so a missing file throws at scripting time.
    r.body = fixture(fixtureFile);
    answer(path, std::move(r));
}

AccountServerDouble::Fields AccountServerDouble::lastFields() const {
    const auto all = server_.requests();
    // Only the newest request's body is decoded; its query string is not included, and no requests
    // gives no fields.
    return all.empty() ? Fields{} : decodeForm(all.back().body);
}

std::string AccountServerDouble::lastPath() const {
    const auto all = server_.requests();
    return all.empty() ? std::string() : pathOf(all.back().target);
}

std::vector<AccountServerDouble::Fields> AccountServerDouble::requestsTo(const std::string& path) const {
    std::vector<Fields> out;
    for (const auto& request : server_.requests())
        if (pathOf(request.target) == path) out.push_back(decodeForm(request.body));
    return out;
}

AccountServerDouble::Fields AccountServerDouble::decodeForm(const std::string& body) {
    Fields fields;
    // An empty body gives no fields rather than one empty pair.
    if (body.empty()) return fields;
    std::size_t start = 0;
    // The loop runs while start is at most the size, so a trailing '&' adds a final empty pair; an
    // entry without '=' gets an empty value, so "a=1&b" gives (a,1) and (b,"").
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string entry = body.substr(start, end - start);
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            fields.emplace_back(percentDecode(entry), "");
        else
            fields.emplace_back(percentDecode(entry.substr(0, eq)), percentDecode(entry.substr(eq + 1)));
        start = end + 1;
    }
    return fields;
}

std::string AccountServerDouble::fixture(const std::string& file) {
    // Read in binary from the fixtures directory; an unreadable file throws runtime_error.
    std::ifstream in(std::string(PV_ACCOUNT_FIXTURES) + "/" + file, std::ios::binary);
    if (!in) throw std::runtime_error("missing account-server fixture " + file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string AccountServerDouble::md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // OpenSSL's one-shot digest; n receives the digest length, 16 for MD5, so the result is 32
    // lowercase hex characters.
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

ScriptedReply AccountServerDouble::handle(const ReceivedRequest& request) {
    const std::string path = pathOf(request.target);
    {
        std::lock_guard lock(mutex_);
        // The override is returned as a copy and stays in place for later requests.
        if (auto it = overrides_.find(path); it != overrides_.end()) return it->second;
        if (auto it = onceAnswers_.find(path); it != onceAnswers_.end() && !it->second.empty()) {
            OneAnswer& next = it->second.front();
            // after is checked and then decremented, so the reply is served once it has seen after
            // earlier requests; until then the request falls through to the normal answer.
            if (next.after-- <= 0) {
                ScriptedReply reply = std::move(next.reply);
                it->second.erase(it->second.begin());
                return reply;
            }
        }
    }
    // Checks run in a fixed order: unknown path, form POST, field list, session and version, app
    // key, flags, signature, unbind type, friend fields, then handler and default answer; the
    // first failure decides the error.
    const auto op = operations().find(path);
    if (op == operations().end()) {
        ScriptedReply r;
        r.status = 404;
        r.body = "no such operation";
        return r;
    }
    // Content-Type is matched by prefix, so a charset suffix is accepted.
    if (request.method != "POST" ||
        request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return accountServerError(40000, "expected a form POST");

    const Fields fields = decodeForm(request.body);
    std::vector<std::string> names;
    FieldMap values;
    // names keeps order and duplicates, so a repeated field fails the list comparison; values
    // keeps the last value of a name.
    for (const auto& [k, v] : fields) {
        names.push_back(k);
        values[k] = v;
    }
    std::vector<std::string> expected = op->second.fields;
    // verify_and_bind may send a third field, which must then be device_token.
    if (path == "/auth/verify_and_bind" && names.size() == 3) expected.push_back("device_token");
    if (names != expected)
        return accountServerError(40000, "fields [" + join(names) + "], expected [" + join(expected) + "]");
    // Copies are taken under the lock and called after it is released, so a handler or session
    // check can call the setters without deadlocking on the non-recursive mutex.
    Handler handler;
    SessionCheck sessionCheck;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
        sessionCheck = sessionCheck_;
    }
    if (op->second.session) {
        // Without a custom check, the session must carry the double's own kv_id and check_token;
        // the field-list check has already ensured these keys were sent.
        const bool known = sessionCheck ? sessionCheck(values["kv_id"], values["check_token"])
                                        : values["kv_id"] == kServiceId && values["check_token"] == kCheckToken;
        if (!known) return accountServerError(40101, "session expired");
        if (values.count("version") && values["version"] != "1.3") return accountServerError(40000, "unknown version");
    }
    // The app key is checked wherever it is present, session or not.
    if (values.count("app_key") && values["app_key"] != kAppKey) return accountServerError(40002, "unknown application");
    // Flags travel as "true" or "false".
    for (const char* flag : {"notification_flag", "force_unbound"})
        if (values.count(flag) && values[flag] != "true" && values[flag] != "false")
            return accountServerError(40000, std::string(flag) + " is neither true nor false");
    // The signature must be the MD5 hex of the app key, login account and app secret joined by
    // colons.
    if (path == "/auth/get_code" &&
        values["signature"] != md5Hex(std::string(kAppKey) + ":" + values["login_account"] + ":" + kAppSecret))
        return accountServerError(40003, "bad signature");

    // Only a microblog account is ever unbound.
    if (path == "/setting/account_unbind" && values["weibo_type"] != "sina")
        return accountServerError(40022, "no microblog account bound");
    // A friend-field problem text is returned as a 40000 error.
    if (auto problem = friendFieldProblem(path, values)) return accountServerError(40000, *problem);
    // A handler may return a reply to replace the default answer; an empty result falls through to
    // the fixture.
    if (handler)
        if (auto reply = handler(path, values)) return *reply;
    // The setting the server now holds is the one it was sent.
    if (path == "/setting/notification_setting")
        return accountServerJson(std::string("{\"notification_flag\":") + values["notification_flag"] + "}");
    const std::string& answer = op->second.fixture;
    // An answer longer than five characters ending in ".json" is loaded and sent as JSON; any
    // other answer, such as "OK", is sent as plain text.
    if (answer.size() > 5 && answer.substr(answer.size() - 5) == ".json") return accountServerJson(fixture(answer));
    return accountServerText(answer);
}

}  // namespace pv::test
