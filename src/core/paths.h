// Where the application keeps its files. The home is $PARLAVOX_HOME, else
// ~/.local/share/parlavox; it is read on every call so tests can point it at
// a temporary folder.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pv::Paths {

std::filesystem::path home();
std::filesystem::path documents();    // home/Documents
std::filesystem::path library();      // home/Library
std::filesystem::path caches();       // home/Library/Caches
std::filesystem::path preferences();  // home/Library/Preferences
// The bundle's read-only resources: $PARLAVOX_RESOURCES, else the folder
// the build was configured with.
std::filesystem::path resources();

// Creates the folder and its parents when missing, each readable by the
// user only (0700); false when it cannot.
bool ensureDirectory(const std::filesystem::path& dir);

// Moves a damaged file out of the way, beside itself, to the first free name
// of "<file><suffix>", "<file><suffix>.2", ..., readable by the user only:
// what it held is kept. Files that belong with it ("<file><companion>", when
// present) go with it to "<new name><companion>": all of them or none, so
// none is left behind for a new file at the old name. The new path; none when
// there was no file or something could not be moved (why, when asked for).
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, std::string_view suffix,
                                              std::initializer_list<std::string_view> companions = {},
                                              std::string* why = nullptr);

}  // namespace pv::Paths
