#include "engine/detection.h"

#include <algorithm>
#include <cmath>

namespace qw::engine {

namespace {

int multiple_of_32(double side) { return std::max(32, static_cast<int>(std::lround(side / 32.0)) * 32); }

}  // namespace

DetectionSize detection_size(int width, int height, long long largest_pixels) {
  const double pixels = static_cast<double>(width) * height;
  const double scale = pixels > static_cast<double>(largest_pixels) ? std::sqrt(largest_pixels / pixels) : 1.0;
  return {multiple_of_32(width * scale), multiple_of_32(height * scale)};
}

Tensor detection_input(const Image& image, DetectionSize size) {
  constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
  constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};
  const Image scaled = resized(image, size.width, size.height);
  Tensor tensor;
  tensor.shape = {1, 3, size.height, size.width};
  const std::size_t plane = static_cast<std::size_t>(size.width) * size.height;
  tensor.values.resize(plane * 3);
  for (int c = 0; c < 3; ++c) {
    // One table per channel: 256 values instead of a division per pixel.
    float table[256];
    for (int v = 0; v < 256; ++v) table[v] = (v / 255.0f - kMean[c]) / kDeviation[c];
    float* out = &tensor.values[plane * c];
    for (std::size_t i = 0; i < plane; ++i) out[i] = table[scaled.bgr[i * 3 + c]];
  }
  return tensor;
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
      state[start] = 2;
      stack.assign(1, static_cast<int>(start));
      while (!stack.empty()) {
        const int index = stack.back();
        stack.pop_back();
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
      double sum = 0;
      for (int by = top; by <= bottom; ++by) {
        for (int bx = left; bx <= right; ++bx) sum += probability[static_cast<std::size_t>(by) * width + bx];
      }
      const float score = static_cast<float>(sum / (static_cast<double>(box_width) * box_height));
      if (score < options.box_threshold) continue;
      const double grow = box_width * static_cast<double>(box_height) * options.unclip_ratio /
                          (2.0 * (box_width + box_height));
      const int margin = static_cast<int>(std::lround(grow));
      Box box{left - margin, top - margin, box_width + 2 * margin, box_height + 2 * margin};
      if (std::min(box.width, box.height) < options.smallest_side + 2) continue;
      boxes.push_back({box, score});
      if (static_cast<int>(boxes.size()) >= options.largest_count) return boxes;
    }
  }
  return boxes;
}

Box to_picture(const Box& box, DetectionSize map, int picture_width, int picture_height) {
  const double sx = static_cast<double>(picture_width) / map.width;
  const double sy = static_cast<double>(picture_height) / map.height;
  const int left = std::clamp(static_cast<int>(std::floor(box.left * sx)), 0, picture_width);
  const int top = std::clamp(static_cast<int>(std::floor(box.top * sy)), 0, picture_height);
  const int right = std::clamp(static_cast<int>(std::ceil(box.right() * sx)), left, picture_width);
  const int bottom = std::clamp(static_cast<int>(std::ceil(box.bottom() * sy)), top, picture_height);
  return {left, top, right - left, bottom - top};
}

}  // namespace qw::engine
