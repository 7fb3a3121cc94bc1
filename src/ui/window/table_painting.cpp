// Table views (plain and grouped, section headers, separators, the section
// index) and their cells (selection, accessories).
#include <QPainterPath>

#include "ui/views/table_view.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"
#include "ui/input/section_index.h"
#include "ui/window/text_painting.h"

namespace pv::paint {

namespace {

// Separators use this colour when the table sets none; grouped sections are outlined in the darker
// border colour.
const QColor kSeparator(0xe0, 0xe0, 0xe0);
const QColor kGroupBorder(0xab, 0xab, 0xab);

QColor separatorOf(const UITableView& table) {
    return table.separatorColor() ? toQt(*table.separatorColor()) : kSeparator;
}

// The rectangle the rows of a section fill, in content coordinates.
QRectF rowsOfSection(UITableView& table, int section) {
    // A section with no rows gives an empty rectangle, which every caller skips through isEmpty;
    // otherwise the union of the first and last rows spans all the rows between them.
    const int rows = table.numberOfRowsInSection(section);
    if (rows == 0) return {};
    const QRectF first = toQt(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section)));
    const QRectF last = toQt(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(rows - 1, section)));
    return first.united(last);
}

// False for a null view, a superview that is not a table, or a plain table.
bool isGrouped(const UIView* view) {
    auto* table = dynamic_cast<const UITableView*>(view);
    return table && table->style() == UITableViewStyle::Grouped;
}

}  // namespace

// The cell's clip entry: the section's rows rectangle is moved from table content coordinates into
// the cell's by subtracting the cell's frame origin. For a cell at y 88 in a group starting at y
// 44, the group's top lands at -44, so only the group's first and last cells meet its rounded
// corners; IntersectClip keeps any clip already set.
void clipCellToGroup(Frame& f, UITableViewCell& cell) {
    if (!isGrouped(cell.superview())) return;
    auto* table = static_cast<UITableView*>(cell.superview());
    auto path = table->indexPathForCell(&cell);
    // A cell the table holds no index path for is drawn unclipped.
    if (!path) return;
    // The first and last rows of a group take its rounded corners.
    const QRectF group = rowsOfSection(*table, path->section()).translated(-cell.frame().x(), -cell.frame().y());
    QPainterPath rounded;
    rounded.addRoundedRect(group, 10, 10);
    f.p.setClipPath(rounded, Qt::IntersectClip);
}

// Drawn under the cells: a white rounded card for each grouped section, or a gradient strip behind
// each titled header of a plain table. The table's bounds are the visible part of its content, so
// sections outside them are skipped.
void paintTable(Frame& f, UITableView& table) {
    const QRectF visible = boundsOf(table);
    for (int s = 0, n = table.numberOfSections(); s < n; ++s) {
        if (table.style() == UITableViewStyle::Grouped) {
            const QRectF group = rowsOfSection(table, s);
            if (group.isEmpty() || !group.intersects(visible)) continue;
            fillRoundedRect(f.p, group, 10, Qt::white);
        } else if (table.headerTitle(s)) {
            const QRectF header = toQt(table.rectForHeaderInSection(s));
            if (header.isEmpty() || !header.intersects(visible)) continue;
            f.p.fillRect(header, verticalGradient(header, QColor(0x90, 0xa0, 0xae), QColor(0xb8, 0xc1, 0xc8)));
        }
    }
}

// Drawn over the cells: separators, then group outlines, then the section index on top.
void paintTableOverlay(Frame& f, UITableView& table) {
    QPainter& p = f.p;
    const QRectF visible = boundsOf(table);
    if (table.separatorStyle() != UITableViewCellSeparatorStyle::None) {
        const QColor line = separatorOf(table);
        for (const UITableViewCellPtr& cell : table.visibleCells()) {
            if (cell->isHidden()) continue;
            const QRectF r = toQt(cell->frame());
            auto path = table.indexPathForCell(cell.get());
            const bool lastInSection = path && path->row() == table.numberOfRowsInSection(path->section()) - 1;
            // In a grouped table the last row of a section gets no separator, as the group's
            // outline closes it; in a 3-row section row 2 is skipped.
            if (table.style() == UITableViewStyle::Grouped && lastInSection) continue;
            // A one-point line along the inside of the cell's bottom edge.
            p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), line);
        }
    }
    if (table.style() == UITableViewStyle::Grouped) {
        for (int s = 0, n = table.numberOfSections(); s < n; ++s) {
            const QRectF group = rowsOfSection(table, s);
            if (!group.isEmpty() && group.intersects(visible)) strokeRoundedRect(p, group, 10, kGroupBorder, 1);
        }
    }
    if (auto titles = table.sectionIndexTitles(); titles && !titles->empty()) {
        const SectionIndexLayout layout(*titles, table.bounds());
        TextStyle style;
        style.font = UIFont::boldSystemFontOfSize(11);
        style.alignment = UITextAlignment::Center;
        style.color = QColor(0x56, 0x5e, 0x6b);
        style.lineBreak = UILineBreakMode::Clip;
        for (std::size_t i = 0; i < titles->size(); ++i) {
            // The search entry of the index is shown as a glyph instead of its title.
            std::string shown = (*titles)[i] == UITableViewIndexSearch ? "\u26B2" : (*titles)[i];
            drawLine(p, shown, toQt(layout.rectOf(i)), style);
        }
    }
}

void paintCell(Frame& f, UITableViewCell& cell) {
    QPainter& p = f.p;
    const QRectF bounds = boundsOf(cell);
    const bool grouped = isGrouped(cell.superview());
    // Selection is painted only when the style is not None and the cell is highlighted or
    // selected; its rounded corners (9) apply only inside grouped tables.
    const bool shows = cell.selectionStyle() != UITableViewCellSelectionStyle::None &&
                       (cell.isHighlighted() || cell.isSelected());
    if (shows) {
        const bool blue = cell.selectionStyle() == UITableViewCellSelectionStyle::Blue;
        fillRoundedRect(p, bounds, grouped ? 9 : 0,
                        blue ? verticalGradient(bounds, QColor(0x05, 0x8c, 0xf5), QColor(0x01, 0x5e, 0xe6))
                             : verticalGradient(bounds, QColor(0xba, 0xba, 0xba), QColor(0x8e, 0x8e, 0x8e)));
    }
    const QColor mark = shows ? QColor(Qt::white) : QColor(0x7f, 0x7f, 0x7f);
    // Marks keep clear of the section index, as the cell's content does.
    UITableView* table = cell.tableView();
    // The accessory's right edge moves left by the index's width when the table shows one.
    const double indexWidth = table && table->showsSectionIndex() ? UITableView::kSectionIndexWidth : 0;
    const double cy = bounds.center().y(), right = bounds.right() - indexWidth;
    // A cell with its own accessory view gets no drawn accessory: the switch falls to default.
    switch (cell.accessoryView() ? UITableViewCellAccessoryType::None : cell.accessoryType()) {
        case UITableViewCellAccessoryType::DisclosureIndicator: {
            p.save();
            p.setPen(QPen(mark, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            // The chevron's tip is 14 points in from the right edge, its arms reaching 5 points up
            // and down, 19 points in.
            const QPointF chevron[] = {{right - 19, cy - 5}, {right - 14, cy}, {right - 19, cy + 5}};
            p.drawPolyline(chevron, 3);
            p.restore();
            break;
        }
        case UITableViewCellAccessoryType::Checkmark: {
            p.save();
            p.setPen(QPen(shows ? QColor(Qt::white) : QColor(0x32, 0x4f, 0x85), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The check runs from 24 points in down 5 to its low point 19 in, then up to 7 above
            // centre, 10 in.
            const QPointF check[] = {{right - 24, cy}, {right - 19, cy + 5}, {right - 10, cy - 7}};
            p.drawPolyline(check, 3);
            p.restore();
            break;
        }
        default: break;
    }
}

}  // namespace pv::paint
