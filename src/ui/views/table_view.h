// A table of sections and rows fed by a data source and steered by a
// delegate, both not owned. Optional methods answer std::nullopt (or null)
// when the screen does not implement them, and the table then uses its own
// default. Only rows in the visible area have cells; cells are reused by
// identifier.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/views/index_path.h"
#include "ui/views/scroll_view.h"
#include "ui/views/table_view_cell.h"

namespace pv {

enum class UITableViewStyle { Plain = 0, Grouped };
enum class UITableViewScrollPosition { None = 0, Top, Middle, Bottom };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine, SingleLineEtched };
enum class UITableViewCellEditingStyle { None = 0, Delete, Insert };

// The section-index entry that stands for the search field.
inline constexpr const char* UITableViewIndexSearch = "{search}";

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(UITableView&) { return 1; }
    virtual int numberOfRowsInSection(UITableView&, int section) = 0;
    virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(UITableView&, int) { return std::nullopt; }
    virtual std::optional<std::string> titleForFooterInSection(UITableView&, int) { return std::nullopt; }
    virtual std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) { return std::nullopt; }
    virtual std::optional<int> sectionForSectionIndexTitle(UITableView&, const std::string&, int) { return std::nullopt; }
    virtual void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, const NSIndexPath&) {}
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(UITableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(UITableView&, int) { return std::nullopt; }
    virtual UIViewPtr viewForHeaderInSection(UITableView&, int) { return nullptr; }
    virtual UIViewPtr viewForFooterInSection(UITableView&, int) { return nullptr; }
    // nullopt from willSelect keeps the row unselected; the default selects it.
    virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) { return p; }
    virtual void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
    virtual void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(UITableView&, const NSIndexPath&) {}
    virtual void willDisplayCell(UITableView&, UITableViewCell&, const NSIndexPath&) {}
};

class UITableView : public UIScrollView {
public:
    explicit UITableView(const CGRect& frame = {}, UITableViewStyle style = UITableViewStyle::Plain);
    ~UITableView() override;
    std::string className() const override { return "UITableView"; }

    UITableViewStyle style() const { return style_; }
    UITableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(UITableViewDataSource* d) { dataSource_ = d; setNeedsReload(); }
    UITableViewDelegate* delegate() const { return delegate_; }
    void setDelegate(UITableViewDelegate* d) { delegate_ = d; setScrollDelegate(d); setNeedsReload(); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return headerHeight_; }
    void setSectionHeaderHeight(double h) { headerHeight_ = h; }
    double sectionFooterHeight() const { return footerHeight_; }
    void setSectionFooterHeight(double h) { footerHeight_ = h; }
    const UIViewPtr& tableHeaderView() const { return headerView_; }
    void setTableHeaderView(UIViewPtr v);
    const UIViewPtr& tableFooterView() const { return footerView_; }
    void setTableFooterView(UIViewPtr v);
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    std::optional<UIColor> separatorColor() const { return separatorColor_; }
    void setSeparatorColor(std::optional<UIColor> c) { separatorColor_ = std::move(c); }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool isEditing() const { return editing_; }
    void setEditing(bool e, bool animated = false);

    // Asks the data source and delegate again and rebuilds the visible
    // cells; the selection goes.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& paths);
    int numberOfSections() const;
    int numberOfRowsInSection(int section) const;
    int reloadCount() const { return reloadCount_; }

    // The cell shown at the path, or null when the row is not visible.
    UITableViewCellPtr cellForRowAtIndexPath(const NSIndexPath& path);
    std::vector<UITableViewCellPtr> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell) const;
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint contentPoint);
    UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& identifier);

    CGRect rectForRowAtIndexPath(const NSIndexPath& path);
    CGRect rectForHeaderInSection(int section);
    CGRect rectForSection(int section);
    void scrollToRowAtIndexPath(const NSIndexPath& path, UITableViewScrollPosition position, bool animated);

    std::optional<NSIndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRowAtIndexPath(const std::optional<NSIndexPath>& path, bool animated, UITableViewScrollPosition position);
    void deselectRowAtIndexPath(const NSIndexPath& path, bool animated);

    // Header and footer titles as the data source gives them.
    std::optional<std::string> headerTitle(int section);
    std::optional<std::string> footerTitle(int section);
    // None while the index is hidden.
    std::optional<std::vector<std::string>> sectionIndexTitles();
    // The section index is a column this wide at the right edge; while it
    // shows, the rows' content and accessories keep clear of it.
    static constexpr double kSectionIndexWidth = 20;
    bool showsSectionIndex();
    // A search over the table hides its index while it runs.
    bool isSectionIndexHidden() const { return sectionIndexHidden_; }
    void setSectionIndexHidden(bool hidden);

    // A tap on a row's accessory button (the cell's own button calls it).
    void accessoryButtonTappedForCell(UITableViewCell* cell);

    void layoutSubviews() override;
    void touchesBegan(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesMoved(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesEnded(const std::vector<UITouch*>& touches, UIEvent& event) override;
    void touchesCancelled(const std::vector<UITouch*>& touches, UIEvent& event) override;

protected:
    void describe(Dictionary& out) const override;

private:
    // The ends of the touch input: a tap on a row (will/did select) and on
    // a title of the section index, which the window's input finds itself.
    friend class TouchInput;
    void userSelectRowAtIndexPath(const NSIndexPath& path);
    void userTapSectionIndexTitle(const std::string& title);

    struct SectionGeometry {
        double top = 0, headerHeight = 0, footerHeight = 0;
        std::vector<double> rowTops, rowHeights;
        std::optional<std::string> headerTitle, footerTitle;
    };
    void setNeedsReload();
    // reloadData without touching the selection (the table's own layout).
    void rebuild();
    void computeGeometry();
    void ensureGeometry();
    void layoutCells();
    void enqueue(const UITableViewCellPtr& cell);
    double contentWidthInset() const { return style_ == UITableViewStyle::Grouped ? 10 : 0; }

    UITableViewStyle style_;
    UITableViewDataSource* dataSource_ = nullptr;
    UITableViewDelegate* delegate_ = nullptr;
    double rowHeight_ = 44, headerHeight_ = 22, footerHeight_ = 22;
    UIViewPtr headerView_, footerView_;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    std::optional<UIColor> separatorColor_;
    bool allowsSelection_ = true, editing_ = false;
    bool sectionIndexHidden_ = false;
    bool geometryValid_ = false;
    int reloadCount_ = 0;
    std::vector<SectionGeometry> sections_;
    std::map<NSIndexPath, UITableViewCellPtr> visible_;
    std::map<std::string, std::vector<UITableViewCellPtr>> reusable_;
    std::vector<UIViewPtr> sectionViews_;
    std::optional<NSIndexPath> selected_;
    std::optional<NSIndexPath> touchedRow_;

    // A touch that turned into a drag picks no row.
    void forgetTouchedRow();
};

}  // namespace pv
