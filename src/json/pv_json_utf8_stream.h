// PVJsonUTF8Stream: the bytes the tokeniser has received so far and its read
// index. Appending first drops the bytes before the index.
//
// To spare a copy of a whole reply, bytes appended to an empty stream are only
// borrowed; keep() copies what is still unread into the stream's own buffer,
// and the stream parser calls it before returning to its caller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pv {

class PVJsonUTF8Stream {
public:
    void appendData(std::string_view data);
    // Stop borrowing: the unread bytes move into the stream's own buffer.
    void keep();

    const char* bytes() const { return view_.data(); }
    std::size_t length() const { return view_.size(); }
    std::size_t index() const { return index_; }
    void setIndex(std::size_t index) { index_ = index; }
    std::string_view remaining() const { return view_.substr(index_); }

private:
    std::string owned_;
    std::string_view view_;  // owned_ or borrowed bytes
    std::size_t index_ = 0;
};

}  // namespace pv
