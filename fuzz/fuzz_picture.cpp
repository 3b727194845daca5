// A picture file's header and its decoding, as the engine and the service read what a user or a
// client hands them.
//
// Input: the file's bytes, whole (a picture holds zero bytes, so there are no fields).
// Properties, beside never crashing, reading past the bytes, hanging or leaking:
//  - decoding succeeds only for a file whose header gives a size within the decoding limits, and the
//    picture it gives has exactly that size and its pixels;
//  - a file refused by its header allocates nothing the size of a picture;
//  - no buffer allocated while decoding is larger than the picture the header claims needs (eight
//    bytes a pixel: four channels of 16 bits, with a block's rounding at the edges), or than a few
//    times the file: a compressed stream or a chunk's length cannot claim more memory than that.
// Pictures over a million pixels are only sized, not decoded: decoding them is the same code and
// would take most of the run.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/picture_size.h"
#include "engine/image.h"
#include "fuzz_input.h"

namespace {

using qw::fuzz::shown;

constexpr long long kLargestDecodedPixels = 1 << 20;

// The largest allocation since the last reset, seen by the sanitizer's hooks (they are process wide,
// and libFuzzer runs one input at a time).
std::size_t largest_allocation = 0;

void on_allocation(const volatile void*, std::size_t size) { largest_allocation = std::max(largest_allocation, size); }
void on_free(const volatile void*) {}

const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free) != 0;

constexpr std::size_t kSmallBuffers = 256 * 1024;  // a decoder's state, tables, line buffers

std::size_t allocation_allowed(qw::PictureSize size, std::size_t file_size) {
  constexpr std::size_t kBlockRounding = 32;  // a JPEG's components are decoded in whole blocks
  const std::size_t pixels = (static_cast<std::size_t>(size.width) + kBlockRounding) *
                             (static_cast<std::size_t>(size.height) + kBlockRounding);
  return 8 * pixels + 4 * file_size + kSmallBuffers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qw::Bytes file(data, data + size);
  const auto header_size = qw::picture_size_from_header(file);
  const bool within_limits = header_size && qw::within_decoding_limits(*header_size);
  const std::string claimed =
      header_size ? std::to_string(header_size->width) + " x " + std::to_string(header_size->height) : "no picture";
  if (within_limits && static_cast<long long>(header_size->width) * header_size->height > kLargestDecodedPixels) return 0;

  std::string error;
  largest_allocation = 0;
  const auto picture = qw::engine::decode_picture(file, error);
  const std::size_t largest = largest_allocation;
  const std::string detail = "header " + claimed + ", " + std::to_string(size) + " bytes: " + shown({reinterpret_cast<const char*>(data), size}, 64);

  QW_FUZZ_CHECK(hooks_installed, std::string("the allocation hooks are not installed"));
  QW_FUZZ_CHECK(!picture || within_limits, "decoded " + detail);
  QW_FUZZ_CHECK(picture || !error.empty(), "refused without a reason: " + detail);
  if (!within_limits) {
    QW_FUZZ_CHECK(largest <= kSmallBuffers + 2 * size, "a refused file allocated " + std::to_string(largest) + " bytes: " + detail);
    return 0;
  }
  QW_FUZZ_CHECK(largest <= allocation_allowed(*header_size, size),
                "decoding allocated " + std::to_string(largest) + " bytes at once: " + detail);
  if (picture) {
    QW_FUZZ_CHECK(picture->width == header_size->width && picture->height == header_size->height,
                  "decoded " + std::to_string(picture->width) + " x " + std::to_string(picture->height) + ", " + detail);
    QW_FUZZ_CHECK(picture->bgr.size() == static_cast<std::size_t>(picture->width) * picture->height * 3, detail);
  }
  return 0;
}
