// A dense float tensor in row-major order: what goes into a model and what comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qw::engine {

struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> values;

  static std::size_t element_count(const std::vector<std::int64_t>& shape) {
    std::size_t count = 1;
    for (const std::int64_t dimension : shape) count *= static_cast<std::size_t>(dimension < 0 ? 0 : dimension);
    return count;
  }
};

}  // namespace qw::engine
