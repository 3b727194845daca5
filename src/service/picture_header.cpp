#include "service/picture_header.h"

#include <climits>
#include <cstdlib>

// The header reader only; the engine has its own copy of the decoder for the pixels.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// The header path alone leaves a field gcc cannot follow; the decoder itself does not read it there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace qw {

PictureProblem check_picture_header(const Bytes& picture) {
  if (picture.empty() || picture.size() > static_cast<std::size_t>(INT_MAX)) return PictureProblem::unreadable;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(picture.data(), static_cast<int>(picture.size()), &width, &height, &channels)) {
    return PictureProblem::unreadable;
  }
  // A BMP stored top-down reports a negative height; the decoder reads it all the same.
  const long long columns = width, rows = std::llabs(static_cast<long long>(height));
  if (columns <= 0 || rows <= 0) return PictureProblem::unreadable;
  if (columns > kLargestPictureSide || rows > kLargestPictureSide || columns * rows > kLargestPicturePixels) {
    return PictureProblem::bad_size;
  }
  return PictureProblem::none;
}

}  // namespace qw
