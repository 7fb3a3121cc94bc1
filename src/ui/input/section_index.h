// Where a table's section index titles sit: a column at the right edge of
// the visible area, the titles spread down it. The painter draws them there
// and a click there picks the title under it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/graphics/geometry.h"
#include "ui/views/table_view.h"

namespace pv::paint {

class SectionIndexLayout {
public:
    static constexpr double kWidth = UITableView::kSectionIndexWidth;
    // visible: the table's bounds (content coordinates of the visible area).
    SectionIndexLayout(const std::vector<std::string>& titles, const CGRect& visible);
    CGRect rectOf(std::size_t index) const;
    // The title's index at a point in content coordinates.
    std::optional<std::size_t> indexAt(CGPoint point) const;

private:
    std::size_t count_;
    CGRect column_;
    double step_;
};

}  // namespace pv::paint
