#include "common/picture_size.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

// Only the header readers are used here; the engine decodes with its own copy, which budgets its
// allocations. Zeroed allocations: a damaged JPEG's header is read into the decoder's state, and
// nothing of that state may come from what the memory held before.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(buffer, size) std::realloc(buffer, size)
#define STBI_FREE(buffer) std::free(buffer)
// gcc cannot see that a PNG's IHDR, which sets the bit depth, is read before any chunk that uses it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace qw {

std::optional<PictureSize> picture_size_from_header(const Bytes& file) {
  if (file.empty() || file.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels)) {
    return std::nullopt;
  }
  // A BMP stored top-down says so by a negative height; stb reads it all the same.
  if (height == INT_MIN) return std::nullopt;  // no height at all
  return PictureSize{width, std::abs(height)};
}

bool within_decoding_limits(PictureSize size) {
  return size.width > 0 && size.height > 0 && size.width <= kLargestDecodablePictureSide &&
         size.height <= kLargestDecodablePictureSide &&
         static_cast<long long>(size.width) * size.height <= kLargestDecodablePicturePixels;
}

}  // namespace qw
