// What makes a file the file it is, besides its content and its place:
// owner, group, mode bits and extended attributes (ACLs among them). A file
// that replaces another by a rename must take all of it over, or the
// replacement is another file.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace pv {

// Gives the new file (fd, not yet written) the owner, group, mode and
// extended attributes of the existing one. False when the system does not
// let this process do all of it (another owner, a group it is not in,
// attributes it may not read or set): the new file then differs.
bool takeOverIdentity(int fd, const std::filesystem::path& existing, const struct stat& was);

// As much of it as this process may give the new file: the owner and group
// where it may (the group alone where it is in it), each attribute it may
// set, the mode bits the kernel lets it keep. What could not be kept, in
// English ("its owner (Operation not permitted)"), or nothing when all was.
std::optional<std::string> takeOverIdentityWherePermitted(int fd, const std::filesystem::path& existing,
                                                          const struct stat& was);

// After its content is written: the set-id bits a write by an unprivileged
// process clears, back where the file's owner may set them. False when the
// mode could not be made what it was.
bool keepModeBits(int fd, mode_t mode);

}  // namespace pv
