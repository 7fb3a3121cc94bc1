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

// A picture may be any length: every cut of a real PNG, JPEG and GIF, down
// to a byte of it, and the first bytes of formats not decoded here (RIFF,
// BMP), decode or give nothing.
TEST(Images, EveryCutOfAPictureDecodesOrGivesNothing) {
    const auto img = UIImage::imageWithBitmap(checker());
    const Data gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                      0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x0C, 0x0A, 0, 0x3B};
    const Data riff = {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
    const Data bmp = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
    for (const Data& whole : {UIImagePNGRepresentation(*img), UIImageJPEGRepresentation(*img, 0.9), gif, riff, bmp}) {
        const auto full = UIImage::imageWithData(whole);
        for (std::size_t size = 0; size < whole.size(); ++size) {
            const Data cut(whole.begin(), whole.begin() + static_cast<long>(size));
            // A JPEG cut in its scan may come out with its lower rows grey.
            if (const auto decoded = UIImage::imageWithData(cut)) {
                ASSERT_TRUE(full) << size << " of " << whole.size();
                EXPECT_EQ(decoded->size(), full->size()) << size << " of " << whole.size();
            }
        }
    }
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
