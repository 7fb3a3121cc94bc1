#include "platform/services/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "json/pv_json_decimal.h"
#include "json/pv_json_writer.h"
#include "json/string_json_parsing.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/whole_file.h"

namespace pv {

namespace {

// JSON has no bytes or dates; they are saved as one-key tagged objects.
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";

Value toStorable(const Value& v) {
    switch (v.type()) {
    case Value::Type::Data: {
        const auto& d = v.data();
        return Dictionary{{kDataTag, crypto::base64Encode(d)}};
    }
    case Value::Type::Date: return Dictionary{{kDateTag, v.date().secondsSince1970}};
    case Value::Type::Array: {
        Array out;
        out.reserve(v.array().size());
        for (const auto& e : v.array()) out.push_back(toStorable(e));
        return out;
    }
    case Value::Type::Dictionary: {
        Dictionary out;
        for (const auto& [k, e] : v.dictionary()) out.set(k, toStorable(e));
        return out;
    }
    default: return v;
    }
}

Value fromStored(const Value& v) {
    if (v.isArray()) {
        Array out;
        out.reserve(v.array().size());
        for (const auto& e : v.array()) out.push_back(fromStored(e));
        return out;
    }
    if (!v.isDictionary()) return v;
    const auto& d = v.dictionary();
    if (d.size() == 1 && d[kDataTag].isString()) {
        if (auto bytes = crypto::base64Decode(d[kDataTag].string())) return Data(bytes->begin(), bytes->end());
    }
    if (d.size() == 1 && d[kDateTag].isNumber()) return Date{d[kDateTag].toDouble()};
    Dictionary out;
    for (const auto& [k, e] : d) out.set(k, fromStored(e));
    return out;
}

std::optional<std::int64_t> leadingInteger(const std::string& s) {
    const char* p = s.c_str();
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(p, &end, 10);
    if (end == p) return std::nullopt;
    return n;
}

std::mutex gStandardMutex;
std::unique_ptr<UserDefaults> gStandard;

}  // namespace

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) gStandard = std::make_unique<UserDefaults>(Paths::preferences() / "parlavox.defaults.json");
    return *gStandard;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(gStandardMutex);
    gStandard.reset();
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

namespace {

// The reader keeps a number past a decimal's range (38 digits, powers of
// ten up to 127) as a decimal NaN, which the writer can only call NaN.
bool holdsNumberOutOfRange(const Value& v) {
    if (v.isArray()) return std::any_of(v.array().begin(), v.array().end(), holdsNumberOutOfRange);
    if (v.isDictionary())
        return std::any_of(v.dictionary().begin(), v.dictionary().end(),
                           [](const auto& entry) { return holdsNumberOutOfRange(entry.second); });
    return v.decimalAsText() && v.decimalAsText()->text == json::kDecimalNotANumber;
}

// Why the writer would refuse the key's value (a number JSON cannot hold,
// nesting beyond its depth), checked as it would stand in the saved file.
std::optional<std::string> unwritableReason(std::string_view key, const Value& value) {
    PVJsonWriter writer;
    if (writer.stringWithObject(Dictionary{{std::string(key), toStorable(value)}})) return std::nullopt;
    if (holdsNumberOutOfRange(value)) return "a number out of range: a setting's numbers lie within ±1e165";
    return writer.error();
}

}  // namespace

void UserDefaults::load() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;  // nothing saved yet
    if (!std::filesystem::is_regular_file(file_, ec)) {
        log::writef(log::Level::Error, "user defaults: %s is not a file; starting from the registered defaults",
                    file_.c_str());
        return;
    }
    std::optional<Value> parsed;
    if (std::ifstream in(file_, std::ios::binary); in) {
        std::ostringstream text;
        text << in.rdbuf();
        parsed = JSONValue(text.str());
    }
    if (!parsed || !parsed->isDictionary()) {
        log::writef(log::Level::Error, "user defaults: %s is unreadable; starting from the registered defaults",
                    file_.c_str());
        keepAsideBeforeSave_ = true;
        return;
    }
    const Value stored = fromStored(*parsed);
    for (const auto& [key, value] : stored.dictionary()) {
        // What could not be saved again would make every later save fail.
        if (auto reason = unwritableReason(key, value)) {
            log::writef(log::Level::Error, "user defaults: %s in %s is unreadable (%s); left out", key.c_str(),
                        file_.c_str(), reason->c_str());
            keepAsideBeforeSave_ = true;
            continue;
        }
        stored_.set(key, value);
    }
}

// A file that could not be read whole goes aside, the user's alone, before
// anything replaces it: it may hold the account. Where it went, in aside.
bool UserDefaults::keepAside(std::optional<std::filesystem::path>& aside) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) {
        keepAsideBeforeSave_ = false;
        return true;
    }
    aside = Paths::setAside(file_, ".unreadable");
    if (!aside) {
        log::writef(log::Level::Error, "user defaults: cannot keep the unreadable %s aside (%s); not replacing it",
                    file_.c_str(), std::strerror(errno));
        return false;
    }
    log::writef(log::Level::Warning, "user defaults: the unreadable %s is kept as %s", file_.c_str(), aside->c_str());
    keepAsideBeforeSave_ = false;
    return true;
}

// A save that failed after the unreadable file went aside: it comes back,
// so that the file holds what it held (unless another program has made a
// new one meanwhile), and goes aside again at the next save.
void UserDefaults::putBack(const std::filesystem::path& aside) {
    if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, file_.c_str(), RENAME_NOREPLACE) != 0) {
        log::writef(log::Level::Error, "user defaults: the unreadable %s stays kept as %s (%s)", file_.c_str(),
                    aside.c_str(), std::strerror(errno));
        return;
    }
    keepAsideBeforeSave_ = true;
}

// Written whole and on the disk before it answers. True once the file
// holds the new text.
bool UserDefaults::save() {
    PVJsonWriter writer;
    auto text = writer.stringWithObject(toStorable(Value(stored_)));
    if (!text) {
        std::string culprit = "?";
        for (const auto& [key, value] : stored_)
            if (unwritableReason(key, value)) culprit = key;
        log::writef(log::Level::Error, "user defaults: saving %s failed: the value of %s cannot be written (%s)",
                    file_.c_str(), culprit.c_str(), writer.error().c_str());
        return false;
    }
    if (!Paths::ensureDirectory(file_.parent_path())) {
        log::writef(log::Level::Error, "user defaults: cannot create %s", file_.parent_path().c_str());
        return false;
    }
    std::optional<std::filesystem::path> aside;
    if (keepAsideBeforeSave_ && !keepAside(aside)) return false;
    // Settings hold the account: a new file is the user's alone.
    std::string why;
    if (!writeOwnFile(file_, *text, &why, 0600)) {
        log::writef(log::Level::Error, "user defaults: saving %s failed: %s", file_.c_str(), why.c_str());
        if (aside) putBack(*aside);
        return false;
    }
    return true;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : defaults) registered_.set(k, v);
}

void UserDefaults::setArgumentDomain(const Dictionary& arguments) {
    std::lock_guard lock(mutex_);
    arguments_ = arguments;
}

Dictionary UserDefaults::argumentDomain(int argc, const char* const* argv) {
    Dictionary out;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        // "-key value"; "--option" and a lone "-" are someone else's.
        if (arg.size() < 2 || arg[0] != '-' || !std::isalpha(static_cast<unsigned char>(arg[1]))) continue;
        out.set(std::string(arg.substr(1)), argv[i + 1]);
        ++i;
    }
    return out;
}

Value UserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const Value* v = arguments_.find(key)) return *v;
    if (const Value* v = stored_.find(key)) return *v;
    return registered_.get(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    switch (v.type()) {
    case Value::Type::String: return v.string();
    case Value::Type::Integer: return std::to_string(v.integer());
    case Value::Type::Unsigned: return std::to_string(v.unsignedInteger());
    case Value::Type::Bool: return v.boolean() ? "1" : "0";
    case Value::Type::Double: {
        std::ostringstream s;
        s << v.real();
        return s.str();
    }
    case Value::Type::Decimal: return v.decimal().text;
    default: return std::nullopt;
    }
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (v.isNumber()) return v.toInt64();
    if (v.isString()) return leadingInteger(v.string()).value_or(0);
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (v.isNumber()) return v.toDouble();
    if (v.isString()) return std::strtod(v.string().c_str(), nullptr);
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (v.isNumber()) return v.toDouble() != 0;
    if (!v.isString()) return false;
    const std::string& s = v.string();
    if (s == "YES" || s == "yes" || s == "true") return true;
    return leadingInteger(s).value_or(0) != 0;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    const Value v = objectForKey(key);
    if (!v.isData()) return std::nullopt;
    return v.data();
}

bool UserDefaults::setObject(std::string_view key, Value value) {
    Dictionary change;
    change.set(std::string(key), std::move(value));
    return setObjects(change);
}

bool UserDefaults::removeObjectForKey(std::string_view key) { return setObject(key, Value()); }

bool UserDefaults::setObjects(const Dictionary& changes) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : changes) {
        if (value.isNull()) continue;
        if (auto reason = unwritableReason(key, value)) {
            // Kept, it would make every later save fail.
            log::writef(log::Level::Error, "user defaults: %s cannot be saved in %s (%s); none of its %zu keys changes",
                        key.c_str(), file_.c_str(), reason->c_str(), changes.size());
            return false;
        }
    }
    Dictionary before = stored_;
    for (const auto& [key, value] : changes) {
        if (value.isNull())
            stored_.remove(key);
        else
            stored_.set(key, value);
    }
    if (save()) return true;
    // What the file still holds stands, here too: a value kept only here
    // would vanish at the next start, unsaid.
    stored_ = std::move(before);
    return false;
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return save();
}

}  // namespace pv
