/*
 * Cuts a selection out of a top-down 24-bit picture by clipping it with picture_area and copying
 * it row by row. It writes a picture as a BMP file by filling a 54-byte little-endian header and
 * storing the padded rows in reverse order.
 */
#include "common/screen_picture.h"

#include <algorithm>
#include <cstring>

namespace qw {
namespace {

void put_u16(Bytes& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian, as BMP header fields are: the low half goes at `at`, the high half at `at + 2`.
void put_u32(Bytes& out, std::size_t at, std::uint32_t value) {
  put_u16(out, at, value & 0xFFFF);
  put_u16(out, at + 2, value >> 16);
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

}  // namespace

Picture24 cut_picture(const Picture24& whole, const ScreenRect& area) {
  const ScreenRect inside = picture_area(area, {0, 0, whole.width, whole.height});
  Picture24 part;
  if (inside.empty()) return part;
  part.width = inside.width();
  part.height = inside.height();
  // Each copied row fills only width * 3 bytes of the row; the padding bytes keep what the resize
  // gave them.
  part.pixels.resize(part.stride() * static_cast<std::size_t>(part.height));
  const std::size_t row_bytes = static_cast<std::size_t>(part.width) * 3;
  for (int row = 0; row < part.height; ++row) {
    const std::uint8_t* from =
        whole.pixels.data() + static_cast<std::size_t>(inside.top + row) * whole.stride() + inside.left * 3;
    std::memcpy(part.pixels.data() + static_cast<std::size_t>(row) * part.stride(), from, row_bytes);
  }
  return part;
}

Bytes bmp_file_bytes(const Picture24& picture) {
  if (picture.empty()) return {};
  // For a 5-pixel-wide picture the stride is 16: 15 bytes of pixels and one of padding. The whole
  // padded row is copied, so the file's rows keep that 4-byte padding.
  const std::size_t stride = picture.stride();
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(picture.height);
  const std::size_t offset = kFileHeaderSize + kInfoHeaderSize;
  Bytes file(offset + pixel_bytes, 0);

  file[0] = 'B';
  file[1] = 'M';
  put_u32(file, 2, static_cast<std::uint32_t>(file.size()));
  put_u32(file, 10, static_cast<std::uint32_t>(offset));

  put_u32(file, 14, kInfoHeaderSize);
  put_u32(file, 18, static_cast<std::uint32_t>(picture.width));
  put_u32(file, 22, static_cast<std::uint32_t>(picture.height));  // positive: rows bottom-up
  put_u16(file, 26, 1);                                            // planes
  put_u16(file, 28, 24);                                           // bits per pixel
  put_u32(file, 34, static_cast<std::uint32_t>(pixel_bytes));     // BI_RGB, image size

  for (int row = 0; row < picture.height; ++row) {
    // File row 0 takes the picture's last row, so the positive, bottom-up height in the header
    // shows the picture upright.
    const std::uint8_t* from = picture.pixels.data() + static_cast<std::size_t>(picture.height - 1 - row) * stride;
    std::copy(from, from + stride, file.begin() + static_cast<std::ptrdiff_t>(offset + row * stride));
  }
  return file;
}

}  // namespace qw
