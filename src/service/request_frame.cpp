/*
 * Checks a request's head and takes its body length from Content-Length alone, refusing
 * Transfer-Encoding and lengths that disagree. The helpers each check one piece and share no
 * state. read_request_frame runs them in order and, on success, rebuilds the head with only its
 * target rewritten.
 */
#include "service/request_frame.h"

#include <optional>
#include <vector>

#include "service/form_body.h"

namespace qw {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Header lines allowed after the request line, so a head may hold at most 101 lines in all.
constexpr std::size_t kMostHeaderLines = 100;

bool is_token_character(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Excludes space, control bytes and DEL, and any byte of 0x80 or above whether char is signed or
// not.
bool is_visible(char c) { return c > 0x20 && c < 0x7F; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only, at most 18 of them: a length that fits without overflow.
std::optional<std::uint64_t> length_value(std::string_view text) {
  // Leading zeros pass: "007" gives 7.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "METHOD /target HTTP/1.x": the target as sent, or nothing.
std::optional<std::string_view> request_target(std::string_view line) {
  const std::size_t first_space = line.find(' ');
  const std::size_t last_space = line.rfind(' ');
  // A single space means there is no version after the target. A space inside the target, as in
  // "GET /a b HTTP/1.1", leaves "/a b", which the visibility check below refuses.
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, last_space - first_space - 1);
  const std::string_view version = line.substr(last_space + 1);
  if (method.empty() || method.size() > 16) return std::nullopt;
  for (const char c : method) {
    if (c < 'A' || c > 'Z') return std::nullopt;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (target.empty() || target.front() != '/') return std::nullopt;
  for (const char c : target) {
    if (!is_visible(c)) return std::nullopt;
  }
  return target;
}

}  // namespace

RequestFrame read_request_frame(std::string_view head_text) {
  RequestFrame frame;
  // Clears whatever was filled in so far, so a refused frame carries only its problem.
  const auto refuse = [&frame](FrameProblem problem) {
    frame = RequestFrame();
    frame.problem = problem;
    return frame;
  };
  if (head_text.size() < 4 || head_text.substr(head_text.size() - 4) != "\r\n\r\n") return refuse(FrameProblem::malformed);
  std::vector<std::string_view> lines;
  // The text ends in CRLF CRLF, so find always succeeds here, and stopping two bytes short leaves
  // out the closing blank line: "GET / HTTP/1.1" CRLF "Host: a" CRLF CRLF gives two lines.
  for (std::size_t start = 0; start < head_text.size() - 2;) {
    const std::size_t end = head_text.find(kLineEnd, start);
    lines.push_back(head_text.substr(start, end - start));
    start = end + kLineEnd.size();
  }
  if (lines.empty() || lines.size() > kMostHeaderLines + 1) return refuse(FrameProblem::malformed);
  for (const std::string_view line : lines) {
    // A lone CR or LF would end a line for some parsers and not for others.
    if (line.find_first_of("\r\n") != std::string_view::npos) return refuse(FrameProblem::malformed);
  }
  const std::optional<std::string_view> target = request_target(lines.front());
  if (!target) return refuse(FrameProblem::malformed);

  std::optional<std::uint64_t> body_length;
  bool transfer_encoded = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    // A colon at the very start means an empty header name.
    if (colon == 0 || colon == std::string_view::npos) return refuse(FrameProblem::malformed);
    const std::string_view name = line.substr(0, colon);
    for (const char c : name) {
      if (!is_token_character(c)) return refuse(FrameProblem::malformed);  // also a folded line's leading blank
    }
    const std::string_view value = trimmed(line.substr(colon + 1));
    // A repeated Content-Length with the same value is accepted; only a differing one is refused.
    if (equal_ignoring_case(name, "Content-Length")) {
      const std::optional<std::uint64_t> length = length_value(value);
      // Two lengths that disagree are how requests are smuggled past one parser into another.
      if (!length || (body_length && *body_length != *length)) return refuse(FrameProblem::malformed);
      body_length = length;
    } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
      transfer_encoded = true;
    }
  }
  // Checked only after every line, so Transfer-Encoding wins over any Content-Length sent with it.
  if (transfer_encoded) return refuse(FrameProblem::length_required);

  frame.target = std::string(*target);
  // With no Content-Length, the body is taken as zero bytes long.
  frame.body_length = body_length.value_or(0);
  // The request line is rebuilt around its target: everything up to the first space, the rewritten
  // target, then the space and version. "/a?x=1?y=2" becomes "/a?x=1&y=2", and every other byte
  // stays as sent.
  const std::size_t target_start = lines.front().find(' ') + 1;
  frame.head.reserve(head_text.size());
  frame.head.append(lines.front().substr(0, target_start));
  frame.head.append(single_query_mark_target(*target));
  frame.head.append(lines.front().substr(target_start + target->size()));
  // The request line starts at offset zero, so this takes its CRLF, every header line and the
  // blank line unchanged.
  frame.head.append(head_text.substr(lines.front().size()));
  return frame;
}

}  // namespace qw
