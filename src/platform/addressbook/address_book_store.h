// The address book's file: a SQLite database of records, their values and
// group memberships. Used by the address-book handles only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/address_book_file_failure.h"
#include "platform/addressbook/record.h"
#include "core/error.h"
#include "core/paths.h"
#include "sqlite/pv_database.h"

namespace pv {

class ABStore {
public:
    // Which file a connection is on (see Paths::FileIdentity); the change
    // time tells a file that was checked whole from one written since.
    struct FileIdentity {
        Paths::FileIdentity file;
        long long changedSeconds = 0, changedNanoseconds = 0;
        auto operator<=>(const FileIdentity&) const = default;
    };

    // Opens the file, creating it and its tables when missing; nullptr with
    // the error filled ("The address book <file> could not be opened: <what
    // is in the way>", see explainAddressBookFailure) when it cannot. A damaged file (not a database, or pages that do not read back
    // whole) is kept aside as "<file>.damaged" with its journals (logged; its
    // new name to keptAside) and a new one made in its place. Only the file
    // found damaged is moved: a new one another program made meanwhile is
    // opened instead.
    static std::unique_ptr<ABStore> open(const std::filesystem::path& path, Error* error,
                                         std::optional<std::filesystem::path>* keptAside = nullptr);
    ~ABStore();
    ABStore(const ABStore&) = delete;
    ABStore& operator=(const ABStore&) = delete;

    std::vector<ABRecordID> recordIDs(ABRecordType type);
    long count(ABRecordType type);
    // Whether the book holds the record; nothing when it could not be read.
    std::optional<bool> holds(ABRecordID id);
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
    // commits a change to the file, and when the store's connection opens
    // the file again.
    long long dataVersion();

    // Whether another file has taken the place of the one this store reads
    // (a damaged one set aside by another program or handle).
    bool replacedOnDisk() const;

    // The failure of the last write ("The address book <file> could not be
    // written: <what is in the way>"), and whether it was another program
    // or handle holding the book.
    Error lastError() const;
    bool lastFailureWasBusy() const;
    // The first read that failed since the last call ("The address book
    // <file> could not be read: …"); none when every read went through.
    std::optional<Error> takeReadFailure();

    // Whether a step waits a few seconds for another program or handle that
    // holds the book (the default), or answers busy at once.
    void setWaitsForOthers(bool waits);

private:
    ABStore(std::filesystem::path path, std::unique_ptr<PVDatabase> db, std::optional<FileIdentity> identity);
    bool writeContent(ABRecord& record);
    bool readOK(const std::unique_ptr<PVResultSet>& rs);

    std::filesystem::path path_;
    std::unique_ptr<PVDatabase> db_;
    std::optional<FileIdentity> identity_;
    std::optional<ABFileFailure> readFailure_;
};

}  // namespace pv
