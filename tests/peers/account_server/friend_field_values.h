// What the friend operations' fields must hold, beyond their names: a
// client that sends a malformed version, position, page size, update list
// or invitation list is told so (error 40000 with the reason).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace pv::test {

// The reason the fields of the path are wrong, or none.
std::optional<std::string> friendFieldProblem(const std::string& path, const std::map<std::string, std::string>& fields);

}  // namespace pv::test
