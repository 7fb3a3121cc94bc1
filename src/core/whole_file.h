// Writing the whole of a file at a path a user named (an export), without
// replacing what the path names when that is not a plain file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pv {

// Writes bytes as the file's whole content:
// - a regular file, or a name not taken yet, all or nothing: a temporary file
//   beside it (same folder, a random name ending ".tmp") renamed over it once
//   it is on the disk; a file replaced keeps its permissions;
// - through symbolic links (a chain, relative ones read from each link's own
//   folder) into the file the last one names, the links left as they were;
//   a link to nothing makes the file it names, as the shell's ">" would;
// - straight into a FIFO (waiting for its reader) or a character device, and
//   into the program's standard output, whatever names it (/dev/stdout,
//   /dev/fd/1, a link to either), at its place there; so is a link whose
//   text does not lead to the file it opens (one of /proc/…/fd to a file
//   since deleted).
// False with the cause in English, naming any path other than file itself
// (a folder, a missing folder, no permission, no temporary file, a write cut
// short, a full disk…), when it could not be written whole.
bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure);

// Whether the path names the program's standard output (the same file,
// pipe or device as its descriptor 1).
bool isStandardOutput(const std::filesystem::path& file);

}  // namespace pv
