// The application bundle: its read-only resource folder (images and sounds
// by file name), its localised strings and its information keys. Images
// decoded by name are the view layer's (UIImage::imageNamed).
//
// Resource files (under pv::Paths::resources()):
//   <name>                  image and sound files, by file name
//   Localizable.strings     "key" = "translation"; lines
//   Info.strings            "CFBundleVersion" = "..."; lines
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/value.h"

namespace pv {

class NSBundle {
public:
    static NSBundle& mainBundle();

    std::string resourcePath() const;
    // The file's path when the bundle has it; names with path separators or
    // ".." are refused.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const;

    // The translation of the key in the table ("Localizable" when empty);
    // else the value when it is not empty; else the key itself.
    std::string localizedStringForKey(const std::string& key, const std::string& value = {},
                                      const std::string& table = {}) const;

    // An information key ("CFBundleVersion"); null when absent.
    Value objectForInfoDictionaryKey(const std::string& key) const;

    // Whether the name may be looked up in the resource folder: not empty,
    // no path separators, no "..".
    static bool isResourceName(const std::string& name);

    // Tests and the front end: overriding content without files.
    void setInfoValue(const std::string& key, Value value);
    void removeInfoValue(const std::string& key);
    void setLocalizedString(const std::string& key, const std::string& translation);
    // Forgets cached and set content (the files are read again).
    void reset();

private:
    NSBundle() = default;
    void loadLocked() const;

    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, std::string> strings_;
    mutable Dictionary info_;
};

// Parses the platform's .strings text ("key" = "value"; with \" \\ \n
// escapes, /* */ and // comments).
std::map<std::string, std::string> parseStringsFile(const std::string& text);

}  // namespace pv
