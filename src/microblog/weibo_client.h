// The client of the microblog service's JSON REST API. One object carries
// one call: the caller creates it with a target, the engine and a reply
// action, sends one operation and forgets it; the action runs once on the
// main thread with the client (whose hasError, errorMessage and errorDetail
// tell what went wrong) and the parsed reply (dictionary, array or null),
// after which the client lets itself go. The target is not owned: when it
// has gone away by the time the reply comes, the action is not called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "microblog/url_connection.h"
#include "core/value.h"
#include "ui/views/alert_view.h"

namespace pv {

class WeiboClient : public URLConnection, public std::enable_shared_from_this<WeiboClient> {
public:
    using Action = std::function<void(WeiboClient& client, const Value& obj)>;

    static std::shared_ptr<WeiboClient> create(std::weak_ptr<const void> target, std::shared_ptr<OAuthEngine> engine,
                                               Action action);
    static std::shared_ptr<WeiboClient> create(std::shared_ptr<OAuthEngine> engine, Action action) {
        return create(std::weak_ptr<const void>(), std::move(engine), std::move(action));
    }
    ~WeiboClient() override;

    // ---- operations (one per client) ----
    void getPublicTimeline();
    void getFollowedTimelineSinceID(std::int64_t sinceID, std::int64_t maximumID, int page, int count);
    void getFollowedTimelineSinceID(std::int64_t sinceID, int page, int count) {
        getFollowedTimelineSinceID(sinceID, 0, page, count);
    }
    void getFollowedTimelineMaximumID(std::int64_t maximumID, int page, int count) {
        getFollowedTimelineSinceID(0, maximumID, page, count);
    }
    void getMentionsSinceID(std::int64_t sinceID, std::int64_t maximumID, int page, int count);
    void getMentionsSinceID(std::int64_t sinceID, int page, int count) { getMentionsSinceID(sinceID, 0, page, count); }
    void getMentionsMaximumID(std::int64_t maximumID, int page, int count) { getMentionsSinceID(0, maximumID, page, count); }
    void favorite(std::int64_t statusId);
    void unfavorite(std::int64_t statusId);
    void getCommentCounts(const std::vector<std::int64_t>& statusIds);
    void getComments(std::int64_t statusId, int page, int count);
    void getFriends(const std::string& userId, int cursor, int count);
    void getFriendsIds(const std::string& userId, int cursor, int count);
    void getFollowers(const std::string& userId, int cursor, int count);
    void getFollowersIds(const std::string& userId, int cursor, int count);
    void getUser(const std::string& userId);
    void getUserByScreenName(const std::string& screenName);
    void getFriendship(const std::string& userId);
    void follow(const std::string& userId);
    void unfollow(const std::string& userId);
    void post(const std::string& status);
    void upload(const Data& jpeg, const std::string& status);
    void repost(std::int64_t statusId, const std::string& tweet);
    void comment(std::int64_t statusId, std::int64_t commentId, const std::string& comment);
    void sendDirectMessage(const std::string& text, std::int32_t to);
    void getDirectMessage(std::int32_t sinceId, int page, int count);

    // An alert titled with errorMessage, errorDetail as its message, "Close".
    void alert();

    int request() const { return 0; }
    const void* context() const { return context_; }
    void setContext(const void* context) { context_ = context; }
    bool hasError() const { return hasError_; }
    void setHasError(bool value) { hasError_ = value; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value) { errorMessage_ = std::move(value); }
    const std::optional<std::string>& errorDetail() const { return errorDetail_; }
    void setErrorDetail(std::optional<std::string> value) { errorDetail_ = std::move(value); }

    // ---- building blocks ----
    // "http://host/path" with the pairs appended as a query in their order.
    static std::string getURL(const std::string& path, const std::optional<Dictionary>& queryParameters);
    static std::string queryStringWithBase(const std::optional<std::string>& base,
                                           const std::optional<Dictionary>& parameters, bool prefixed);
    // RFC 2396 escaping plus ";/?:@&=$+{}<>,".
    static std::string encodeString(const std::string& text);
    // The multipart parts of the entries.
    static std::string nameValString(const Dictionary& entries);
    // The whole body of upload:status:.
    static Data multipartUploadBody(const Dictionary& entries, const Data& jpeg);

protected:
    void URLConnectionDidFinishLoading(const std::optional<std::string>& text) override;
    void URLConnectionDidFailWithError(const Error& error) override;
    void connectionDidReceiveAuthenticationChallenge(URLExchange& exchange, int previousFailureCount) override;

private:
    WeiboClient(std::weak_ptr<const void> target, std::shared_ptr<OAuthEngine> engine, Action action);
    void signedGet(const std::string& path, const std::optional<Dictionary>& query);
    void signedPost(const std::string& path, const std::optional<std::string>& body);
    void authError();
    void report(const Value& obj);
    void hold();

    const void* context_ = nullptr;
    Action action_;
    std::weak_ptr<const void> target_;
    bool hasTarget_ = false;
    bool hasError_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> errorDetail_;
    bool secureConnection_ = false;
    bool reported_ = false;
    std::shared_ptr<UIAlertView> alert_;
    std::shared_ptr<WeiboClient> self_;  // alive from the call until its reply has been handled
};

}  // namespace pv
