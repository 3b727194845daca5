/*
 * Runs one online single-picture recognition and writes its report. recognize_picture encodes the
 * picture into a form body and posts it, with the run's access token, to the general or
 * high-accuracy endpoint. It then converts the reply to GBK and parses it as JSON. An answer with
 * at least one words_result member goes to report_recognized_lines; any other answer goes to
 * report_failure, which adds the error help and, when it applies, the offline-route hint. The
 * title changes at each step.
 */
#include "recognition/picture_recognition.h"

#include "common/elapsed.h"
#include "config/config_keys.h"
#include "json/json_document.h"
#include "recognition/encodings.h"
#include "recognition/error_help.h"
#include "recognition/platform_answer.h"
#include "recognition/platform_endpoints.h"
#include "web/web_request.h"

namespace qw {
namespace {

void report_failure(const RecognitionContext& context, const RunClock& clock, const std::string& message,
                    const std::string& code, bool offline_would_help = false) {
  context.display.set_title(failed_title(clock.elapsed_seconds()));
  // The whole report replaces the box text: the message, the code, the error help, then the hint
  // when asked for.
  context.display.set_result_text("识别错误\r\n错误信息：" + message + "\r\n错误码：" + code + error_help_text() +
                                  (offline_would_help ? kLocalRouteHint : ""));
}

// The platform's codes for a missing, invalid or expired access token.
bool is_token_refusal(const std::string& code) { return code == "100" || code == "110" || code == "111"; }

}  // namespace

void report_recognized_lines(const RecognitionContext& context, const RunClock& clock,
                             const std::vector<TextLine>& lines, ResultWriting writing) {
  if (writing == ResultWriting::at_once) {
    context.display.set_result_text(laid_out_text(lines, result_layout(context)));
  } else {
    // Appending assumes the box was cleared first; recognize_picture clears it before it reports.
    for (const std::string& line : laid_out_lines(lines, result_layout(context))) {
      context.display.append_result_text(line + "\r\n");
    }
  }
  // The copy is requested after the lines are written; since one thread's Display calls take
  // effect in order, the clipboard gets the full result.
  if (config::copies_result(config::read_key(context.program_directory, config::kCopyResult))) {
    context.display.copy_result_to_clipboard();
  }
  context.display.set_title(finished_title(clock.elapsed_seconds()));
}

bool recognize_picture(const RecognitionContext& context, const Bytes& picture, bool high_accuracy) {
  JsonDocument answer;
  // The token is read before the clock starts, so the elapsed time counts only the encoding, the
  // request and the report.
  const std::string token = platform::access_token_for_run(context.program_directory);
  const RunClock clock;

  context.display.set_title(kTitleEncoding);
  // An empty picture skips encoding; image_form_body gives nothing when the body would exceed the
  // form buffer.
  std::optional<std::string> body = picture.empty() ? std::nullopt : image_form_body(picture);
  if (!body) {
    // Nothing to send, or more than the form buffer holds: say so instead of sending a broken body.
    context.display.set_preview_visible(false);
    // Failures of our own have no platform code, and they get no offline-route hint.
    report_failure(context, clock, picture.empty() ? kEmptyPictureMessage : kPictureTooLargeMessage, "");
    return false;
  }

  context.display.set_title(kTitleSending);
  const std::string url = platform::api_url(
      context.program_directory,
      std::string(high_accuracy ? platform::kAccurateBasicPath : platform::kGeneralBasicPath) + token);
  WebRequestOptions request;
  request.method = kHttpPost;
  request.body_text = std::move(*body);
  const Bytes reply = web_request(url, std::move(request));

  context.display.set_title(kTitleReceiving);
  const std::string answer_text = platform_answer_text(reply);
  context.display.set_title(kTitleDecoded);
  answer.parse(answer_text);

  // The box is cleared on both outcomes, ready for line-by-line appends; a failure report then
  // replaces the whole text anyway.
  context.display.set_result_text("");
  context.display.set_preview_visible(false);
  // A missing words_result and an empty one both count as failure.
  if (answer.get_count("words_result") < 1) {
    // No answer at all (no connection) or a refused token: the offline route would have worked.
    const std::string code = answer.get_text("error_code");
    // An empty reply means no answer came back at all; that case, and the token codes 100, 110 and
    // 111, add the hint about the offline route.
    report_failure(context, clock, answer.get_text("error_msg"), code, reply.empty() || is_token_refusal(code));
    return false;
  }
  report_recognized_lines(context, clock, recognized_lines(answer));
  return true;
}

}  // namespace qw
