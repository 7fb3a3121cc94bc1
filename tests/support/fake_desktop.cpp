/*
 * Builds a throwaway XDG desktop for a test. The constructor saves the XDG variables, points them
 * into the temporary directory, creates the folder layout and writes a shell handler; the
 * destructor puts the saved variables back. The handler sends its arguments through a named pipe,
 * and received() reads them back. registerHandler() writes a desktop entry and rewrites the user's
 * mimeapps.list from every scheme registered so far, so it can be called once per scheme in any
 * order.
 */
#include "support/fake_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pv::test {

namespace fs = std::filesystem;

namespace {
constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                      "XDG_CURRENT_DESKTOP"};
}  // namespace

FakeDesktop::FakeDesktop() {
    // Only variables that were set are saved, so the destructor can tell unset ones apart from
    // ones that were set to something.
    for (const char* name : kVariables)
        if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    ::setenv("XDG_CONFIG_HOME", (path() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (path() / "etc").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path() / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (path() / "share").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    // These folders must exist before entries are written there, because std::ofstream does not
    // create parent directories.
    fs::create_directories(path() / "config");
    fs::create_directories(path() / "data" / "applications");
    fs::create_directories(path() / "share" / "applications");
    // The handler writes its arguments, one per line, into a pipe the test reads.
    fifo_ = path() / "arguments";
    ::mkfifo(fifo_.c_str(), 0600);
    handler_ = path() / "handler";
    // The handler writes END after the arguments, so a reader knows the run is complete. Its
    // redirect into the pipe waits until some process has the pipe open for reading.
    std::ofstream(handler_) << "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > \""
                            << fifo_.string() << "\"\n";
    fs::permissions(handler_, fs::perms::owner_all);
}

FakeDesktop::~FakeDesktop() {
    // Everything is unset first so that variables that were absent before construction end up
    // absent again.
    for (const char* name : kVariables) ::unsetenv(name);
    for (const auto& [k, v] : saved_) ::setenv(k.c_str(), v.c_str(), 1);
}

void FakeDesktop::entry(const fs::path& file, const std::string& exec, bool hidden) const {
    std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=Handler\n" << (hidden ? "Hidden=true\n" : "")
                        << "Exec=" << exec << "\n";
}

void FakeDesktop::registerHandler(const std::string& scheme, std::string exec) {
    const std::string id = scheme + "-handler.desktop";
    // The default Exec line quotes the handler path and passes %u, the link, as its one argument.
    entry(path() / "share" / "applications" / id, exec.empty() ? "\"" + handler_.string() + "\" %u" : exec);
    defaults_[scheme] = id;
    // The whole file is rewritten each time. For example, after registering "tel" it holds the
    // line x-scheme-handler/tel=tel-handler.desktop, plus one such line for each scheme registered
    // before, in map order.
    std::ofstream list(path() / "config" / "mimeapps.list");
    list << "[Default Applications]\n";
    for (const auto& [s, entryId] : defaults_) list << "x-scheme-handler/" << s << "=" << entryId << "\n";
}

std::vector<std::string> FakeDesktop::received() const {
    // Holding both ends of the pipe, the test never waits for a writer to
    // appear; "END" marks the last line.
    const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
    std::string text;
    char buf[4096];
    while (text.find("END\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // Gives up after 30 seconds with nothing to read, and returns whatever lines arrived
        // before that.
        if (::poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line) && line != "END") lines.push_back(line);
    return lines;
}

}  // namespace pv::test
