/*
 * Implements the view helpers as free functions over frames, centres and the parent chain. Edge
 * setters keep the size and move the origin, and size setters keep the origin. Screen positions
 * add frame origins up the parents, and the hierarchy helpers reorder a view through its parent's
 * subview list.
 */
#include "ui/extensions/view_additions.h"

#include "core/text.h"

namespace pv {

double left(const UIView& v) { return v.frame().x(); }
double top(const UIView& v) { return v.frame().y(); }
double right(const UIView& v) { return v.frame().maxX(); }
double bottom(const UIView& v) { return v.frame().maxY(); }
double centerX(const UIView& v) { return v.center().x; }
double centerY(const UIView& v) { return v.center().y; }
double width(const UIView& v) { return v.frame().width(); }
double height(const UIView& v) { return v.frame().height(); }
CGPoint origin(const UIView& v) { return v.frame().origin; }
CGSize size(const UIView& v) { return v.frame().size; }

static void reframe(UIView& v, double x, double y, double w, double h) { v.setFrame(CGRect(x, y, w, h)); }
void setLeft(UIView& v, double x) { CGRect f = v.frame(); reframe(v, x, f.y(), f.width(), f.height()); }
void setTop(UIView& v, double y) { CGRect f = v.frame(); reframe(v, f.x(), y, f.width(), f.height()); }
// Moves the view so its right edge lands on r: width 40 and r 100 give x 60.
void setRight(UIView& v, double r) { CGRect f = v.frame(); reframe(v, r - f.width(), f.y(), f.width(), f.height()); }
void setBottom(UIView& v, double b) { CGRect f = v.frame(); reframe(v, f.x(), b - f.height(), f.width(), f.height()); }
void setCenterX(UIView& v, double x) { v.setCenter({x, v.center().y}); }
void setCenterY(UIView& v, double y) { v.setCenter({v.center().x, y}); }
void setWidth(UIView& v, double w) { CGRect f = v.frame(); reframe(v, f.x(), f.y(), w, f.height()); }
void setHeight(UIView& v, double h) { CGRect f = v.frame(); reframe(v, f.x(), f.y(), f.width(), h); }
void setOrigin(UIView& v, CGPoint p) { CGRect f = v.frame(); reframe(v, p.x, p.y, f.width(), f.height()); }
void setSize(UIView& v, CGSize s) { CGRect f = v.frame(); reframe(v, f.x(), f.y(), s.width, s.height); }

// Adds every frame origin from the view up to the root, ignoring scroll offsets.
double ttScreenX(const UIView& v) {
    double x = 0;
    for (const UIView* p = &v; p; p = p->superview()) x += p->frame().x();
    return x;
}

double ttScreenY(const UIView& v) {
    double y = 0;
    for (const UIView* p = &v; p; p = p->superview()) y += p->frame().y();
    return y;
}

// Like ttScreenX, but each scroll view on the way subtracts its content offset, so content
// scrolled 50 points right sits 50 points further left.
double screenViewX(const UIView& v) {
    double x = 0;
    for (const UIView* p = &v; p; p = p->superview()) {
        x += p->frame().x();
        if (auto* s = dynamic_cast<const UIScrollView*>(p)) x -= s->contentOffset().x;
    }
    return x;
}

double screenViewY(const UIView& v) {
    double y = 0;
    for (const UIView* p = &v; p; p = p->superview()) {
        y += p->frame().y();
        if (auto* s = dynamic_cast<const UIScrollView*>(p)) y -= s->contentOffset().y;
    }
    return y;
}

CGRect screenFrame(const UIView& v) { return {screenViewX(v), screenViewY(v), width(v), height(v)}; }

// Takes the last subview on each pass until the list is empty, holding it in a local while it is
// removed.
void removeAllSubviews(UIView& v) {
    while (!v.subviews().empty()) {
        UIViewPtr last = v.subviews().back();
        last->removeFromSuperview();
    }
}

int getSubviewIndex(const UIView& v) {
    if (!v.superview()) return -1;
    auto i = v.superview()->indexOfSubview(&v);
    // -1 when the view has no parent or its parent does not list it.
    return i ? static_cast<int>(*i) : -1;
}

void bringToFront(UIView& v) {
    if (v.superview()) v.superview()->bringSubviewToFront(&v);
}

void sentToBack(UIView& v) {
    if (v.superview()) v.superview()->sendSubviewToBack(&v);
}

// Swaps with the next sibling: index 2 of 4 becomes 3, and the last one stays.
void bringOneLevelUp(UIView& v) {
    if (!v.superview()) return;
    int i = getSubviewIndex(v);
    int n = static_cast<int>(v.superview()->subviews().size());
    if (i >= 0 && i + 1 < n) v.superview()->exchangeSubviewAtIndex(i, i + 1);
}

void sendOneLevelDown(UIView& v) {
    if (!v.superview()) return;
    int i = getSubviewIndex(v);
    if (i > 0) v.superview()->exchangeSubviewAtIndex(i, i - 1);
}

bool isInFront(const UIView& v) {
    return v.superview() && getSubviewIndex(v) == static_cast<int>(v.superview()->subviews().size()) - 1;
}

bool isAtBack(const UIView& v) { return v.superview() && getSubviewIndex(v) == 0; }

void swapDepthsWithView(UIView& v, UIView& sibling) {
    // Both must share a parent, or the two indices would refer to different lists.
    if (!v.superview() || v.superview() != sibling.superview()) return;
    v.superview()->exchangeSubviewAtIndex(getSubviewIndex(v), getSubviewIndex(sibling));
}

// Ascent plus descent plus one: ascender 12 and descender -3 give 16.
double LineHeight(const UIFont& font) { return font.ascender() - font.descender() + 1; }

// Replaces the selection with the text and puts the selection after it. The range is applied as
// UTF-16 offsets, and scrolling is switched off during the edit and restored to its former
// setting.
void insertString(UITextView& view, const std::string& insert) {
    NSRange r = view.selectedRange();
    bool scrolled = view.isScrollEnabled();
    view.setScrollEnabled(false);
    std::u16string t = text::utf8ToUtf16(view.text());
    std::u16string add = text::utf8ToUtf16(insert);
    t.replace(r.location, r.length, add);
    view.setText(text::utf16ToUtf8(t));
    // Keeps the old selection length: "abc" with {1,1} and "XY" becomes "aXYc" with {3,1}.
    view.setSelectedRange({r.location + add.size(), r.length});
    view.setScrollEnabled(scrolled);
}

}  // namespace pv
