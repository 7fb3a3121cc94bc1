// Telling a damaged database file from one that merely cannot be used right
// now, and keeping a damaged one aside so a new file can take its place
// without losing what the old one held.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/pv_database.h"

namespace pv {

// Why the open connection's file is damaged (not a database, or pages that
// do not read back whole), or nothing when it reads whole. A file that is
// busy, locked or unreadable is not damaged: nothing to set aside.
std::optional<std::string> databaseDamage(PVDatabase& db);

// Moves the file and its journals beside themselves as "<file><suffix>"
// (or the next free name, see Paths::setAside); the new path of the file,
// none when it could not be moved.
std::optional<std::filesystem::path> setDatabaseAside(const std::filesystem::path& file, std::string_view suffix);

}  // namespace pv
