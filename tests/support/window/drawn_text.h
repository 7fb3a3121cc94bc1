// The texts the window draws, as the painter lays them out: each run with
// its font and where it starts. Read from a paint device that records text
// instead of rasterising it, so a test sees the words and sizes drawn, not
// pixels that differ from machine to machine.
#pragma once

#include <QFont>
#include <QPointF>
#include <QString>

#include <vector>

namespace pv::test {

struct DrawnText {
    QString text;
    QFont font;
    QPointF origin;  // the baseline's start, in screen points

    // The width the text takes in its font.
    double width() const;
};

// The screen drawn at a fixed time; every text run, in drawing order.
std::vector<DrawnText> drawnTexts();

}  // namespace pv::test
