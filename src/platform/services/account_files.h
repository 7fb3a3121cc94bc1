// The folders under the home that hold the account's data (the settings,
// the databases, the logs, the device token and push socket, the address
// book, the caches), and narrowing them to the user alone: a home made by an
// older program, copied, or unpacked with the umask's modes stays readable
// by others until something narrows it.
#pragma once

#include <filesystem>
#include <vector>

namespace pv::account_files {

// Documents, Library and the folders in Library that hold account files.
std::vector<std::filesystem::path> folders();

// Takes every permission of group and others from those folders and from
// the files directly in them (Caches keeps its contents' modes: its folder
// closes them). Links are left alone. Logs each path it narrows; the paths
// it narrowed.
std::vector<std::filesystem::path> narrow();

}  // namespace pv::account_files
