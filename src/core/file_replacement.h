// A regular file given its whole content by a new file renamed over it. A
// file a user named stays the file it was: where the new one cannot be the
// old one in all but content, the content goes into the file itself. One of
// the program's own is replaced, or left as it was.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/whole_file.h"

namespace pv {

enum class WrittenFile {
    // Its other names see the new content; its owner, group, mode bits and
    // attributes stay, by writing into it where a new file could not take
    // them all.
    UserNamed,
    // Only ever replaced: its other names (a backup's) keep what they held,
    // and the new file takes what of its identity this process may give.
    ProgramsOwn,
};

// target is no link; existing is what it is (nullptr: nothing there yet,
// then made with newFileMode less the umask). The cause, naming any other
// path than target, in failure.
bool replaceRegularFile(const std::filesystem::path& target, const struct stat* existing, const FileContent& content,
                        mode_t newFileMode, WrittenFile kind, std::string* failure);

}  // namespace pv
