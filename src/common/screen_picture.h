// A picture of the screen as 24-bit pixels, the part a selection cuts out of it, and that part as the
// bytes of a BMP file. Portable: the capture overlay fills the whole-screen picture from the display.
#pragma once

#include <cstddef>

#include "common/bytes.h"
#include "common/screen_geometry.h"

namespace qw {

// Rows from the top down; each pixel blue, green, red; each row padded to a multiple of 4 bytes
// (the layout GetDIBits gives for a 24-bit top-down DIB, and WIC's 24bppBGR with that stride).
struct Picture24 {
  int width = 0;
  int height = 0;
  Bytes pixels;

  static std::size_t stride_for(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
  std::size_t stride() const { return stride_for(width); }
  bool empty() const { return width <= 0 || height <= 0; }
};

// The pixels of `area` (in the picture's coordinates, right and bottom exclusive), clipped to the
// picture; an empty picture when nothing of it lies inside.
Picture24 cut_picture(const Picture24& whole, const ScreenRect& area);

// A BMP file: BITMAPFILEHEADER ("BM", file size, pixel offset 54), a 40-byte BITMAPINFOHEADER, 24 bits
// per pixel, rows from the bottom up padded to 4 bytes, no colour table. Empty bytes for an empty picture.
Bytes bmp_file_bytes(const Picture24& picture);

}  // namespace qw
