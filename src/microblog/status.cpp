/*
 * Turns a status either from a service JSON dictionary or from one row of the statuses table.
 * Column indexes are the bind indexes of insertDB minus one. Reads and writes go through
 * DBConnection's kept statements, which each method resets after use. Reposts form a chain:
 * insertDB writes the user, then the row, then the reposted status, and statusWithStatusId follows
 * column 18 back down.
 */
#include "microblog/status.h"

#include <sqlite3.h>

#include "microblog/db_connection.h"
#include "microblog/model_reading.h"
#include "core/log.h"

namespace pv {

using microblog::textForKey;

Status::Status(const Dictionary& json) {
    // A missing id gives -1, and statusKey mirrors statusId.
    statusId = getLongLongValueValueForKey(json, "id", -1);
    statusKey = statusId;
    createdAt = getTimeValueForKey(json, "created_at", 0);
    text = textForKey(json, "text");
    auto parts = microblog::sourceForKey(json);
    source = std::move(parts.source);
    sourceUrl = std::move(parts.sourceUrl);
    favorited = getBoolValueForKey(json, "favorited", false);
    truncated = getBoolValueForKey(json, "truncated", false);
    if (const Dictionary* geo = microblog::objectForKey(json, "geo")) {
        const Value& coordinates = (*geo)["coordinates"];
        // Only a two-element coordinates array is read; otherwise latitude and longitude keep
        // their defaults.
        if (coordinates.isArray() && coordinates.array().size() == 2) {
            longitude = microblog::doubleOf(coordinates.array()[0]);
            latitude = microblog::doubleOf(coordinates.array()[1]);
        }
    }
    inReplyToStatusId = getLongLongValueValueForKey(json, "in_reply_to_status_id", -1);
    inReplyToUserId = getIntValueForKey(json, "in_reply_to_user_id", -1);
    inReplyToScreenName = textForKey(json, "in_reply_to_screen_name");
    thumbnailPic = textForKey(json, "thumbnail_pic");
    bmiddlePic = textForKey(json, "bmiddle_pic");
    originalPic = textForKey(json, "original_pic");
    if (const Dictionary* u = microblog::objectForKey(json, "user")) user = User::userWithJsonDictionary(*u);
    if (const Dictionary* r = microblog::objectForKey(json, "retweeted_status"))
        retweetedStatus = statusWithJsonDictionary(*r);
}

Status::Status(const Statement& row) {
    statusId = row.getInt64(0);
    statusKey = statusId;
    createdAt = row.getInt32(1);
    text = row.getString(2).value_or("");
    source = row.getString(3).value_or("");
    sourceUrl = row.getString(4);
    favorited = row.getInt32(5) != 0;
    truncated = row.getInt32(6) != 0;
    latitude = row.getDouble(7);
    longitude = row.getDouble(8);
    inReplyToStatusId = row.getInt64(9);
    inReplyToUserId = row.getInt32(10);
    inReplyToScreenName = row.getString(11).value_or("");
    thumbnailPic = row.getString(12).value_or("");
    bmiddlePic = row.getString(13).value_or("");
    originalPic = row.getString(14).value_or("");
    // Only the user's id comes from the row; column 18 is read by statusWithStatusId instead.
    user = User::userWithId(row.getInt64(15));
    commentsCount = row.getInt32(16);
    retweetsCount = row.getInt32(17);
    unread = row.getInt32(19) != 0;
    hasReply = row.getInt32(20) != 0;
}

// The age is measured against the loop's current time, so it changes between calls.
std::string Status::timestamp() const { return microblog::ageText(createdAt, microblog::loopNowSeconds()); }

std::shared_ptr<Status> Status::statusWithStatusId(std::int64_t id) {
    // Reposts nest one level at the service; a damaged file that loops is cut short.
    static int depth = 0;
    // Tracing the counter: calls at depth 0 through 8 each load a row, and the call at depth 9
    // returns null, so at most nine statuses of one chain are loaded.
    if (depth > 8) return nullptr;
    Statement& s = DBConnection::keptStatement("SELECT * FROM statuses WHERE statusId = ?");
    s.bindInt64(id, 1);
    std::shared_ptr<Status> status;
    std::int64_t retweeted = 0;
    if (s.step() == SQLITE_ROW) {
        status = std::make_shared<Status>(s);
        // The repost id must be read before reset, which discards the current row.
        retweeted = s.getInt64(18);
    }
    // Resetting before the recursion matters because the nested call uses the same query and may
    // get the same kept statement.
    s.reset();
    if (status && retweeted > 0) {
        ++depth;
        status->retweetedStatus = statusWithStatusId(retweeted);
        --depth;
    }
    return status;
}

bool Status::isExists(std::int64_t id) {
    Statement& s = DBConnection::keptStatement("SELECT statusId FROM statuses WHERE statusId=?");
    s.bindInt64(id, 1);
    const bool found = s.step() == SQLITE_ROW;
    s.reset();
    return found;
}

void Status::insertDB() const {
    // The user is written first, so the row's user id refers to a user already stored.
    if (user) user->updateDB();
    Statement& s = DBConnection::keptStatement(
        "REPLACE INTO statuses VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bindInt64(statusId, 1);
    s.bindInt32(createdAt, 2);
    s.bindString(text, 3);
    s.bindString(source, 4);
    s.bindString(sourceUrl, 5);
    // Booleans are stored as 0 or 1.
    s.bindInt32(favorited, 6);
    s.bindInt32(truncated, 7);
    s.bindDouble(latitude, 8);
    s.bindDouble(longitude, 9);
    s.bindInt64(inReplyToStatusId, 10);
    s.bindInt32(inReplyToUserId, 11);
    s.bindString(inReplyToScreenName, 12);
    s.bindString(thumbnailPic, 13);
    s.bindString(bmiddlePic, 14);
    s.bindString(originalPic, 15);
    s.bindString(user ? user->userId : std::nullopt, 16);
    s.bindInt32(commentsCount, 17);
    s.bindInt32(retweetsCount, 18);
    // -1 marks no repost; statusWithStatusId follows only ids above 0.
    s.bindInt64(retweetedStatus ? retweetedStatus->statusId : -1, 19);
    s.bindInt32(unread, 20);
    s.bindInt32(hasReply, 21);
    // A failed write is logged with some of the row's text, and DBConnection alerts.
    if (s.step() != SQLITE_DONE) {
        log::error("update error  status: " + std::to_string(statusId) + "." + text + ", " + inReplyToScreenName +
                   ", " + thumbnailPic + ", " + sourceUrl.value_or(""));
        DBConnection::alert();
    }
    // The kept statement is reset even after a failure so the next caller can bind it again.
    s.reset();
    // The reposted status, with its own user, is written after this row, recursively down the
    // chain.
    if (retweetedStatus) retweetedStatus->insertDB();
}

void Status::deleteFromDB() const {
    // Only this status's row is removed; the rows of its user and of its reposted status stay.
    auto s = DBConnection::statementWithQuery("DELETE FROM statuses WHERE statusId = ?");
    s->bindInt64(statusId, 1);
    s->step();
}

}  // namespace pv
