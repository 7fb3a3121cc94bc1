// The positions (or cursors) a chain of page requests has asked for. A page
// that names a position the chain has already asked for would have it ask
// for the same pages again and again: such a page ends the chain.
#pragma once

#include <cstdint>
#include <set>

namespace pv {

class PageChain {
public:
    // A new chain, whose first request is at this position.
    void begin(std::int64_t first) {
        asked_.clear();
        asked_.insert(first);
    }
    // True, and the position is taken as asked for, when the chain has not
    // asked for it yet; false when it has.
    bool moveTo(std::int64_t next) { return asked_.insert(next).second; }

private:
    std::set<std::int64_t> asked_;
};

}  // namespace pv
