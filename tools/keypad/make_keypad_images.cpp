/*
 * Draws the keypad and button images with Qt and saves them as PNG files under resources/,
 * relative to the working directory. main describes each keypad as a Grid and renders it twice
 * with keypad(), once normal and once pressed. The two glyph buttons go through button(), which
 * paints the shared background and then calls a glyph function. The saves are chained with &&, so
 * the first failed write stops the rest and the exit status is 1.
 */
#include <functional>
// Writes the keypad artwork the call screens draw, into resources/: the dial
// pad's keypad (dialerkeypad.png, 320 x 273) and the in-call keypad
// (keypad.png, 280 x 229), each with its pressed variant, and the dial pad's
// add-contact and delete buttons (107 x 64 and 108 x 64, normal and
// pressed). The key grid matches the keypads' row heights and column widths.
// Build and run by hand from the top of the tree (see README.md).
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <vector>

namespace {

// Column widths and row heights in pixels. The image size is their sum, and keypad() picks labels
// as row * 3 + column, so it needs three columns and at most four rows.
struct Grid {
    std::vector<int> columns, rows;
};

// Twelve labels in reading order: entry i is the key at row i / 3, column i % 3. An empty letter
// string leaves that key's lower line blank.
const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
const char* const kLetters[] = {"", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", "", "+", ""};

QImage keypad(const Grid& grid, bool pressed) {
    int width = 0, height = 0;
    for (int c : grid.columns) width += c;
    for (int r : grid.rows) height += r;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    int y = 0;
    for (std::size_t row = 0; row < grid.rows.size(); ++row) {
        int x = 0;
        for (std::size_t column = 0; column < grid.columns.size(); ++column) {
            const QRectF cell(x, y, grid.columns[column], grid.rows[row]);
            QLinearGradient shade(cell.topLeft(), cell.bottomLeft());
            shade.setColorAt(0, pressed ? QColor(60, 120, 220) : QColor(70, 74, 82));
            shade.setColorAt(1, pressed ? QColor(30, 80, 180) : QColor(38, 40, 46));
            p.fillRect(cell, shade);
            p.setPen(QColor(20, 20, 24));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            const int key = static_cast<int>(row * 3 + column);
            QFont digit("DejaVu Sans", static_cast<int>(grid.rows[row] * 0.42));
            digit.setBold(true);
            p.setFont(digit);
            p.setPen(Qt::white);
            // The digit's box drops the bottom 28 percent of the cell, which lifts the digit above
            // the letter line. The letter line starts 62 percent of the way down.
            p.drawText(cell.adjusted(0, 2, 0, -cell.height() * 0.28), Qt::AlignCenter, kDigits[key]);
            p.setFont(QFont("DejaVu Sans", static_cast<int>(grid.rows[row] * 0.16)));
            p.setPen(QColor(190, 196, 206));
            p.drawText(cell.adjusted(0, cell.height() * 0.62, 0, -4), Qt::AlignHCenter | Qt::AlignTop, kLetters[key]);
            x += grid.columns[column];
        }
        y += grid.rows[row];
    }
    return image;
}

// Gives every button the same gradient and outline. The glyph callback draws last, over the fill,
// with the full image rect.
QImage button(int width, int height, bool pressed, const std::function<void(QPainter&, QRectF)>& glyph) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, height);
    shade.setColorAt(0, pressed ? QColor(90, 96, 106) : QColor(58, 62, 70));
    shade.setColorAt(1, pressed ? QColor(60, 64, 72) : QColor(30, 32, 38));
    p.fillRect(image.rect(), shade);
    p.setPen(QColor(20, 20, 24));
    p.drawRect(QRectF(0, 0, width - 1, height - 1));
    glyph(p, QRectF(0, 0, width, height));
    return image;
}

// A key with a cross: the delete key.
void deleteGlyph(QPainter& p, QRectF r) {
    // Draws a left-pointing pentagon 44 pixels wide and 24 high around the centre. Two crossing
    // 12-pixel diagonals sit in its right part.
    const QPointF c = r.center();
    QPainterPath key;
    key.moveTo(c.x() - 22, c.y());
    key.lineTo(c.x() - 10, c.y() - 12);
    key.lineTo(c.x() + 22, c.y() - 12);
    key.lineTo(c.x() + 22, c.y() + 12);
    key.lineTo(c.x() - 10, c.y() + 12);
    key.closeSubpath();
    p.setPen(QPen(Qt::white, 2.5));
    p.drawPath(key);
    p.drawLine(QPointF(c.x() - 2, c.y() - 6), QPointF(c.x() + 10, c.y() + 6));
    p.drawLine(QPointF(c.x() + 10, c.y() - 6), QPointF(c.x() - 2, c.y() + 6));
}

// A person with a plus: add to the contacts.
void addContactGlyph(QPainter& p, QRectF r) {
    const QPointF c = r.center();
    p.setPen(QPen(Qt::white, 2.5));
    // The head is a radius-7 circle left of centre, and the shoulders are the top half of an
    // ellipse below it (span 180 * 16 sixteenths of a degree). The plus sits to the right, centred
    // at x + 14.
    p.drawEllipse(QPointF(c.x() - 6, c.y() - 8), 7, 7);
    p.drawArc(QRectF(c.x() - 20, c.y() + 2, 28, 24), 0, 180 * 16);
    p.drawLine(QPointF(c.x() + 14, c.y() - 10), QPointF(c.x() + 14, c.y() + 6));
    p.drawLine(QPointF(c.x() + 6, c.y() - 2), QPointF(c.x() + 22, c.y() - 2));
}

bool save(const QImage& image, const char* name) {
    const QString path = QString("resources/") + name;
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    return false;
}

}  // namespace

// The QGuiApplication is created first so fonts and text drawing are available to QPainter.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The dialer grid sums to 320 x 273 (107 + 105 + 108, 69 + 68 * 3). The in-call grid sums to
    // 280 x 229.
    const Grid dialer{{107, 105, 108}, {69, 68, 68, 68}};
    const Grid inCall{{95, 92, 93}, {58, 56, 56, 59}};
    bool ok = save(keypad(dialer, false), "dialerkeypad.png") && save(keypad(dialer, true), "dialerkeypad_pressed.png") &&
              save(keypad(inCall, false), "keypad.png") && save(keypad(inCall, true), "keypad_pressed.png") &&
              save(button(108, 64, false, deleteGlyph), "delete.png") &&
              save(button(108, 64, true, deleteGlyph), "delete_pressed.png") &&
              save(button(107, 64, false, addContactGlyph), "addcontact.png") &&
              save(button(107, 64, true, addContactGlyph), "addcontact_pressed.png");
    return ok ? 0 : 1;
}
