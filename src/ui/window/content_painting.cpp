// Labels and image views.
#include <QPainterPath>

#include "ui/views/alert_view.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"
#include "ui/views/table_view.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"
#include "ui/window/text_painting.h"

namespace pv::paint {

namespace {

// A cell that shows its selection turns its texts white.
bool inHighlightedCell(const UIView& view) {
    // The nearest UITableViewCell ancestor counts only when its selection style is not None and it
    // is highlighted or selected.
    auto* cell = ancestorOf<UITableViewCell>(view);
    return cell && cell->selectionStyle() != UITableViewCellSelectionStyle::None &&
           (cell->isHighlighted() || cell->isSelected());
}

}  // namespace

// The style is first built from the label's own properties. Two special cases then override it: a
// label inside an alert or sheet panel, and the title label of a sheet button. These branches run
// after the highlight and disabled changes, so they replace the colour set there, including the
// faded alpha.
void paintLabel(Frame& f, UILabel& label) {
    TextStyle style;
    style.font = label.font();
    style.pointSize = label.displayedFontSize();
    style.alignment = label.textAlignment();
    style.lineBreak = label.lineBreakMode();
    style.color = toQt(label.textColor());
    if (label.isHighlighted() || inHighlightedCell(label))
        style.color = label.highlightedTextColor() ? toQt(*label.highlightedTextColor()) : QColor(Qt::white);
    // A disabled label keeps its hue at 45% of its current alpha.
    if (!label.isEnabled()) style.color.setAlphaF(style.color.alphaF() * 0.45f);
    if (label.shadowColor()) {
        style.shadow = toQt(*label.shadowColor());
        style.shadowOffset = QPointF(label.shadowOffset().width, label.shadowOffset().height);
    }
    if (auto* panel = panelHolding(label)) {
        // The title and message of an alert or a sheet.
        const bool sheet = dynamic_cast<UIActionSheet*>(panel) != nullptr;
        style.color = sheet ? QColor(0xd8, 0xdc, 0xe2) : QColor(Qt::white);
        // In an alert, the label tagged "title" is bold at its own size and other labels use the
        // system font at their own size. Every sheet label uses the system font at 14 points.
        style.font = label.stringTag() == "title" && !sheet ? UIFont::boldSystemFontOfSize(label.font().pointSize())
                                                           : UIFont::systemFontOfSize(sheet ? 14 : label.font().pointSize());
        style.alignment = UITextAlignment::Center;
        style.shadow = QColor(0, 0, 0, 128);
    } else if (auto* sheetButton = dynamic_cast<UIButton*>(label.superview());
               sheetButton && dynamic_cast<UIActionSheet*>(panelHolding(*sheetButton))) {
        // Plain sheet buttons are light with dark titles.
        auto* sheet = static_cast<UIActionSheet*>(panelHolding(*sheetButton));
        // The button's tag is compared against the sheet's button indices. Cancel, destructive and
        // highlighted buttons keep their colour; the rest get black titles.
        const int index = sheetButton->tag();
        if (index != sheet->cancelButtonIndex() && index != sheet->destructiveButtonIndex() && !sheetButton->isHighlighted())
            style.color = Qt::black;
        style.font = UIFont::boldSystemFontOfSize(19);
    }
    drawLines(f.p, label.displayedLines(), boundsOf(label), style);
}

void paintImageView(Frame& f, UIImageView& imageView) {
    UIImagePtr image = imageView.displayedImage();
    // Nothing is drawn when there is no image to show.
    if (!image) return;
    // placeInBounds fits the image's natural size into the view's bounds according to the content
    // mode.
    const QRectF target = placeInBounds(QSizeF(image->size().width, image->size().height), boundsOf(imageView),
                                        imageView.contentMode());
    f.p.save();
    // Aspect fill can spill past the bounds. When the view does not clip, the painter clips to the
    // bounds itself, and save and restore undo that clip.
    if (imageView.contentMode() == UIViewContentMode::ScaleAspectFill && !imageView.clipsToBounds())
        f.p.setClipRect(boundsOf(imageView), Qt::IntersectClip);
    drawImage(f.p, f.images, *image, target);
    f.p.restore();
}

}  // namespace pv::paint
