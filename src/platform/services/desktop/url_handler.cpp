/*
 * Finds the program the desktop registered for a URL scheme and starts it, following the XDG base
 * directory, MIME association and desktop entry rules. schemeHandler searches mimeapps.list files
 * and then mimeinfo.cache for a desktop entry id, and findEntry turns the id into a file in the
 * applications directories. handlerCommand reads that entry's Exec line into arguments through
 * splitExec and expand, and openURL spawns the result. Every lookup reads the environment and the
 * files afresh; nothing is cached.
 */
#include "platform/services/desktop/url_handler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace pv::desktop {

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<fs::path> splitPaths(const std::string& list, const std::string& fallback) {
    std::vector<fs::path> out;
    // An empty or unset variable uses the fallback, and empty items are dropped, so "a::b" gives a
    // and b.
    std::stringstream s(list.empty() ? fallback : list);
    std::string item;
    while (std::getline(s, item, ':'))
        if (!item.empty()) out.emplace_back(item);
    return out;
}

fs::path configHome() {
    const std::string c = env("XDG_CONFIG_HOME");
    return c.empty() ? fs::path(env("HOME")) / ".config" : fs::path(c);
}

fs::path dataHome() {
    const std::string d = env("XDG_DATA_HOME");
    return d.empty() ? fs::path(env("HOME")) / ".local/share" : fs::path(d);
}

// Where desktop entries live, most important first.
std::vector<fs::path> applicationDirectories() {
    std::vector<fs::path> dirs = {dataHome() / "applications"};
    for (const auto& d : splitPaths(env("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        dirs.push_back(d / "applications");
    return dirs;
}

// The mimeapps.list files, most important first.
std::vector<fs::path> associationFiles() {
    std::vector<fs::path> files;
    std::string desktops = env("XDG_CURRENT_DESKTOP");
    // Lowercased, so "GNOME" looks for gnome-mimeapps.list.
    std::transform(desktops.begin(), desktops.end(), desktops.begin(), ::tolower);
    std::vector<fs::path> configDirs = {configHome()};
    for (const auto& d : splitPaths(env("XDG_CONFIG_DIRS"), "/etc/xdg")) configDirs.push_back(d);
    // In each directory the desktop-specific lists come before the generic one. With
    // XDG_CURRENT_DESKTOP=GNOME and no XDG_CONFIG_DIRS, the order is the config home's
    // gnome-mimeapps.list and mimeapps.list, then those two in /etc/xdg, then each applications
    // directory's mimeapps.list.
    for (const auto& dir : configDirs) {
        std::stringstream s(desktops);
        std::string desktop;
        while (std::getline(s, desktop, ':'))
            if (!desktop.empty()) files.push_back(dir / (desktop + "-mimeapps.list"));
        files.push_back(dir / "mimeapps.list");
    }
    for (const auto& dir : applicationDirectories()) files.push_back(dir / "mimeapps.list");
    return files;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The ";"-separated value of key in the section of a key file.
std::vector<std::string> keyFileList(const fs::path& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    std::vector<std::string> out;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        // Only lines in the section whose trimmed key matches count, and a repeated key adds its
        // items. Example: "x-scheme-handler/sms=a.desktop;b.desktop;" gives a.desktop and
        // b.desktop.
        if (current != section || eq == std::string::npos || trim(line.substr(0, eq)) != key) continue;
        std::stringstream items(line.substr(eq + 1));
        std::string item;
        while (std::getline(items, item, ';'))
            if (!trim(item).empty()) out.push_back(trim(item));
    }
    return out;
}

std::optional<fs::path> findEntry(const std::string& id) {
    const std::string suffix = ".desktop";
    // Only a bare file name ending in ".desktop" is looked up, and the first directory holding a
    // regular file of that name wins.
    if (id.find('/') != std::string::npos || id.size() <= suffix.size() ||
        id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    for (const auto& dir : applicationDirectories()) {
        const auto candidate = dir / id;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

// The Exec value's arguments, quoting rules of the desktop entry format.
std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, have = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == '"') {
            // Setting have here keeps a quoted empty string "" as an argument.
            inQuotes = have = true;
        } else if (c == ' ' || c == '\t') {
            if (have) args.push_back(current);
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    // An unclosed quote or an Exec with no arguments gives no command. Example: app "a b" %u
    // splits into app, a b and %u.
    if (inQuotes) return std::nullopt;
    if (have) args.push_back(current);
    if (args.empty()) return std::nullopt;
    return args;
}

// Field codes: the URL for %u %U %f %F, "%" for %%, nothing for the rest.
std::string expand(const std::string& arg, const std::string& url, bool& usedUrl) {
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        // A lone % at the end is copied as it is.
        if (arg[i] != '%' || i + 1 >= arg.size()) {
            out += arg[i];
            continue;
        }
        const char code = arg[++i];
        if (code == '%') {
            out += '%';
        } else if (std::strchr("uUfF", code)) {
            // Only the first file or URL code gets the URL, so a second %U expands to nothing.
            // Codes such as %i or %c are dropped.
            if (!usedUrl) out += url;
            usedUrl = true;
        }
    }
    return out;
}

}  // namespace

std::optional<fs::path> schemeHandler(const std::string& scheme) {
    const std::string type = "x-scheme-handler/" + scheme;
    // Within each file, Default Applications is searched before Added Associations. The first id
    // that resolves to an entry file wins, and an id with no file is skipped.
    for (const auto& file : associationFiles())
        for (const char* section : {"Default Applications", "Added Associations"})
            for (const auto& id : keyFileList(file, section, type))
                if (auto entry = findEntry(id)) return entry;
    for (const auto& dir : applicationDirectories())
        for (const auto& id : keyFileList(dir / "mimeinfo.cache", "MIME Cache", type))
            if (auto entry = findEntry(id)) return entry;
    return std::nullopt;
}

std::optional<std::vector<std::string>> handlerCommand(const fs::path& desktopEntry, const std::string& url) {
    const auto hidden = keyFileList(desktopEntry, "Desktop Entry", "Hidden");
    // An entry with Hidden=true is treated as deleted.
    if (!hidden.empty() && hidden.front() == "true") return std::nullopt;
    // An Exec value has no ";" separators of its own: read the raw line.
    std::ifstream in(desktopEntry);
    std::string line, section, exec;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty() && line.front() == '[') section = line;
        // Blank-only text between "Exec" and "=" accepts Exec but not a longer key such as ExecX.
        // The last such line in [Desktop Entry] wins.
        if (section == "[Desktop Entry]" && line.rfind("Exec", 0) == 0 && trim(line.substr(4, line.find('=') - 4)).empty())
            exec = trim(line.substr(line.find('=') + 1));
    }
    auto args = splitExec(exec);
    if (!args) return std::nullopt;
    bool usedUrl = false;
    for (auto& a : *args) a = expand(a, url, usedUrl);
    // An entry without a field code still gets the URL, as xdg-open does.
    if (!usedUrl) args->push_back(url);
    return args;
}

bool openURL(const std::string& url, std::string* why) {
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return fail("not a URL");
    std::string scheme = url.substr(0, colon);
    // Lowercased because schemes match without case, so "TEL:1" looks up x-scheme-handler/tel.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    const auto entry = schemeHandler(scheme);
    if (!entry) return fail("no program is registered for " + scheme + ": URLs");
    auto args = handlerCommand(*entry, url);
    if (!args) return fail(entry->string() + " gives no usable command");

    std::vector<char*> argv;
    // argv points into the strings of args, which stay alive until posix_spawnp returns.
    for (auto& a : *args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The handler gets /dev/null as standard input, and environ is passed to it as it is.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for the first argument and returns an error number instead of
    // setting errno.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("cannot start " + (*args)[0] + ": " + std::strerror(rc));
    // The handler lives on its own; its exit is only collected.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace pv::desktop
