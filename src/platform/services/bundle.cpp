/*
 * Serves the main bundle's resource paths, localized strings and information keys from files in
 * the resource folder. parseStringsFile parses the text files, and loadLocked loads them lazily
 * under the bundle's mutex on the first lookup or override. Overrides then sit on top of the
 * loaded content until reset clears both; the next call reads the files again.
 */
#include "platform/services/bundle.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/paths.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file yields empty text, which parses to no pairs.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::map<std::string, std::string> parseStringsFile(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t i = 0, n = text.size();
    auto skip = [&] {
        for (;;) {
            while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
                std::size_t e = text.find("*/", i + 2);
                i = e == std::string::npos ? n : e + 2;
            } else if (i + 1 < n && text[i] == '/' && text[i + 1] == '/') {
                while (i < n && text[i] != '\n') ++i;
            } else {
                return;
            }
        }
    };
    auto quoted = [&](std::string& s) {
        if (i >= n || text[i] != '"') return false;
        ++i;
        while (i < n && text[i] != '"') {
            char c = text[i++];
            if (c == '\\' && i < n) {
                char e = text[i++];
                // \n and \t become control characters; any other escaped character, such as \" or
                // \\, stands for itself.
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            s.push_back(c);
        }
        if (i >= n) return false;
        ++i;
        return true;
    };
    while (i < n) {
        skip();
        std::string key, value;
        if (!quoted(key)) break;
        skip();
        if (i >= n || text[i] != '=') break;
        ++i;
        skip();
        if (!quoted(value)) break;
        skip();
        if (i < n && text[i] == ';') ++i;
        // A repeated key keeps its last value.
        out[key] = value;
    }
    return out;
}

NSBundle& NSBundle::mainBundle() {
    static NSBundle* bundle = new NSBundle;
    return *bundle;
}

bool NSBundle::isResourceName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

std::string NSBundle::resourcePath() const { return Paths::resources().string(); }

std::optional<std::string> NSBundle::pathForResource(const std::string& name, const std::string& type) const {
    // Example: ("icon", "png") looks for icon.png; an empty type uses the name alone.
    std::string file = type.empty() ? name : name + "." + type;
    if (!isResourceName(file)) return std::nullopt;
    fs::path p = Paths::resources() / file;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p.string();
}

void NSBundle::loadLocked() const {
    if (loaded_) return;
    // Set first, so a failed or empty read is not retried until reset.
    loaded_ = true;
    fs::path dir = Paths::resources();
    for (auto& [k, v] : parseStringsFile(readFile(dir / "Localizable.strings"))) strings_.emplace(k, v);
    for (auto& [k, v] : parseStringsFile(readFile(dir / "Info.strings")))
        if (!info_.contains(k)) info_.set(k, v);
}

std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
    std::lock_guard lock(mutex_);
    // Only the Localizable table is backed by a file; any other table falls straight through to
    // the value or the key.
    if (table.empty() || table == "Localizable") {
        loadLocked();
        if (auto it = strings_.find(key); it != strings_.end()) return it->second;
    }
    return value.empty() ? key : value;
}

Value NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return info_.get(key);
}

void NSBundle::setInfoValue(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    loadLocked();
    info_.set(key, std::move(value));
}

void NSBundle::removeInfoValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    info_.remove(key);
}

void NSBundle::setLocalizedString(const std::string& key, const std::string& translation) {
    std::lock_guard lock(mutex_);
    loadLocked();
    strings_[key] = translation;
}

void NSBundle::reset() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    strings_.clear();
    info_.clear();
}

}  // namespace pv
