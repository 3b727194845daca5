/*
 * Prepares a picture for the text-detection model and turns the model's probability map back into
 * boxes on the picture. detection_geometry fixes the scale, border and padded size, and
 * detection_input builds the normalised tensor from it. row_bands and content_columns choose the
 * slices of that tensor worth running, and band_of copies each slice out. find_text_boxes reads a
 * map laid out like that input, and to_picture undoes the same geometry, so the geometry that
 * built the input must be the one passed back.
 */
#include "engine/detection.h"

#include <algorithm>
#include <cmath>

namespace qw::engine {

namespace {

// Rounds up: 1112 gives 1120, 32 stays 32.
int multiple_of_32(int side) { return (side + 31) / 32 * 32; }

}  // namespace

DetectionGeometry detection_geometry(int width, int height, long long largest_pixels, int border) {
  const double pixels = static_cast<double>(width) * height;
  DetectionGeometry geometry;
  // The square root of the pixel ratio brings the area down to largest_pixels: 3840 × 2160 gives
  // sqrt(3,686,400 / 8,294,400) = 2/3, so 2560 + 32 = 2592 by 1440 + 32 = 1472, both already
  // multiples of 32.
  geometry.scale = pixels > static_cast<double>(largest_pixels) ? std::sqrt(largest_pixels / pixels) : 1.0;
  geometry.border = border;
  geometry.width = multiple_of_32(static_cast<int>(std::lround(width * geometry.scale)) + 2 * border);
  geometry.height = multiple_of_32(static_cast<int>(std::lround(height * geometry.scale)) + 2 * border);
  return geometry;
}

Tensor detection_input(const Image& image, const DetectionGeometry& geometry) {
  constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};
  Image resampled;
  if (geometry.scale != 1.0) {
    // Resized to the same rounded size detection_geometry used, so the border arithmetic below
    // matches the geometry.
    resampled = resized(image, static_cast<int>(std::lround(image.width * geometry.scale)),
                        static_cast<int>(std::lround(image.height * geometry.scale)));
  }
  const Image& scaled = geometry.scale != 1.0 ? resampled : image;
  Tensor tensor;
  tensor.shape = {1, 3, geometry.height, geometry.width};
  const std::size_t plane = static_cast<std::size_t>(geometry.width) * geometry.height;
  tensor.values.resize(plane * 3);
  // An empty picture gives an input of zeros of the full shape.
  if (scaled.empty()) return tensor;
  // The source pixel of each input column and row: inside the picture its own, outside the nearest
  // edge pixel.
  const auto sources = [&](int count, int side) {
    std::vector<int> index(count);
    // With border 16, input column 0 reads picture column 0 (clamped from -16) and column 20 reads
    // column 4; columns past the picture, rounding padding included, repeat its last one.
    for (int i = 0; i < count; ++i) index[i] = std::clamp(i - geometry.border, 0, side - 1);
    return index;
  };
  const std::vector<int> columns = sources(geometry.width, scaled.width), rows = sources(geometry.height, scaled.height);
  for (int c = 0; c < 3; ++c) {
    // One table per channel: 256 values instead of a division per pixel.
    float table[256];
    for (int v = 0; v < 256; ++v) table[v] = (v / 255.0f - kMean[c]) / kDeviation[c];
    float* out = &tensor.values[plane * c];
    for (int y = 0; y < geometry.height; ++y) {
      const std::uint8_t* row = scaled.pixel(0, rows[y]);
      // Each pixel is three bytes, so byte c of a pixel is channel c.
      for (int x = 0; x < geometry.width; ++x) *out++ = table[row[columns[x] * 3 + c]];
    }
  }
  return tensor;
}

std::vector<RowBand> row_bands(int width, int height, long long band_pixels, int overlap) {
  // Rows that fit band_pixels, rounded down to 32: width 1952 gives 750,000 / 1952 = 384.
  const int fitting = static_cast<int>(band_pixels / std::max(width, 1)) / 32 * 32;
  const int band_rows = std::max(fitting, 2 * overlap + 32);
  if (height <= band_rows) return {{0, height, 0, height}};
  const int keep = band_rows - 2 * overlap;
  std::vector<RowBand> bands;
  // At the defaults keep is 384 − 128 = 256; for 1120 rows the kept tops are 0, 256, 512, 768 and
  // 1024, the first band reads rows 0 to 320 and the last reads 960 to 1120 but keeps only 96.
  for (int keep_top = 0; keep_top < height; keep_top += keep) {
    const int top = std::max(0, keep_top - overlap);
    const int bottom = std::min(height, keep_top + keep + overlap);
    bands.push_back({top, bottom - top, keep_top, std::min(keep, height - keep_top)});
  }
  return bands;
}

std::vector<ColumnSpan> content_columns(const Tensor& input, const RowBand& band, int overlap, float flat_tolerance) {
  const auto channels = static_cast<std::size_t>(input.shape[1]);
  const auto height = static_cast<std::size_t>(input.shape[2]);
  const int width = static_cast<int>(input.shape[3]);
  std::vector<bool> busy(width, false);
  std::vector<float> lowest(width), highest(width);
  for (std::size_t c = 0; c < channels; ++c) {
    const float* row = &input.values[(c * height + band.top) * width];
    std::copy_n(row, width, lowest.begin());
    std::copy_n(row, width, highest.begin());
    for (int y = 1; y < band.rows; ++y) {
      row += width;
      for (int x = 0; x < width; ++x) {
        lowest[x] = std::min(lowest[x], row[x]);
        highest[x] = std::max(highest[x], row[x]);
      }
    }
    // A column is busy when any one channel varies by more than the tolerance in the band's rows.
    for (int x = 0; x < width; ++x) busy[x] = busy[x] || highest[x] - lowest[x] > flat_tolerance;
  }

  std::vector<ColumnSpan> spans;
  // Adds the columns [left, right) as a multiple of 32 wide, joined with the previous run where they
  // meet it, so that no two runs share a column.
  const auto add = [&](int left, int right) {
    for (;;) {
      // A merged run is rounded again and may now meet the run before it, hence the loop.
      const int rounded = multiple_of_32(right - left);
      right = left + rounded;
      // A run past the right edge keeps its rounded width by moving left: [1900, 1952) becomes
      // [1888, 1952) in a 1952-wide input. Runs that merely touch are joined too.
      if (right > width) right = width, left = std::max(0, width - rounded);
      if (spans.empty() || spans.back().right() < left) break;
      left = std::min(left, spans.back().left);
      right = std::max(right, spans.back().right());
      spans.pop_back();
    }
    spans.push_back({left, right - left});
  };
  for (int x = 0; x < width;) {
    if (!busy[x]) {
      ++x;
      continue;
    }
    int end = x;
    while (end < width && busy[end]) ++end;
    // Busy columns 100 to 139 with overlap 64 give [36, 204), 168 wide, rounded to [36, 228). A
    // band with no busy column gives no spans.
    add(std::max(0, x - overlap), std::min(width, end + overlap));
    x = end;
  }
  return spans;
}

Tensor band_of(const Tensor& input, const RowBand& band, const ColumnSpan& columns) {
  const auto channels = static_cast<std::size_t>(input.shape[1]);
  const auto height = static_cast<std::size_t>(input.shape[2]);
  const auto width = static_cast<std::size_t>(input.shape[3]);
  const auto span = static_cast<std::size_t>(columns.width);
  Tensor result;
  result.shape = {1, input.shape[1], band.rows, columns.width};
  result.values.resize(channels * band.rows * span);
  float* out = result.values.data();
  for (std::size_t c = 0; c < channels; ++c) {
    for (int y = 0; y < band.rows; ++y, out += span) {
      std::copy_n(&input.values[(c * height + band.top + y) * width + columns.left], span, out);
    }
  }
  return result;
}

std::vector<ScoredBox> find_text_boxes(const float* probability, int width, int height,
                                       const DetectionOptions& options) {
  std::vector<ScoredBox> boxes;
  if (width <= 0 || height <= 0) return boxes;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> state(size, 0);  // 1: text, not yet visited; 2: visited
  for (std::size_t i = 0; i < size; ++i) state[i] = probability[i] > options.pixel_threshold ? 1 : 0;

  std::vector<int> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t start = static_cast<std::size_t>(y) * width + x;
      if (state[start] != 1) continue;
      int left = x, right = x, top = y, bottom = y;
      double probability_sum = 0;
      std::size_t pixel_count = 0;
      // Marked visited when pushed, so no pixel enters the stack twice; the explicit stack keeps a
      // large region from depending on call depth.
      state[start] = 2;
      stack.assign(1, static_cast<int>(start));
      while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
        probability_sum += probability[index];
        ++pixel_count;
        const int px = index % width, py = index / width;
        left = std::min(left, px), right = std::max(right, px);
        top = std::min(top, py), bottom = std::max(bottom, py);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx, ny = py + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const std::size_t next = static_cast<std::size_t>(ny) * width + nx;
            if (state[next] == 1) {
              state[next] = 2;
              stack.push_back(static_cast<int>(next));
            }
          }
        }
      }
      const int box_width = right - left + 1, box_height = bottom - top + 1;
      if (std::min(box_width, box_height) < options.smallest_side) continue;
      const auto score = static_cast<float>(probability_sum / static_cast<double>(pixel_count));
      if (score < options.box_threshold) continue;
      const double grow = box_width * static_cast<double>(box_height) * options.unclip_ratio /
                          (2.0 * (box_width + box_height));
      // A 100 × 20 region at ratio 1.5 grows by 2000 × 1.5 / 240 = 12.5, rounded to 13 on every
      // side, to 126 × 46; a box may now start at negative coordinates.
      const int margin = static_cast<int>(std::lround(grow));
      Box box{left - margin, top - margin, box_width + 2 * margin, box_height + 2 * margin};
      // A region at the smallest side must grow by at least one pixel each way: 3 × 3 grows by
      // lround(1.125) = 1 to 5 × 5 and passes.
      if (std::min(box.width, box.height) < options.smallest_side + 2) continue;
      boxes.push_back({box, score});
      if (static_cast<int>(boxes.size()) >= options.largest_count) return boxes;
    }
  }
  return boxes;
}

Box to_picture(const Box& box, const DetectionGeometry& geometry, int picture_width, int picture_height) {
  const auto picture_x = [&](int x) { return (x - geometry.border) / geometry.scale; };
  const auto picture_y = [&](int y) { return (y - geometry.border) / geometry.scale; };
  // Left and top round down and right and bottom up, so the mapped region is never cut; right and
  // bottom are clamped to at least left and top, so no size goes negative. With scale 2/3 and
  // border 16, map column 100 becomes 84 × 1.5 = 126.
  const int left = std::clamp(static_cast<int>(std::floor(picture_x(box.left))), 0, picture_width);
  const int top = std::clamp(static_cast<int>(std::floor(picture_y(box.top))), 0, picture_height);
  const int right = std::clamp(static_cast<int>(std::ceil(picture_x(box.right()))), left, picture_width);
  const int bottom = std::clamp(static_cast<int>(std::ceil(picture_y(box.bottom()))), top, picture_height);
  return {left, top, right - left, bottom - top};
}

}  // namespace qw::engine
