// The NAT relay's table of phones in a file, so that a relay started again
// gives each phone the upstream port the SIP server knows it by. One line
// per phone, the one heard from least recently first:
//   <phone address> <phone port> <upstream port>
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pv::test {

struct KeptPhone {
    std::uint32_t address = 0;  // host order
    std::uint16_t port = 0;
    std::uint16_t upstreamPort = 0;
};

// The phones in the file; none when it is missing. Lines that do not read
// as a phone are left out.
std::vector<KeptPhone> readKeptPhones(const std::filesystem::path& file);
// Replaces the file at once (a stop half-way leaves the old one).
bool writeKeptPhones(const std::filesystem::path& file, const std::vector<KeptPhone>& phones);

}  // namespace pv::test
