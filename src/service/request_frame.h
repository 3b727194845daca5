// Where one HTTP request ends and the next begins on a kept-alive connection: the request line and
// headers read as a whole before anything is parsed for routing, and the length of the body that
// follows them. A connection stays in step only when every request's body is known by its length;
// a head that leaves that in doubt is refused and its connection closed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw {

enum class FrameProblem {
  none,
  malformed,        // no valid request line, a broken header line, conflicting or bad Content-Length
  length_required,  // a body by Transfer-Encoding, whose end only the chunks would tell
};

struct RequestFrame {
  FrameProblem problem = FrameProblem::none;
  // The head as an HTTP parser that allows a single "?" in the target takes it: the request line
  // with later "?" made "&" (single_query_mark_target), the header lines as they came, the blank line.
  std::string head;
  std::string target;  // as sent
  std::uint64_t body_length = 0;
};

// `head_text`: the request line and header lines, each ending in CRLF, and the blank line (CRLF)
// that ends the head.
RequestFrame read_request_frame(std::string_view head_text);

}  // namespace qw
