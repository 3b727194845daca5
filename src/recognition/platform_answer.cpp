/*
 * Converts the platform's UTF-8 reply to GBK and reads the recognised lines, each with an optional
 * box, out of the parsed JSON document.
 */
#include "recognition/platform_answer.h"

#include "common/codepage.h"
#include "common/text.h"

namespace qw {
namespace {

// A box exists only when left, top, width and height are each present exactly once and the size is
// positive. A width of 0, for example, drops the box while the line's text is kept.
std::optional<LineBox> line_location(const JsonDocument& answer, const std::string& member) {
  const auto number = [&](const char* name) -> std::optional<int> {
    const std::string path = member + ".location." + name;
    if (answer.get_count(path) != 1) return std::nullopt;
    return static_cast<int>(read_integer(answer.get_text(path)));
  };
  const auto left = number("left"), top = number("top"), width = number("width"), height = number("height");
  if (!left || !top || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return LineBox{*left, *top, *width, *height};
}

}  // namespace

std::string platform_answer_text(const Bytes& reply) { return utf8_to_gbk(bytes_to_text(reply)); }

std::vector<TextLine> recognized_lines(const JsonDocument& answer) {
  std::vector<TextLine> lines;
  const int count = answer.get_count("words_result");
  for (int k = 0; k < count; ++k) {
    const std::string member = "words_result[" + decimal_text(k) + "]";
    lines.push_back({answer.get_text(member + ".words"), line_location(answer, member)});
  }
  return lines;
}

}  // namespace qw
