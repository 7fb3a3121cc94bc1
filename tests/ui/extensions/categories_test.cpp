/*
 * Checks small helpers across views, colors and images: index paths on a call button, HSV
 * conversion, a per-tab color table, sibling ordering, frame edges, screen coordinates, text
 * insertion, and image resizing, cropping, padding and rotation. Each test builds its own views or
 * bitmaps and reads the results back. The exception is the tab color table, which is process-wide
 * state filled by setUpColorScheme. Its test expects the table to be empty at first, so it must
 * run before anything else sets the table up.
 */
#include <gtest/gtest.h>

#include "ui/extensions/call_button_extend.h"
#include "ui/extensions/color_utils.h"
#include "ui/extensions/image_alpha.h"
#include "ui/extensions/image_resize.h"
#include "ui/extensions/view_additions.h"
#include "ui/services/exception.h"
#include "ui/views/label.h"

namespace pv {
namespace {

TEST(CallButton, KeepsTheRowItWasGiven) {
    UICallButtonExtend b;
    // No index path is stored until one is set.
    EXPECT_FALSE(b.indexPath());
    // A negative section is kept as given, and the path still has two parts.
    b.setIndexPath(NSIndexPath::indexPathForRow(3, -1));
    EXPECT_EQ(b.indexPath()->row(), 3);
    EXPECT_EQ(b.indexPath()->section(), -1);
    EXPECT_EQ(b.indexPath()->length(), 2u);
}

TEST(Colors, HsvConversionsBothWays) {
    struct Case { UIColor c; double h, s, v; } cases[] = {
        {UIColor(1, 0, 0), 0, 1, 1}, {UIColor(0, 1, 0), 120, 1, 1}, {UIColor(0, 0, 1), 240, 1, 1},
        {UIColor(1, 0, 1), 300, 1, 1}, {UIColor(0, 0, 0), -1, 0, 0}, {UIColor(0.5, 0.5, 0.5), 0, 0, 0.5}};
    for (auto& c : cases) {
        EXPECT_NEAR(hue(c.c), c.h, 1e-9);
        EXPECT_NEAR(saturation(c.c), c.s, 1e-9);
        EXPECT_NEAR(value(c.c), c.v, 1e-9);
    }
    UIColor g = colorWithHue(120, 1, 1, 0.5);
    EXPECT_NEAR(g.green(), 1, 1e-9);
    EXPECT_NEAR(g.red(), 0, 1e-9);
    EXPECT_EQ(g.alpha(), 0.5);
    // The input has value 0.5 and saturation (0.5-0.25)/0.5 = 0.5, so the result has 0.5 x 0.4 =
    // 0.2 saturation and 0.5 x 1.2 = 0.6 value, with alpha unchanged.
    UIColor h = highlight(UIColor(0.5, 0.25, 0.25, 0.3));  // s x 0.4, v x 1.2
    EXPECT_NEAR(saturation(h), 0.2, 1e-9);
    EXPECT_NEAR(value(h), 0.6, 1e-9);
    EXPECT_EQ(h.alpha(), 0.3);
    EXPECT_EQ(copyWithAlpha(UIColor(0.1, 0.2, 0.3), 0.4), UIColor(0.1, 0.2, 0.3, 0.4));
}

TEST(Colors, TabSchemeIsEmptyUntilSetUp) {
    EXPECT_FALSE(navigationColorForTab(0));
    setUpColorScheme();
    EXPECT_EQ(*navigationColorForTab(1), UIColor(0.459, 0.663, 0.557, 1));
    EXPECT_EQ(*cellColorForTab(4), UIColor(0.996, 0.929, 0.820, 1));
    EXPECT_EQ(*navigationColorForTab(4), UIColor::whiteColor());
    // Tab 5 has no cell color even after setup.
    EXPECT_FALSE(cellColorForTab(5));
}

TEST(ViewHelpers, SiblingOrderEdgesAndSearches) {
    auto parent = std::make_shared<UIView>();
    auto a = std::make_shared<UIView>(), b = std::make_shared<UIView>();
    auto c = std::make_shared<UILabel>();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->addSubview(c);
    // Both calls leave the order a, b, c unchanged because the views are already at the edge they
    // would move past.
    bringOneLevelUp(*c);  // already in front
    sendOneLevelDown(*a);  // already at the back
    EXPECT_EQ(getSubviewIndex(*a), 0);
    EXPECT_TRUE(isInFront(*c));
    // The order becomes b, a, c; the swap that follows gives b, c, a.
    bringOneLevelUp(*a);
    EXPECT_EQ(getSubviewIndex(*a), 1);
    swapDepthsWithView(*a, *c);
    EXPECT_TRUE(isInFront(*a));
    sentToBack(*a);
    EXPECT_TRUE(isAtBack(*a));
    EXPECT_EQ(descendantOrSelfWithClass<UILabel>(*parent), c.get());
    // The parent itself matches UIView, so the search returns before it looks at any subview.
    EXPECT_EQ(descendantOrSelfWithClass<UIView>(*parent), parent.get());  // itself, subviews not looked at
    EXPECT_EQ(ancestorOrSelfWithClass<UILabel>(*c), c.get());
    removeAllSubviews(*parent);
    EXPECT_TRUE(parent->subviews().empty());
}

TEST(ViewHelpers, EdgesAndScreenPositions) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 320, 480));
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 20, 320, 400));
    auto v = std::make_shared<UIView>(CGRect(10, 100, 50, 30));
    root->addSubview(scroll);
    scroll->addSubview(v);
    scroll->setContentOffset({0, 40});
    // The right edge moves to 300 with the width kept, so x becomes 300 - 50 = 250.
    setRight(*v, 300);
    EXPECT_EQ(v->frame(), CGRect(250, 100, 50, 30));
    setBottom(*v, 200);
    setWidth(*v, 60);
    EXPECT_EQ(v->frame(), CGRect(250, 170, 60, 30));
    // This sums the frame origins, 20 for the scroll view plus 170, and ignores the scroll offset.
    EXPECT_EQ(ttScreenY(*v), 190);
    // This one subtracts the content offset: 190 - 40 = 150.
    EXPECT_EQ(screenViewY(*v), 150);
    EXPECT_EQ(LineHeight(UIFont::systemFontOfSize(10)), 11);
}

TEST(ViewHelpers, InsertStringReplacesTheSelectionAndKeepsItsLength) {
    UITextView t;
    t.setText("abcdef");
    t.setSelectedRange({1, 2});
    // The selection {1,2} covers "bc" and is replaced. The new selection starts at 1 + 2 = 3,
    // counting the CJK character as one, and keeps length 2.
    insertString(t, "中X");
    EXPECT_EQ(t.text(), "a中Xdef");
    EXPECT_EQ(t.selectedRange().location, 3u);
    EXPECT_EQ(t.selectedRange().length, 2u);
    EXPECT_TRUE(t.isScrollEnabled());
}

// Opaque red bitmap with no alpha channel, so hasAlpha is false until imageWithAlpha adds one.
UIImagePtr solid(int w, int h) {
    BitmapContext c(w, h);
    c.fillRect(CGRect(0, 0, w, h), UIColor(1, 0, 0, 1));
    return c.makeImage(CGImageAlphaInfo::NoneSkipLast);
}

TEST(ImageHelpers, ResizeCropThumbnailAndRoundedCorners) {
    auto img = solid(40, 20);
    EXPECT_FALSE(hasAlpha(*img));
    EXPECT_TRUE(hasAlpha(*imageWithAlpha(img)));
    // A 40x20 image fit into 10x10 scales by min(10/40, 10/20) = 0.25, giving 10x5; fill scales by
    // the larger factor 0.5, giving 20x10.
    EXPECT_EQ(resizedImageWithContentMode(*img, UIViewContentMode::ScaleAspectFit, {10, 10}, CGInterpolationQuality::High)->size(),
              (CGSize{10, 5}));
    EXPECT_EQ(resizedImageWithContentMode(*img, UIViewContentMode::ScaleAspectFill, {10, 10}, CGInterpolationQuality::High)->size(),
              (CGSize{20, 10}));
    try {
        // Only the aspect modes are accepted; any other mode throws NSInvalidArgumentException
        // with the mode's number in the reason.
        resizedImageWithContentMode(*img, UIViewContentMode::Center, {10, 10}, CGInterpolationQuality::High);
        FAIL();
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), NSInvalidArgumentException);
        EXPECT_EQ(e.reason(), "Unsupported content mode: 4");
    }
    EXPECT_EQ(croppedImage(*img, CGRect(5, 5, 10, 4))->size(), (CGSize{10, 4}));
    auto thumb = thumbnailImage(*img, 16, 2, 4, CGInterpolationQuality::High);
    // 16 plus a 2-pixel transparent border on each side gives 20x20.
    EXPECT_EQ(thumb->size(), (CGSize{20, 20}));
    EXPECT_EQ(thumb->bitmap()->pixel(0, 0)[3], 0);     // transparent border
    EXPECT_EQ(thumb->bitmap()->pixel(10, 10)[3], 255);  // opaque middle
    auto rounded = roundedCornerImage(*img, 6, 0);
    EXPECT_EQ(rounded->bitmap()->pixel(0, 0)[3], 0);
    EXPECT_EQ(rounded->bitmap()->pixel(20, 10)[3], 255);
    // Asking for the current size returns the same image object.
    EXPECT_EQ(resizeImageWithNewSize(img, {40, 20}), img);
    // A 3-pixel border on each side gives 40+6 by 20+6.
    EXPECT_EQ(transparentBorderImage(img, 3)->size(), (CGSize{46, 26}));
    EXPECT_EQ(maskWithColor(*imageWithAlpha(img), UIColor::blueColor())->size(), (CGSize{50, 30}));
    // 100x50 scaled to a longest side of 40 keeps the 2:1 ratio, giving 40x20.
    EXPECT_EQ(scaleAndRotateImage(*solid(100, 50), 40)->size(), (CGSize{40, 20}));
}

TEST(ImageHelpers, RotatedImagesComeOutUpright) {
    BitmapContext c(3, 1);
    c.fillRect(CGRect(0, 0, 1, 1), UIColor(1, 0, 0, 1));
    auto stored = UIImage::imageWithBitmap(c.bitmap(), UIImageOrientation::Right);
    // Resizing to the reported size redraws the pixels upright: the 3x1 bitmap tagged Right comes
    // out 1x3.
    auto up = resizedImage(*stored, stored->size(), CGInterpolationQuality::None);
    ASSERT_EQ(up->size(), (CGSize{1, 3}));
    // Right: the stored left pixel ends at the top.
    EXPECT_EQ(up->bitmap()->pixel(0, 0)[3], 255);
    EXPECT_EQ(up->bitmap()->pixel(0, 2)[3], 0);
    EXPECT_THROW(rotate(*stored, 8), NSException);
}

}  // namespace
}  // namespace pv
