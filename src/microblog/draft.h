// A text being written, with the ids it answers, its position and an
// attached picture; kept in the local cache's drafts table and archivable
// as a keyed dictionary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "microblog/statement.h"
#include "ui/graphics/image.h"

namespace pv {

class Draft {
public:
    // A new id (a GUID).
    Draft();
    explicit Draft(std::int32_t type);
    explicit Draft(const Statement& row);
    // The keyed archive: twelve keys, the picture's JPEG bytes under "attachmentImage".
    static Draft initWithCoder(const Dictionary& archive);
    Dictionary encodeWithCoder() const;

    void updateDB() const;
    void deleteFromDB() const;

    // JPEG at quality 0.8, made from the image when none is held yet.
    const std::optional<Data>& attachmentData() const;
    const UIImagePtr& attachmentImage() const { return attachmentImage_; }
    void setAttachmentImage(UIImagePtr image);

    std::string draftId;
    std::int32_t draftType = 0;
    std::int32_t draftStatus = 0;
    std::int64_t statusId = 0;
    std::int64_t commentId = 0;
    std::int32_t recipientedId = 0;
    bool commentOrRetweet = false;
    std::int32_t createdAt = 0;
    std::string text;
    double latitude = 0, longitude = 0;

private:
    void keepData(Data data);

    mutable std::optional<Data> attachmentData_;
    UIImagePtr attachmentImage_;
};

}  // namespace pv
