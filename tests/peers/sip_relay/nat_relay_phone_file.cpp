#include "peers/sip_relay/nat_relay_phone_file.h"

#include <arpa/inet.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pv::test {

namespace {

bool readPort(std::istream& in, std::uint16_t& port) {
    unsigned value = 0;
    // Rejects a missing number, 0 and anything above 65535, so a line with such a port is skipped.
    if (!(in >> value) || value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::vector<KeptPhone> readKeptPhones(const std::filesystem::path& file) {
    std::vector<KeptPhone> phones;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string address;
        KeptPhone phone;
        in_addr parsed{};
        // A line that fails anywhere, including a bad address, is skipped without ending the read.
        if (!(words >> address) || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1 ||
            !readPort(words, phone.port) || !readPort(words, phone.upstreamPort))
            continue;
        phone.address = ntohl(parsed.s_addr);
        phones.push_back(phone);
    }
    return phones;
}

bool writeKeptPhones(const std::filesystem::path& file, const std::vector<KeptPhone>& phones) {
    // Writing a neighbouring .tmp file and renaming it over the target replaces the file in one
    // step.
    const std::filesystem::path temp = file.string() + ".tmp";
    {
        std::ofstream out(temp);
        for (const KeptPhone& phone : phones) {
            in_addr address{htonl(phone.address)};
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address, text, sizeof text);
            out << text << ' ' << phone.port << ' ' << phone.upstreamPort << '\n';
        }
        // The stream is checked before the block closes it; a failed write returns false and
        // leaves the old file in place.
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, file, ec);
    return !ec;
}

}  // namespace pv::test
