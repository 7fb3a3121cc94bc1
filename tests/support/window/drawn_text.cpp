/*
 * Renders the screen at a fixed time through a painter whose device records each text run instead
 * of drawing it. The painter hands every run to TextRecordingEngine::drawTextItem, which maps the
 * run's start through the last transform it was told of and appends text, font and point to the
 * caller's vector. The device reports the screen's size at 72 dpi, so a point of the screen is one
 * device unit. The vector is filled only while the painter is active, and painter and device both
 * refer to it.
 */
#include "support/window/drawn_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include "support/window/qt_app.h"
#include "ui/services/screen.h"
#include "ui/window/screen_renderer.h"

namespace pv::test {

namespace {

// Claims every feature, so that the painter hands it text as text.
class TextRecordingEngine : public QPaintEngine {
public:
    explicit TextRecordingEngine(std::vector<DrawnText>& out) : QPaintEngine(AllFeatures), out_(out) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // Only the transform is kept, so text drawn inside translated views is recorded at its
        // screen position rather than at its position in the view.
        if (state.state() & DirtyTransform) transform_ = state.transform();
    }
    // Pixmaps, paths and polygons are dropped; only text runs reach the vector.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        out_.push_back({item.text(), item.font(), transform_.map(p)});
    }
    Type type() const override { return User; }

private:
    std::vector<DrawnText>& out_;
    QTransform transform_;
};

class TextRecordingDevice : public QPaintDevice {
public:
    explicit TextRecordingDevice(std::vector<DrawnText>& out) : engine_(out) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return static_cast<int>(kScreenWidth);
            case PdmHeight: return static_cast<int>(kScreenHeight);
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            // At 72 dpi a font's point size is the same number of device units, so recorded fonts
            // and origins stay in screen points.
            case PdmPhysicalDpiY: return 72;
            case PdmDepth: return 32;
            case PdmNumColors: return 1 << 24;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            default: return QPaintDevice::metric(m);
        }
    }

private:
    // Mutable because paintEngine() is const yet must hand out a non-const engine.
    mutable TextRecordingEngine engine_;
};

}  // namespace

// Measured with QFontMetricsF on the font alone, not on the recording device.
double DrawnText::width() const { return QFontMetricsF(font).horizontalAdvance(text); }

std::vector<DrawnText> drawnTexts() {
    ensureQtApplication();
    std::vector<DrawnText> out;
    TextRecordingDevice device(out);
    QPainter painter(&device);
    ScreenRenderer renderer;
    renderer.render(painter, {"12:34"});
    // Ended before returning, so every run the renderer issued is in out while the device it
    // records into still exists.
    painter.end();
    return out;
}

}  // namespace pv::test
