/*
 * Maps file extensions to MIME types from two system files. Both files are read into one
 * lower-cased map on the first look-up, and the map is guarded by a mutex. /etc/mime.types is read
 * before globs2, and emplace never overwrites, so mime.types wins for extensions both files name.
 * setMimeDatabaseFiles clears the map and the loaded flag, so the next look-up reloads from the
 * new paths.
 */
#include "http/mime_types.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/network/http_message.h"

namespace pv {

namespace {

struct Database {
    std::mutex mutex;
    bool loaded = false;
    std::string mimeTypesFile = "/etc/mime.types";
    std::string globsFile = "/usr/share/mime/globs2";
    std::map<std::string, std::string> byExtension;  // lower-case extension to type
};

Database& database() {
    static auto* db = new Database;
    return *db;
}

// "type ext1 ext2 ..." lines; "#" starts a comment. The first type named for
// an extension wins.
void readMimeTypes(const std::string& file, std::map<std::string, std::string>& out) {
    // A missing or unreadable file yields no lines, so it adds nothing to the map.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type, extension;
        // Lines whose first word has no slash are skipped, including lines left blank once the
        // comment is cut.
        if (!(words >> type) || type.find('/') == std::string::npos) continue;
        while (words >> extension) out.emplace(toLower(extension), type);
    }
}

// "weight:type:*.ext" lines; only plain "*.ext" globs name an extension.
// Kept for extensions /etc/mime.types does not know.
void readGlobs(const std::string& file, std::map<std::string, std::string>& out) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto first = line.find(':');
        // Example: "50:text/plain:*.txt" gives the type "text/plain" and the glob "*.txt".
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string type = line.substr(first + 1, second - first - 1);
        std::string glob = line.substr(second + 1);
        // Drops a trailing ":flags" field from the glob.
        if (const auto flags = glob.find(':'); flags != std::string::npos) glob.erase(flags);
        // A size under 3 rejects a bare "*.", which names no extension.
        if (glob.size() < 3 || glob.compare(0, 2, "*.") != 0) continue;
        const std::string extension = glob.substr(2);
        // Patterns such as "*.[ch]" match more than one extension, so they are skipped.
        if (extension.find_first_of("*?[") != std::string::npos) continue;
        out.emplace(toLower(extension), type);
    }
}

}  // namespace

void setMimeDatabaseFiles(std::string mimeTypes, std::string globs2) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    db.mimeTypesFile = std::move(mimeTypes);
    db.globsFile = std::move(globs2);
    db.loaded = false;
    db.byExtension.clear();
}

std::optional<std::string> mimeTypeForExtension(std::string_view extension) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!db.loaded) {
        // The flag is set before reading, so files that fail to open are not retried on later
        // look-ups.
        db.loaded = true;
        readMimeTypes(db.mimeTypesFile, db.byExtension);
        readGlobs(db.globsFile, db.byExtension);
    }
    // Lower-casing the key lets "PNG" find an entry stored as "png".
    auto it = db.byExtension.find(toLower(extension));
    if (it == db.byExtension.end()) return std::nullopt;
    return it->second;
}

}  // namespace pv
