// A desktop of the test's own: the XDG folders in a temporary directory (the
// process's XDG variables point there while it lives) and a handler program
// that reports the arguments it is started with, for the links the program
// hands to the desktop (tel:, sms:).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.h"

namespace pv::test {

class FakeDesktop {
public:
    FakeDesktop();
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // Holds config/, etc/, data/applications and share/applications.
    const std::filesystem::path& path() const { return dir_.path(); }
    // The handler program, to name in an Exec line.
    const std::filesystem::path& handler() const { return handler_; }

    // A desktop entry with this Exec line.
    void entry(const std::filesystem::path& file, const std::string& exec, bool hidden = false) const;
    // An entry in share/applications, named the scheme's default in the
    // user's mimeapps.list; the Exec line defaults to the handler with the
    // link as its one argument.
    void registerHandler(const std::string& scheme, std::string exec = {});

    // The arguments of the handler's next run, once it has run (nothing
    // when it has not run within half a minute).
    std::vector<std::string> received() const;

private:
    TempHome dir_;
    std::filesystem::path fifo_, handler_;
    std::map<std::string, std::string> defaults_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace pv::test
