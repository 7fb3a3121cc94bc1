// View helpers: frame edges and sizes, positions on screen, searches up and
// down the tree, sibling order, the font's line height and text insertion.
#pragma once

#include "ui/views/scroll_view.h"
#include "ui/views/text_view.h"
#include "ui/views/view.h"

namespace pv {

// UIView(Addtions)
double left(const UIView& v);
// Edge and size readers take the frame; centre readers take the view's centre.
double top(const UIView& v);
double right(const UIView& v);
double bottom(const UIView& v);
double centerX(const UIView& v);
double centerY(const UIView& v);
double width(const UIView& v);
double height(const UIView& v);
CGPoint origin(const UIView& v);
CGSize size(const UIView& v);
void setLeft(UIView& v, double x);
void setTop(UIView& v, double y);
void setRight(UIView& v, double right);
void setBottom(UIView& v, double bottom);
void setCenterX(UIView& v, double x);
void setCenterY(UIView& v, double y);
void setWidth(UIView& v, double w);
void setHeight(UIView& v, double h);
void setOrigin(UIView& v, CGPoint p);
void setSize(UIView& v, CGSize s);
// Sums frame origins only; screenViewX also subtracts scroll offsets.
double ttScreenX(const UIView& v);
double ttScreenY(const UIView& v);
double screenViewX(const UIView& v);
double screenViewY(const UIView& v);
CGRect screenFrame(const UIView& v);
// Empties the view of all its direct subviews, last first.
void removeAllSubviews(UIView& v);

// Depth-first, self before children and children in subview order; the first match is returned,
// null when none.
template <class T>
T* descendantOrSelfWithClass(UIView& v) {
    if (auto* self = dynamic_cast<T*>(&v)) return self;
    for (auto& child : v.subviews())
        if (T* found = descendantOrSelfWithClass<T>(*child)) return found;
    return nullptr;
}

// Walks from the view itself up through each parent; the nearest match wins, null at the root
// without one.
template <class T>
T* ancestorOrSelfWithClass(UIView& v) {
    for (UIView* p = &v; p; p = p->superview())
        if (auto* found = dynamic_cast<T*>(p)) return found;
    return nullptr;
}

// UIView(Hierarchy)
int getSubviewIndex(const UIView& v);
// Front and back mean last and first in the parent's subview list; with no parent these do
// nothing.
void bringToFront(UIView& v);
void sentToBack(UIView& v);
void bringOneLevelUp(UIView& v);
void sendOneLevelDown(UIView& v);
// False for a view with no parent.
bool isInFront(const UIView& v);
bool isAtBack(const UIView& v);
void swapDepthsWithView(UIView& v, UIView& sibling);

// UIFont(Additions)
double LineHeight(const UIFont& font);

// UITextView(Addtions)
void insertString(UITextView& view, const std::string& text);

}  // namespace pv
