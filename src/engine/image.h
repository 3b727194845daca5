// Pictures as the engine sees them: 8-bit BGR pixels, row by row (the channel order the models were
// trained on), and the few geometric operations the stages need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/picture_size.h"
#include "common/screen_picture.h"

namespace qw::engine {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;  // width * height * 3

  Image() = default;
  Image(int w, int h) : width(w), height(h), bgr(static_cast<std::size_t>(w) * h * 3) {}
  bool empty() const { return width <= 0 || height <= 0; }
  const std::uint8_t* pixel(int x, int y) const { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
  std::uint8_t* pixel(int x, int y) { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// An axis-aligned rectangle in a picture's pixels.
struct Box {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
};

// A PNG, JPEG or BMP file's pixels; nothing when the bytes are no such picture or it is too large
// (within_decoding_limits),
// with `error` saying which.
std::optional<Image> decode_picture(const Bytes& file, std::string& error);

// A screen picture's pixels as they are (both are BGR, top-down), without the rows' padding.
Image image_of(const Picture24& picture);

// Bilinear resampling to width × height (both at least 1), pixel centres aligned.
Image resized(const Image& image, int width, int height);
// The part of `box` inside the picture (empty when none is).
Box clipped(const Box& box, const Image& image);
// The part of `image` inside `box`, clipped to the picture.
Image cropped(const Image& image, const Box& box);
Image rotated_180(const Image& image);

}  // namespace qw::engine
