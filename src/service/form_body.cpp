/*
 * Implements the decoders declared in form_body.h: percent and plus decoding, splitting of form
 * bodies and request queries into fields, and Base64 for pictures. parse_query trims the fragment,
 * rewrites extra "?" marks with single_query_mark_target, then hands the text after the first "?"
 * to parse_form_body, which decodes each name and value with form_decode. base64_decode looks
 * characters up in a table built at compile time.
 */
#include "service/form_body.h"

#include <array>

namespace qw {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Every byte outside the 64-letter alphabet maps to -1, so one lookup both checks and decodes a
// character.
constexpr std::array<int, 256> make_base64_table() {
  std::array<int, 256> table{};
  for (auto& value : table) value = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kBase64Values = make_base64_table();

}  // namespace

std::string form_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
               hex_digit_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::map<std::string, std::string> parse_form_body(std::string_view body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  // "<=" lets a body ending in "&" or an empty body be looked at once more; the empty pair is
  // skipped, so "" gives no fields and "a=1&&b=2" gives two.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    if (!pair.empty()) {
      const std::size_t equals = pair.find('=');
      const std::string_view name = pair.substr(0, equals);
      const std::string_view value = equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
      fields[form_decode(name)] = form_decode(value);
    }
    start = end + 1;
  }
  return fields;
}

std::map<std::string, std::string> parse_query(std::string_view target) {
  const std::size_t fragment = target.find('#');
  // Cut first, so a "?" inside the fragment never starts or splits the query.
  if (fragment != std::string_view::npos) target = target.substr(0, fragment);
  const std::string single = single_query_mark_target(target);
  const std::size_t mark = single.find('?');
  if (mark == std::string::npos) return {};
  return parse_form_body(std::string_view(single).substr(mark + 1));
}

std::string single_query_mark_target(std::string_view target) {
  std::string text(target);
  const std::size_t first = text.find('?');
  if (first == std::string::npos) return text;
  for (std::size_t i = first + 1; i < text.size(); ++i) {
    if (text[i] == '?') text[i] = '&';
  }
  return text;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  Bytes decoded;
  decoded.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t group = 0;
  int group_length = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = kBase64Values[static_cast<unsigned char>(c)];
    // Padding may appear anywhere, but once one "=" is seen any further alphabet character rejects
    // the text.
    if (value < 0 || padding > 0) return std::nullopt;  // a stray byte, or data after the padding
    group = (group << 6) | static_cast<std::uint32_t>(value);
    // Four characters carry 24 bits, emitted as three bytes, high byte first.
    if (++group_length == 4) {
      decoded.push_back(static_cast<std::uint8_t>(group >> 16));
      decoded.push_back(static_cast<std::uint8_t>(group >> 8));
      decoded.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      group_length = 0;
    }
  }
  if (padding > 2) return std::nullopt;
  // One leftover character holds only 6 bits, too few for a byte.
  if (group_length == 1) return std::nullopt;
  if (group_length == 2) {
    // Two leftover characters hold 12 bits; the top 8 are one byte. Three hold 18 bits, giving two
    // bytes.
    decoded.push_back(static_cast<std::uint8_t>(group >> 4));
  } else if (group_length == 3) {
    decoded.push_back(static_cast<std::uint8_t>(group >> 10));
    decoded.push_back(static_cast<std::uint8_t>(group >> 2));
  }
  return decoded;
}

}  // namespace qw
