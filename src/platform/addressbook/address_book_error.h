// What kept the address book's file from being used. Its errors carry this
// beside their message (which is for the log and the command line, and
// names the file), so that a screen can tell the user in their own words.
#pragma once

#include <string>

#include "core/error.h"

namespace pv {

enum class ABFailureCause {
    Unknown,
    Busy,              // another program or handle holds the book
    NotWritable,       // the file, a journal of it or its folder cannot be written
    CannotOpen,        // the file or its folder cannot be reached
    Damaged,           // not a database, or pages that do not read back
    NotAnAddressBook,  // a database whose tables are not an address book's
    DiskFull,
    RecordGone,  // a record being changed was deleted by another program or handle
};

// An error of the address book's domain with its message and cause.
Error ABStoreError(std::string description, ABFailureCause cause);
// The cause an error carries; Unknown for one that carries none.
ABFailureCause ABErrorFailureCause(const Error& error);

}  // namespace pv
