#include "ui/window/qt_values.h"

#include <algorithm>
#include <cmath>

namespace pv::paint {

QColor toQt(const UIColor& c) {
    auto channel = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(channel(c.red())), static_cast<float>(channel(c.green())),
                            static_cast<float>(channel(c.blue())), static_cast<float>(channel(c.alpha())));
}

QFont fontFor(const UIFont& font, double pointSize) {
    double size = pointSize > 0 ? pointSize : font.pointSize();
    QFont f(QString::fromLatin1(kFontFamily));
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setBold(font.isBold());
    // No hinting: glyphs keep their outlines at every scale, so pictures
    // differ little between machines and display densities.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

}  // namespace pv::paint
