// Changes to the address book's file made by other programs (the contacts
// import of the command line, while the phone runs): the file's folder is
// watched with inotify on the main run loop, and each burst of writes calls
// back once, after the run loop's current turn.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace pv {

class ABFileWatcher {
public:
    // Nothing when the folder cannot be watched (logged). A failed read of
    // the changes is logged and the folder watched afresh.
    static std::unique_ptr<ABFileWatcher> watch(const std::filesystem::path& folder, std::function<void()> written);
    ~ABFileWatcher();
    ABFileWatcher(const ABFileWatcher&) = delete;
    ABFileWatcher& operator=(const ABFileWatcher&) = delete;

private:
    struct Reader;
    explicit ABFileWatcher(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}
    std::shared_ptr<Reader> reader_;
};

}  // namespace pv
