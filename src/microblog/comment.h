// The remaining models: a comment on a status, a private message, a draft
// being written (kept in the local cache and archivable) and the placeholder
// of a gap in a timeline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "microblog/status.h"
#include "ui/graphics/image.h"

namespace pv {

class Comment {
public:
    explicit Comment(const Dictionary& json);
    static std::shared_ptr<Comment> commentWithJsonDictionary(const Dictionary& json) {
        return std::make_shared<Comment>(json);
    }
    std::string timestamp() const;

    std::int64_t commentId = -1;
    std::int64_t commentKey = -1;
    std::string text;
    std::int32_t createdAt = 0;
    std::string source;
    std::optional<std::string> sourceUrl;
    bool favorited = false, truncated = false;
    std::shared_ptr<User> user;
    std::shared_ptr<Status> status;
    std::shared_ptr<Comment> replyComment;
};

class DirectMessage {
public:
    explicit DirectMessage(const Dictionary& json);
    static std::shared_ptr<DirectMessage> directMessageWithJsonDictionary(const Dictionary& json) {
        return std::make_shared<DirectMessage>(json);
    }

    std::int64_t directMessageId = -1;
    std::string text;
    std::int32_t senderId = -1, recipientId = -1;
    std::int32_t createdAt = 0;  // the service's time is not read
    std::string senderScreenName, recipientScreenName;
    std::shared_ptr<User> sender, recipient;
};

class DummyGapCell;

class DummyGapStatus {
public:
    explicit DummyGapStatus(std::int64_t statusId) : statusId_(statusId) {}
    std::int64_t statusId() const { return statusId_; }
    void setStatusId(std::int64_t id) { statusId_ = id; }
    // Not owned.
    DummyGapCell* cell() const { return cell_; }
    void setCell(DummyGapCell* cell) { cell_ = cell; }

private:
    DummyGapCell* cell_ = nullptr;
    std::int64_t statusId_;
};

}  // namespace pv
