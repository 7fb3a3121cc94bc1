// An RGBA raster of 8-bit channels, straight (not premultiplied) alpha, rows
// top to bottom. Images keep their pixels in one; bitmap contexts draw into one.
#pragma once

#include <cstdint>
#include <vector>

namespace pv {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    bool hasTransparency() const;
};

}  // namespace pv
