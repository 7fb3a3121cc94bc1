// The general pasteboard: one text item; a change is announced with the
// types added or removed.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace pv {

inline constexpr const char* UIPasteboardChangedNotification = "UIPasteboardChangedNotification";
inline constexpr const char* UIPasteboardChangedTypesAddedKey = "UIPasteboardChangedTypesAddedKey";
inline constexpr const char* UIPasteboardChangedTypesRemovedKey = "UIPasteboardChangedTypesRemovedKey";
inline constexpr const char* kPasteboardTextType = "public.utf8-plain-text";

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();
    std::optional<std::string> string() const;
    // Setting a text (or clearing it with nullopt) posts the change on the
    // main thread.
    void setString(std::optional<std::string> text);
    long changeCount() const;

private:
    UIPasteboard() = default;
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    long changes_ = 0;
};

}  // namespace pv
