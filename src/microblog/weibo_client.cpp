/*
 * Each request method builds a path under microblogServer() with its query or form body and sets
 * needAuth; only the public timeline goes unsigned. It also keeps the client alive through self_
 * until report runs. URLConnection performs the exchange, and the two hook overrides sort the
 * reply by status into either a parsed JSON value or an error message and detail. report then
 * calls action_ with that value, unless a target was given and has since gone. HTTP credential
 * challenges are refused.
 */
#include "microblog/weibo_client.h"

#include "foundation/extensions/string_utils.h"
#include "http/http_errors.h"
#include "json/string_json_parsing.h"
#include "json/object_json_writing.h"
#include "microblog/auth_url_encoding.h"
#include "microblog/microblog_server.h"
#include "core/log.h"
#include "core/percent_coding.h"

namespace pv {

std::shared_ptr<WeiboClient> WeiboClient::create(std::weak_ptr<const void> target,
                                                 std::shared_ptr<OAuthEngine> engine, Action action) {
    // Uses new rather than make_shared because the constructor is private; hold's shared_from_this
    // needs this shared owner.
    return std::shared_ptr<WeiboClient>(new WeiboClient(std::move(target), std::move(engine), std::move(action)));
}

WeiboClient::WeiboClient(std::weak_ptr<const void> target, std::shared_ptr<OAuthEngine> engine, Action action)
    : URLConnection(std::move(engine)), action_(std::move(action)), target_(std::move(target)) {
    // A target that was given must still be there for the reply.
    const std::weak_ptr<const void> none;
    // An empty weak_ptr orders equal to any other with no owner, so this is true only when a
    // target object was given. An expired target still counts as given.
    hasTarget_ = target_.owner_before(none) || none.owner_before(target_);
}

WeiboClient::~WeiboClient() = default;

std::string WeiboClient::encodeString(const std::string& text) {
    // RFC 2396's unreserved marks only: the reserved ones and ";/?:@&=$+{}<>," are escaped.
    static constexpr auto kUnreservedMarks = PercentKeptBytes::alphanumericsAnd("-_.!~*'()");
    // For example "a/b c" becomes "a%2Fb%20c", whereas escapeURLText would keep the "/".
    return percentEncode(text, kUnreservedMarks);
}

std::string WeiboClient::queryStringWithBase(const std::optional<std::string>& base,
                                             const std::optional<Dictionary>& parameters, bool prefixed) {
    std::string out = base.value_or("");
    if (!parameters) return out;
    bool first = true;
    for (const auto& [key, value] : *parameters) {
        // With prefixed true, pairs a=1 and b=2 after base "x" give "x?a=1&b=2"; with prefixed
        // false the first pair gets no separator, giving "xa=1&b=2". Values that are not strings
        // are written by their debugDescription.
        if (!first || prefixed) out += first ? "?" : "&";
        first = false;
        out += key + "=" + encodeString(value.isString() ? value.string() : value.debugDescription());
    }
    return out;
}

std::string WeiboClient::getURL(const std::string& path, const std::optional<Dictionary>& queryParameters) {
    // The base address carries the scheme: plain HTTP unless the setting says otherwise.
    return queryStringWithBase(microblogServer() + "/" + path, queryParameters, true);
}

std::string WeiboClient::nameValString(const Dictionary& entries) {
    std::string out;
    for (const auto& [key, value] : entries) {
        // Each field is a boundary line, its Content-Disposition, a blank line, then the value as
        // it is, unescaped, ended by CRLF.
        out += std::string("--") + kBoundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + key + "\"\r\n\r\n";
        out += value.isString() ? value.string() : value.debugDescription();
        out += "\r\n";
    }
    return out;
}

Data WeiboClient::multipartUploadBody(const Dictionary& entries, const Data& jpeg) {
    std::string head = nameValString(entries);
    head += std::string("--") + kBoundary + "\r\n";
    head += "Content-Disposition: form-data; name=\"pic\";filename=\"image.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    // The closing boundary begins with CRLF, which ends the JPEG bytes without changing them.
    const std::string tail = std::string("\r\n--") + kBoundary + "--\r\n";
    Data body(head.begin(), head.end());
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

// Held until report lets go, so a caller need not keep the client itself.
void WeiboClient::hold() { self_ = shared_from_this(); }

void WeiboClient::signedGet(const std::string& path, const std::optional<Dictionary>& query) {
    hold();
    // Set before get or post, because buildRequest reads it while making the request.
    setNeedAuth(true);
    get(getURL(path, query));
}

void WeiboClient::signedPost(const std::string& path, const std::optional<std::string>& body) {
    hold();
    setNeedAuth(true);
    URLConnection::post(getURL(path, std::nullopt), body);
}

namespace {
std::string n64(std::int64_t v) { return std::to_string(v); }

Dictionary timelineQuery(std::int64_t since, std::int64_t max, int page, int count) {
    Dictionary q;
    // Zero or negative values leave a key out: (0, 500, 2, 0) gives only max_id=500 and page=2.
    if (since > 0) q.set("since_id", n64(since));
    if (max > 0) q.set("max_id", n64(max));
    if (page > 0) q.set("page", std::to_string(page));
    if (count > 0) q.set("count", std::to_string(count));
    return q;
}

Dictionary cursorQuery(const std::string& userId, int cursor, int count) {
    // The cursor is always sent, even 0; count is sent only when positive.
    Dictionary q{{"user_id", userId}, {"cursor", std::to_string(cursor)}};
    if (count > 0) q.set("count", std::to_string(count));
    return q;
}
}  // namespace

void WeiboClient::getPublicTimeline() {
    hold();
    setNeedAuth(false);
    get(getURL("statuses/public_timeline.json", std::nullopt));
}

void WeiboClient::getFollowedTimelineSinceID(std::int64_t sinceID, std::int64_t maximumID, int page, int count) {
    signedGet("statuses/friends_timeline.json", timelineQuery(sinceID, maximumID, page, count));
}

void WeiboClient::getMentionsSinceID(std::int64_t sinceID, std::int64_t maximumID, int page, int count) {
    signedGet("statuses/mentions.json", timelineQuery(sinceID, maximumID, page, count));
}

void WeiboClient::favorite(std::int64_t statusId) { signedPost("favorites/create.json", "id=" + n64(statusId)); }

void WeiboClient::unfavorite(std::int64_t statusId) {
    signedPost("favorites/destroy/" + n64(statusId) + ".json", std::nullopt);
}

void WeiboClient::getCommentCounts(const std::vector<std::int64_t>& statusIds) {
    std::string ids;
    // Only the first 100 ids are joined: {7, 8} gives "7,8", and an empty list sends an empty ids
    // value.
    for (std::size_t i = 0; i < statusIds.size() && i < 100; ++i) ids += (i ? "," : "") + n64(statusIds[i]);
    signedGet("statuses/counts.json", Dictionary{{"ids", ids}});
}

void WeiboClient::getComments(std::int64_t statusId, int page, int count) {
    Dictionary q{{"id", n64(statusId)}};
    if (page > 0) q.set("page", std::to_string(page));
    if (count > 0) q.set("count", std::to_string(count));
    signedGet("statuses/comments.json", q);
}

void WeiboClient::getFriends(const std::string& userId, int cursor, int count) {
    signedGet("statuses/friends.json", cursorQuery(userId, cursor, count));
}

void WeiboClient::getFriendsIds(const std::string& userId, int cursor, int count) {
    signedGet("friends/ids.json", cursorQuery(userId, cursor, count));
}

void WeiboClient::getFollowers(const std::string& userId, int cursor, int count) {
    signedGet("statuses/followers.json", cursorQuery(userId, cursor, count));
}

void WeiboClient::getFollowersIds(const std::string& userId, int cursor, int count) {
    signedGet("followers/ids.json", cursorQuery(userId, cursor, count));
}

void WeiboClient::getUser(const std::string& userId) { signedGet("users/show.json", Dictionary{{"user_id", userId}}); }

void WeiboClient::getUserByScreenName(const std::string& screenName) {
    signedGet("users/show.json", Dictionary{{"screen_name", screenName}});
}

void WeiboClient::getFriendship(const std::string& userId) {
    signedGet("friendships/show.json", Dictionary{{"target_id", userId}});
}

void WeiboClient::follow(const std::string& userId) { signedPost("friendships/create.json", "user_id=" + userId); }

void WeiboClient::unfollow(const std::string& userId) { signedPost("friendships/destroy.json", "user_id=" + userId); }

void WeiboClient::post(const std::string& status) {
    // The text is URI-encoded here because URLConnection::post sends the body as given.
    signedPost("statuses/update.json", "status=" + encodeAsURIComponent(status));
}

void WeiboClient::upload(const Data& jpeg, const std::string& status) {
    hold();
    setNeedAuth(true);
    const std::string key = engine() ? engine()->consumerKey() : std::string();
    // status and source go both in the query, escaped by encodeString, and in the body as raw
    // multipart fields. escapeURLText later keeps the %XX escapes already in the query.
    const std::string url = getURL("statuses/upload.json", Dictionary{{"source", key}, {"status", status}});
    log::debug("jpeg size: " + std::to_string(jpeg.size()));
    URLConnection::post(url, multipartUploadBody(Dictionary{{"status", status}, {"source", key}}, jpeg));
}

void WeiboClient::repost(std::int64_t statusId, const std::string& tweet) {
    signedPost("statuses/repost.json", "id=" + n64(statusId) + "&status=" + encodeAsURIComponent(tweet));
}

void WeiboClient::comment(std::int64_t statusId, std::int64_t commentId, const std::string& comment) {
    const std::string text = encodeAsURIComponent(comment);
    // cid is sent only for a non-zero commentId.
    signedPost("statuses/comment.json", commentId != 0
                                            ? "id=" + n64(statusId) + "&cid=" + n64(commentId) + "&comment=" + text
                                            : "id=" + n64(statusId) + "&comment=" + text);
}

void WeiboClient::sendDirectMessage(const std::string& text, std::int32_t to) {
    signedPost("direct_messages/new.json", "text=" + encodeAsURIComponent(text) + "&user_id=" + std::to_string(to));
}

void WeiboClient::getDirectMessage(std::int32_t sinceId, int page, int count) {
    // count and page are sent even when they are zero.
    signedPost("direct_messages.json", "sinceId=" + std::to_string(sinceId) + "&count=" + std::to_string(count) +
                                           "&page=" + std::to_string(page));
}

void WeiboClient::alert() {
    // A missing message or detail shows as empty text; the view is kept in alert_ after show.
    alert_ = std::make_shared<UIAlertView>(errorMessage_.value_or(""), errorDetail_.value_or(""), nullptr, "Close");
    alert_->show();
}

void WeiboClient::URLConnectionDidFinishLoading(const std::optional<std::string>& text) {
    const int status = statusCode();
    // 400 and 403 replies are read as JSON too, so the service's error object reaches the error
    // fields. A 200 body of {"error":"x"} sets hasError_ and still reports the dictionary, while a
    // body of 42 is reported as a null value.
    if (status == 200 || status == 400 || status == 403) {
        // Text that is absent or does not parse becomes a null value.
        Value result = text ? JSONValue(*text).value_or(Value()) : Value();
        if (result.isDictionary()) {
            if (const Value* error = result.dictionary().find("error")) {
                // An error value that is not a string is logged in its JSON form.
                const std::string detail = error->isString() ? error->string() : JSONRepresentation(*error).value_or("");
                log::warning("Weibo responded with an error: " + detail);
                hasError_ = true;
                errorMessage_ = "Weibo Server Error";
                errorDetail_ = detail;
            }
        } else if (!result.isArray() && !result.isNull()) {
            // A bare JSON text or number is no reply of the service.
            result = Value();
        }
        report(result);
    } else if (status == 401) {
        // 401 takes the fixed authentication message, while 304 below reports a null value without
        // marking an error.
        hasError_ = true;
        authError();
    } else if (status == 304) {
        report(Value());
    } else {
        // Any other status, such as 500, reports a null value with the status text, here "internal
        // server error", as the detail.
        hasError_ = true;
        errorMessage_ = "Server responded with an error";
        errorDetail_ = NSHTTPURLResponse::localizedStringForStatusCode(status);
        report(Value());
    }
}

void WeiboClient::URLConnectionDidFailWithError(const Error& error) {
    hasError_ = true;
    // An authentication failure from the HTTP client is handled like a 401 reply, including the
    // status that statusCode() then returns.
    if (error.domain == NetworkRequestErrorDomain && error.code == AuthenticationErrorType) {
        setStatusCode(401);
        authError();
        return;
    }
    errorMessage_ = "Connection Failed";
    errorDetail_ = error.localizedDescription();
    report(Value());
}

void WeiboClient::connectionDidReceiveAuthenticationChallenge(URLExchange& exchange, int /*previousFailureCount*/) {
    // The line's number and password belong to the call manager: no other
    // service ever sees them. The challenge ends the call as an
    // authentication failure.
    log::warning("the microblog service asked for HTTP credentials; none are sent");
    exchange.cancelChallenge();
}

void WeiboClient::authError() {
    errorMessage_ = "Authentication Failed";
    errorDetail_ = "Wrong username/Email and password combination.";
    report(Value());
}

void WeiboClient::report(const Value& obj) {
    // After the first report, any later call from a second hook or an error path returns here.
    if (reported_) return;
    reported_ = true;
    // Let go after this turn of the loop, not while the caller's action runs.
    if (self_) {
        // Moving self_ into a posted task keeps this object alive until the loop runs that task,
        // even if the action drops the caller's last reference.
        auto keep = std::move(self_);
        RunLoop::main().post([keep] {});
    }
    const auto target = target_.lock();
    // A target that was given but no longer exists gets no call; with no target given, the action
    // runs whenever one is set.
    if (hasTarget_ && !target) return;
    if (action_) action_(*this, obj);
}

}  // namespace pv
