// Little-endian writing into a growing byte string, for the binary file formats the program writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw {

class ByteWriter {
 public:
  void u8(std::uint8_t value) { bytes_ += static_cast<char>(value); }
  void u16(std::uint16_t value) {
    u8(value & 0xFF);
    u8(value >> 8);
  }
  void u32(std::uint32_t value) {
    u16(value & 0xFFFF);
    u16(value >> 16);
  }
  void raw(std::string_view data) { bytes_.append(data); }
  void utf16(std::u16string_view text) {
    for (const char16_t c : text) u16(static_cast<std::uint16_t>(c));
  }
  void zeros(std::size_t count) { bytes_.append(count, '\0'); }
  std::size_t size() const { return bytes_.size(); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace qw
