// Pictures of text and tables rendered for a test with ImageMagick and the WenQuanYi font, as PNG bytes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"

namespace qw::testing {

inline constexpr const char* kTextFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The text quoted for the shell (ImageMagick reads "%" as an escape: tests avoid it).
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// `text` (UTF-8, one line or several separated by "\n") at `size` pixels into `file`; empty bytes
// when ImageMagick failed.
inline Bytes render_text(const std::filesystem::path& file, const std::string& text, int size) {
  const std::string command = std::string("convert -background white -fill black -font ") + kTextFont +
                              " -pointsize " + std::to_string(size) + " label:" + shell_quoted(text) + " " +
                              shell_quoted(file.string()) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return read_file_bytes(file);
}

// A table without rules: row r's cell c (UTF-8) drawn at `size` pixels, its left edge at
// c × `column_width` pixels, rows two text heights apart, black on white.
inline Bytes render_table(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& rows, int size,
                          int column_width) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  std::string command = "convert -size " + std::to_string(columns * column_width + size) + "x" +
                        std::to_string((rows.size() + 1) * size * 2) + " xc:white -fill black -font " + kTextFont +
                        " -pointsize " + std::to_string(size);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      command += " -annotate +" + std::to_string(size / 2 + c * column_width) + "+" + std::to_string((r + 1) * size * 2) +
                 " " + shell_quoted(rows[r][c]);
    }
  }
  command += " " + shell_quoted(file.string()) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return read_file_bytes(file);
}

}  // namespace qw::testing
