// A picture file's size as its header claims it, read without decoding anything, and the limits
// beyond which no part of the program decodes a picture.
#pragma once

#include <optional>

#include "common/bytes.h"

namespace qw {

// Pictures larger than this are refused before decoding: a few bytes can claim billions of pixels.
inline constexpr int kLargestDecodablePictureSide = 16384;
inline constexpr long long kLargestDecodablePicturePixels = 40'000'000;

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size a PNG, JPEG or BMP file's header claims; nothing when the header is no such picture's.
std::optional<PictureSize> picture_size_from_header(const Bytes& file);
bool within_decoding_limits(PictureSize size);

}  // namespace qw
