#include <gtest/gtest.h>

#include "ui/graphics/bitmap_context.h"
#include "ui/graphics/image.h"

namespace pv {
namespace {

Bitmap checker() {
    Bitmap b(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 60), p[1] = static_cast<std::uint8_t>(y * 200), p[2] = 7, p[3] = x == 3 ? 0 : 255;
        }
    return b;
}

TEST(Images, PngRoundTripKeepsPixelsAndAlpha) {
    auto img = UIImage::imageWithBitmap(checker());
    Data png = UIImagePNGRepresentation(*img);
    auto back = UIImage::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{4, 2}));
    EXPECT_EQ(back->bitmap()->rgba, checker().rgba);
    EXPECT_EQ(back->alphaInfo(), CGImageAlphaInfo::Last);
}

TEST(Images, JpegDecodesToTheSameSizeWithoutAlpha) {
    auto img = UIImage::imageWithBitmap(checker());
    auto back = UIImage::imageWithData(UIImageJPEGRepresentation(*img, 0.9));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (CGSize{4, 2}));
    EXPECT_EQ(back->alphaInfo(), CGImageAlphaInfo::NoneSkipLast);
}

TEST(Images, GifFirstFrameWithTransparency) {
    // 2x1 GIF: palette black/white, pixel 0 white, pixel 1 transparent (index 0).
    const Data gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                      0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x0C, 0x0A, 0, 0x3B};
    auto img = UIImage::imageWithData(gif);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (CGSize{2, 1}));
    EXPECT_EQ(img->alphaInfo(), CGImageAlphaInfo::Last);
    EXPECT_EQ(img->bitmap()->pixel(0, 0)[3], 255);
    EXPECT_EQ(img->bitmap()->pixel(0, 0)[0], 255);
    EXPECT_EQ(img->bitmap()->pixel(1, 0)[3], 0);
}

TEST(Images, BytesThatAreNoImageGiveNothing) {
    EXPECT_FALSE(UIImage::imageWithData({}));
    EXPECT_FALSE(UIImage::imageWithData(Data{'<', 'h', 't', 'm', 'l', '>'}));
    Data truncated = UIImagePNGRepresentation(*UIImage::imageWithBitmap(checker()));
    truncated.resize(30);
    EXPECT_FALSE(UIImage::imageWithData(truncated));
    Data badJpeg = {0xFF, 0xD8, 0xFF, 0x00, 0x01};
    EXPECT_FALSE(UIImage::imageWithData(badJpeg));
}

TEST(Images, OrientationTurnsTheSizeAndTheUprightPixels) {
    auto img = UIImage::imageWithBitmap(checker(), UIImageOrientation::Right);
    EXPECT_EQ(img->size(), (CGSize{2, 4}));
    Bitmap up = uprightBitmap(*img);
    ASSERT_EQ(up.width, 2);
    // Right: the stored left column becomes the top row, read bottom up.
    EXPECT_EQ(up.pixel(0, 0)[1], 200);
    EXPECT_EQ(up.pixel(1, 0)[1], 0);
}

}  // namespace
}  // namespace pv
