// What a whole file is written from: bytes in memory, or another file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/whole_file.h"

namespace pv {

// Every byte into the descriptor, or the error (errno) that stopped it;
// written says how far it got. A descriptor left non-blocking by whoever
// gave it is waited on.
int writeAll(int fd, std::string_view bytes, std::size_t& written);

// "the write stopped after 3 of 10 bytes: No space left on device"
std::string stoppedAfter(std::size_t written, std::size_t size, int error);

// The bytes, which must outlive the content.
FileContent bytesContent(std::string_view bytes);

// What the source file holds when the content is written.
FileContent fileContent(const std::filesystem::path& source);

}  // namespace pv
