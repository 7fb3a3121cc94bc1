// The frames a call's end line in a phone's SIP log counts ("Call N
// state=..., frames sent a tick late: L, frames not sent: M").
#pragma once

#include <pjsua-lib/pjsua.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>

namespace pv::test {

// L and M of the call's end line (of the first call's, for any id), or
// nothing when the log has no such line.
inline std::optional<std::pair<unsigned, unsigned>> endLineFrames(const std::filesystem::path& log,
                                                                  pjsua_call_id id = PJSUA_INVALID_ID) {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string call = id == PJSUA_INVALID_ID ? std::string("[0-9]+") : std::to_string(id);
    const std::regex line("Call " + call + " state=[A-Z]+, frames sent a tick late: ([0-9]+), frames not sent: ([0-9]+)");
    std::smatch found;
    if (!std::regex_search(text, found, line)) return std::nullopt;
    return std::make_pair(static_cast<unsigned>(std::stoul(found[1])), static_cast<unsigned>(std::stoul(found[2])));
}

}  // namespace pv::test
