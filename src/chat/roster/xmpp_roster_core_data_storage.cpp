/*
 * Stores one connection's roster in a SQLite file that is recreated the first time each store
 * opens it. Roster items become rows in users, and presences become rows in resources linked to
 * their user by id. After each presence change the best resource is chosen again, and the user's
 * primaryResource and sectionNum are updated to match. The user and resource records hold only an
 * id and read each column from the database on every call. Writes during a population share one
 * deferred transaction, and a presence opens its own transaction when none is open.
 */
#include "chat/roster/xmpp_roster_core_data_storage.h"

#include <algorithm>
#include <strings.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_stream.h"
#include "chat/roster/xmpp_roster.h"
#include "sqlite/store_transaction.h"
#include "core/log.h"
#include "core/paths.h"

namespace pv {

namespace {
// resources.user and users.primaryResource refer to row ids in the other table; the indexes serve
// lookups by JID and by owning user.
constexpr const char* kSchema[] = {
    "CREATE TABLE users (id INTEGER PRIMARY KEY, jidStr TEXT, nickname TEXT, displayName TEXT, "
    "subscription TEXT, ask TEXT, groupId TEXT, sectionNum INTEGER, primaryResource INTEGER)",
    "CREATE TABLE resources (id INTEGER PRIMARY KEY, jidStr TEXT, presenceStr TEXT, type TEXT, show TEXT, "
    "status TEXT, priorityNum INTEGER, showNum INTEGER, presenceDate REAL, user INTEGER)",
    "CREATE INDEX users_jid ON users(jidStr)",
    "CREATE INDEX resources_jid ON resources(jidStr)",
    "CREATE INDEX resources_user ON resources(user)",
};

// A change the store could not make is an error with SQLite's reason: the
// roster shown then differs from the server's until the next push.
bool checked(PVDatabase& db, bool ok, const char* what) {
    // Returns ok unchanged so that callers can use the result directly in a condition after the
    // failure has been logged.
    if (!ok)
        log::writef(log::Level::Error, "XMPPRosterCoreDataStorage: %s failed: %s", what, db.lastErrorMessage().c_str());
    return ok;
}

std::string groupOf(const PVXMLElement& item) {
    auto group = elementForName(item, "group");
    auto text = group ? group->stringValue() : std::nullopt;
    return text && !text->empty() ? *text : "mycontact";
}
}  // namespace

XMPPRosterCoreDataStorage::XMPPRosterCoreDataStorage() = default;

XMPPRosterCoreDataStorage::~XMPPRosterCoreDataStorage() {
    // A population still open when the store goes away is committed instead of being left in an
    // open transaction.
    if (db_ && isRosterPopulation_) endRosterPopulation();
}

std::filesystem::path XMPPRosterCoreDataStorage::persistentStoreDirectory() const {
    auto dir = Paths::documents();
    Paths::ensureDirectory(dir);
    return dir;
}

// Opened on first use; the file of an earlier connection is deleted first.
PVDatabase* XMPPRosterCoreDataStorage::database() {
    if (opened_) return db_.get();
    // Set before the open attempt, so a failure is not retried: every later call returns null,
    // because db_ stays empty.
    opened_ = true;
    const auto path = persistentStoreDirectory() / "XMPPRoster.sqlite";
    std::error_code ec;
    // Errors go into ec and are ignored, so a missing file or journal is not a failure.
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path.string() + "-journal", ec);
    auto db = std::make_unique<PVDatabase>(path.string());
    bool ok = db->open();
    if (ok) {
        // A throwaway working set: no need to wait for the disk, from the
        // first statement on.
        checked(*db, db->executeUpdate("PRAGMA synchronous=OFF"), "setting synchronous=OFF");
        if (auto rs = db->executeQuery("PRAGMA journal_mode=MEMORY")) rs->next();
    }
    // ok && short-circuits, so a failed open or a failed statement skips the rest of the schema.
    for (const char* sql : kSchema) ok = ok && db->executeUpdate(sql);
    if (!ok) {
        const std::string line(85, '=');
        log::write(log::Level::Error, line);
        log::writef(log::Level::Error, "Error creating persistent store:\n%s", db->lastErrorMessage().c_str());
        log::write(log::Level::Error, "Chaned core data model recently? Quick Fix: Delete the app from device and reinstall.");
        log::write(log::Level::Error, line);
        return nullptr;
    }
    db->setShouldCacheStatements(true);
    db_ = std::move(db);
    return db_.get();
}

// An empty result means no rows, no database or a failed query; callers cannot tell these cases
// apart.
std::vector<std::int64_t> XMPPRosterCoreDataStorage::ids(std::string_view sql, const Array& args) {
    std::vector<std::int64_t> out;
    PVDatabase* db = database();
    if (!db) return out;
    auto rs = db->executeQuery(sql, args);
    if (!checked(*db, rs != nullptr, "reading the roster")) return out;
    while (rs->next()) out.push_back(rs->longLongIntForColumnIndex(0));
    return out;
}

void XMPPRosterCoreDataStorage::save() {
    // Every change outside a population is already committed on its own.
}

// Table and column names are joined into the SQL text, so only literal names may be passed; only
// the id is bound. A missing row or a blob value gives an empty Value.
Value XMPPRosterCoreDataStorage::column(const char* table, std::int64_t id, const char* col) {
    PVDatabase* db = database();
    if (!db) return {};
    auto rs = db->executeQuery(std::string("SELECT ") + col + " FROM " + table + " WHERE id = ?", id);
    if (!rs || !rs->next()) return {};
    Value v = rs->objectForColumnIndex(0);
    return v.isData() ? Value() : v;
}

std::vector<std::int64_t> XMPPRosterCoreDataStorage::resourceIDsOfUser(std::int64_t userID) {
    return ids("SELECT id FROM resources WHERE user = ? ORDER BY id", Array{Value(static_cast<long long>(userID))});
}

std::vector<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::allUsers() {
    std::vector<XMPPUserCoreDataStorage> out;
    for (auto id : ids("SELECT id FROM users ORDER BY id")) out.emplace_back(this, id);
    return out;
}

std::vector<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::allResources() {
    std::vector<XMPPResourceCoreDataStorage> out;
    for (auto id : ids("SELECT id FROM resources ORDER BY id")) out.emplace_back(this, id);
    return out;
}

// ---- lookups ----

std::optional<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::userForJID(const std::optional<XMPPJID>& jid) {
    if (!jid) return std::nullopt;
    // Matches on the bare JID; if several rows share it, the newest one is returned.
    auto found = ids("SELECT id FROM users WHERE jidStr = ? ORDER BY id DESC LIMIT 1", Array{Value(jid->bare())});
    if (found.empty()) return std::nullopt;
    return XMPPUserCoreDataStorage(this, found.front());
}

std::optional<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::resourceForJID(const std::optional<XMPPJID>& jid) {
    if (!jid) return std::nullopt;
    // Resources are keyed by full JID, unlike users, which are keyed by bare JID.
    auto found = ids("SELECT id FROM resources WHERE jidStr = ? ORDER BY id DESC LIMIT 1", Array{Value(jid->full())});
    if (found.empty()) return std::nullopt;
    return XMPPResourceCoreDataStorage(this, found.front());
}

std::optional<XMPPUserCoreDataStorage> XMPPRosterCoreDataStorage::myUser() {
    // Needs a parent roster to learn the stream's JID; without one there is no own user.
    if (!parent_) return std::nullopt;
    return userForJID(parent_->xmppStream().myJID());
}

std::optional<XMPPResourceCoreDataStorage> XMPPRosterCoreDataStorage::myResource() {
    if (!parent_) return std::nullopt;
    return resourceForJID(parent_->xmppStream().myJID());
}

// ---- roster items ----

bool XMPPRosterCoreDataStorage::isRosterItem(const PVXMLElement& item) {
    // An item with subscription "none" counts only while ask is "subscribe"; an item with any
    // other value, or none at all, counts. For example, subscription="none" with no ask is
    // skipped.
    if (attributeStringValueForName(item, "subscription") == "none")
        return attributeStringValueForName(item, "ask") == "subscribe";
    return true;
}

void XMPPRosterCoreDataStorage::beginRosterPopulation() {
    // The flag is set even when no database opened, so handleRosterItem still takes the
    // insert-only path.
    isRosterPopulation_ = true;
    if (PVDatabase* db = database()) checked(*db, db->beginDeferredTransaction(), "beginning the roster");
}

void XMPPRosterCoreDataStorage::endRosterPopulation() {
    if (!isRosterPopulation_) return;
    // The flag is cleared before the commit, so a failed commit is not tried again by the
    // destructor.
    isRosterPopulation_ = false;
    PVDatabase* db = database();
    // A roster that cannot be committed is not kept half-written.
    if (db && !checked(*db, db->commit(), "committing the roster")) checked(*db, db->rollback(), "rolling the roster back");
}

std::optional<std::int64_t> XMPPRosterCoreDataStorage::insertUser(const PVXMLElement& item) {
    auto jidText = attributeStringValueForName(item, "jid");
    auto jid = XMPPJID::jidWithString(jidText);
    if (!jid) {
        log::writef(log::Level::Warning, "XMPPUserCoreDataStorage: invalid item (missing or invalid jid): %s",
                    item.XMLString().c_str());
        return std::nullopt;
    }
    PVDatabase* db = database();
    // New rows start in section 2, the same value recalculatePrimaryResource gives a user with no
    // usable resource; updateUser then fills in the remaining columns.
    if (!db || !checked(*db, db->executeUpdate("INSERT INTO users (jidStr, sectionNum) VALUES (?, 2)", jid->bare()),
                        "adding a roster item"))
        return std::nullopt;
    const std::int64_t id = db->lastInsertRowId();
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
    PVDatabase* db = database();
    if (!db) return;
    checked(*db,
            db->executeUpdate(
                "UPDATE users SET jidStr = ?, nickname = ?, displayName = ?, subscription = ?, ask = ?, groupId = ? "
                "WHERE id = ?",
                jid->bare(), nickname, nickname ? nickname : jidText, attributeStringValueForName(item, "subscription"),
                attributeStringValueForName(item, "ask"), groupOf(item), static_cast<long long>(id)),
            "updating a roster item");
}

void XMPPRosterCoreDataStorage::deleteUser(std::int64_t id) {
    PVDatabase* db = database();
    if (!db) return;
    // Resources are deleted first so that none is left pointing at a user row that no longer
    // exists.
    checked(*db, db->executeUpdate("DELETE FROM resources WHERE user = ?", static_cast<long long>(id)),
            "removing a roster item's resources");
    checked(*db, db->executeUpdate("DELETE FROM users WHERE id = ?", static_cast<long long>(id)), "removing a roster item");
}

void XMPPRosterCoreDataStorage::handleRosterItem(const PVXMLElementPtr& item) {
    if (!item || !isRosterItem(*item)) return;
    // During a population every item is inserted without a lookup, since the table was empty when
    // the population began.
    if (isRosterPopulation_) {
        if (insertUser(*item)) log::write(log::Level::Debug, "插入Roster");
        return;
    }
    auto user = userForJID(XMPPJID::jidWithString(attributeStringValueForName(*item, "jid")));
    // A removal for a JID that is not stored is ignored; any other item updates the existing row
    // or inserts a new one.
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
    auto apply = [&] {
        auto from = presence.from();
        // The user is found by the sender's bare JID, so a presence from a JID that is not on the
        // roster changes nothing.
        auto user = userForJID(from ? std::optional<XMPPJID>(from->bareJID()) : std::nullopt);
        if (user) updateUserWithPresence(user->recordID(), presence);
        return true;
    };
    // A presence changes a few rows: one transaction for them all, saved at
    // its end, costs one round of locking instead of one per statement.
    PVDatabase* db = database();
    // A transaction is opened only when none is already open, so the presence never starts one
    // inside another.
    if (db && !db->inTransaction())
        writeEachInOneTransaction(*db, apply);
    else
        apply();
    save();
}

void XMPPRosterCoreDataStorage::updateUserWithPresence(std::int64_t userID, const XMPPPresence& presence) {
    PVDatabase* db = database();
    if (!db) return;
    std::optional<std::int64_t> resourceID;
    if (auto from = presence.from()) {
        // A resource belongs to one user and is matched on the sender's full JID within that user.
        auto found = ids("SELECT id FROM resources WHERE user = ? AND jidStr = ? LIMIT 1",
                         Array{Value(static_cast<long long>(userID)), Value(from->full())});
        if (!found.empty()) resourceID = found.front();
    }
    if (presence.type() == "unavailable") {
        // Any user that names the resource as primary is cleared before the row is deleted; an
        // unavailable presence from an unknown resource deletes nothing.
        if (resourceID) {
            const auto id = static_cast<long long>(*resourceID);
            checked(*db, db->executeUpdate("UPDATE users SET primaryResource = NULL WHERE primaryResource = ?", id),
                    "clearing a primary resource");
            checked(*db, db->executeUpdate("DELETE FROM resources WHERE id = ?", id), "removing a resource");
        }
    } else if (resourceID) {
        updateResource(*resourceID, presence);
    } else {
        insertResource(userID, presence);
    }
    // Runs after every branch, so the user's section reflects the resource set as it stands after
    // this presence.
    recalculatePrimaryResource(userID);
}

std::optional<std::int64_t> XMPPRosterCoreDataStorage::insertResource(std::int64_t userID, const XMPPPresence& presence) {
    if (!presence.from()) {
        log::writef(log::Level::Warning, "XMPPResourceCoreDataStorage: invalid presence (missing or invalid jid): %s",
                    presence->XMLString().c_str());
        return std::nullopt;
    }
    PVDatabase* db = database();
    if (!db || !checked(*db, db->executeUpdate("INSERT INTO resources (user) VALUES (?)", static_cast<long long>(userID)),
                        "adding a resource"))
        return std::nullopt;
    const std::int64_t id = db->lastInsertRowId();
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
    PVDatabase* db = database();
    if (!db) return false;
    // The whole presence element is stored as compact XML, so
    // XMPPResourceCoreDataStorage::presence can parse it back later.
    return checked(*db,
                   db->executeUpdate(
                       "UPDATE resources SET jidStr = ?, presenceStr = ?, priorityNum = ?, showNum = ?, type = ?, "
                       "show = ?, status = ? WHERE id = ?",
                       from->full(), compactXMLString(*presence.element()), presence.priority(), presence.intShow(),
                       presence.type(), presence.show(), presence.status(), static_cast<long long>(id)),
                   "updating a resource");
}

void XMPPRosterCoreDataStorage::recalculatePrimaryResource(std::int64_t userID) {
    XMPPUserCoreDataStorage user(this, userID);
    auto sorted = user.sortedResources();
    std::optional<std::int64_t> primary;
    int section = 2;
    // The top resource in sorted order becomes primary only if its priority is at least 0. For
    // example, a single resource with priority -1 leaves primaryResource NULL and the section at
    // 2; priority 5 with intShow 3 or more gives section 0, and with a lower intShow gives section
    // 1.
    if (!sorted.empty() && sorted.front().priority() >= 0) {
        primary = sorted.front().recordID();
        section = sorted.front().intShow() >= 3 ? 0 : 1;
    }
    PVDatabase* db = database();
    if (!db) return;
    checked(*db,
            db->executeUpdate("UPDATE users SET primaryResource = ?, sectionNum = ? WHERE id = ?",
                              primary ? std::optional<long long>(*primary) : std::nullopt, section,
                              static_cast<long long>(userID)),
            "choosing the primary resource");
}

// ---- clearing ----

void XMPPRosterCoreDataStorage::clearAllResources() {
    PVDatabase* db = database();
    if (!db) return;
    checked(*db, db->executeUpdate("DELETE FROM resources"), "clearing the resources");
    // User rows stay; each one goes back to having no primary resource and to section 2, the same
    // state as a newly inserted user.
    checked(*db, db->executeUpdate("UPDATE users SET primaryResource = NULL, sectionNum = 2"), "clearing the resources");
    save();
}

void XMPPRosterCoreDataStorage::clearAllUsersAndResources() {
    PVDatabase* db = database();
    if (!db) return;
    checked(*db, db->executeUpdate("DELETE FROM resources"), "clearing the roster");
    checked(*db, db->executeUpdate("DELETE FROM users"), "clearing the roster");
    save();
}

// ---- records ----

namespace {
// Any value that is not a string, NULL included, becomes nullopt.
std::optional<std::string> optText(const Value& v) {
    return v.isString() ? std::optional<std::string>(v.string()) : std::nullopt;
}
}  // namespace

// A missing row or a NULL column reads as an empty string.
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

// A negative result means this resource sorts first. Order is by higher priority, then higher
// intShow, then any date before no date, then the earlier date. For example, priorities 5 and 5
// with intShow 4 and 2 give -1.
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
    // True only while our subscribe request is still waiting: subscription is "none" or "from" and
    // ask is "subscribe".
    return (sub == "none" || sub == "from") && ask() == "subscribe";
}

std::optional<XMPPResourceCoreDataStorage> XMPPUserCoreDataStorage::primaryResource() const {
    Value v = store_->column("users", id_, "primaryResource");
    if (v.isNull()) return std::nullopt;
    return XMPPResourceCoreDataStorage(store_, v.toInt64());
}

// Scans this user's resources and compares each full JID to the given one.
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
    // The sort is stable, so resources that compare equal keep resourceIDsOfUser's id order, which
    // puts the oldest row first.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    return list;
}

int XMPPUserCoreDataStorage::compareByName(const XMPPUserCoreDataStorage& other, bool caseInsensitive) const {
    const std::string a = displayName(), b = other.displayName();
    // strcasecmp and compare only promise a sign, so the result is clamped to -1, 0 or 1.
    const int c = caseInsensitive ? ::strcasecmp(a.c_str(), b.c_str()) : a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int XMPPUserCoreDataStorage::compareByAvailabilityName(const XMPPUserCoreDataStorage& other, bool caseInsensitive) const {
    const bool a = isOnline(), b = other.isOnline();
    // Online users sort before offline ones; names break the tie only between users with the same
    // state.
    if (a != b) return a ? -1 : 1;
    return compareByName(other, caseInsensitive);
}

}  // namespace pv
