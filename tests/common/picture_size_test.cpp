/*
 * Checks that picture_size_from_header reads width and height from PNG and BMP headers alone and
 * rejects empty or non-picture bytes, and that within_decoding_limits accepts a side up to
 * kLargestDecodablePictureSide but rejects a wider side, too many pixels or a zero side.
 */
#include "common/picture_size.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/screen_picture.h"
#include "support/picture_headers.h"

namespace qw {
namespace {

using testing::png_header;

// Writes value little-endian, low byte first, into four bytes the file must already hold.
void put32(Bytes& file, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// A 2 × 3 BMP whose header then claims another size (a negative height: stored top down).
Bytes bmp_claiming(std::int32_t width, std::int32_t height) {
  Picture24 picture{2, 3, {}};
  picture.pixels.assign(picture.stride() * 3, 0);
  Bytes file = bmp_file_bytes(picture);
  // Offsets 18 and 22 hold the BMP width and height, as the bmp_file_bytes test checks; the pixel
  // data stays 2 × 3 whatever is claimed.
  put32(file, 18, static_cast<std::uint32_t>(width));
  put32(file, 22, static_cast<std::uint32_t>(height));
  return file;
}

TEST(PictureSize, ReadFromTheHeaderAloneAndCheckedAgainstTheDecodingLimits) {
  const struct {
    const char* what;
    Bytes file;
    bool read;
    int width, height;
    bool within_limits;
  } cases[] = {
      {"png", png_header(640, 480), true, 640, 480, true},
      {"png at the largest side", png_header(kLargestDecodablePictureSide, 10), true, kLargestDecodablePictureSide, 10, true},
      {"png one pixel too wide", png_header(kLargestDecodablePictureSide + 1, 10), true, kLargestDecodablePictureSide + 1, 10, false},
      {"png of too many pixels", png_header(10000, 10000), true, 10000, 10000, false},
      {"bmp", bmp_claiming(2, 3), true, 2, 3, true},
      {"bmp stored top down", bmp_claiming(2, -3), true, 2, 3, true},
      {"bmp with no height at all", bmp_claiming(2, INT32_MIN), false, 0, 0, false},
      {"empty", {}, false, 0, 0, false},
      {"text", Bytes{'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, false, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto size = picture_size_from_header(c.file);
    // ASSERT ends the whole test at the first case whose readability is wrong.
    ASSERT_EQ(size.has_value(), c.read) << c.what;
    if (!size) continue;
    EXPECT_EQ(size->width, c.width) << c.what;
    EXPECT_EQ(size->height, c.height) << c.what;
    // INT32_MIN is expected to give no size, since its negation does not fit in 32 bits.
    EXPECT_EQ(within_decoding_limits(*size), c.within_limits) << c.what;
  }
  // A zero side fails although its pixel count is tiny.
  EXPECT_FALSE(within_decoding_limits({0, 10}));
}

}  // namespace
}  // namespace qw
