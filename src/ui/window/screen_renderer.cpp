/*
 * Draws the phone's screen into any QPainter: black first, then each visible application window in
 * rising window level, each shifted to its frame and handed to the one view painter, then the
 * status bar over them. While drawing, render collects whether any window's painting asked for
 * animation frames and stores it at the end, so wantsAnimationFrames describes the last finished
 * pass. renderImage reuses render on a scaled painter over an image. The status bar reads the
 * shared application's style and indicator flags at every draw.
 */
#include "ui/window/screen_renderer.h"

#include <algorithm>

#include "ui/services/application.h"
#include "ui/services/screen.h"
#include "ui/views/window.h"
#include "ui/window/painters.h"
#include "ui/window/text_painting.h"

namespace pv {

void ScreenRenderer::render(QPainter& painter, const Options& options, std::optional<double> secondsNow) {
    const QRectF screen(0, 0, kScreenWidth, kScreenHeight);
    painter.fillRect(screen, Qt::black);
    UIApplication& app = UIApplication::sharedApplication();
    std::vector<UIWindow*> windows = app.windows();
    // A stable sort keeps windows of equal level in the application's own order, so of two level-0
    // windows the one listed later is drawn on top.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const UIWindow* a, const UIWindow* b) { return a->windowLevel() < b->windowLevel(); });
    bool animating = false;
    for (UIWindow* window : windows) {
        if (window->isHidden()) continue;
        // Keep the window alive while it draws: drawing may run layout code.
        UIViewPtr keep = window->sharedPtr();
        painter.save();
        const CGRect frame = window->frame();
        // The view painter draws in window coordinates; translating to the frame's origin, and
        // restoring after, keeps each window's offset from leaking into the next.
        painter.translate(frame.x(), frame.y());
        painter_.paint(painter, *window, secondsNow);
        // One animating window is enough to ask for frames; the member is set only after the loop
        // so a half-finished pass is never reported.
        animating = animating || painter_.wantsAnimationFrames();
        painter.restore();
    }
    if (!app.isStatusBarHidden()) renderStatusBar(painter, options);
    animating_ = animating;
}

QImage ScreenRenderer::renderImage(const Options& options, double scale, std::optional<double> secondsNow) {
    // The pixel size is truncated to whole pixels: scale 1.5 on the 320 x 480 point screen gives
    // 480 x 720.
    QImage image(static_cast<int>(kScreenWidth * scale), static_cast<int>(kScreenHeight * scale),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    render(painter, options, secondsNow);
    return image;
}

void ScreenRenderer::renderStatusBar(QPainter& p, const Options& options) {
    const UIApplication& app = UIApplication::sharedApplication();
    const QRectF bar(0, 0, kScreenWidth, kStatusBarHeight);
    // Any style but Default is dark: BlackTranslucent is black at alpha 160, so what lies under
    // the bar shows through; the others are opaque black, and Default gets the light gradient.
    const bool dark = app.statusBarStyle() != UIStatusBarStyle::Default;
    if (dark) p.fillRect(bar, app.statusBarStyle() == UIStatusBarStyle::BlackTranslucent ? QColor(0, 0, 0, 160) : QColor(Qt::black));
    else p.fillRect(bar, paint::verticalGradient(bar, QColor(0xe4, 0xe4, 0xe4), QColor(0xa4, 0xa4, 0xa4)));
    paint::TextStyle style;
    style.font = UIFont::boldSystemFontOfSize(14);
    style.alignment = UITextAlignment::Center;
    style.color = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The clock is centred across the whole bar; the name reuses the same bar, left-aligned and
    // inset 6 points.
    paint::drawLine(p, options.clock, bar, style);
    style.font = UIFont::systemFontOfSize(12);
    style.alignment = UITextAlignment::Left;
    paint::drawLine(p, "Parlavox", bar.adjusted(6, 0, 0, 0), style);
    // The battery, always full: a desktop is on mains.
    const QRectF battery(kScreenWidth - 30, 6, 22, 9);
    p.save();
    p.setPen(QPen(style.color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(battery);
    p.fillRect(battery.adjusted(2, 2, -1, -1), style.color);
    p.fillRect(QRectF(battery.right() + 1, battery.top() + 2, 2, 5), style.color);
    p.restore();
    if (app.isNetworkActivityIndicatorVisible()) {
        style.alignment = UITextAlignment::Right;
        // Right-aligned 36 points in from the bar's edge, clear of the battery that starts 30
        // points in.
        paint::drawLine(p, "\u25CC", bar.adjusted(0, 0, -36, 0), style);
    }
}

}  // namespace pv
