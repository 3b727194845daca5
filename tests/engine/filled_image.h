// A picture of one grey value, for the stages' tests.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/image.h"

namespace qw::engine {

inline Image filled(int width, int height, std::uint8_t value) {
  Image image(width, height);
  std::fill(image.bgr.begin(), image.bgr.end(), value);
  return image;
}

}  // namespace qw::engine
