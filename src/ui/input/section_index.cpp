/*
 * Lays a table's section index titles out in a column at the right edge of the visible area, inset
 * 8 points top and bottom, and maps points back to titles.
 */
#include "ui/input/section_index.h"

#include <algorithm>
#include <cmath>

namespace pv::paint {

// Each title gets at most 16 points: a 416-point view leaves 400, so 10 titles take 16 each, 160
// in all, and the column moves down 120.
SectionIndexLayout::SectionIndexLayout(const std::vector<std::string>& titles, const CGRect& visible)
    : count_(titles.size()),
      column_(visible.maxX() - kWidth, visible.y() + 8, kWidth, std::max(0.0, visible.height() - 16)),
      step_(count_ ? std::min(16.0, column_.height() / static_cast<double>(count_)) : 0) {
    // The titles sit in the middle of the column when they need less of it.
    const double used = step_ * static_cast<double>(count_);
    column_.origin.y += (column_.height() - used) / 2;
    column_.size.height = used;
}

CGRect SectionIndexLayout::rectOf(std::size_t index) const {
    return {column_.x(), column_.y() + step_ * static_cast<double>(index), column_.width(), step_};
}

std::optional<std::size_t> SectionIndexLayout::indexAt(CGPoint point) const {
    if (count_ == 0 || step_ <= 0 || point.x < column_.x() || point.x > column_.maxX()) return std::nullopt;
    const double clamped = std::clamp(point.y, column_.y(), column_.maxY() - 1e-6);
    return std::min(count_ - 1, static_cast<std::size_t>((clamped - column_.y()) / step_));
}

}  // namespace pv::paint
