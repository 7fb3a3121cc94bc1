// Why an operation on the address book's file failed, in words that say
// what is in the way: another program, the file, a journal beside it or
// its folder (SQLite's own words, "unable to open database file" or
// "attempt to write a readonly database", say neither which nor why).
#pragma once

#include <filesystem>
#include <string>

#include "platform/addressbook/address_book_error.h"
#include "sqlite/pv_database.h"

namespace pv {

struct ABFileFailure {
    ABFailureCause cause = ABFailureCause::Unknown;
    std::string text;  // "its folder /h/Library/AddressBook cannot be written (Operation not permitted; …)"
};

// The connection's last failure on the book at path. A failure about its
// files names the first of them in the way (the file, its journals "-wal",
// "-shm" and "-journal", its folder) and the system's reason.
ABFileFailure explainAddressBookFailure(const PVDatabase& db, const std::filesystem::path& path);

}  // namespace pv
