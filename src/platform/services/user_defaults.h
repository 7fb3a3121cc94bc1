// The settings store: registered defaults beneath stored values, and the
// program's command-line settings ("-key value") above both. Stored
// values are saved as JSON in the application home each time they change,
// replaced whole (writeOwnFile), so a crash or a full disk leaves the old
// file or the new, and another name of the file (a backup's hard link) keeps
// what it held; what the store holds is what the file holds. A file that
// could not be read whole is kept aside before the first save replaces it.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace pv {

class UserDefaults {
public:
    // The application's store in Library/Preferences of the current home,
    // loaded on first use.
    static UserDefaults& standard();
    // Tests: forget the standard store so the next use loads from the current home.
    static void resetStandard();

    explicit UserDefaults(std::filesystem::path file);

    // Registered values answer for keys that hold no stored value; they are never saved.
    void registerDefaults(const Dictionary& defaults);
    // Values that answer before stored ones for this run of the program and
    // are never saved (the command line's "-key value" pairs).
    void setArgumentDomain(const Dictionary& arguments);
    // The "-key value" pairs of a command line, values as texts; other
    // arguments are skipped.
    static Dictionary argumentDomain(int argc, const char* const* argv);

    // The argument value, else the stored one, else the registered one, else null.
    Value objectForKey(std::string_view key) const;
    // A text as is, a number as its decimal text; nullopt otherwise.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers, and texts that start with an integer; 0 otherwise.
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // Numbers when non-zero; texts "YES", "yes", "true" or a non-zero integer.
    bool boolForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;

    // Several keys in one save, all or none (a null value removes its key).
    // What the answer says and what this store then holds are what the file
    // holds: true once the file holds the new values; false when one value
    // cannot be saved (a number JSON cannot hold) or the file cannot be
    // written, and then none of them changes, in memory or on disk.
    bool setObjects(const Dictionary& changes);
    // One key, as setObjects.
    bool setObject(std::string_view key, Value value);
    bool removeObjectForKey(std::string_view key);
    // Saves and flushes to disk.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    bool save();
    bool keepAside(std::optional<std::filesystem::path>& aside);
    void putBack(const std::filesystem::path& aside);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    Dictionary arguments_;
    Dictionary registered_;
    Dictionary stored_;
    bool keepAsideBeforeSave_ = false;  // the file on disk was not read whole
};

}  // namespace pv
