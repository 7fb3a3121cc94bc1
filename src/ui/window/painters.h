// What the view painter shares with the drawing of each kind of view. Each
// function draws in the view's own coordinates (bounds), after the
// background and before the subviews unless it says otherwise.
#pragma once

#include <QPainter>

#include <optional>
#include <unordered_map>

#include "ui/views/view.h"
#include "ui/window/image_cache.h"
#include "ui/window/painter_table.h"

namespace pv {
class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;
class UIModalPanel;
class UINavigationBar;
class UISegmentedControl;
class UISwitch;
class UITabBar;
class UITableView;
class UITableViewCell;
class UITextField;
class UITextView;
class UIToolbar;
}  // namespace pv

namespace pv::paint {

// What running animations show of a view at the moment of the frame.
struct Presentation {
    std::optional<double> alpha;
    std::optional<CGPoint> center;
    std::optional<CGPoint> boundsOrigin;  // the scrolled position; the size stays the view's
    std::optional<CGAffineTransform> transform;
};

struct Frame {
    QPainter& p;
    ImageCache& images;
    double now = 0;
    bool animating = false;
    std::unordered_map<const UIView*, Presentation> presented;
};

// The running animations' values at the time.
std::unordered_map<const UIView*, Presentation> presentationsAt(double now);

// Draws a view and its subtree.
void paintTree(Frame& f, UIView& view, bool isRoot);

// How each type of view is drawn, one entry per type (painters_by_type.cpp).
const PainterTable& paintersByType();

// The drawing of each type; each is the step of its type's entry.
void paintLabel(Frame& f, UILabel& label);
void paintImageView(Frame& f, UIImageView& imageView);
void paintButton(Frame& f, UIButton& button);
// A tab bar's buttons draw their icon and title themselves, not their subviews.
bool showsButtonSubviews(const UIButton& button);
void paintTextField(Frame& f, UITextField& field);
void paintTextView(Frame& f, UITextView& textView);
void paintSwitch(Frame& f, UISwitch& control);
void paintSegments(Frame& f, UISegmentedControl& control);
void paintSpinner(Frame& f, UIActivityIndicatorView& spinner);
void paintNavigationBar(Frame& f, UINavigationBar& bar);
void paintToolbar(Frame& f, UIToolbar& bar);
void paintTabBar(Frame& f, UITabBar& bar);
void paintTable(Frame& f, UITableView& table);
// Separators, group borders and the section index, over the rows.
void paintTableOverlay(Frame& f, UITableView& table);
void paintCell(Frame& f, UITableViewCell& cell);
// Cells of grouped tables: later drawing stays inside the group's corners.
void clipCellToGroup(Frame& f, UITableViewCell& cell);
void paintPanel(Frame& f, UIModalPanel& panel);

// Helpers shared by the families.
QRectF boundsOf(const UIView& view);
// The nearest ancestor of the kind, or null.
template <class T>
T* ancestorOf(const UIView& view) {
    for (UIView* v = view.superview(); v; v = v->superview())
        if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
}
void fillRoundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& brush);
void strokeRoundedRect(QPainter& p, const QRectF& rect, double radius, const QColor& color, double width);
QLinearGradient verticalGradient(const QRectF& rect, const QColor& top, const QColor& bottom);

}  // namespace pv::paint
