#include "chat/roster/xmpp_roster_core_data_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <strings.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_stream.h"
#include "chat/roster/xmpp_roster.h"
#include "platform/core/log.h"
#include "platform/core/paths.h"

namespace pv {

namespace {
constexpr const char* kSchema =
    "CREATE TABLE users (id INTEGER PRIMARY KEY, jidStr TEXT, nickname TEXT, displayName TEXT, "
    "subscription TEXT, ask TEXT, groupId TEXT, sectionNum INTEGER, primaryResource INTEGER);"
    "CREATE TABLE resources (id INTEGER PRIMARY KEY, jidStr TEXT, presenceStr TEXT, type TEXT, show TEXT, "
    "status TEXT, priorityNum INTEGER, showNum INTEGER, presenceDate REAL, user INTEGER);"
    "CREATE INDEX users_jid ON users(jidStr);"
    "CREATE INDEX resources_jid ON resources(jidStr);"
    "CREATE INDEX resources_user ON resources(user);";

void bindText(sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
    if (v)
        sqlite3_bind_text(s, i, v->c_str(), static_cast<int>(v->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(s, i);
}

std::string groupOf(const PVXMLElement& item) {
    auto group = elementForName(item, "group");
    auto text = group ? group->stringValue() : std::nullopt;
    return text && !text->empty() ? *text : "mycontact";
}
}  // namespace

XMPPRosterCoreDataStorage::XMPPRosterCoreDataStorage() = default;

XMPPRosterCoreDataStorage::~XMPPRosterCoreDataStorage() {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    if (db_) {
        if (isRosterPopulation_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
}

std::filesystem::path XMPPRosterCoreDataStorage::persistentStoreDirectory() const {
    auto dir = Paths::documents();
    Paths::ensureDirectory(dir);
    return dir;
}

// Opened on first use; the file of an earlier connection is deleted first.
sqlite3* XMPPRosterCoreDataStorage::database() {
    if (opened_) return db_;
    opened_ = true;
    const auto path = persistentStoreDirectory() / "XMPPRoster.sqlite";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + "-journal", ec);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string line(85, '=');
        log::write(log::Level::Error, line);
        log::writef(log::Level::Error, "Error creating persistent store:\n%s", db_ ? sqlite3_errmsg(db_) : "out of memory");
        log::write(log::Level::Error, "Chaned core data model recently? Quick Fix: Delete the app from device and reinstall.");
        log::write(log::Level::Error, line);
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        return nullptr;
    }
    // A throwaway working set: no need to wait for the disk.
    sqlite3_exec(db_, "PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", nullptr, nullptr, nullptr);
    return db_;
}

sqlite3_stmt* XMPPRosterCoreDataStorage::statement(const std::string& sql) {
    sqlite3* db = database();
    if (!db) return nullptr;
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return nullptr;
    statements_[sql] = s;
    return s;
}

void XMPPRosterCoreDataStorage::save() {
    // Every change outside a population is already committed on its own.
}

Value XMPPRosterCoreDataStorage::column(const char* table, std::int64_t id, const char* col) {
    sqlite3_stmt* s = statement(std::string("SELECT ") + col + " FROM " + table + " WHERE id = ?");
    if (!s) return {};
    sqlite3_bind_int64(s, 1, id);
    if (sqlite3_step(s) != SQLITE_ROW) return {};
    switch (sqlite3_column_type(s, 0)) {
        case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(s, 0)));
        case SQLITE_FLOAT: return Value(sqlite3_column_double(s, 0));
        case SQLITE_TEXT:
            return Value(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                     static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
        default: return {};
    }
}

std::vector<std::int64_t> XMPPRosterCoreDataStorage::resourceIDsOfUser(std::int64_t userID) {
    std::vector<std::int64_t> ids;
    sqlite3_stmt* s = statement("SELECT id FROM resources WHERE user = ? ORDER BY id");
    if (!s) return ids;
    sqlite3_bind_int64(s, 1, userID);
    while (sqlite3_step(s) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s, 0));
    return ids;
}

std::vector<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::allUsers() {
    std::vector<XMPPUserCoreDataStorage> out;
    sqlite3_stmt* s = statement("SELECT id FROM users ORDER BY id");
    if (!s) return out;
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(this, sqlite3_column_int64(s, 0));
    return out;
}

std::vector<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::allResources() {
    std::vector<XMPPResourceCoreDataStorage> out;
    sqlite3_stmt* s = statement("SELECT id FROM resources ORDER BY id");
    if (!s) return out;
    while (sqlite3_step(s) == SQLITE_ROW) out.emplace_back(this, sqlite3_column_int64(s, 0));
    return out;
}

// ---- lookups ----

std::optional<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::userForJID(const std::optional<XMPPJID>& jid) {
    if (!jid) return std::nullopt;
    sqlite3_stmt* s = statement("SELECT id FROM users WHERE jidStr = ? ORDER BY id DESC LIMIT 1");
    if (!s) return std::nullopt;
    bindText(s, 1, jid->bare());
    if (sqlite3_step(s) != SQLITE_ROW) return std::nullopt;
    return XMPPUserCoreDataStorage(this, sqlite3_column_int64(s, 0));
}

std::optional<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::resourceForJID(const std::optional<XMPPJID>& jid) {
    if (!jid) return std::nullopt;
    sqlite3_stmt* s = statement("SELECT id FROM resources WHERE jidStr = ? ORDER BY id DESC LIMIT 1");
    if (!s) return std::nullopt;
    bindText(s, 1, jid->full());
    if (sqlite3_step(s) != SQLITE_ROW) return std::nullopt;
    return XMPPResourceCoreDataStorage(this, sqlite3_column_int64(s, 0));
}

std::optional<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::myUser() {
    if (!parent_) return std::nullopt;
    return userForJID(parent_->xmppStream().myJID());
}

std::optional<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::myResource() {
    if (!parent_) return std::nullopt;
    return resourceForJID(parent_->xmppStream().myJID());
}

// ---- roster items ----

bool XMPPRosterCoreDataStorage::isRosterItem(const PVXMLElement& item) {
    if (attributeStringValueForName(item, "subscription") == "none")
        return attributeStringValueForName(item, "ask") == "subscribe";
    return true;
}

void XMPPRosterCoreDataStorage::beginRosterPopulation() {
    isRosterPopulation_ = true;
    if (sqlite3* db = database()) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
}

void XMPPRosterCoreDataStorage::endRosterPopulation() {
    if (!isRosterPopulation_) return;
    isRosterPopulation_ = false;
    if (sqlite3* db = database()) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

std::optional<std::int64_t> XMPPRosterCoreDataStorage::insertUser(const PVXMLElement& item) {
    auto jidText = attributeStringValueForName(item, "jid");
    auto jid = XMPPJID::jidWithString(jidText);
    if (!jid) {
        log::writef(log::Level::Warning, "XMPPUserCoreDataStorage: invalid item (missing or invalid jid): %s",
                    item.XMLString().c_str());
        return std::nullopt;
    }
    sqlite3_stmt* s = statement("INSERT INTO users (jidStr, sectionNum) VALUES (?, 2)");
    if (!s) return std::nullopt;
    bindText(s, 1, jid->bare());
    if (sqlite3_step(s) != SQLITE_DONE) return std::nullopt;
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    updateUser(id, item);
    return id;
}

void XMPPRosterCoreDataStorage::updateUser(std::int64_t id, const PVXMLElement& item) {
    auto jidText = attributeStringValueForName(item, "jid");
    auto jid = XMPPJID::jidWithString(jidText);
    if (!jid) {
        log::writef(log::Level::Warning, "XMPPUserCoreDataStorage: invalid item (missing or invalid jid): %s",
                    item.XMLString().c_str());
        return;
    }
    auto nickname = attributeStringValueForName(item, "name");
    sqlite3_stmt* s = statement(
        "UPDATE users SET jidStr = ?, nickname = ?, displayName = ?, subscription = ?, ask = ?, groupId = ? "
        "WHERE id = ?");
    if (!s) return;
    bindText(s, 1, jid->bare());
    bindText(s, 2, nickname);
    bindText(s, 3, nickname ? nickname : jidText);
    bindText(s, 4, attributeStringValueForName(item, "subscription"));
    bindText(s, 5, attributeStringValueForName(item, "ask"));
    bindText(s, 6, groupOf(item));
    sqlite3_bind_int64(s, 7, id);
    sqlite3_step(s);
}

void XMPPRosterCoreDataStorage::deleteUser(std::int64_t id) {
    if (sqlite3_stmt* s = statement("DELETE FROM resources WHERE user = ?")) {
        sqlite3_bind_int64(s, 1, id);
        sqlite3_step(s);
    }
    if (sqlite3_stmt* s = statement("DELETE FROM users WHERE id = ?")) {
        sqlite3_bind_int64(s, 1, id);
        sqlite3_step(s);
    }
}

void XMPPRosterCoreDataStorage::handleRosterItem(const PVXMLElementPtr& item) {
    if (!item || !isRosterItem(*item)) return;
    if (isRosterPopulation_) {
        if (insertUser(*item)) log::write(log::Level::Debug, "插入Roster");
        return;
    }
    auto user = userForJID(XMPPJID::jidWithString(attributeStringValueForName(*item, "jid")));
    if (attributeStringValueForName(*item, "subscription") == "remove") {
        if (user) {
            log::write(log::Level::Debug, "删除Roster");
            deleteUser(user->recordID());
        }
    } else if (user) {
        log::write(log::Level::Debug, "更新Roster");
        updateUser(user->recordID(), *item);
    } else {
        if (insertUser(*item)) log::write(log::Level::Debug, "插入Roster");
    }
    save();
}

// ---- presence ----

void XMPPRosterCoreDataStorage::handlePresence(const XMPPPresence& presence) {
    auto from = presence.from();
    auto user = userForJID(from ? std::optional<XMPPJID>(from->bareJID()) : std::nullopt);
    if (!user) return;
    updateUserWithPresence(user->recordID(), presence);
    save();
}

void XMPPRosterCoreDataStorage::updateUserWithPresence(std::int64_t userID, const XMPPPresence& presence) {
    std::optional<std::int64_t> resourceID;
    if (auto from = presence.from()) {
        if (sqlite3_stmt* s = statement("SELECT id FROM resources WHERE user = ? AND jidStr = ? LIMIT 1")) {
            sqlite3_bind_int64(s, 1, userID);
            bindText(s, 2, from->full());
            if (sqlite3_step(s) == SQLITE_ROW) resourceID = sqlite3_column_int64(s, 0);
        }
    }
    if (presence.type() == "unavailable") {
        if (resourceID) {
            if (sqlite3_stmt* s = statement("UPDATE users SET primaryResource = NULL WHERE primaryResource = ?")) {
                sqlite3_bind_int64(s, 1, *resourceID);
                sqlite3_step(s);
            }
            if (sqlite3_stmt* s = statement("DELETE FROM resources WHERE id = ?")) {
                sqlite3_bind_int64(s, 1, *resourceID);
                sqlite3_step(s);
            }
        }
    } else if (resourceID) {
        updateResource(*resourceID, presence);
    } else {
        insertResource(userID, presence);
    }
    recalculatePrimaryResource(userID);
}

std::optional<std::int64_t> XMPPRosterCoreDataStorage::insertResource(std::int64_t userID, const XMPPPresence& presence) {
    if (!presence.from()) {
        log::writef(log::Level::Warning, "XMPPResourceCoreDataStorage: invalid presence (missing or invalid jid): %s",
                    presence->XMLString().c_str());
        return std::nullopt;
    }
    sqlite3_stmt* s = statement("INSERT INTO resources (user) VALUES (?)");
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s, 1, userID);
    if (sqlite3_step(s) != SQLITE_DONE) return std::nullopt;
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    updateResource(id, presence);
    return id;
}

bool XMPPRosterCoreDataStorage::updateResource(std::int64_t id, const XMPPPresence& presence) {
    auto from = presence.from();
    if (!from) {
        log::writef(log::Level::Warning, "XMPPResourceCoreDataStorage: invalid presence (missing or invalid jid): %s",
                    presence->XMLString().c_str());
        return false;
    }
    sqlite3_stmt* s = statement(
        "UPDATE resources SET jidStr = ?, presenceStr = ?, priorityNum = ?, showNum = ?, type = ?, show = ?, "
        "status = ? WHERE id = ?");
    if (!s) return false;
    bindText(s, 1, from->full());
    bindText(s, 2, compactXMLString(*presence.element()));
    sqlite3_bind_int(s, 3, presence.priority());
    sqlite3_bind_int(s, 4, presence.intShow());
    bindText(s, 5, presence.type());
    bindText(s, 6, presence.show());
    bindText(s, 7, presence.status());
    sqlite3_bind_int64(s, 8, id);
    return sqlite3_step(s) == SQLITE_DONE;
}

void XMPPRosterCoreDataStorage::recalculatePrimaryResource(std::int64_t userID) {
    XMPPUserCoreDataStorage user(this, userID);
    auto sorted = user.sortedResources();
    std::optional<std::int64_t> primary;
    int section = 2;
    if (!sorted.empty() && sorted.front().priority() >= 0) {
        primary = sorted.front().recordID();
        section = sorted.front().intShow() >= 3 ? 0 : 1;
    }
    sqlite3_stmt* s = statement("UPDATE users SET primaryResource = ?, sectionNum = ? WHERE id = ?");
    if (!s) return;
    if (primary)
        sqlite3_bind_int64(s, 1, *primary);
    else
        sqlite3_bind_null(s, 1);
    sqlite3_bind_int(s, 2, section);
    sqlite3_bind_int64(s, 3, userID);
    sqlite3_step(s);
}

// ---- clearing ----

void XMPPRosterCoreDataStorage::clearAllResources() {
    if (!database()) return;
    sqlite3_exec(db_, "DELETE FROM resources; UPDATE users SET primaryResource = NULL, sectionNum = 2;", nullptr,
                 nullptr, nullptr);
    save();
}

void XMPPRosterCoreDataStorage::clearAllUsersAndResources() {
    if (!database()) return;
    sqlite3_exec(db_, "DELETE FROM resources; DELETE FROM users;", nullptr, nullptr, nullptr);
    save();
}

// ---- records ----

namespace {
std::optional<std::string> optText(const Value& v) {
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}
}  // namespace

std::string XMPPResourceCoreDataStorage::jidStr() const { return optText(store_->column("resources", id_, "jidStr")).value_or(""); }
std::optional<XMPPJID> XMPPResourceCoreDataStorage::jid() const { return XMPPJID::jidWithString(jidStr()); }
std::string XMPPResourceCoreDataStorage::presenceStr() const {
    return optText(store_->column("resources", id_, "presenceStr")).value_or("");
}
std::optional<XMPPPresence> XMPPResourceCoreDataStorage::presence() const {
    auto e = PVXMLElement::elementWithXMLString(presenceStr());
    if (!e) return std::nullopt;
    return XMPPPresence::presenceFromElement(e);
}
std::optional<double> XMPPResourceCoreDataStorage::presenceDate() const {
    Value v = store_->column("resources", id_, "presenceDate");
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}
std::optional<std::string> XMPPResourceCoreDataStorage::type() const { return optText(store_->column("resources", id_, "type")); }
std::optional<std::string> XMPPResourceCoreDataStorage::show() const { return optText(store_->column("resources", id_, "show")); }
std::optional<std::string> XMPPResourceCoreDataStorage::status() const {
    return optText(store_->column("resources", id_, "status"));
}
int XMPPResourceCoreDataStorage::priority() const {
    return static_cast<int>(store_->column("resources", id_, "priorityNum").toInt64());
}
int XMPPResourceCoreDataStorage::intShow() const {
    return static_cast<int>(store_->column("resources", id_, "showNum").toInt64());
}
std::int64_t XMPPResourceCoreDataStorage::userID() const { return store_->column("resources", id_, "user").toInt64(); }

int XMPPResourceCoreDataStorage::compare(const XMPPResourceCoreDataStorage& other) const {
    const int p1 = priority(), p2 = other.priority();
    if (p1 != p2) return p1 > p2 ? -1 : 1;
    const int s1 = intShow(), s2 = other.intShow();
    if (s1 != s2) return s1 > s2 ? -1 : 1;
    auto d1 = presenceDate(), d2 = other.presenceDate();
    if (!d1 && !d2) return 0;
    if (!d1) return 1;
    if (!d2) return -1;
    if (*d1 == *d2) return 0;
    return *d1 < *d2 ? -1 : 1;
}

std::string XMPPUserCoreDataStorage::jidStr() const { return optText(store_->column("users", id_, "jidStr")).value_or(""); }
std::optional<XMPPJID> XMPPUserCoreDataStorage::jid() const { return XMPPJID::jidWithString(jidStr()); }
std::optional<std::string> XMPPUserCoreDataStorage::nickname() const { return optText(store_->column("users", id_, "nickname")); }
std::string XMPPUserCoreDataStorage::displayName() const {
    return optText(store_->column("users", id_, "displayName")).value_or("");
}
std::optional<std::string> XMPPUserCoreDataStorage::subscription() const {
    return optText(store_->column("users", id_, "subscription"));
}
std::optional<std::string> XMPPUserCoreDataStorage::ask() const { return optText(store_->column("users", id_, "ask")); }
std::string XMPPUserCoreDataStorage::groupId() const { return optText(store_->column("users", id_, "groupId")).value_or(""); }
int XMPPUserCoreDataStorage::section() const { return static_cast<int>(store_->column("users", id_, "sectionNum").toInt64()); }

bool XMPPUserCoreDataStorage::isPendingApproval() const {
    auto sub = subscription();
    return (sub == "none" || sub == "from") && ask() == "subscribe";
}

std::optional<XMPPResourceCoreDataStorage> XMPPUserCoreDataStorage::primaryResource() const {
    Value v = store_->column("users", id_, "primaryResource");
    if (v.isNull()) return std::nullopt;
    return XMPPResourceCoreDataStorage(store_, v.toInt64());
}

std::optional<XMPPResourceCoreDataStorage> XMPPUserCoreDataStorage::resourceForJID(const XMPPJID& jid) const {
    for (auto& r : unsortedResources())
        if (r.jidStr() == jid.full()) return r;
    return std::nullopt;
}

std::vector<XMPPResourceCoreDataStorage> XMPPUserCoreDataStorage::unsortedResources() const {
    std::vector<XMPPResourceCoreDataStorage> out;
    for (auto id : store_->resourceIDsOfUser(id_)) out.emplace_back(store_, id);
    return out;
}

std::vector<XMPPResourceCoreDataStorage> XMPPUserCoreDataStorage::sortedResources() const {
    auto list = unsortedResources();
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    return list;
}

int XMPPUserCoreDataStorage::compareByName(const XMPPUserCoreDataStorage& other, bool caseInsensitive) const {
    const std::string a = displayName(), b = other.displayName();
    const int c = caseInsensitive ? ::strcasecmp(a.c_str(), b.c_str()) : a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int XMPPUserCoreDataStorage::compareByAvailabilityName(const XMPPUserCoreDataStorage& other, bool caseInsensitive) const {
    const bool a = isOnline(), b = other.isOnline();
    if (a != b) return a ? -1 : 1;
    return compareByName(other, caseInsensitive);
}

}  // namespace pv
