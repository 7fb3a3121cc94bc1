// A regular file given its whole content: by a new file renamed over it
// when the new one can be the old one in all but content, else by writing
// into the file itself.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/whole_file.h"

namespace pv {

// target is no link; existing is what it is (nullptr: nothing there yet,
// then made with newFileMode less the umask). The cause, naming any other
// path than target, in failure.
bool replaceRegularFile(const std::filesystem::path& target, const struct stat* existing, const FileContent& content,
                        mode_t newFileMode, std::string* failure);

}  // namespace pv
