// The Kamailio configuration of the call manager, as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace pv::test {

struct KamailioConfig {
    std::uint16_t port = 0;            // where it listens on 127.0.0.1
    std::uint16_t advertisedPort = 0;  // the relay's phone-facing port
    std::filesystem::path controlSocket;
    // A folder of text tables the locations are kept in across restarts;
    // empty: in memory only.
    std::filesystem::path locationFolder;
};

std::string kamailioConfiguration(const KamailioConfig& config);

// The hash table that holds the lines (number → password).
inline constexpr const char* kKamailioLineTable = "lines";
// The hash table of other numbers that reach a line (number → line number).
inline constexpr const char* kKamailioNumberTable = "numbers";

}  // namespace pv::test
