// A fresh application home for one test: sets $PARLAVOX_HOME to a new
// temporary folder and removes it again afterwards.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace pv::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// The source tree, for fixtures next to the tests.
std::filesystem::path sourceDir();

// What a file holds, byte for byte (empty when it cannot be read).
std::string fileBytes(const std::filesystem::path& file);

// The names a folder holds, its hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace pv::test
