/*
 * Pins the avatar frame after the base layout, so the base layout cannot move it.
 */
#include "screens/buddy_invite_item_table_cell.h"

#include "ui/views/image_view.h"

namespace pv {

void BuddyInviteItemTableCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    imageView()->setFrame({5, 5, 40, 40});
    imageView()->setContentMode(UIViewContentMode::ScaleAspectFit);
}

}  // namespace pv
