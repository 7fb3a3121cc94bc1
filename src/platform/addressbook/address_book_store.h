// The address book's file: a SQLite database of records, their values and
// group memberships. Used by the address-book handles only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/addressbook/record.h"
#include "core/error.h"
#include "sqlite/pv_database.h"

namespace pv {

class ABStore {
public:
    // Opens the file, creating it and its tables when missing; nullptr with
    // the error filled when it cannot.
    static std::unique_ptr<ABStore> open(const std::filesystem::path& path, Error* error);
    ~ABStore();
    ABStore(const ABStore&) = delete;
    ABStore& operator=(const ABStore&) = delete;

    std::vector<ABRecordID> recordIDs(ABRecordType type);
    long count(ABRecordType type);
    bool exists(ABRecordID id);
    // Replaces the record's content with the stored one; false when the
    // file has no record of that id and type.
    bool load(ABRecordID id, ABRecordType type, ABRecord& record);

    // Reads of many records under one shared lock of the file, instead of
    // one lock per statement; false when a transaction is already open.
    bool beginRead();
    void endRead();

    bool begin();
    bool commit();
    void rollback();
    // Stores a new record and gives it its id; false on failure.
    bool insert(ABRecord& record, Date now);
    // Rewrites a stored record; false on failure.
    bool update(ABRecord& record, Date now);
    bool remove(ABRecordID id);

    // Moves on whenever another connection (of this process or another)
    // commits a change to the file.
    long long dataVersion();

    Error lastError() const;

private:
    explicit ABStore(std::unique_ptr<PVDatabase> db) : db_(std::move(db)) {}
    bool writeContent(ABRecord& record);

    std::unique_ptr<PVDatabase> db_;
};

}  // namespace pv
