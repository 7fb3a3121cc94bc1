/*
 * Lays out a table as a vertical stack: an optional table header view, then for each section a
 * header, its rows and a footer, then an optional table footer view. Cells exist only for rows
 * that meet the visible area. computeGeometry asks the data source and delegate for counts, titles
 * and heights and caches them in sections_ until setNeedsReload marks them stale; layoutSubviews
 * then rebuilds, while a plain layout only reruns layoutCells. Cells that leave the view go to a
 * reuse queue, the selection is kept as an index path, and a row press is tracked from
 * touchesBegan to a tap in touchesEnded.
 */
#include "ui/views/table_view.h"

#include <algorithm>

#include "ui/views/label.h"

namespace pv {

namespace {

// Section titles sit this far in from the table's sides.
double titleInset(UITableViewStyle style) { return style == UITableViewStyle::Grouped ? 20 : 10; }

// A footer's title is an explanation under its rows: smaller, centred, as
// many lines as it needs.
UIFont footerTitleFont() { return UIFont::systemFontOfSize(15); }
// Footer titles get this much space above and below their text.
constexpr double kFooterTitlePadding = 10;

// The result is never below atLeast: in a grouped table, a footer whose text measures 18 high
// gives max(46, 18 + 20) = 46.
double footerTitleHeight(const std::string& title, double tableWidth, UITableViewStyle style, double atLeast) {
    // At least 1 wide, so a table narrower than its two insets still measures the text.
    const double width = std::max(1.0, tableWidth - 2 * titleInset(style));
    // The height of 1e9 is effectively unbounded, so the text wraps to as many lines as it needs.
    const double text = sizeWithFont(title, footerTitleFont(), CGSize{width, 1e9}).height;
    return std::max(atLeast, text + 2 * kFooterTitlePadding);
}

}  // namespace

UITableView::UITableView(const CGRect& frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStyle::Grouped ? UIColor::groupTableViewBackgroundColor()
                                                          : UIColor::whiteColor());
    // Grouped tables default to 10-point section spacing instead of 22.
    if (style == UITableViewStyle::Grouped) headerHeight_ = 10, footerHeight_ = 10;
}

UITableView::~UITableView() {
    // Each cell still on screen has its table pointer cleared before the table goes.
    for (auto& [p, c] : visible_) c->setTableView(nullptr);
}

void UITableView::setNeedsReload() {
    // Geometry is only marked stale here; the next layoutSubviews rebuilds it.
    geometryValid_ = false;
    setNeedsLayout();
}

void UITableView::setTableHeaderView(UIViewPtr v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    setNeedsReload();
}

void UITableView::setTableFooterView(UIViewPtr v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    setNeedsReload();
}

void UITableView::setEditing(bool e, bool) {
    editing_ = e;
    setNeedsLayout();
}

int UITableView::numberOfSections() const {
    // The const_cast lets the const counters compute the geometry on first use.
    const_cast<UITableView*>(this)->ensureGeometry();
    return static_cast<int>(sections_.size());
}

int UITableView::numberOfRowsInSection(int s) const {
    const_cast<UITableView*>(this)->ensureGeometry();
    return s >= 0 && s < static_cast<int>(sections_.size()) ? static_cast<int>(sections_[s].rowTops.size()) : 0;
}

std::optional<std::string> UITableView::headerTitle(int s) {
    ensureGeometry();
    return s >= 0 && s < static_cast<int>(sections_.size()) ? sections_[s].headerTitle : std::nullopt;
}

std::optional<std::string> UITableView::footerTitle(int s) {
    ensureGeometry();
    return s >= 0 && s < static_cast<int>(sections_.size()) ? sections_[s].footerTitle : std::nullopt;
}

std::optional<std::vector<std::string>> UITableView::sectionIndexTitles() {
    // When the index is hidden or there is no data source, the answer is nullopt and the data
    // source is not asked.
    if (sectionIndexHidden_ || !dataSource_) return std::nullopt;
    return dataSource_->sectionIndexTitlesForTableView(*this);
}

void UITableView::setSectionIndexHidden(bool hidden) {
    if (hidden == sectionIndexHidden_) return;
    sectionIndexHidden_ = hidden;
    // Rows and the header lay themselves out around the index.
    for (auto& [path, cell] : visible_) cell->setNeedsLayout();
    if (headerView_) headerView_->setNeedsLayout();
    setNeedsLayout();
    setNeedsDisplay();
}

bool UITableView::showsSectionIndex() {
    const auto titles = sectionIndexTitles();
    return titles && !titles->empty();
}

void UITableView::ensureGeometry() {
    // Recomputes only when stale, so rect and count queries between reloads reuse sections_.
    if (!geometryValid_) computeGeometry();
}

void UITableView::computeGeometry() {
    // Marked valid first, so data-source calls that query the table during this pass do not start
    // another computeGeometry.
    geometryValid_ = true;
    sections_.clear();
    // Section tops start below the table header view, which keeps its own height and is stretched
    // to the table's width.
    double y = headerView_ ? headerView_->frame().height() : 0;
    if (headerView_) headerView_->setFrame(CGRect(0, 0, bounds().width(), headerView_->frame().height()));
    // A negative section count is treated as zero, as are negative row counts below.
    int count = dataSource_ ? std::max(0, dataSource_->numberOfSectionsInTableView(*this)) : 0;
    bool grouped = style_ == UITableViewStyle::Grouped;
    for (int s = 0; s < count; ++s) {
        SectionGeometry g;
        g.top = y;
        g.headerTitle = dataSource_->titleForHeaderInSection(*this, s);
        g.footerTitle = dataSource_->titleForFooterInSection(*this, s);
        std::optional<double> hh = delegate_ ? delegate_->heightForHeaderInSection(*this, s) : std::nullopt;
        std::optional<double> fh = delegate_ ? delegate_->heightForFooterInSection(*this, s) : std::nullopt;
        // The delegate's height wins. Otherwise a titled header is 46 in grouped style and
        // sectionHeaderHeight in plain style, and an untitled one is sectionHeaderHeight in
        // grouped style and 0 in plain style.
        g.headerHeight = hh ? *hh : (g.headerTitle ? (grouped ? 46 : headerHeight_) : (grouped ? headerHeight_ : 0));
        // Footers follow the same order, but a titled footer grows to fit its wrapped text.
        g.footerHeight = fh ? *fh
                            : g.footerTitle ? footerTitleHeight(*g.footerTitle, bounds().width(), style_, grouped ? 46 : footerHeight_)
                                            : (grouped ? footerHeight_ : 0);
        y += g.headerHeight;
        int rows = std::max(0, dataSource_->numberOfRowsInSection(*this, s));
        // With three rows of 44 under a section top of 0 and a header of 22, rowTops are 22, 66
        // and 110, and the rows end at 154.
        for (int r = 0; r < rows; ++r) {
            std::optional<double> h = delegate_ ? delegate_->heightForRowAtIndexPath(*this, NSIndexPath::indexPathForRow(r, s)) : std::nullopt;
            double rh = h ? *h : rowHeight_;
            g.rowTops.push_back(y);
            g.rowHeights.push_back(rh);
            y += rh;
        }
        y += g.footerHeight;
        sections_.push_back(std::move(g));
    }
    if (footerView_) {
        footerView_->setFrame(CGRect(0, y, bounds().width(), footerView_->frame().height()));
        y += footerView_->frame().height();
    }
    // The content is as wide as the bounds, so the table scrolls only vertically; setContentSize
    // pulls the offset back if the content shrank.
    setContentSize({bounds().width(), y});
}

void UITableView::enqueue(const UITableViewCellPtr& cell) {
    // A queued cell leaves the view tree and loses its selected look and its table pointer. A cell
    // with an empty identifier is not queued, so it cannot be dequeued again.
    cell->removeFromSuperview();
    cell->setSelected(false, false);
    cell->setTableView(nullptr);
    if (!cell->reuseIdentifier().empty()) reusable_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::reloadData() {
    // The rows may be other rows now: none stays chosen.
    selected_.reset();
    rebuild();
}

void UITableView::rebuild() {
    ++reloadCount_;
    // visible_ is copied first so that every old cell can be enqueued while the map is emptied.
    auto old = visible_;
    visible_.clear();
    for (auto& [p, c] : old) enqueue(c);
    geometryValid_ = false;
    computeGeometry();
    // A selection that no longer names a row after the rebuild is dropped; otherwise rebuild keeps
    // it.
    if (selected_ && (selected_->section() >= numberOfSections() || selected_->row() >= numberOfRowsInSection(selected_->section())))
        selected_.reset();
    layoutCells();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    for (auto& p : paths) {
        auto it = visible_.find(p);
        if (it == visible_.end()) continue;
        // Only the cells of reloaded paths are dropped here; layoutCells then asks the data source
        // for new ones, because those paths are no longer in visible_. Paths that are not on
        // screen are skipped.
        enqueue(it->second);
        visible_.erase(it);
    }
    layoutCells();
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& p) {
    ensureGeometry();
    if (p.section() < 0 || p.section() >= static_cast<int>(sections_.size())) return {};
    const SectionGeometry& g = sections_[p.section()];
    if (p.row() < 0 || p.row() >= static_cast<int>(g.rowTops.size())) return {};
    double inset = contentWidthInset();
    return {inset, g.rowTops[p.row()], bounds().width() - 2 * inset, g.rowHeights[p.row()]};
}

CGRect UITableView::rectForHeaderInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return {};
    return {0, sections_[s].top, bounds().width(), sections_[s].headerHeight};
}

CGRect UITableView::rectForSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= static_cast<int>(sections_.size())) return {};
    const SectionGeometry& g = sections_[s];
    double h = g.headerHeight + g.footerHeight;
    for (double r : g.rowHeights) h += r;
    return {0, g.top, bounds().width(), h};
}

void UITableView::layoutCells() {
    if (!dataSource_) return;
    CGRect visibleArea = bounds();
    // A table of zero height is treated as one point tall, so a row at the top can still get a
    // cell.
    if (visibleArea.height() <= 0) visibleArea.size.height = 1;
    std::map<NSIndexPath, UITableViewCellPtr> keep;
    std::vector<NSIndexPath> wanted;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const SectionGeometry& g = sections_[s];
        for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r) {
            double top = g.rowTops[r], bottom = top + g.rowHeights[r];
            // A row is wanted when it overlaps the visible area at all; a row that only touches an
            // edge does not count.
            if (bottom > visibleArea.minY() && top < visibleArea.maxY()) wanted.push_back(NSIndexPath::indexPathForRow(r, s));
        }
    }
    // Cells that are still wanted keep their path and are not asked for again; the rest go to the
    // reuse queue.
    for (auto& [p, c] : visible_) {
        if (std::find(wanted.begin(), wanted.end(), p) != wanted.end()) keep[p] = c;
        else enqueue(c);
    }
    visible_ = keep;
    for (auto& p : wanted) {
        UITableViewCellPtr cell;
        if (auto it = visible_.find(p); it != visible_.end()) {
            cell = it->second;
        } else {
            cell = dataSource_->cellForRowAtIndexPath(*this, p);
            // A null cell from the data source leaves that row without a cell for this pass.
            if (!cell) continue;
            // The data source may have asked for the visible cell at this
            // path while making it; the map holds the answer now.
            visible_[p] = cell;
            cell->setTableView(this);
            if (delegate_) delegate_->willDisplayCell(*this, *cell, p);
        }
        cell->setFrame(rectForRowAtIndexPath(p));
        // The selection is applied again on every pass, so reused cells show the current
        // selected_.
        cell->setSelected(selected_ && *selected_ == p, false);
        if (cell->superview() != this) addSubview(cell);
    }
    // Section headers and footers.
    for (auto& v : sectionViews_) v->removeFromSuperview();
    // Header and footer views are made again on every pass, for every section, not only for the
    // visible ones.
    sectionViews_.clear();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const SectionGeometry& g = sections_[s];
        auto place = [&](UIViewPtr custom, const std::optional<std::string>& title, double y, double h, const std::string& id) {
            UIViewPtr v = custom;
            // A label is made only for a title with a positive height; a custom view from the
            // delegate is used as it is.
            if (!v && title && h > 0) {
                auto l = std::make_shared<UILabel>();
                l->setText(*title);
                if (id == "footer") {
                    l->setFont(footerTitleFont());
                    l->setTextColor(UIColor::colorWithRed(76 / 255.0, 86 / 255.0, 108 / 255.0, 1));
                    l->setTextAlignment(UITextAlignment::Center);
                    l->setNumberOfLines(0);
                    l->setLineBreakMode(UILineBreakMode::WordWrap);
                } else {
                    l->setFont(UIFont::boldSystemFontOfSize(style_ == UITableViewStyle::Grouped ? 17 : 18));
                }
                l->setBackgroundColor(std::nullopt);
                v = l;
            }
            if (!v || h <= 0) return;
            const double inset = titleInset(style_);
            // Custom views span the full width; generated labels sit inside by titleInset.
            v->setFrame(custom ? CGRect(0, y, bounds().width(), h) : CGRect(inset, y, bounds().width() - 2 * inset, h));
            // The tag names the kind and the section, for example "footer:2" for section 2.
            v->setStringTag(id + ":" + std::to_string(s));
            addSubview(v);
            sectionViews_.push_back(v);
        };
        // An empty section's footer starts right below its header.
        double rowsEnd = g.rowTops.empty() ? g.top + g.headerHeight : g.rowTops.back() + g.rowHeights.back();
        place(delegate_ ? delegate_->viewForHeaderInSection(*this, s) : nullptr, g.headerTitle, g.top, g.headerHeight, "header");
        place(delegate_ ? delegate_->viewForFooterInSection(*this, s) : nullptr, g.footerTitle, rowsEnd, g.footerHeight, "footer");
    }
}

void UITableView::layoutSubviews() {
    if (!geometryValid_) {
        // Stale geometry means a full rebuild, which lays out the cells too.
        rebuild();
        return;
    }
    layoutCells();
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(const NSIndexPath& p) {
    auto it = visible_.find(p);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() {
    // Lays out first, so the answer matches the current scroll position.
    layoutIfNeeded();
    std::vector<UITableViewCellPtr> out;
    for (auto& [p, c] : visible_) out.push_back(c);
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<NSIndexPath> out;
    for (auto& [p, c] : visible_) out.push_back(p);
    return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    for (auto& [p, c] : visible_)
        if (c.get() == cell) return p;
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint pt) {
    ensureGeometry();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        const SectionGeometry& g = sections_[s];
        // A linear scan over every row; points in header or footer areas, or outside every row,
        // give nullopt.
        for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r)
            if (pt.y >= g.rowTops[r] && pt.y < g.rowTops[r] + g.rowHeights[r]) return NSIndexPath::indexPathForRow(r, s);
    }
    return std::nullopt;
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& id) {
    auto it = reusable_.find(id);
    if (it == reusable_.end() || it->second.empty()) return nullptr;
    UITableViewCellPtr c = it->second.back();
    it->second.pop_back();
    // prepareForReuse runs before the caller gets the cell back.
    c->prepareForReuse();
    return c;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& p, UITableViewScrollPosition pos, bool animated) {
    CGRect r = rectForRowAtIndexPath(p);
    // An empty rect means the path names no row, so nothing scrolls.
    if (r.isEmpty()) return;
    double h = bounds().height();
    double maxY = std::max(0.0, contentSize().height - h);
    double y = bounds().y();
    switch (pos) {
        case UITableViewScrollPosition::Top: y = r.minY(); break;
        case UITableViewScrollPosition::Middle: y = r.midY() - h / 2; break;
        case UITableViewScrollPosition::Bottom: y = r.maxY() - h; break;
        // None scrolls the least: with bounds y 100, height 400 and a row spanning 520 to 564, y
        // becomes 564 - 400 = 164.
        case UITableViewScrollPosition::None:
            if (r.minY() < y) y = r.minY();
            else if (r.maxY() > y + h) y = r.maxY() - h;
            break;
    }
    // Clamped to the content height, not to the insets, and x goes back to 0.
    setContentOffset({0, std::clamp(y, 0.0, maxY)}, animated);
    // Cells are laid out at once, so cellForRowAtIndexPath sees the rows now on screen.
    layoutCells();
}

void UITableView::selectRowAtIndexPath(const std::optional<NSIndexPath>& p, bool, UITableViewScrollPosition pos) {
    if (selected_) {
        // The old row's cell is unmarked before selected_ changes, because it is found by the old
        // path.
        if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, false);
    }
    selected_ = p;
    if (!p) return;
    // Scrolling comes before the cell lookup, so a row brought into view gets marked.
    if (pos != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*p, pos, false);
    if (auto c = cellForRowAtIndexPath(*p)) c->setSelected(true, false);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& p, bool animated) {
    if (auto c = cellForRowAtIndexPath(p)) c->setSelected(false, animated);
    if (selected_ && *selected_ == p) selected_.reset();
}

void UITableView::userSelectRowAtIndexPath(const NSIndexPath& p) {
    if (!allowsSelection_) return;
    // Holds a reference so that the table outlives delegate calls that remove it.
    UIViewPtr keep = sharedPtr();
    std::optional<NSIndexPath> target = delegate_ ? delegate_->willSelectRowAtIndexPath(*this, p) : std::optional(p);
    if (!target) return;
    // The previous row is deselected and reported only when the target differs; tapping the
    // selected row again sends didSelect without didDeselect.
    if (selected_ && *selected_ != *target) {
        NSIndexPath old = *selected_;
        deselectRowAtIndexPath(old, false);
        if (delegate_) delegate_->didDeselectRowAtIndexPath(*this, old);
    }
    selectRowAtIndexPath(*target, false, UITableViewScrollPosition::None);
    if (delegate_) delegate_->didSelectRowAtIndexPath(*this, *target);
}

void UITableView::accessoryButtonTappedForCell(UITableViewCell* cell) {
    auto p = indexPathForCell(cell);
    if (p && delegate_) delegate_->accessoryButtonTappedForRowWithIndexPath(*this, *p);
}

void UITableView::userTapSectionIndexTitle(const std::string& title) {
    auto titles = sectionIndexTitles();
    if (!titles) return;
    auto it = std::find(titles->begin(), titles->end(), title);
    if (it == titles->end()) return;
    int index = static_cast<int>(it - titles->begin());
    std::optional<int> s = dataSource_->sectionForSectionIndexTitle(*this, title, index);
    // When the data source gives no section, the title's position in the index is used as the
    // section.
    int section = s ? *s : index;
    if (section >= 0 && section < numberOfSections()) {
        // Puts the section's top at the top of the view, clamped so that the view stays within the
        // content.
        setContentOffset({0, std::clamp(rectForSection(section).y(), 0.0, std::max(0.0, contentSize().height - bounds().height()))});
        layoutCells();
    }
}

void UITableView::touchesBegan(const std::vector<UITouch*>& touches, UIEvent&) {
    // Any earlier press is cleared before a new one starts.
    touchedRow_.reset();
    if (touches.empty()) return;
    touchedRow_ = indexPathForRowAtPoint(touches.front()->locationInView(this));
    if (touchedRow_) {
        if (auto c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(true, false);
    }
}

void UITableView::touchesMoved(const std::vector<UITouch*>& touches, UIEvent&) {
    // A touch that stops being a tap unhighlights the pressed row.
    if (!touches.empty() && !touches.front()->isTap()) forgetTouchedRow();
}

void UITableView::touchesEnded(const std::vector<UITouch*>& touches, UIEvent&) {
    if (touches.empty() || !touchedRow_) return;
    // A selection may take the table's screen away.
    UIViewPtr keep = sharedPtr();
    const NSIndexPath pressed = *touchedRow_;
    forgetTouchedRow();
    // The highlight is already cleared, so it goes whether or not this touch selects a row.
    if (!touches.front()->isTap()) return;
    auto now = indexPathForRowAtPoint(touches.front()->locationInView(this));
    // Selects only when the tap ends on the same row it began on.
    if (now && *now == pressed) userSelectRowAtIndexPath(*now);
}

void UITableView::touchesCancelled(const std::vector<UITouch*>&, UIEvent&) { forgetTouchedRow(); }

void UITableView::forgetTouchedRow() {
    if (!touchedRow_) return;
    if (auto c = cellForRowAtIndexPath(*touchedRow_)) c->setHighlighted(false, false);
    touchedRow_.reset();
}

void UITableView::describe(Dictionary& d) const {
    UIScrollView::describe(d);
    d.set("style", static_cast<int>(style_));
    Array sections;
    for (auto& g : sections_) {
        Dictionary s{{"rows", static_cast<int>(g.rowTops.size())}};
        if (g.headerTitle) s.set("header", *g.headerTitle);
        if (g.footerTitle) s.set("footer", *g.footerTitle);
        sections.push_back(s);
    }
    d.set("sections", sections);
    if (dataSource_) {
        // The data source is asked directly, so the titles appear even while the index is hidden.
        if (auto titles = dataSource_->sectionIndexTitlesForTableView(const_cast<UITableView&>(*this))) {
            Array t;
            for (auto& s : *titles) t.push_back(s);
            d.set("sectionIndexTitles", t);
        }
    }
    if (selected_) d.set("selectedRow", selected_->toValue());
}

}  // namespace pv
