/*
 * Holds one draft in three forms: as fields, as a row of the drafts table, and as a keyed
 * dictionary. A draft is made with a fresh GUID, read from a row whose columns 0 to 11 follow the
 * table's column order, or rebuilt from an archive. It is written back with one REPLACE on a kept
 * statement, and deleted through a one-off statement. The attachment is held both as optional JPEG
 * bytes and as an image, and keepData, setAttachmentImage and attachmentData keep the two in step.
 */
#include "microblog/draft.h"

#include <sqlite3.h>

#include "foundation/extensions/string_additions.h"
#include "microblog/db_connection.h"
#include "core/log.h"

namespace pv {

// The id comes from generateGuid, and every other field keeps its default from the class body.
Draft::Draft() : draftId(generateGuid()) {}

// Delegates to the default constructor, so a typed draft also gets a new id.
Draft::Draft(std::int32_t type) : Draft() { draftType = type; }

// Empty bytes give no image, yet attachmentData_ still holds the empty Data rather than none. As a
// result, attachmentData returns it as is and never encodes anything.
void Draft::keepData(Data data) {
    attachmentData_ = std::move(data);
    attachmentImage_ = attachmentData_->empty() ? nullptr : UIImage::imageWithData(*attachmentData_);
}

// Column indexes match the drafts table (draftId through attachment), and NULL text columns read
// as "". This constructor does not run Draft(), so draftId comes only from the row.
Draft::Draft(const Statement& row) {
    draftId = row.getString(0).value_or("");
    draftType = row.getInt32(1);
    draftStatus = row.getInt32(2);
    statusId = row.getInt64(3);
    commentId = row.getInt64(4);
    recipientedId = row.getInt32(5);
    commentOrRetweet = row.getInt32(6) != 0;
    createdAt = row.getInt32(7);
    text = row.getString(8).value_or("");
    latitude = row.getDouble(9);
    longitude = row.getDouble(10);
    keepData(row.getData(11));
}

// Fills the mutable cache from a const call: the image is encoded once, and later calls return
// those same bytes.
const std::optional<Data>& Draft::attachmentData() const {
    if (!attachmentData_ && attachmentImage_) attachmentData_ = UIImageJPEGRepresentation(*attachmentImage_, 0.8);
    return attachmentData_;
}

// Setting the same pointer again keeps the bytes. Any other image replaces them at once, and a
// null image leaves no bytes.
void Draft::setAttachmentImage(UIImagePtr image) {
    if (image == attachmentImage_) return;
    attachmentImage_ = std::move(image);
    attachmentData_.reset();
    if (attachmentImage_) attachmentData_ = UIImageJPEGRepresentation(*attachmentImage_, 0.8);
}

// REPLACE overwrites the row with the same draftId, so inserting and updating share one statement
// prepared once per handle. Bind positions 1 to 12 follow the table's columns.
void Draft::updateDB() const {
    Statement& s = DBConnection::keptStatement("REPLACE INTO drafts VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bindString(draftId, 1);
    s.bindInt32(draftType, 2);
    s.bindInt32(draftStatus, 3);
    s.bindInt64(statusId, 4);
    s.bindInt64(commentId, 5);
    s.bindInt32(recipientedId, 6);
    s.bindInt32(commentOrRetweet ? 1 : 0, 7);
    s.bindInt32(createdAt, 8);
    s.bindString(text, 9);
    s.bindDouble(latitude, 10);
    s.bindDouble(longitude, 11);
    s.bindData(attachmentData(), 12);
    // Anything but SQLITE_DONE is logged, and the shared handle's error message is logged too.
    if (s.step() != SQLITE_DONE) {
        log::error("update error draft: " + draftId + "." + std::to_string(draftType) + "." + text);
        DBConnection::alert();
    }
    // The kept statement is reset even after a failure, so the next call can bind it again.
    s.reset();
}

// The step result is not checked, so a missing draft goes unnoticed.
void Draft::deleteFromDB() const {
    auto s = DBConnection::statementWithQuery("DELETE FROM drafts WHERE draftId = ?");
    s->bindString(draftId, 1);
    s->step();
}

// Keys mirror the column names, and the 64-bit ids are stored as long long. The picture is added
// only when bytes exist, which may first encode the image.
Dictionary Draft::encodeWithCoder() const {
    Dictionary d{{"draftId", draftId},
                 {"draftType", draftType},
                 {"draftStatus", draftStatus},
                 {"statusId", static_cast<long long>(statusId)},
                 {"commentId", static_cast<long long>(commentId)},
                 {"recipientedId", recipientedId},
                 {"commentOrRetweet", commentOrRetweet},
                 {"createdAt", createdAt},
                 {"text", text},
                 {"latitude", latitude},
                 {"longitude", longitude}};
    if (const auto& data = attachmentData()) d.set("attachmentImage", *data);
    return d;
}

// Starts from Draft(), so a missing or non-text draftId keeps the fresh GUID, and a missing text
// stays empty. Numbers pass through toInt64 and are narrowed to 32 bits where the field is 32-bit.
Draft Draft::initWithCoder(const Dictionary& a) {
    Draft draft;
    if (a["draftId"].isString()) draft.draftId = a["draftId"].string();
    draft.draftType = static_cast<std::int32_t>(a["draftType"].toInt64());
    draft.draftStatus = static_cast<std::int32_t>(a["draftStatus"].toInt64());
    draft.statusId = a["statusId"].toInt64();
    draft.commentId = a["commentId"].toInt64();
    draft.recipientedId = static_cast<std::int32_t>(a["recipientedId"].toInt64());
    draft.commentOrRetweet = a["commentOrRetweet"].toInt64() != 0;
    draft.createdAt = static_cast<std::int32_t>(a["createdAt"].toInt64());
    if (a["text"].isString()) draft.text = a["text"].string();
    draft.latitude = a["latitude"].toDouble();
    draft.longitude = a["longitude"].toDouble();
    if (a["attachmentImage"].isData()) draft.keepData(a["attachmentImage"].data());
    return draft;
}

}  // namespace pv
