// The first bytes of picture files of a given size, as a file of that kind starts: enough for what
// reads a picture's size from its header (the pixels are never there).
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace qw::testing {

// A PNG's signature and IHDR chunk (RGB, 8 bits; the CRC is not checked), then a little padding.
inline Bytes png_header(std::uint32_t width, std::uint32_t height) {
  Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t side : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(side >> shift));
  }
  for (const int byte : {8, 2, 0, 0, 0, 0, 0, 0, 0}) bytes.push_back(static_cast<std::uint8_t>(byte));  // RGB, CRC
  bytes.resize(bytes.size() + 16);
  return bytes;
}

// A 24-bit BMP's file and info headers (a negative height: stored top down).
inline Bytes bmp_header(std::int32_t width, std::int32_t height) {
  Bytes bytes(54);
  bytes[0] = 'B', bytes[1] = 'M';
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
  };
  put(10, 54), put(14, 40), put(18, static_cast<std::uint32_t>(width)), put(22, static_cast<std::uint32_t>(height));
  bytes[26] = 1, bytes[28] = 24;
  return bytes;
}

}  // namespace qw::testing
