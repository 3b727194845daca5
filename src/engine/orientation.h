// Upside-down lines: the angle classifier's input and its verdict.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/image.h"
#include "engine/line_recognition.h"
#include "engine/tensor.h"

namespace qw::engine {

inline constexpr int kOrientationHeight = 48;
inline constexpr int kOrientationWidth = 192;
// The classifier must be this sure before a line is turned round.
inline constexpr float kUpsideDownThreshold = 0.9f;

Tensor orientation_input(const std::vector<const Image*>& lines);

// For each line of the classifier's [N, 2] output (0°, 180°): whether it is upside down.
std::vector<bool> upside_down_lines(const Tensor& scores, float threshold = kUpsideDownThreshold);

// The indices of the lines marked upside down.
std::vector<std::size_t> flagged_lines(const std::vector<bool>& upside_down);

struct OrientedReadings {
  std::vector<DecodedLine> lines;
  bool picture_turned = false;  // most lines were upside down
};

// `upright`: every line read as it stands; `turned`: the flagged lines read turned round, in the
// order of `flagged`.
OrientedReadings oriented_readings(std::vector<DecodedLine> upright, const std::vector<std::size_t>& flagged,
                                   std::vector<DecodedLine> turned);

}  // namespace qw::engine
