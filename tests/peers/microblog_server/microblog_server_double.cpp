#include "peers/microblog_server/microblog_server_double.h"

#include <openssl/rand.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"

namespace pv::test {

namespace {

std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// Query pairs are read first and the body second, so a key present in both takes the body's value.
std::map<std::string, std::string> fieldsOf(const ReceivedRequest& r) {
    std::map<std::string, std::string> out;
    const auto q = r.target.find('?');
    if (q != std::string::npos)
        for (auto& [k, v] : decodeFormPairs(r.target.substr(q + 1))) out[k] = v;
    const std::string type = r.header("Content-Type");
    if (type.rfind("multipart/form-data; boundary=", 0) == 0) {
        // 30 is the length of "multipart/form-data; boundary=", so what remains is the boundary
        // itself.
        for (auto& [k, v] : multipartTextFields(r.body, type.substr(30))) out[k] = v;
    } else if (r.method == "POST") {
        // A POST body that is not multipart is decoded as form pairs, whatever its Content-Type
        // says.
        for (auto& [k, v] : decodeFormPairs(r.body)) out[k] = v;
    }
    return out;
}

// Escapes the characters that would break element text or a double-quoted attribute; the page
// builders put request-derived values in such places.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

ScriptedReply html(int status, const std::string& title, const std::string& body) {
    ScriptedReply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" + body +
             "</body></html>";
    return r;
}

ScriptedReply json(const Value& v) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    // When the value cannot be written as JSON, the body becomes the JSON literal null.
    r.body = JSONRepresentation(v).value_or("null");
    return r;
}

ScriptedReply form(const std::string& body) {
    ScriptedReply r;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    r.body = body;
    return r;
}

// A missing, empty or unparsable field yields the fallback; std::stoll reads a leading number, so
// "12abc" gives 12.
long long number(const std::map<std::string, std::string>& f, const std::string& key, long long fallback) {
    const auto it = f.find(key);
    if (it == f.end() || it->second.empty()) return fallback;
    try {
        return std::stoll(it->second);
    } catch (...) {
        return fallback;
    }
}

// The service's time text, in its own zone (UTC+8).
std::string serviceTime() {
    // gmtime_r on a time moved forward by eight hours gives the wall clock of UTC+8, which matches
    // the literal "+0800" in the format.
    std::time_t t = std::time(nullptr) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S +0800 %Y", &tm);
    return buf;
}

// Pages count from 1; page 2 with count 20 takes indices 20 to 39 and stops early at the end of
// the array. A count of 0 or less becomes 20, and a page of 0 or less becomes 1.
Array page(const Array& all, long long pageNumber, long long count) {
    if (count <= 0) count = 20;
    if (pageNumber <= 0) pageNumber = 1;
    Array out;
    for (long long i = (pageNumber - 1) * count; i < static_cast<long long>(all.size()) && i < pageNumber * count; ++i)
        out.push_back(all[static_cast<std::size_t>(i)]);
    return out;
}

}  // namespace

// Reads a whole file from the directory named by PV_MICROBLOG_FIXTURES and throws when it cannot
// be opened.
std::string MicroblogServerDouble::fixture(const std::string& file) {
    std::ifstream in(std::string(PV_MICROBLOG_FIXTURES) + "/" + file);
    if (!in) throw std::runtime_error("no microblog fixture " + file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ScriptedReply MicroblogServerDouble::errorReply(int status, const std::string& request, const std::string& error) {
    // error_code carries the HTTP status as text; the service's own code is the leading part of
    // the error string.
    ScriptedReply r = json(Dictionary{{"request", request}, {"error_code", std::to_string(status)}, {"error", error}});
    r.status = status;
    return r;
}

MicroblogServerDouble::MicroblogServerDouble(int preferredPort)
    : server_(HttpTestServer::Options{.preferredPort = preferredPort}) {
    // A fixture that exists but does not parse leaves the graph loaded from a null Value and the
    // arrays empty.
    graph_.load(JSONValue(fixture("users.json")).value_or(Value()));
    timeline_ = JSONValue(fixture("timeline.json")).value_or(Value(Array{})).array();
    directMessages_ = JSONValue(fixture("direct_messages.json")).value_or(Value(Array{})).array();
    comments_ = JSONValue(fixture("comments.json")).value_or(Value(Array{})).array();
    // The handler is installed only after every fixture is loaded, so no request can see
    // half-filled data.
    server_.setHandler([this](const ReceivedRequest& r) { return handle(r); });
}

MicroblogServerDouble::~MicroblogServerDouble() = default;

std::string MicroblogServerDouble::baseAddress() const { return "http://127.0.0.1:" + std::to_string(port()); }

void MicroblogServerDouble::answer(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    overrides_[path] = std::move(reply);
}

void MicroblogServerDouble::clearAnswers() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
}

std::optional<std::string> MicroblogServerDouble::lastPin() const {
    std::lock_guard lock(mutex_);
    return lastPin_;
}

std::vector<std::string> MicroblogServerDouble::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

// Callers hold mutex_, because counter_ is shared. Twelve random bytes become 24 hex digits, and
// the counter suffix keeps every token distinct even if two random draws repeat.
std::string MicroblogServerDouble::newToken(const char* prefix) {
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    static const char* hex = "0123456789abcdef";
    std::string out = prefix;
    for (unsigned char c : random) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + std::to_string(++counter_);
}

std::string MicroblogServerDouble::issueAccessToken(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const std::string key = newToken("at"), secret = newToken("as");
    accessTokens_[key] = AccessToken{secret, userId};
    // The text has the same form as the body of a successful /oauth/access_token reply.
    return "oauth_token=" + key + "&oauth_token_secret=" + secret + "&user_id=" + userId;
}

std::optional<std::string> MicroblogServerDouble::accessTokenUser(const std::string& token,
                                                                  const std::string& secret) const {
    std::lock_guard lock(mutex_);
    const auto it = accessTokens_.find(token);
    // A known token with a different secret is treated the same as an unknown token.
    if (it == accessTokens_.end() || it->second.secret != secret) return std::nullopt;
    return it->second.userId;
}

void MicroblogServerDouble::addUser(long long id, const std::string& screenName) {
    std::lock_guard lock(mutex_);
    graph_.addUser(id, screenName);
}

void MicroblogServerDouble::follow(long long follower, long long followed) {
    std::lock_guard lock(mutex_);
    graph_.follow(follower, followed);
}

Array MicroblogServerDouble::statusesBy(long long userId) const {
    std::lock_guard lock(mutex_);
    Array out;
    // Posts are inserted at the front of timeline_, so this scan returns the user's statuses
    // newest first.
    for (const Value& s : timeline_)
        if (s["user"]["id"].toInt64() == userId) out.push_back(s);
    return out;
}

long long MicroblogServerDouble::loginUser(const std::string& name, const std::string& password) const {
    // Only one password is accepted for every account.
    if (password != kPassword) return 0;
    if (name == kLoginName) return std::stoll(kUserId);
    const auto at = name.find("@example.com");
    if (at == std::string::npos || at + 12 != name.size()) return 0;
    return graph_.userWhere("domain", name.substr(0, at));
}

ScriptedReply MicroblogServerDouble::handle(const ReceivedRequest& request) {
    const std::string path = pathOf(request.target);
    {
        std::lock_guard lock(mutex_);
        // A scripted reply wins before any signature, method or parameter check, and the lock is
        // dropped before routing because the handlers take it themselves.
        if (auto it = overrides_.find(path); it != overrides_.end()) return it->second;
    }
    if (path.rfind("/oauth/", 0) == 0) return handleOAuth(path, request);
    return handleRest(path, request);
}

std::optional<ScriptedReply> MicroblogServerDouble::checkSignature(const ReceivedRequest& request,
                                                                  const std::string& path, bool accessToken) {
    // The secrets are copied under the lock and the verifier runs without it; an access-token
    // check offers every issued access token, any other check offers the request tokens.
    std::map<std::string, std::string> secrets;
    {
        std::lock_guard lock(mutex_);
        if (accessToken)
            for (const auto& [key, granted] : accessTokens_) secrets[key] = granted.secret;
        else
            secrets = requestTokens_;
    }
    const OAuthCheck check = verifier_.verify(request, "127.0.0.1:" + std::to_string(port()),
                                              {{kConsumerKey, kConsumerSecret}}, secrets);
    if (check.ok) return std::nullopt;
    std::lock_guard lock(mutex_);
    refusals_.push_back(path + ": " + check.reason);
    // The full reason goes to refusals_, while the reply carries only its text up to the first
    // ';'.
    return errorReply(401, path, "40109:Error: oauth refused (" + check.reason.substr(0, check.reason.find(';')) + ")");
}

// The form posts back to /oauth/authorize with oauth_token, userId and passwd, plus "action" or
// "cancel" depending on the button pressed; the token comes from the request, so it is escaped.
ScriptedReply MicroblogServerDouble::authorizePage(const std::string& requestToken, const std::string& notice) {
    return html(200, "授权",
                "<h1>授权 Parlavox 访问你的微博帐号</h1>" + notice +
                    "<form method=\"post\" action=\"/oauth/authorize\">"
                    "<input type=\"hidden\" name=\"oauth_token\" value=\"" + htmlEscape(requestToken) + "\">"
                    "<p>帐号：<input type=\"text\" name=\"userId\" value=\"\"></p>"
                    "<p>密码：<input type=\"password\" name=\"passwd\" value=\"\"></p>"
                    "<p><input type=\"submit\" name=\"action\" value=\"授权\"> "
                    "<input type=\"submit\" name=\"cancel\" value=\"取消\"></p></form>");
}

ScriptedReply MicroblogServerDouble::handleOAuth(const std::string& path, const ReceivedRequest& request) {
    const auto fields = fieldsOf(request);
    if (path == "/oauth/request_token") {
        // The signature is checked against the request-token secrets, so this call can be signed
        // with the consumer secret alone.
        if (request.method != "POST") return errorReply(400, path, "40001:Error: POST only");
        if (auto refused = checkSignature(request, path, false)) return *refused;
        std::lock_guard lock(mutex_);
        const std::string key = newToken("rt"), secret = newToken("rs");
        requestTokens_[key] = secret;
        return form("oauth_token=" + key + "&oauth_token_secret=" + secret);
    }
    if (path == "/oauth/authorize") {
        const auto token = fields.find("oauth_token");
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            known = token != fields.end() && requestTokens_.count(token->second);
        }
        // Every later step, on GET and POST alike, requires a token that request_token issued and
        // the exchange has not yet used.
        if (!known) return html(400, "错误", "<p>错误：无效的 oauth_token。</p>");
        if (request.method == "GET") return authorizePage(token->second, "");
        // A cancel wins over any name and password sent with it, and no PIN is issued.
        if (fields.count("cancel"))
            return html(200, "已取消", "<p>你已拒绝 Parlavox 访问你的帐号。</p>");
        long long user = 0;
        if (fields.count("userId") && fields.count("passwd")) {
            std::lock_guard lock(mutex_);
            user = loginUser(fields.at("userId"), fields.at("passwd"));
        }
        // A failed sign-in shows the form again with a notice, and the token stays usable.
        if (user == 0) return authorizePage(token->second, "<p class=\"error\">帐号或密码错误，请重新输入。</p>");
        unsigned char random[4];
        RAND_bytes(random, sizeof random);
        // Three random bytes give 0 to 16777215; modulo 900000 plus 100000 puts the PIN between
        // 100000 and 999999, so it always has six digits, e.g. bytes 0, 0, 5 give 100005.
        const unsigned value = (static_cast<unsigned>(random[0]) << 16 | random[1] << 8 | random[2]) % 900000 + 100000;
        const std::string pin = std::to_string(value);
        std::string shown = pin;
        {
            std::lock_guard lock(mutex_);
            // Signing in again with the same request token replaces its earlier PIN.
            pins_[token->second] = Grant{pin, std::to_string(user)};
            lastPin_ = pin;
            if (pinSpelledOut_) {
                shown.clear();
                // Puts a space before every digit but the first: "482915" becomes "4 8 2 9 1 5".
                // pins_ and lastPin_ keep the plain digits.
                for (char c : pin) shown += std::string(shown.empty() ? "" : " ") + c;
            }
        }
        return html(200, "授权成功",
                    "<p>授权成功！</p><p>你的授权码（PIN）是：<b>" + shown +
                        "</b>。</p><p>请回到 Parlavox 完成绑定。</p>");
    }
    if (path == "/oauth/access_token") {
        if (request.method != "POST") return errorReply(400, path, "40001:Error: POST only");
        if (auto refused = checkSignature(request, path, false)) return *refused;
        // The token and verifier are read only from the Authorization header, not from query or
        // body fields.
        const auto protocol = parseOAuthHeader(request.header("Authorization")).value_or(std::map<std::string, std::string>{});
        const auto token = protocol.find("oauth_token"), verifier = protocol.find("oauth_verifier");
        std::lock_guard lock(mutex_);
        if (token == protocol.end() || verifier == protocol.end() || !pins_.count(token->second) ||
            pins_[token->second].pin != verifier->second) {
            refusals_.push_back(path + ": wrong or missing verifier");
            return errorReply(401, path, "40118:Error: oauth_verifier refused");
        }
        const std::string userId = pins_[token->second].userId;
        // Erasing both the PIN and the request token means a second exchange with the same token
        // fails, either here or at the signature check.
        pins_.erase(token->second);
        requestTokens_.erase(token->second);
        const std::string key = newToken("at"), secret = newToken("as");
        accessTokens_[key] = AccessToken{secret, userId};
        return form("oauth_token=" + key + "&oauth_token_secret=" + secret + "&user_id=" + userId);
    }
    return html(404, "404", "<p>找不到页面</p>");
}

ScriptedReply MicroblogServerDouble::handleRest(const std::string& path, const ReceivedRequest& request) {
    const auto f = fieldsOf(request);
    // Only the public timeline may be called without an access-token signature, but it still needs
    // the source parameter below.
    if (path != "/statuses/public_timeline.json")
        if (auto refused = checkSignature(request, path, true)) return *refused;
    if (!f.count("source") || f.at("source") != kConsumerKey)
        return errorReply(400, path, "40001:Error: source paramter(appkey) is missing");
    const bool post = request.method == "POST";
    const auto protocol = parseOAuthHeader(request.header("Authorization")).value_or(std::map<std::string, std::string>{});
    // From here to the end the lock is held, since the graph, the arrays and nextId_ are all read
    // or changed.
    std::lock_guard lock(mutex_);
    // The user the access token was issued to (the public timeline is read without one).
    long long myId = std::stoll(kUserId);
    if (const auto token = protocol.find("oauth_token"); token != protocol.end())
        if (const auto granted = accessTokens_.find(token->second); granted != accessTokens_.end())
            myId = std::stoll(granted->second.userId);
    const Value me = graph_.user(myId);

    // The count defaults to 500 ids or 20 profiles, a count of 0 or less becomes 20, and the
    // result is capped at the page limit, so count=9000 on an ids path gives 5000.
    auto userList = [&](const std::vector<long long>& ids, bool idsOnly) {
        const long long limit = idsOnly ? kMaxIdsPerPage : kMaxProfilesPerPage;
        const long long asked = number(f, "count", idsOnly ? 500 : 20);
        return json(graph_.page(ids, number(f, "cursor", -1), std::min(asked > 0 ? asked : 20, limit), idsOnly));
    };
    // The user named by user_id (or screen_name), by default the signed-in one.
    auto subject = [&]() -> long long {
        // A user_id the graph does not know gives 0, which callers turn into the "does not exist"
        // error.
        if (f.count("user_id")) return graph_.hasUser(number(f, "user_id", 0)) ? number(f, "user_id", 0) : 0;
        if (f.count("screen_name")) return graph_.userWhere("screen_name", f.at("screen_name"));
        return myId;
    };

    if (path == "/users/show.json") {
        // Unlike the list paths, this one does not fall back to the signed-in user when no one is
        // named.
        if (f.count("user_id") || f.count("screen_name"))
            if (const long long id = subject()) return json(graph_.user(id));
        return errorReply(400, path, "20003:Error: target weibo does not exist!");
    }
    if (path == "/statuses/friends.json" || path == "/friends/ids.json") {
        const long long id = subject();
        if (id == 0) return errorReply(400, path, "20003:Error: target weibo does not exist!");
        return userList(graph_.friendsOf(id), path == "/friends/ids.json");
    }
    if (path == "/statuses/followers.json" || path == "/followers/ids.json") {
        const long long id = subject();
        if (id == 0) return errorReply(400, path, "20003:Error: target weibo does not exist!");
        return userList(graph_.followersOf(id), path == "/followers/ids.json");
    }
    if (path == "/friendships/show.json") {
        const long long target = number(f, "target_id", 0);
        if (!graph_.hasUser(target)) return errorReply(400, path, "20003:Error: target weibo does not exist!");
        const bool following = graph_.follows(myId, target);
        const bool followedBy = graph_.follows(target, myId);
        // The target's flags are the source's flags swapped.
        return json(Dictionary{
            {"source", Dictionary{{"id", myId}, {"following", following}, {"followed_by", followedBy}}},
            {"target", Dictionary{{"id", target}, {"following", followedBy}, {"followed_by", following}}}});
    }
    if ((path == "/friendships/create.json" || path == "/friendships/destroy.json") && post) {
        const long long target = number(f, "user_id", 0);
        if (!graph_.hasUser(target)) return errorReply(400, path, "20003:Error: target weibo does not exist!");
        if (path == "/friendships/create.json") {
            // Following twice is refused, while unfollowing someone who is not followed still
            // succeeds.
            if (!graph_.follow(myId, target)) return errorReply(403, path, "40303:Error: already followed");
        } else {
            graph_.unfollow(myId, target);
        }
        return json(graph_.user(target));
    }
    if ((path == "/statuses/update.json" || path == "/statuses/upload.json" || path == "/statuses/repost.json") &&
        post) {
        const auto text = f.find("status");
        if (path != "/statuses/repost.json" && (text == f.end() || text->second.empty()))
            return errorReply(400, path, "40012:Error: content is null!");
        // nextId_ is taken before the upload and repost checks, so even a refused request uses up
        // an id.
        Dictionary status{{"id", nextId_++},
                          {"created_at", serviceTime()},
                          {"text", text == f.end() ? std::string("转发微博") : text->second},
                          {"source", "<a href=\"http://parlavox.example.com\" rel=\"nofollow\">Parlavox</a>"},
                          {"favorited", false},
                          {"truncated", false},
                          {"user", me}};
        if (path == "/statuses/upload.json") {
            // An upload is accepted only when the multipart body names its file "image.jpg".
            if (request.body.find("filename=\"image.jpg\"") == std::string::npos)
                return errorReply(400, path, "40045:Error: unsupported image type!");
            status.set("thumbnail_pic", "http://ww1.example.com/thumbnail/up.jpg");
            status.set("bmiddle_pic", "http://ww1.example.com/bmiddle/up.jpg");
            status.set("original_pic", "http://ww1.example.com/large/up.jpg");
        }
        if (path == "/statuses/repost.json") {
            const long long original = number(f, "id", 0);
            // Every status with the id is checked, and the last match becomes the retweeted
            // status.
            for (const Value& s : timeline_)
                if (s.dictionary()["id"].toInt64() == original) status.set("retweeted_status", s);
            if (!status.contains("retweeted_status"))
                return errorReply(400, path, "20101:Error: target weibo does not exist!");
        }
        // Inserting at the front keeps timeline_ newest first, which statusesBy and the timeline
        // paths depend on.
        timeline_.insert(timeline_.begin(), Value(status));
        return json(status);
    }
    if (path == "/statuses/friends_timeline.json" || path == "/statuses/mentions.json" ||
        path == "/statuses/public_timeline.json") {
        const long long since = number(f, "since_id", 0), max = number(f, "max_id", 0);
        Array chosen;
        for (const Value& s : timeline_) {
            const long long id = s.dictionary()["id"].toInt64();
            // since_id excludes its own id while max_id includes it, and 0 means no bound; all
            // three timeline paths read the same array.
            if ((since > 0 && id <= since) || (max > 0 && id > max)) continue;
            chosen.push_back(s);
        }
        return json(page(chosen, number(f, "page", 1), number(f, "count", 20)));
    }
    if (path == "/statuses/counts.json") {
        Array out;
        std::stringstream ids(f.count("ids") ? f.at("ids") : "");
        std::string id;
        while (std::getline(ids, id, ','))
            out.push_back(Dictionary{{"id", std::stoll(id)}, {"comments", 2}, {"rt", 1}});
        return json(out);
    }
    if (path == "/statuses/comments.json") return json(page(comments_, number(f, "page", 1), number(f, "count", 20)));
    if (path == "/statuses/comment.json" && post) {
        if (!f.count("comment") || f.at("comment").empty()) return errorReply(400, path, "40012:Error: content is null!");
        Dictionary c{{"id", nextId_++}, {"text", f.at("comment")}, {"created_at", serviceTime()}, {"user", me}};
        // The comment is attached to the newest status and is not added to comments_, so
        // statuses/comments.json never returns it.
        if (!timeline_.empty()) c.set("status", timeline_.front());
        return json(c);
    }
    if (path == "/direct_messages.json" && post) {
        // This path reads the key "sinceId", not "since_id", and keeps only ids strictly greater.
        const long long since = number(f, "sinceId", 0);
        Array chosen;
        for (const Value& m : directMessages_)
            if (m.dictionary()["id"].toInt64() > since) chosen.push_back(m);
        return json(page(chosen, number(f, "page", 1), number(f, "count", 20)));
    }
    if (path == "/direct_messages/new.json" && post) {
        const Value recipient = graph_.user(number(f, "user_id", 0));
        if (recipient.isNull()) return errorReply(400, path, "20003:Error: target weibo does not exist!");
        // The message is returned but not stored, so direct_messages.json never lists it.
        return json(Dictionary{{"id", nextId_++},
                               {"text", f.count("text") ? f.at("text") : ""},
                               {"sender_id", myId},
                               {"recipient_id", recipient.dictionary()["id"]},
                               {"created_at", serviceTime()},
                               {"sender", me},
                               {"recipient", recipient}});
    }
    if ((path == "/favorites/create.json" || path.rfind("/favorites/destroy/", 0) == 0) && post) {
        const long long id = path == "/favorites/create.json"
                                 ? number(f, "id", 0)
                                 : std::stoll("0" + path.substr(19, path.size() - 19 - 5));
        for (Value& s : timeline_) {
            if (s.dictionary()["id"].toInt64() != id) continue;
            Dictionary changed = s.dictionary();
            changed.set("favorited", path == "/favorites/create.json");
            // The stored status is replaced with a changed copy, so later timeline reads show the
            // new favorited flag.
            s = changed;
            return json(s);
        }
        return errorReply(400, path, "20101:Error: target weibo does not exist!");
    }
    // Paths no branch knows, and known paths sent with the wrong method, end here.
    return html(404, "404 Not Found", "<h1>404 Not Found</h1><p>" + htmlEscape(path) + "</p>");
}

}  // namespace pv::test
