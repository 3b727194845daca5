// Pictures through WIC, Windows' own codecs: PNG, JPEG and BMP bytes become a bitmap to draw.
// Needs COM initialised on the calling thread.
#pragma once

#include <optional>

#include "app/win32_handles.h"
#include "common/bytes.h"
#include "common/screen_picture.h"

namespace qw::app {

struct DecodedPicture {
  UniqueBitmap bitmap;  // a 32-bit top-down DIB section, premultiplied alpha
  int width = 0;
  int height = 0;
};

// Nothing when the bytes are no picture WIC can read.
std::optional<DecodedPicture> decode_picture(const Bytes& picture_bytes);
// The same bitmap made straight from a capture's pixels (no codec); nothing for an empty picture.
std::optional<DecodedPicture> picture_of_pixels(const Picture24& picture);

}  // namespace qw::app
