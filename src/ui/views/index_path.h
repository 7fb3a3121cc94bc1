// A path of indexes; tables use (section, row).
#pragma once

#include <compare>
#include <functional>
#include <vector>

#include "core/value.h"

namespace pv {

class NSIndexPath {
public:
    NSIndexPath() = default;
    explicit NSIndexPath(std::vector<int> indexes) : indexes_(std::move(indexes)) {}
    // The arguments come in as row then section, but storage is section first, so section() is
    // index 0.
    static NSIndexPath indexPathForRow(int row, int section) { return NSIndexPath({section, row}); }

    // Missing positions read as 0 from section() and row(), but as -1 from indexAtPosition.
    int section() const { return indexes_.size() > 0 ? indexes_[0] : 0; }
    int row() const { return indexes_.size() > 1 ? indexes_[1] : 0; }
    std::size_t length() const { return indexes_.size(); }
    int indexAtPosition(std::size_t i) const { return i < indexes_.size() ? indexes_[i] : -1; }
    const std::vector<int>& indexes() const { return indexes_; }

    // Comparison is lexicographic over the indexes: (0,5) sorts before (1,0), and (1) sorts before
    // (1,0).
    auto operator<=>(const NSIndexPath&) const = default;
    Value toValue() const {
        Array a;
        for (int i : indexes_) a.push_back(i);
        return a;
    }

private:
    std::vector<int> indexes_;
};

}  // namespace pv

template <>
struct std::hash<pv::NSIndexPath> {
    std::size_t operator()(const pv::NSIndexPath& p) const noexcept {
        std::size_t h = 0;
        // Rolling hash with multiplier 131, so path order matters: (0,1) and (1,0) hash
        // differently.
        for (int i : p.indexes()) h = h * 131 + std::hash<int>()(i);
        return h;
    }
};
