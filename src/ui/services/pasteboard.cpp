/*
 * Holds one process-wide text item behind a mutex. Each set bumps the change count and posts on
 * the main thread which text type was added or removed.
 */
#include "ui/services/pasteboard.h"

#include "core/notification_center.h"

namespace pv {

UIPasteboard& UIPasteboard::generalPasteboard() {
    // Allocated once and never deleted, so it stays usable during static destruction.
    static UIPasteboard* p = new UIPasteboard;
    return *p;
}

std::optional<std::string> UIPasteboard::string() const {
    std::lock_guard lock(mutex_);
    return text_;
}

long UIPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void UIPasteboard::setString(std::optional<std::string> text) {
    bool had;
    {
        std::lock_guard lock(mutex_);
        had = text_.has_value();
        text_ = std::move(text);
        ++changes_;
    }
    Dictionary info;
    // Clearing an already empty pasteboard still posts, with an empty info.
    if (string()) info.set(UIPasteboardChangedTypesAddedKey, Array{kPasteboardTextType});
    else if (had) info.set(UIPasteboardChangedTypesRemovedKey, Array{kPasteboardTextType});
    NotificationCenter::defaultCenter().postOnMainThread({UIPasteboardChangedNotification, this, info}, false);
}

}  // namespace pv
