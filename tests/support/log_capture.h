// Collects the log lines written while it lives.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace pv::test {

// Reroutes the log sink into a locked vector of lines.
class LogCapture {
public:
    LogCapture() {
        // The sink captures this, so copying is deleted: a copy would leave the sink pointing at
        // the wrong object.
        log::setSink([this](log::Level, std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // An empty sink is installed rather than any sink that was set before construction.
    ~LogCapture() { log::setSink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Matches a substring anywhere in a line, not whole lines.
    bool contains(std::string_view part) const {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    bool empty() const {
        std::lock_guard lock(mutex_);
        return lines_.empty();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    // The mutex is mutable so that the const readers can lock it while the sink appends.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace pv::test
