/*
 * Sends a picture to an OCR web service as one multipart form part and writes the recognised text
 * to the display. The body wraps the picture bytes between a fixed part header and a closing
 * boundary, and the header lines name the same boundary and the host read from the program
 * directory's configuration. The run posts the body, decodes the percent-encoded reply, parses it
 * as JSON and appends each result piece in the run's layout, setting stage titles as it goes.
 */
#include "recognition/sogou_recognition.h"

#include "common/elapsed.h"
#include "common/text.h"
#include "config/config_keys.h"
#include "json/json_document.h"
#include "recognition/encodings.h"
#include "recognition/text_layout.h"
#include "web/web_request.h"

namespace qw {
namespace {

// The part header, the closing line and the Content-Type header all use this boundary, so they
// must stay alike.
constexpr char kBoundary[] = "f70613d3869bdff2e4bb2e10d539e23a";

// The service expects exactly these bytes, two spaces after the colons included.
const std::string& part_header() {
  // Function-local statics are initialised once and thread-safely, so concurrent worker runs share
  // one copy.
  static const std::string header = std::string("--") + kBoundary +
                                    "\r\nContent-Disposition:  form-data; name=\"pic\"; filename=\"" + kBoundary +
                                    ".jpg\"\r\nContent-Type:  image/pjpeg\r\n\r\n";
  return header;
}

const std::string& closing() {
  static const std::string text = std::string("\r\n--") + kBoundary + "--";
  return text;
}

}  // namespace

std::string sogou_endpoint_url(const std::string& host) { return "http://" + host + "/v2/ocr/json"; }

Bytes sogou_request_body(const Bytes& picture) {
  Bytes body;
  // Sized exactly, so the three inserts never reallocate.
  body.reserve(part_header().size() + picture.size() + closing().size());
  body.insert(body.end(), part_header().begin(), part_header().end());
  body.insert(body.end(), picture.begin(), picture.end());
  body.insert(body.end(), closing().begin(), closing().end());
  return body;
}

// Every header line ends in \r\n, the last included.
std::string sogou_header_lines(const std::string& host) {
  return std::string("Content-Type:multipart/form-data;boundary=") + kBoundary +
         "\r\nAccept:*/*\r\nReferer: " + sogou_endpoint_url(host) +
         "\r\nAccept-Language: zh-CN\r\nUser-Agent:Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\nHost: " +
         host + "\r\n";
}

bool recognize_picture_sogou(const RecognitionContext& context, const Bytes& picture) {
  Display& display = context.display;
  JsonDocument answer;
  const RunClock clock;
  const std::string host = config::sogou_host(context.program_directory);

  display.set_title(kTitleEncoding);
  Bytes body = sogou_request_body(picture);
  display.set_title(kTitleSending);
  std::string header_lines = sogou_header_lines(host);
  WebRequestOptions request;
  request.method = kHttpPost;
  request.header_lines = &header_lines;
  request.body_bytes = &body;
  // The request holds pointers to header_lines and body, so both must live until web_request
  // returns.
  const Bytes reply = web_request(sogou_endpoint_url(host), std::move(request));

  // This service percent-encodes its UTF-8 answer.
  const std::string answer_text = decode_answer(bytes_to_text(reply), true);
  display.set_title(kTitleReceiving);
  // The parse result is only returned; the display steps below run either way.
  const bool parsed = answer.parse(answer_text);
  display.set_title("已载入-解析完成");

  // Pieces are only appended below, so the earlier result must be cleared first.
  display.set_result_text("");
  display.set_preview_visible(false);
  std::vector<std::string> pieces;
  const int count = answer.get_count("result");
  // With a count of 2, this reads result[0].content and then result[1].content, in that order.
  for (int k = 0; k < count; ++k) pieces.push_back(answer.get_text("result[" + decimal_text(k) + "].content"));
  const config::ResultLayout layout = result_layout(context);
  if (layout == config::ResultLayout::by_line) {
    // The pieces as the service gave them, nothing between.
    for (const std::string& piece : pieces) display.append_result_text(piece);
  } else {
    // The service gives no boxes: each piece, or each line of a piece, is a line of the text.
    for (const std::string& line : laid_out_lines(lines_of_texts(pieces), layout)) {
      // Only these lines get \r\n; by_line pieces get no separator.
      display.append_result_text(line + "\r\n");
    }
  }
  // The finished title is set even when parsing failed; the return value alone tells them apart.
  display.set_title(finished_title(clock.elapsed_seconds()));
  return parsed;
}

}  // namespace qw
