#include "engine/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// How large a buffer the decoder may take while it decodes one picture, and whether it asked for more.
// The decoder sizes some buffers from what the file claims rather than from the picture: a PNG
// chunk's length (a 40-byte file can ask for a gigabyte before its data turns out to be missing) or
// a compressed stream that inflates far past the picture (a thousand times the file). Its allocation
// functions take no context, so the running decoding's budget is found through this thread.
struct DecodingBudget {
  std::size_t largest_buffer = SIZE_MAX;
  bool exceeded = false;
};
thread_local DecodingBudget* decoding_budget = nullptr;

bool within_budget(std::size_t size) {
  if (decoding_budget == nullptr || size <= decoding_budget->largest_buffer) return true;
  decoding_budget->exceeded = true;
  return false;
}

// Zeroed: the decoder reads some of its state before a damaged file has set it (the Huffman tables
// of a JPEG scan that names a table the file never defines), and would otherwise decode from what the
// memory held before, another picture's pixels perhaps.
void* decoding_malloc(std::size_t size) { return within_budget(size) ? std::calloc(1, size) : nullptr; }
void* decoding_realloc(void* buffer, std::size_t size) { return within_budget(size) ? std::realloc(buffer, size) : nullptr; }

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MALLOC(size) decoding_malloc(size)
#define STBI_REALLOC(buffer, size) decoding_realloc(buffer, size)
#define STBI_FREE(buffer) std::free(buffer)
#include <stb/stb_image.h>

namespace qw::engine {
namespace {

// What one picture of the header's size needs at most in one buffer: eight bytes a pixel (four
// channels of 16 bits), a JPEG's components rounded up to whole blocks, its compressed data (a
// buffer that doubles as it grows), and the decoder's tables.
std::size_t largest_decoding_buffer(PictureSize size, std::size_t file_bytes) {
  constexpr std::size_t kBlockRounding = 32;
  constexpr std::size_t kTables = 256 * 1024;
  return 8 * (static_cast<std::size_t>(size.width) + kBlockRounding) * (static_cast<std::size_t>(size.height) + kBlockRounding) +
         2 * file_bytes + kTables;
}

// Makes a budget the one of this thread's decoding while it lives.
class BudgetInForce {
 public:
  explicit BudgetInForce(DecodingBudget& budget) { decoding_budget = &budget; }
  ~BudgetInForce() { decoding_budget = nullptr; }
  BudgetInForce(const BudgetInForce&) = delete;
  BudgetInForce& operator=(const BudgetInForce&) = delete;
};

}  // namespace

std::optional<Image> decode_picture(const Bytes& file, std::string& error) {
  if (file.empty() || file.size() > static_cast<std::size_t>(INT32_MAX)) {
    error = "the picture is empty";
    return std::nullopt;
  }
  const int length = static_cast<int>(file.size());
  const auto size = picture_size_from_header(file);
  if (!size) {
    error = "the file is no PNG, JPEG or BMP picture";
    return std::nullopt;
  }
  if (!within_decoding_limits(*size)) {
    error = "the picture is too large (" + std::to_string(size->width) + " x " + std::to_string(size->height) + ")";
    return std::nullopt;
  }
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgb = nullptr;
  DecodingBudget budget{largest_decoding_buffer(*size, file.size())};
  {
    const BudgetInForce in_force(budget);
    rgb = stbi_load_from_memory(file.data(), length, &width, &height, &channels, 3);
  }
  if (rgb == nullptr) {
    error = budget.exceeded ? "the picture cannot be decoded: its data claims more memory than a picture of its size needs"
                            : std::string("the picture cannot be decoded: ") + stbi_failure_reason();
    return std::nullopt;
  }
  Image image(width, height);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  for (std::size_t i = 0; i < pixels; ++i) {
    image.bgr[i * 3] = rgb[i * 3 + 2];
    image.bgr[i * 3 + 1] = rgb[i * 3 + 1];
    image.bgr[i * 3 + 2] = rgb[i * 3];
  }
  stbi_image_free(rgb);
  return image;
}

namespace {

// For each target coordinate: the two source coordinates and the weight of the second.
struct Tap {
  int first, second;
  float weight;
};

std::vector<Tap> taps(int source, int target) {
  std::vector<Tap> result(target);
  const double scale = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    const double position = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
    const int first = static_cast<int>(position);
    result[i] = {first, std::min(first + 1, source - 1), static_cast<float>(position - first)};
  }
  return result;
}

}  // namespace

Image image_of(const Picture24& picture) {
  if (picture.empty() || picture.pixels.size() < picture.stride() * static_cast<std::size_t>(picture.height)) return {};
  Image image(picture.width, picture.height);
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    std::copy_n(picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride(), row_bytes,
                image.bgr.data() + static_cast<std::size_t>(y) * row_bytes);
  }
  return image;
}

Image resized(const Image& image, int width, int height) {
  Image result(std::max(width, 1), std::max(height, 1));
  if (image.empty()) return result;
  const auto columns = taps(image.width, result.width);
  const auto rows = taps(image.height, result.height);
  for (int y = 0; y < result.height; ++y) {
    const Tap& row = rows[y];
    for (int x = 0; x < result.width; ++x) {
      const Tap& column = columns[x];
      const std::uint8_t* a = image.pixel(column.first, row.first);
      const std::uint8_t* b = image.pixel(column.second, row.first);
      const std::uint8_t* c = image.pixel(column.first, row.second);
      const std::uint8_t* d = image.pixel(column.second, row.second);
      std::uint8_t* out = result.pixel(x, y);
      for (int k = 0; k < 3; ++k) {
        const float top = a[k] + (b[k] - a[k]) * column.weight;
        const float bottom = c[k] + (d[k] - c[k]) * column.weight;
        out[k] = static_cast<std::uint8_t>(std::lround(top + (bottom - top) * row.weight));
      }
    }
  }
  return result;
}

Box clipped(const Box& box, const Image& image) {
  const int left = std::clamp(box.left, 0, image.width);
  const int top = std::clamp(box.top, 0, image.height);
  const int right = std::clamp(box.right(), left, image.width);
  const int bottom = std::clamp(box.bottom(), top, image.height);
  return {left, top, right - left, bottom - top};
}

Image cropped(const Image& image, const Box& box) {
  const Box inside = clipped(box, image);
  Image result(inside.width, inside.height);
  for (int y = 0; y < result.height; ++y) {
    std::copy_n(image.pixel(inside.left, inside.top + y), static_cast<std::size_t>(result.width) * 3, result.pixel(0, y));
  }
  return result;
}

Image rotated_180(const Image& image) {
  Image result(image.width, image.height);
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::copy_n(&image.bgr[i * 3], 3, &result.bgr[(pixels - 1 - i) * 3]);
  }
  return result;
}

}  // namespace qw::engine
