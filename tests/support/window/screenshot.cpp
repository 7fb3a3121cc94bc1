/*
 * Renders the screen offscreen and compares it with a stored reference by reducing both pictures
 * to per-block grey averages. expectLooksLike first checks that the picture has contrast, then
 * either writes the reference at half size in grey when PV_UPDATE_SCREENSHOTS is set, or loads it
 * and compares block by block against a mean limit and a single-block limit. A picture that fails,
 * or has no reference, is saved under PV_SCREENS_ACTUAL_DIR and its path given in the failure
 * message.
 */
#include "screenshot.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ui/window/screen_renderer.h"
#include "support/window/qt_app.h"

namespace pv::test {

namespace {

constexpr int kBlock = 8;          // points per block side
constexpr double kMeanLimit = 4;   // average grey difference per block, of 255
constexpr double kBlockLimit = 45; // the most one block may differ

// References are kept at half size: the blocks need no more.
constexpr double kReferenceScale = 0.5;

std::string referencePath(const std::string& suiteDir, const std::string& name) {
    const char* source = std::getenv("PV_SOURCE_DIR");
    // Without PV_SOURCE_DIR the path is relative to the current directory.
    return std::string(source ? source : ".") + "/tests/" + suiteDir + "/screens/" + name + ".png";
}

// A picture that fails its comparison is kept under the build tree for a
// look; passing ones are not written anywhere.
std::string keepActual(const QImage& image, const std::string& name) {
    const QString dir = QStringLiteral(PV_SCREENS_ACTUAL_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + ".png";
    image.save(path);
    return path.toStdString();
}

std::vector<double> blocks(const QImage& image, int columns, int rows) {
    // Each block becomes 4 x 4 grey pixels, so a full-size picture and a half-size reference
    // reduce to the same grid: 320 x 480 gives 40 x 60 blocks, scaled to 160 x 240 pixels.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(columns * kBlock / 2, rows * kBlock / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<double> out(static_cast<std::size_t>(columns * rows), 0);
    const int side = kBlock / 2;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) out[static_cast<std::size_t>((y / side) * columns + x / side)] += line[x];
    }
    // Each sum holds 16 pixels, so this leaves the block's mean grey, 0 to 255.
    for (double& v : out) v /= side * side;
    return out;
}

}  // namespace

QImage renderScreen() {
    ensureQtApplication();
    ScreenRenderer renderer;
    return renderer.renderImage({"12:34"}, 1);
}

void expectLooksLike(const QImage& image, const std::string& suiteDir, const std::string& name) {
    ASSERT_FALSE(image.isNull());

    // Pixels past the last whole block are dropped: a width of 323 gives 40 columns.
    const int columns = image.width() / kBlock, rows = image.height() / kBlock;
    const std::vector<double> actual = blocks(image, columns, rows);
    double lo = 255, hi = 0;
    for (double v : actual) lo = std::min(lo, v), hi = std::max(hi, v);
    // A blank picture has every block near one grey, so a spread under 40 fails.
    EXPECT_GT(hi - lo, 40) << name << ": the picture shows nothing";

    const std::string path = referencePath(suiteDir, name);
    if (std::getenv("PV_UPDATE_SCREENSHOTS")) {
        // Creates the reference's parent directory, everything before the last slash.
        QDir().mkpath(QString::fromStdString(path).section('/', 0, -2));
        image.scaled(image.size() * kReferenceScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8)
            .save(QString::fromStdString(path), nullptr, 9);
        // Writing the reference ends the check; nothing is compared.
        return;
    }
    QImage reference(QString::fromStdString(path));
    if (reference.isNull()) {
        ADD_FAILURE() << "no reference " << path << " (PV_UPDATE_SCREENSHOTS=1 writes it); the picture is "
                      << keepActual(image, name);
        return;
    }
    // The reference is reduced to the actual picture's grid whatever its own size.
    const std::vector<double> expected = blocks(reference, columns, rows);
    double sum = 0, worst = 0;
    int worstAt = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double d = std::fabs(actual[i] - expected[i]);
        sum += d;
        if (d > worst) worst = d, worstAt = static_cast<int>(i);
    }
    const double mean = sum / static_cast<double>(actual.size());
    // A passing picture is not written anywhere.
    if (mean < kMeanLimit && worst < kBlockLimit) return;
    const std::string kept = keepActual(image, name);
    EXPECT_LT(mean, kMeanLimit) << name << ": differs from its reference on average (see " << kept << ")";
    // The block index becomes its top-left point: index 85 with 40 columns is column 5, row 2,
    // point (40, 16).
    EXPECT_LT(worst, kBlockLimit) << name << ": the block at point (" << (worstAt % columns) * kBlock << ", "
                                  << (worstAt / columns) * kBlock << ") differs from its reference (see " << kept << ")";
}

}  // namespace pv::test
