/*
 * Gives each test its own application home by pointing $PARLAVOX_HOME at a fresh temporary folder,
 * then removing the folder and restoring the former value, or its absence, on destruction. It also
 * offers small helpers that read fixtures.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pv::test {

TempHome::TempHome() {
    if (const char* old = std::getenv("PARLAVOX_HOME")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pv-home-XXXXXX").string();
    // mkdtemp rewrites the six X's in place, so the pattern has to be a writable buffer, and
    // pattern.data() gives one.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("PARLAVOX_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
    if (hadPrevious_)
        setenv("PARLAVOX_HOME", previous_.c_str(), 1);
    else
        unsetenv("PARLAVOX_HOME");
}

std::filesystem::path sourceDir() {
    // An unset or empty PV_SOURCE_DIR falls back to the working directory.
    if (const char* s = std::getenv("PV_SOURCE_DIR"); s && *s) return s;
    return std::filesystem::current_path();
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace pv::test
