// A status (a posted message) as the service describes it, with its author
// and the status it reposts; readable from a JSON object and from a row of
// the local cache's statuses table, and able to say its age.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "microblog/user.h"

namespace pv {

class Status {
public:
    using Text = std::optional<std::string>;

    Status() = default;
    explicit Status(const Dictionary& json);
    static std::shared_ptr<Status> statusWithJsonDictionary(const Dictionary& json) {
        return std::make_shared<Status>(json);
    }
    // Columns of a statuses row (the reposted status is not read here).
    explicit Status(const Statement& row);

    static std::shared_ptr<Status> statusWithStatusId(std::int64_t statusId);
    static bool isExists(std::int64_t statusId);
    // The author's row, this row, then the reposted status's rows.
    void insertDB() const;
    void deleteFromDB() const;

    // "59秒前" and so on, on the main loop's clock.
    std::string timestamp() const;

    std::int64_t statusId = 0;
    std::int64_t statusKey = 0;
    std::int32_t createdAt = 0;
    std::string text;
    std::string source;
    Text sourceUrl;
    bool favorited = false, truncated = false;
    double latitude = 0, longitude = 0;
    std::int64_t inReplyToStatusId = -1;
    std::int32_t inReplyToUserId = -1;
    std::string inReplyToScreenName;
    std::string thumbnailPic, bmiddlePic, originalPic;
    std::shared_ptr<User> user;
    std::int32_t commentsCount = 0, retweetsCount = 0;
    std::shared_ptr<Status> retweetedStatus;
    bool unread = false, hasReply = false;
};

}  // namespace pv
