#include "engine/orientation.h"

#include "engine/line_input.h"

namespace qw::engine {

Tensor orientation_input(const std::vector<const Image*>& lines) {
  return line_batch_input(lines, kOrientationHeight, kOrientationWidth);
}

std::vector<bool> upside_down_lines(const Tensor& scores, float threshold) {
  std::vector<bool> result;
  if (scores.shape.size() != 2 || scores.shape[1] != 2) return result;
  for (std::int64_t n = 0; n < scores.shape[0]; ++n) {
    result.push_back(scores.values[static_cast<std::size_t>(n) * 2 + 1] > threshold);
  }
  return result;
}

}  // namespace qw::engine
