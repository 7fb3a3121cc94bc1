// Where the application keeps its files. The home is $PARLAVOX_HOME, else
// ~/.local/share/parlavox; it is read on every call so tests can point it at
// a temporary folder.
#pragma once

#include <filesystem>

namespace pv::Paths {

std::filesystem::path home();
std::filesystem::path documents();    // home/Documents
std::filesystem::path library();      // home/Library
std::filesystem::path caches();       // home/Library/Caches
std::filesystem::path preferences();  // home/Library/Preferences
// The bundle's read-only resources: $PARLAVOX_RESOURCES, else the folder
// the build was configured with.
std::filesystem::path resources();

// Creates the folder and its parents when missing; false when it cannot.
bool ensureDirectory(const std::filesystem::path& dir);

}  // namespace pv::Paths
