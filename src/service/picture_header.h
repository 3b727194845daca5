// The first look at a posted picture: its kind and size from the file's header alone, so that a
// small file claiming a huge picture costs nothing and a table job is refused before it is queued.
#pragma once

#include "common/bytes.h"

namespace qw {

// Pictures the service refuses to look at.
constexpr int kLargestPictureSide = 8192;
constexpr long long kLargestPicturePixels = 40'000'000;

enum class PictureProblem { none, unreadable, bad_size };

// `unreadable` for anything but a PNG, JPEG or BMP header (the pictures the engine decodes).
PictureProblem check_picture_header(const Bytes& picture);

}  // namespace qw
