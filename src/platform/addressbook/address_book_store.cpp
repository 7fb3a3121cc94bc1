#include "platform/addressbook/address_book_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "core/log.h"
#include "platform/addressbook/address_book_file_failure.h"
#include "sqlite/damaged_database.h"
#include "sqlite/foreign_schema.h"

namespace pv {

namespace {

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS record (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL, image BLOB)",
    ("CREATE TABLE IF NOT EXISTS value (record INTEGER NOT NULL, property INTEGER NOT NULL, position INTEGER NOT "
     "NULL, identifier INTEGER NOT NULL, label TEXT, value, PRIMARY KEY (record, property, position))"),
    "CREATE TABLE IF NOT EXISTS member (grp INTEGER NOT NULL, person INTEGER NOT NULL, PRIMARY KEY (grp, person))",
};

// A value as the file stores it: numbers as integers or reals, dates as
// seconds since 1970, dictionaries as JSON text; null for what cannot be
// stored.
std::optional<Value> storedValue(const Value& v) {
    switch (v.type()) {
    case Value::Type::String:
    case Value::Type::Double: return v;
    case Value::Type::Date: return Value(v.date().secondsSince1970);
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Unsigned: return Value(static_cast<long long>(v.toInt64()));
    case Value::Type::Dictionary: {
        auto json = JSONRepresentation(v);
        if (!json) return std::nullopt;
        return Value(std::move(*json));
    }
    default: return std::nullopt;
    }
}

Value readValue(const PVResultSet& rs, int i, ABPropertyType type) {
    switch (type & ~kABMultiValueMask) {
    case kABStringPropertyType: return Value(rs.stringForColumnIndex(i).value_or(""));
    case kABDateTimePropertyType: return Value(Date{rs.doubleForColumnIndex(i)});
    case kABIntegerPropertyType: return Value(rs.longLongIntForColumnIndex(i));
    case kABRealPropertyType: return Value(rs.doubleForColumnIndex(i));
    case kABDictionaryPropertyType: {
        auto v = JSONValue(rs.stringForColumnIndex(i).value_or(""));
        return v && v->isDictionary() ? *v : Value(Dictionary{});
    }
    default: return Value();
    }
}

}  // namespace

namespace {

// How long a step waits for another program or handle that holds the book.
constexpr std::chrono::milliseconds kBusyWait{5000};

bool fail(Error* error, std::string description, ABFailureCause cause) {
    if (error) *error = ABStoreError(std::move(description), cause);
    return false;
}

std::optional<ABStore::FileIdentity> identityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return ABStore::FileIdentity{{st.st_dev, st.st_ino}, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Reading every page of a large address book takes a while, and handles are
// made for every look-up: each state of the file is checked whole once in
// the process.
std::mutex gCheckedMutex;
std::set<ABStore::FileIdentity> gChecked;

bool checkedWhole(const std::optional<ABStore::FileIdentity>& identity) {
    std::lock_guard lock(gCheckedMutex);
    return identity && gChecked.count(*identity);
}

void noteCheckedWhole(const std::optional<ABStore::FileIdentity>& identity) {
    std::lock_guard lock(gCheckedMutex);
    if (identity) gChecked.insert(*identity);
}

// The tables of an address book, as the store reads and writes them.
const StoreSchema& addressBookSchema() {
    static const StoreSchema schema{{
        {"record", {"id", "type", "image"}},
        {"value", {"record", "property", "position", "identifier", "label", "value"}},
        {"member", {"grp", "person"}},
    }, {}};
    return schema;
}

// The connection as handles use it: WAL journal, our tables, shared with
// other handles and programs. Why it cannot be used, or none.
std::optional<ABFileFailure> prepare(PVDatabase& db, const std::filesystem::path& path) {
    db.setLogsErrors(true);
    db.setShouldCacheStatements(true);
    // Other handles and programs use the file too: each step waits its turn
    // for a few seconds, and a busy answer after that is a failure. Two
    // openers switching a new file to WAL at once take turns that way too.
    db.setBusyWaitLimit(kBusyWait);
    // Another program's database at our name is refused as it is: neither
    // its journal nor its tables are changed.
    const SchemaLook look = lookForForeignSchema(db, addressBookSchema());
    if (!look.read) return explainAddressBookFailure(db, path);
    if (look.foreign)
        return ABFileFailure{ABFailureCause::NotAnAddressBook, "it is not an address book (" + *look.foreign + ")"};
    auto journal = db.executeQuery("PRAGMA journal_mode=WAL");
    const bool switched = journal && journal->next();
    journal.reset();
    if (!switched) return explainAddressBookFailure(db, path);
    for (const char* sql : kSchema)
        if (!db.executeUpdate(sql)) return explainAddressBookFailure(db, path);
    return std::nullopt;
}

}  // namespace

std::unique_ptr<ABStore> ABStore::open(const std::filesystem::path& path, Error* error,
                                       std::optional<std::filesystem::path>* keptAside) {
    const std::string cannotOpen = "The address book " + path.string() + " could not be opened: ";
    bool replaced = false;  // since this open began
    for (;;) {
        auto db = std::make_unique<PVDatabase>(path.string());
        if (!db->open()) {
            const ABFileFailure failure = explainAddressBookFailure(*db, path);
            fail(error, cannotOpen + failure.text, failure.cause);
            return nullptr;
        }
        std::optional<std::string> damage;
        if (auto failure = prepare(*db, path)) {
            if (failure->cause != ABFailureCause::Damaged || replaced) {
                fail(error, cannotOpen + failure->text, failure->cause);
                return nullptr;
            }
            damage = db->lastErrorMessage();
        }
        const auto identity = identityOf(path);
        if (damage || !checkedWhole(identity)) {
            // As the call log's store: a damaged file goes aside with its
            // journals, and a new one is made.
            std::filesystem::path aside;
            switch (setAsideIfDamaged(*db, "address book", damage, &aside)) {
            case DamagedDatabase::Whole: noteCheckedWhole(identityOf(path)); break;
            case DamagedDatabase::KeptAside:
                if (keptAside) *keptAside = aside;
                replaced = true;
                continue;
            case DamagedDatabase::Replaced: replaced = true; continue;
            case DamagedDatabase::LeftInPlace:
                if (damage) {
                    fail(error, cannotOpen + "it is damaged (" + *damage + ") and cannot be moved aside",
                         ABFailureCause::Damaged);
                    return nullptr;
                }
                // Its pages are damaged but its tables read: it is used as
                // it is rather than not at all.
                log::writef(log::Level::Error, "%s is used as it is", path.c_str());
                noteCheckedWhole(identityOf(path));
                continue;
            }
        }
        return std::unique_ptr<ABStore>(new ABStore(path, std::move(db), identityOf(path)));
    }
}

ABStore::ABStore(std::filesystem::path path, std::unique_ptr<PVDatabase> db, std::optional<FileIdentity> identity)
    : path_(std::move(path)), db_(std::move(db)), identity_(identity) {}

ABStore::~ABStore() = default;

bool ABStore::replacedOnDisk() const {
    const auto now = identityOf(path_);
    return now && identity_ && now->file != identity_->file;
}

Error ABStore::lastError() const {
    const ABFileFailure failure = explainAddressBookFailure(*db_, path_);
    return ABStoreError("The address book " + path_.string() + " could not be written: " + failure.text,
                        failure.cause);
}

bool ABStore::lastFailureWasBusy() const {
    const int code = db_->lastErrorCode() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

void ABStore::setWaitsForOthers(bool waits) {
    db_->setBusyWaitLimit(waits ? kBusyWait : std::chrono::milliseconds(0));
}

std::optional<Error> ABStore::takeReadFailure() {
    auto failure = std::move(readFailure_);
    readFailure_.reset();
    if (!failure) return std::nullopt;
    return ABStoreError("The address book " + path_.string() + " could not be read: " + failure->text, failure->cause);
}

// After a query: a failure to prepare it, or a step that failed (the result
// set then closed itself, and the connection holds the step's error).
bool ABStore::readOK(const std::unique_ptr<PVResultSet>& rs) {
    if (rs && !db_->hadError()) return true;
    if (!readFailure_) readFailure_ = explainAddressBookFailure(*db_, path_);
    return false;
}

long long ABStore::dataVersion() {
    auto rs = db_->executeQuery("PRAGMA data_version");
    if (!rs || !rs->next()) return -1;
    // The connection's own count starts afresh when it is opened again (to
    // write a file it could not write before): what changed meanwhile is
    // unknown, so the version moves on then too.
    return (static_cast<long long>(db_->timesOpened()) << 40) + rs->longLongIntForColumnIndex(0);
}

std::vector<ABRecordID> ABStore::recordIDs(ABRecordType type) {
    std::vector<ABRecordID> ids;
    auto rs = db_->executeQuery("SELECT id FROM record WHERE type = ? ORDER BY id", static_cast<int>(type));
    while (rs && rs->next()) ids.push_back(rs->intForColumnIndex(0));
    readOK(rs);
    return ids;
}

long ABStore::count(ABRecordType type) {
    auto rs = db_->executeQuery("SELECT count(*) FROM record WHERE type = ?", static_cast<int>(type));
    if (rs && rs->next()) return static_cast<long>(rs->longLongIntForColumnIndex(0));
    readOK(rs);
    return 0;
}

std::optional<bool> ABStore::holds(ABRecordID id) {
    auto rs = db_->executeQuery("SELECT 1 FROM record WHERE id = ?", id);
    if (rs && rs->next()) return true;
    if (!readOK(rs)) return std::nullopt;
    return false;
}

bool ABStore::load(ABRecordID id, ABRecordType type, ABRecord& record) {
    {
        auto rs = db_->executeQuery("SELECT image FROM record WHERE id = ? AND type = ?", id, static_cast<int>(type));
        if (!rs || !rs->next()) {
            readOK(rs);
            return false;
        }
        // No picture is NULL; a zero-length one (as files of an earlier
        // version stored "none") reads as no picture too.
        auto image = rs->dataForColumnIndex(0);
        if (image && image->empty()) image.reset();
        ABRecordAccess::image(record) = std::move(image);
    }
    ABRecordAccess::setID(record, id);
    auto& values = ABRecordAccess::values(record);
    auto& multis = ABRecordAccess::multiValues(record);
    values.clear();
    multis.clear();
    {
        auto rs = db_->executeQuery(
            "SELECT property, identifier, label, value FROM value WHERE record = ? ORDER BY property, position", id);
        if (!readOK(rs)) return false;
        std::map<ABPropertyID, ABMutableMultiValueRef> building;
        while (rs->next()) {
            const ABPropertyID property = rs->intForColumnIndex(0);
            const ABPropertyType type = ABPersonGetTypeOfProperty(property);
            if (type == kABInvalidPropertyType) continue;
            Value v = readValue(*rs, 3, type);
            if (type & kABMultiValueMask) {
                auto& mv = building[property];
                if (!mv) mv = ABMultiValueCreateMutable(type);
                mv->addWithIdentifier(rs->intForColumnIndex(1), std::move(v), rs->stringForColumnIndex(2));
            } else {
                values[property] = std::move(v);
            }
        }
        if (!readOK(rs)) return false;
        for (auto& [property, mv] : building) multis[property] = mv;
    }
    auto& members = ABRecordAccess::members(record);
    members.clear();
    if (type == kABGroupType) {
        auto rs = db_->executeQuery("SELECT person FROM member WHERE grp = ? ORDER BY person", id);
        if (!readOK(rs)) return false;
        while (rs->next()) members.insert(rs->intForColumnIndex(0));
        if (!readOK(rs)) return false;
    }
    ABRecordAccess::setDirty(record, false);
    return true;
}

bool ABStore::beginRead() { return !db_->inTransaction() && db_->beginDeferredTransaction(); }
void ABStore::endRead() { db_->commit(); }
bool ABStore::begin() { return db_->executeUpdate("BEGIN IMMEDIATE"); }
bool ABStore::commit() { return db_->executeUpdate("COMMIT"); }
void ABStore::rollback() { db_->executeUpdate("ROLLBACK"); }

bool ABStore::writeContent(ABRecord& record) {
    const ABRecordID id = record.recordID();
    if (!db_->executeUpdate("DELETE FROM value WHERE record = ?", id)) return false;
    auto insertValue = [&](ABPropertyID property, int position, ABMultiValueIdentifier identifier,
                           const std::optional<std::string>& label, const Value& v) {
        auto stored = storedValue(v);
        return stored && db_->executeUpdate("INSERT INTO value (record, property, position, identifier, label, value) "
                                            "VALUES (?, ?, ?, ?, ?, ?)",
                                            id, property, position, identifier, label, *stored);
    };
    for (const auto& [property, v] : record.values())
        if (!insertValue(property, 0, kABMultiValueInvalidIdentifier, std::nullopt, v)) return false;
    for (const auto& [property, mv] : record.multiValues()) {
        int position = 0;
        for (const auto& e : mv->entries())
            if (!insertValue(property, position++, e.identifier, e.label, e.value)) return false;
    }
    const auto& image = record.imageData();
    const std::optional<Data> stored = image && !image->empty() ? image : std::nullopt;
    if (!db_->executeUpdate("UPDATE record SET image = ? WHERE id = ?", stored, id)) return false;
    if (record.recordType() == kABGroupType) {
        if (!db_->executeUpdate("DELETE FROM member WHERE grp = ?", id)) return false;
        for (ABRecordID person : record.members()) {
            // A member deleted meanwhile is dropped rather than kept as a dangling id.
            if (!db_->executeUpdate("INSERT INTO member (grp, person) SELECT ?, id FROM record WHERE id = ? AND "
                                    "type = 0",
                                    id, person))
                return false;
        }
    }
    return true;
}

bool ABStore::insert(ABRecord& record, Date now) {
    if (!db_->executeUpdate("INSERT INTO record (type) VALUES (?)", static_cast<int>(record.recordType())))
        return false;
    ABRecordAccess::setID(record, static_cast<ABRecordID>(db_->lastInsertRowId()));
    if (record.recordType() == kABPersonType) {
        ABRecordAccess::values(record)[kABPersonCreationDateProperty] = now;
        ABRecordAccess::values(record)[kABPersonModificationDateProperty] = now;
    }
    return writeContent(record);
}

bool ABStore::update(ABRecord& record, Date now) {
    if (record.recordType() == kABPersonType) ABRecordAccess::values(record)[kABPersonModificationDateProperty] = now;
    return writeContent(record);
}

bool ABStore::remove(ABRecordID id) {
    for (const char* sql : {"DELETE FROM value WHERE record = ?", "DELETE FROM member WHERE grp = ?",
                            "DELETE FROM member WHERE person = ?", "DELETE FROM record WHERE id = ?"})
        if (!db_->executeUpdate(sql, id)) return false;
    return true;
}

}  // namespace pv
