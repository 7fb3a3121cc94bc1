#include "platform/addressbook/address_book_store.h"

#include <sqlite3.h>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "platform/core/log.h"

namespace pv {

namespace {

constexpr const char* kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS record (id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL, image BLOB)",
    "CREATE TABLE IF NOT EXISTS value (record INTEGER NOT NULL, property INTEGER NOT NULL, position INTEGER NOT "
    "NULL, identifier INTEGER NOT NULL, label TEXT, value, PRIMARY KEY (record, property, position))",
    "CREATE TABLE IF NOT EXISTS member (grp INTEGER NOT NULL, person INTEGER NOT NULL, PRIMARY KEY (grp, person))",
};

// Runs a prepared statement's steps and leaves it reset for the next use.
class Step {
public:
    explicit Step(sqlite3_stmt* s) : s_(s) {}
    ~Step() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    bool row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
    bool done() { return s_ && sqlite3_step(s_) == SQLITE_DONE; }
    sqlite3_stmt* operator*() const { return s_; }

private:
    sqlite3_stmt* s_;
};

std::string columnText(sqlite3_stmt* s, int i) {
    const auto* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

bool bindValue(sqlite3_stmt* s, int i, const Value& v) {
    switch (v.type()) {
    case Value::Type::String:
        return sqlite3_bind_text(s, i, v.string().data(), static_cast<int>(v.string().size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    case Value::Type::Date: return sqlite3_bind_double(s, i, v.date().secondsSince1970) == SQLITE_OK;
    case Value::Type::Double: return sqlite3_bind_double(s, i, v.real()) == SQLITE_OK;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Unsigned: return sqlite3_bind_int64(s, i, v.toInt64()) == SQLITE_OK;
    case Value::Type::Dictionary: {
        auto json = JSONRepresentation(v);
        return json && sqlite3_bind_text(s, i, json->data(), static_cast<int>(json->size()), SQLITE_TRANSIENT) ==
                           SQLITE_OK;
    }
    default: return false;
    }
}

Value readValue(sqlite3_stmt* s, int i, ABPropertyType type) {
    switch (type & ~kABMultiValueMask) {
    case kABStringPropertyType: return Value(columnText(s, i));
    case kABDateTimePropertyType: return Value(Date{sqlite3_column_double(s, i)});
    case kABIntegerPropertyType: return Value(static_cast<long long>(sqlite3_column_int64(s, i)));
    case kABRealPropertyType: return Value(sqlite3_column_double(s, i));
    case kABDictionaryPropertyType: {
        auto v = JSONValue(columnText(s, i));
        return v && v->isDictionary() ? *v : Value(Dictionary{});
    }
    default: return Value();
    }
}

}  // namespace

std::unique_ptr<ABStore> ABStore::open(const std::filesystem::path& path, Error* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        if (error)
            *error = Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                                 std::string("The address book cannot be opened: ") + sqlite3_errmsg(db));
        sqlite3_close(db);
        return nullptr;
    }
    // Several handles may work on the file at once; a writer waits for another.
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<ABStore> store(new ABStore(db));
    for (const char* sql : kSchema) {
        if (!store->exec(sql)) {
            if (error) *error = store->lastError();
            return nullptr;
        }
    }
    return store;
}

ABStore::~ABStore() {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
}

Error ABStore::lastError() const {
    return Error::make(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError,
                       std::string("The address book could not be written: ") + sqlite3_errmsg(db_));
}

sqlite3_stmt* ABStore::statement(const char* sql) {
    auto& s = statements_[sql];
    if (!s && sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
        log::writef(log::Level::Error, "Address book: %s", sqlite3_errmsg(db_));
        s = nullptr;
    }
    return s;
}

bool ABStore::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    log::writef(log::Level::Error, "Address book: %s", sqlite3_errmsg(db_));
    return false;
}

std::vector<ABRecordID> ABStore::recordIDs(ABRecordType type) {
    std::vector<ABRecordID> ids;
    Step q(statement("SELECT id FROM record WHERE type = ? ORDER BY id"));
    if (!*q) return ids;
    sqlite3_bind_int(*q, 1, static_cast<int>(type));
    while (q.row()) ids.push_back(sqlite3_column_int(*q, 0));
    return ids;
}

long ABStore::count(ABRecordType type) {
    Step q(statement("SELECT count(*) FROM record WHERE type = ?"));
    if (!*q) return 0;
    sqlite3_bind_int(*q, 1, static_cast<int>(type));
    return q.row() ? static_cast<long>(sqlite3_column_int64(*q, 0)) : 0;
}

bool ABStore::exists(ABRecordID id) {
    Step q(statement("SELECT 1 FROM record WHERE id = ?"));
    if (!*q) return false;
    sqlite3_bind_int(*q, 1, id);
    return q.row();
}

bool ABStore::load(ABRecordID id, ABRecordType type, ABRecord& record) {
    {
        Step q(statement("SELECT image FROM record WHERE id = ? AND type = ?"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        sqlite3_bind_int(*q, 2, static_cast<int>(type));
        if (!q.row()) return false;
        auto& image = ABRecordAccess::image(record);
        if (sqlite3_column_type(*q, 0) == SQLITE_NULL) {
            image.reset();
        } else {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(*q, 0));
            image = Data(bytes, bytes + sqlite3_column_bytes(*q, 0));
        }
    }
    ABRecordAccess::setID(record, id);
    auto& values = ABRecordAccess::values(record);
    auto& multis = ABRecordAccess::multiValues(record);
    values.clear();
    multis.clear();
    {
        Step q(statement("SELECT property, identifier, label, value FROM value WHERE record = ? ORDER BY property, "
                         "position"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        std::map<ABPropertyID, ABMutableMultiValueRef> building;
        while (q.row()) {
            const ABPropertyID property = sqlite3_column_int(*q, 0);
            const ABPropertyType type = ABPersonGetTypeOfProperty(property);
            if (type == kABInvalidPropertyType) continue;
            Value v = readValue(*q, 3, type);
            if (type & kABMultiValueMask) {
                auto& mv = building[property];
                if (!mv) mv = ABMultiValueCreateMutable(type);
                std::optional<std::string> label;
                if (sqlite3_column_type(*q, 2) != SQLITE_NULL) label = columnText(*q, 2);
                mv->addWithIdentifier(sqlite3_column_int(*q, 1), std::move(v), std::move(label));
            } else {
                values[property] = std::move(v);
            }
        }
        for (auto& [property, mv] : building) multis[property] = mv;
    }
    auto& members = ABRecordAccess::members(record);
    members.clear();
    if (type == kABGroupType) {
        Step q(statement("SELECT person FROM member WHERE grp = ? ORDER BY person"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        while (q.row()) members.insert(sqlite3_column_int(*q, 0));
    }
    ABRecordAccess::setDirty(record, false);
    return true;
}

bool ABStore::begin() { return exec("BEGIN IMMEDIATE"); }
bool ABStore::commit() { return exec("COMMIT"); }
void ABStore::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

bool ABStore::writeContent(ABRecord& record) {
    const ABRecordID id = record.recordID();
    {
        Step q(statement("DELETE FROM value WHERE record = ?"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        if (!q.done()) return false;
    }
    auto insertValue = [&](ABPropertyID property, int position, ABMultiValueIdentifier identifier,
                           const std::optional<std::string>& label, const Value& v) {
        Step q(statement("INSERT INTO value (record, property, position, identifier, label, value) VALUES (?, ?, ?, "
                         "?, ?, ?)"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        sqlite3_bind_int(*q, 2, property);
        sqlite3_bind_int(*q, 3, position);
        sqlite3_bind_int(*q, 4, identifier);
        if (label)
            sqlite3_bind_text(*q, 5, label->data(), static_cast<int>(label->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(*q, 5);
        return bindValue(*q, 6, v) && q.done();
    };
    for (const auto& [property, v] : record.values())
        if (!insertValue(property, 0, kABMultiValueInvalidIdentifier, std::nullopt, v)) return false;
    for (const auto& [property, mv] : record.multiValues()) {
        int position = 0;
        for (const auto& e : mv->entries())
            if (!insertValue(property, position++, e.identifier, e.label, e.value)) return false;
    }
    {
        Step q(statement("UPDATE record SET image = ? WHERE id = ?"));
        if (!*q) return false;
        if (const auto& image = record.imageData())
            sqlite3_bind_blob(*q, 1, image->data(), static_cast<int>(image->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(*q, 1);
        sqlite3_bind_int(*q, 2, id);
        if (!q.done()) return false;
    }
    if (record.recordType() == kABGroupType) {
        {
            Step q(statement("DELETE FROM member WHERE grp = ?"));
            if (!*q) return false;
            sqlite3_bind_int(*q, 1, id);
            if (!q.done()) return false;
        }
        for (ABRecordID person : record.members()) {
            // A member deleted meanwhile is dropped rather than kept as a dangling id.
            Step q(statement("INSERT INTO member (grp, person) SELECT ?, id FROM record WHERE id = ? AND type = 0"));
            if (!*q) return false;
            sqlite3_bind_int(*q, 1, id);
            sqlite3_bind_int(*q, 2, person);
            if (!q.done()) return false;
        }
    }
    return true;
}

bool ABStore::insert(ABRecord& record, Date now) {
    {
        Step q(statement("INSERT INTO record (type) VALUES (?)"));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, static_cast<int>(record.recordType()));
        if (!q.done()) return false;
    }
    ABRecordAccess::setID(record, static_cast<ABRecordID>(sqlite3_last_insert_rowid(db_)));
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
    const char* statements[] = {"DELETE FROM value WHERE record = ?", "DELETE FROM member WHERE grp = ?",
                                "DELETE FROM member WHERE person = ?", "DELETE FROM record WHERE id = ?"};
    for (const char* sql : statements) {
        Step q(statement(sql));
        if (!*q) return false;
        sqlite3_bind_int(*q, 1, id);
        if (!q.done()) return false;
    }
    return true;
}

}  // namespace pv
