/*
 * A value-2 cell whose detail label wraps by words with no line limit, paired with a static helper
 * that gives the row height the text needs.
 */
#include "screens/ss_person_address_table_view_cell.h"

#include <algorithm>

#include "ui/graphics/text_measure.h"

namespace pv {

SSPersonAddressTableViewCell::SSPersonAddressTableViewCell(UITableViewCellStyle, std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Value2, std::move(reuseIdentifier)) {
    detailTextLabel()->setNumberOfLines(0);
    detailTextLabel()->setLineBreakMode(UILineBreakMode::WordWrap);
}

double SSPersonAddressTableViewCell::heightForDetailText(const std::string& text, double tableWidth) {
    // The text is measured 113 points narrower than the table and at most 1000 high. For example,
    // a text measuring 60 high gives an 83-point row, while one 18-point line gives 41, which is
    // raised to 44.
    const CGSize size = sizeWithFont(text, UIFont::boldSystemFontOfSize(15), {tableWidth - 113, 1000});
    return std::max(44.0, size.height + 23);
}

void SSPersonAddressTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // The detail label takes the whole height, so the lines wrap under each other.
    UILabel* detail = detailTextLabel();
    CGRect frame = detail->frame();
    frame.origin.y = 11;
    // The label is inset 11 points from the top and the bottom. max keeps its height from going
    // negative in a row under 22 points.
    frame.size.height = std::max(0.0, bounds().size.height - 22);
    detail->setFrame(frame);
}

}  // namespace pv
