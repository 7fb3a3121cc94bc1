// The one place that says how each type of view is drawn. A new type of
// view is one entry here; a subclass's entry goes before its base's.
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"
#include "ui/views/alert_view.h"
#include "ui/views/button.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"
#include "ui/views/switch.h"
#include "ui/views/table_view.h"
#include "ui/views/text_field.h"
#include "ui/views/text_view.h"
#include "ui/window/painters.h"

namespace pv::paint {

namespace {

PainterTable makeTable() {
    PainterTable table;
    table.add<UILabel>({.content = paintLabel});
    table.add<UIImageView>({.content = paintImageView});
    table.add<UITextField>({.content = paintTextField});
    table.add<UITextView>({.content = paintTextView});
    table.add<UISwitch>({.content = paintSwitch});
    table.add<UISegmentedControl>({.content = paintSegments});
    table.add<UIActivityIndicatorView>({.content = paintSpinner});
    table.add<UINavigationBar>({.content = paintNavigationBar});
    table.add<UIToolbar>({.content = paintToolbar});
    table.add<UITabBar>({.content = paintTabBar});
    table.add<UITableView>({.content = paintTable, .overlay = paintTableOverlay});
    table.add<UITableViewCell>({.clip = clipCellToGroup, .content = paintCell});
    table.add<UIModalPanel>({.content = paintPanel});
    table.add<UIButton>({.content = paintButton, .showsSubviews = showsButtonSubviews});
    return table;
}

}  // namespace

const PainterTable& paintersByType() {
    static const PainterTable table = makeTable();
    return table;
}

}  // namespace pv::paint
