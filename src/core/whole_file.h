// Writing the whole of a file at a path: one a user named (an export), which
// stays the file it was, or one of the program's own (settings, caches),
// which is replaced whole or left as it was. What the path names is never
// replaced when it is not a plain file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pv {

// Writes a file's content into a descriptor, from where it stands: what
// stopped it (in English), or nothing once all of it is written.
using FileContent = std::function<std::optional<std::string>(int fd)>;

// Writes the content as the whole content of a file a user named (an
// export, a file the user chose):
// - a regular file, or a name not taken yet: a temporary file of its own
//   beside it (same folder, a short hidden name ending ".tmp"), on the disk,
//   then renamed over it, so a reader sees the old file or the new one,
//   whole; a file replaced keeps its owner, group, every mode bit and its
//   extended attributes (ACLs among them). Where the system lets this
//   process make no such copy of it (another owner, a group it may not
//   give, attributes it may not set), where it has more than one name, or
//   where its folder takes no new file, the content is written into the
//   file itself, as the shell's ">" does: every name sees it, nothing
//   about the file changes, but a write cut short leaves it holding the new
//   bytes up to there and then the rest of its old ones (the failure says
//   so). A new file is made with newFileMode, less the umask;
// - through symbolic links (a chain, relative ones read from each link's own
//   folder) into the file the last one names, the links left as they were;
//   a link to nothing makes the file it names, as the shell's ">" would;
// - straight into a FIFO (waiting for its reader) or a character device, and
//   into the program's standard output, whatever names it (/dev/stdout,
//   /dev/fd/1, a link to either), at its place there; so is a link whose
//   text does not lead to the file it opens (one of /proc/…/fd to a file
//   since deleted).
// The file, and the folder after a rename, are synced before it answers.
// False with the cause in English, naming any path other than file itself
// (a folder, a missing folder, no permission, no temporary file, a write cut
// short, a full disk…), when it could not be written whole.
bool writeWholeFile(const std::filesystem::path& file, const FileContent& content, std::string* failure,
                    mode_t newFileMode = 0666);
bool writeWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure,
                    mode_t newFileMode = 0666);

// The whole content of another file, as writeWholeFile.
bool copyWholeFile(const std::filesystem::path& source, const std::filesystem::path& file, std::string* failure,
                   mode_t newFileMode = 0666);

// Writes the content as the whole content of one of the program's own files
// (its settings, caches, downloads), as desktop programs save theirs: a
// regular file is always replaced by a new one beside it, on the disk, then
// renamed over it, or not at all. A crash, a full disk, a file-size limit,
// a folder that takes no new file leave it as it was, and the failure says
// why. Its other names (a backup's hard links) keep what they held. The new
// file keeps the owner, group, mode bits and attributes where this process
// may give them; what it could not keep is logged. Links, FIFOs, devices and
// the standard output as writeWholeFile.
bool writeOwnFile(const std::filesystem::path& file, const FileContent& content, std::string* failure,
                  mode_t newFileMode = 0666);
bool writeOwnFile(const std::filesystem::path& file, std::string_view bytes, std::string* failure,
                  mode_t newFileMode = 0666);

// The whole content of another file (a download), as writeOwnFile.
bool copyOwnFile(const std::filesystem::path& source, const std::filesystem::path& file, std::string* failure,
                 mode_t newFileMode = 0666);

// Whether the path names the program's standard output (the same file,
// pipe or device as its descriptor 1).
bool isStandardOutput(const std::filesystem::path& file);

}  // namespace pv
