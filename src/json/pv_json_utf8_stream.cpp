/*
 * Tracks unread input: appending after everything is read borrows the new bytes; otherwise, and in
 * keep(), the unread tail is copied into owned_ and the index reset to 0.
 */
#include "json/pv_json_utf8_stream.h"

namespace pv {

void PVJsonUTF8Stream::appendData(std::string_view data) {
    if (index_ == view_.size()) {
        // Everything read: borrow the new bytes instead of copying them.
        owned_.clear();
        // The caller's bytes must stay alive until keep() or the next append copies them.
        view_ = data;
        index_ = 0;
        return;
    }
    std::string next;
    next.reserve(view_.size() - index_ + data.size());
    next.append(view_.substr(index_));
    next.append(data);
    owned_ = std::move(next);
    view_ = owned_;
    index_ = 0;
}

void PVJsonUTF8Stream::keep() {
    if (view_.data() == owned_.data() && index_ == 0) return;
    owned_ = std::string(view_.substr(index_));
    view_ = owned_;
    index_ = 0;
}

}  // namespace pv
