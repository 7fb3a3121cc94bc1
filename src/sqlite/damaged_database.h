// Telling a damaged database file from one that merely cannot be used right
// now, and keeping a damaged one aside so a new file can take its place
// without losing what the old one held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "sqlite/pv_database.h"

namespace pv {

// Why the open connection's file is damaged (not a database, or pages that
// do not read back whole), or nothing when it reads whole. A file that is
// busy, locked or unreadable is not damaged: nothing to set aside.
std::optional<std::string> databaseDamage(PVDatabase& db);

// Whether a failure's result code says the file itself is damaged.
bool isDatabaseDamageCode(int code);

// Moves the file and its journals (rollback journal, WAL and shared memory)
// beside themselves as "<file><suffix>" (or the next name free for all of
// them, see Paths::setAside): all of them or none, since a journal left
// behind would be played into a new file at the old name. The new path of
// the file; none when nothing was moved, with the reason in why.
std::optional<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file, std::string_view suffix,
                                                      std::string* why = nullptr);

enum class DamagedDatabase {
    Whole,        // nothing done: the connection is open as it was
    KeptAside,    // the connection is closed; a new file may be made
    Replaced,     // the connection is closed; the path names another file than the one found damaged
                  // (another opener kept that aside and may have made a new one): open the path again
    LeftInPlace,  // the connection is closed; the damaged file is still there
};

// Keeps the damaged file (whose connections are closed) aside as
// "<file>.damaged" with its journals and logs what became of it: "<file> was
// damaged; it is kept as <aside> and a new <what> is made", or "<file> is
// damaged and cannot be moved aside (<why>)". Only the file found damaged
// (found) is moved, under the folder's Paths::SetAsideLock: a file another
// opener has put in its place since is left alone (Replaced, logged), and so is
// a file whose identity is not known. The new path goes to keptAs.
DamagedDatabase keepDamagedDatabaseAside(const std::filesystem::path& file,
                                         const std::optional<Paths::FileIdentity>& found, std::string_view what,
                                         std::filesystem::path* keptAs = nullptr);

// Checks the open connection's file (databaseDamage), unless knownDamage
// already says why it is damaged. A damaged file is logged ("<file> is
// damaged: <why>"), its connection closed and the file it opened kept aside
// (keepDamagedDatabaseAside) for the caller to make a new <what>.
DamagedDatabase setAsideIfDamaged(PVDatabase& db, std::string_view what,
                                  std::optional<std::string> knownDamage = std::nullopt,
                                  std::filesystem::path* keptAs = nullptr);

}  // namespace pv
