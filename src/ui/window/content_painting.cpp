// Labels, image views and text inputs.
#include <QPainterPath>

#include "core/text.h"
#include "ui/views/alert_view.h"
#include "ui/views/image_view.h"
#include "ui/views/label.h"
#include "ui/views/table_view.h"
#include "ui/views/text_view.h"
#include "ui/window/painters.h"
#include "ui/window/qt_values.h"
#include "ui/window/text_painting.h"

namespace pv::paint {

namespace {

// A cell that shows its selection turns its texts white.
bool inHighlightedCell(const UIView& view) {
    auto* cell = ancestorOf<UITableViewCell>(view);
    return cell && cell->selectionStyle() != UITableViewCellSelectionStyle::None &&
           (cell->isHighlighted() || cell->isSelected());
}

}  // namespace

void paintLabel(Frame& f, UILabel& label) {
    TextStyle style;
    style.font = label.font();
    style.pointSize = label.displayedFontSize();
    style.alignment = label.textAlignment();
    style.lineBreak = label.lineBreakMode();
    style.color = toQt(label.textColor());
    if (label.isHighlighted() || inHighlightedCell(label))
        style.color = label.highlightedTextColor() ? toQt(*label.highlightedTextColor()) : QColor(Qt::white);
    if (!label.isEnabled()) style.color.setAlphaF(style.color.alphaF() * 0.45f);
    if (label.shadowColor()) {
        style.shadow = toQt(*label.shadowColor());
        style.shadowOffset = QPointF(label.shadowOffset().width, label.shadowOffset().height);
    }
    if (auto* panel = panelHolding(label)) {
        // The title and message of an alert or a sheet.
        const bool sheet = dynamic_cast<UIActionSheet*>(panel) != nullptr;
        style.color = sheet ? QColor(0xd8, 0xdc, 0xe2) : QColor(Qt::white);
        style.font = label.stringTag() == "title" && !sheet ? UIFont::boldSystemFontOfSize(label.font().pointSize())
                                                           : UIFont::systemFontOfSize(sheet ? 14 : label.font().pointSize());
        style.alignment = UITextAlignment::Center;
        style.shadow = QColor(0, 0, 0, 128);
    } else if (auto* sheetButton = dynamic_cast<UIButton*>(label.superview());
               sheetButton && dynamic_cast<UIActionSheet*>(panelHolding(*sheetButton))) {
        // Plain sheet buttons are light with dark titles.
        auto* sheet = static_cast<UIActionSheet*>(panelHolding(*sheetButton));
        const int index = sheetButton->tag();
        if (index != sheet->cancelButtonIndex() && index != sheet->destructiveButtonIndex() && !sheetButton->isHighlighted())
            style.color = Qt::black;
        style.font = UIFont::boldSystemFontOfSize(19);
    }
    drawLines(f.p, label.displayedLines(), boundsOf(label), style);
}

void paintImageView(Frame& f, UIImageView& imageView) {
    UIImagePtr image = imageView.displayedImage();
    if (!image) return;
    const QRectF target = placeInBounds(QSizeF(image->size().width, image->size().height), boundsOf(imageView),
                                        imageView.contentMode());
    f.p.save();
    if (imageView.contentMode() == UIViewContentMode::ScaleAspectFill && !imageView.clipsToBounds())
        f.p.setClipRect(boundsOf(imageView), Qt::IntersectClip);
    drawImage(f.p, f.images, *image, target);
    f.p.restore();
}

namespace {

void paintFieldBorder(Frame& f, const UITextField& field, const QRectF& bounds) {
    QPainter& p = f.p;
    switch (field.borderStyle()) {
        case UITextBorderStyle::None: break;
        case UITextBorderStyle::Line:
            p.save();
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
            p.restore();
            break;
        case UITextBorderStyle::Bezel:
            p.fillRect(bounds, Qt::white);
            strokeRoundedRect(p, bounds, 0, QColor(0x80, 0x80, 0x80), 1);
            p.fillRect(QRectF(bounds.x() + 1, bounds.y() + 1, bounds.width() - 2, 1), QColor(0, 0, 0, 60));
            break;
        case UITextBorderStyle::RoundedRect:
            fillRoundedRect(p, bounds, 8, Qt::white);
            strokeRoundedRect(p, bounds, 8, QColor(0x9a, 0x9a, 0x9a), 1);
            break;
    }
}

std::string shownText(const UITextField& field) {
    if (!field.isSecureTextEntry()) return field.text();
    std::string dots;
    for (std::size_t i = 0, n = text::utf8ToUtf16(field.text()).size(); i < n; ++i) dots += "\u25CF";
    return dots;
}

}  // namespace

void paintTextField(Frame& f, UITextField& field) {
    const QRectF bounds = boundsOf(field);
    paintFieldBorder(f, field, bounds);
    const QRectF area = toQt(field.textRect());
    TextStyle style;
    style.font = field.font();
    style.alignment = field.textAlignment();
    style.lineBreak = UILineBreakMode::HeadTruncation;  // the end, where typing goes, stays in view
    const std::string text = shownText(field);
    if (!field.isEnabled()) f.p.setOpacity(f.p.opacity() * 0.5);
    if (text.empty()) {
        style.color = QColor(0xb3, 0xb3, 0xb3);
        style.lineBreak = UILineBreakMode::TailTruncation;
        drawLine(f.p, field.placeholder(), area, style);
    } else {
        style.color = toQt(field.textColor());
        style.pointSize = field.displayedFontSize();
        drawLine(f.p, text, area, style);
    }
    if (field.isEditing()) {
        // The caret sits after the text (typing appends there).
        const QFont font = fontFor(field.font(), style.pointSize);
        const double textW = std::min(QFontMetricsF(font).horizontalAdvance(QString::fromStdString(text)), area.width());
        double x = area.x() + textW;
        if (field.textAlignment() == UITextAlignment::Center) x = area.center().x() + textW / 2;
        if (field.textAlignment() == UITextAlignment::Right) x = area.right();
        const double h = field.font().lineHeight();
        f.p.fillRect(QRectF(x + 1, bounds.center().y() - h / 2, 2, h), QColor(0x42, 0x6b, 0xf2));
    }
}

void paintTextView(Frame& f, UITextView& textView) {
    TextStyle style;
    style.font = textView.font();
    style.lineBreak = UILineBreakMode::Clip;
    const QRectF bounds = boundsOf(textView).adjusted(8, 8, -8, 0);
    drawLines(f.p, wrapText(textView.text(), textView.font(), bounds.width()), bounds, style, false);
}

}  // namespace pv::paint
