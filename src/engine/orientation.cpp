#include "engine/orientation.h"

#include <utility>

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

std::vector<std::size_t> flagged_lines(const std::vector<bool>& upside_down) {
  std::vector<std::size_t> flagged;
  for (std::size_t i = 0; i < upside_down.size(); ++i) {
    if (upside_down[i]) flagged.push_back(i);
  }
  return flagged;
}

// The classifier takes some upright Latin lines for upside-down ones: a line it flags is read both
// ways, and the reading the recogniser is surer of wins. A picture whose lines are mostly upside down
// was turned as a whole.
OrientedReadings oriented_readings(std::vector<DecodedLine> upright, const std::vector<std::size_t>& flagged,
                                   std::vector<DecodedLine> turned) {
  std::size_t upside_down_count = 0;
  for (std::size_t k = 0; k < flagged.size() && k < turned.size(); ++k) {
    if (flagged[k] >= upright.size() || turned[k].confidence <= upright[flagged[k]].confidence) continue;
    upright[flagged[k]] = std::move(turned[k]);
    ++upside_down_count;
  }
  const bool picture_turned = upside_down_count * 2 > upright.size();
  return {std::move(upright), picture_turned};
}

}  // namespace qw::engine
