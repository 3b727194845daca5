// UTF-8 text as Unicode code points, for the benchmarks that count character errors.
#pragma once

#include <string>

namespace qw::bench {

inline std::u32string code_points(const std::string& utf8) {
  std::u32string points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) point = (point << 6) | (utf8[i + k] & 0x3F);
    points += point;
    i += length;
  }
  return points;
}

}  // namespace qw::bench
