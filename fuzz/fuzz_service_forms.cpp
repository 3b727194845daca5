// What a network client hands the local recognition service before any picture is looked at: the
// form body ("image=..." / "url=..." / the token fields, percent-encoded), the request target's
// query read leniently (a value ends at "&" or a further "?"), the Base64 picture text, and the
// request head that frames one request on a kept-alive connection.
//
// Input fields: form body, request target, request head.
// Properties: nothing crashes, hangs or leaks; decoding what was encoded gives it back; the query
// reads the same before and after the target is given a single "?"; a framed head frames again to
// itself, with one "?" in its request line.
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "service/form_body.h"
#include "service/request_frame.h"

namespace {

using qw::fuzz::FuzzInput;
using qw::fuzz::shown;

std::string form_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    }
  }
  return encoded;
}

std::string base64_encoded(const qw::Bytes& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    for (std::size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

void check_form_body(std::string_view body) {
  const auto fields = qw::parse_form_body(body);
  for (const auto& [name, value] : fields) {
    const std::string pair = form_encoded(name) + "=" + form_encoded(value);
    const auto again = qw::parse_form_body(pair);
    QW_FUZZ_CHECK(again.size() == 1 && again.begin()->first == name && again.begin()->second == value,
                  "body " + shown(body) + "\nfield " + shown(name) + " = " + shown(value));
  }
  const auto image = fields.find("image");
  if (image == fields.end()) return;
  const std::optional<qw::Bytes> picture = qw::base64_decode(image->second);
  if (!picture) return;
  QW_FUZZ_CHECK(picture->size() <= image->second.size() * 3 / 4 + 2, "image " + shown(image->second));
  const std::optional<qw::Bytes> again = qw::base64_decode(base64_encoded(*picture));
  QW_FUZZ_CHECK(again && *again == *picture, "image " + shown(image->second));
}

void check_query(std::string_view target) {
  const std::string single = qw::single_query_mark_target(target);
  const std::string detail = "target " + shown(target) + "\nsingle " + shown(single);
  QW_FUZZ_CHECK(single.size() == target.size(), detail);
  QW_FUZZ_CHECK(single.find('?') == single.rfind('?'), detail);
  QW_FUZZ_CHECK(qw::parse_query(single) == qw::parse_query(target), detail);
  if (target.substr(0, target.find('#')).find('?') == std::string_view::npos) {
    QW_FUZZ_CHECK(qw::parse_query(target).empty(), detail);
  }
}

void check_frame(std::string_view head) {
  const qw::RequestFrame frame = qw::read_request_frame(head);
  const std::string detail = "head " + shown(head) + "\nframed " + shown(frame.head);
  if (frame.problem != qw::FrameProblem::none) {
    QW_FUZZ_CHECK(frame.head.empty() && frame.body_length == 0, detail);
    return;
  }
  QW_FUZZ_CHECK(frame.head.size() == head.size() && frame.head.substr(frame.head.size() - 4) == "\r\n\r\n", detail);
  const std::string_view request_line = std::string_view(frame.head).substr(0, frame.head.find("\r\n"));
  QW_FUZZ_CHECK(request_line.find('?') == request_line.rfind('?'), detail);
  QW_FUZZ_CHECK(!frame.target.empty() && frame.target.front() == '/', detail);
  const qw::RequestFrame again = qw::read_request_frame(frame.head);
  QW_FUZZ_CHECK(again.problem == qw::FrameProblem::none && again.head == frame.head &&
                    again.body_length == frame.body_length,
                detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string_view body = input.text();
  const std::string_view target = input.text();
  const std::string_view head = input.text();
  check_form_body(body);
  check_query(target);
  check_query(body);
  check_frame(head);
  check_frame(std::string(head) + "\r\n\r\n");
  return 0;
}
