#include "recognition/local_recognition.h"

#include "common/codepage.h"
#include "common/elapsed.h"
#include "config/config_keys.h"
#include "recognition/picture_recognition.h"

namespace qw {

std::optional<std::vector<std::string>> read_lines_locally(engine::EngineLoader& engine, const Bytes& picture,
                                                           std::string& error) {
  if (picture.empty()) {
    error = kEmptyPictureMessage;
    return std::nullopt;
  }
  const auto loaded = engine.get(error);
  if (!loaded) return std::nullopt;
  std::string why;
  const auto lines = loaded->read(picture, why);
  if (!lines) {
    error = "本地识别失败：" + why;
    return std::nullopt;
  }
  std::vector<std::string> texts;
  for (const auto& line : *lines) texts.push_back(utf8_to_gbk(line.text));
  return texts;
}

bool recognize_picture_locally(const RecognitionContext& context, const Bytes& picture, engine::EngineLoader& engine) {
  const RunClock clock;
  context.display.set_title(kTitleRecognisingLocally);
  std::string error;
  const auto lines = read_lines_locally(engine, picture, error);
  context.display.set_result_text("");
  context.display.set_preview_visible(false);
  if (!lines || lines->empty()) {
    // The online route's failure report, without the platform's error codes, which mean nothing here.
    context.display.set_title(failed_title(clock.elapsed_seconds()));
    context.display.set_result_text("识别错误\r\n错误信息：" + (lines ? std::string(kNoTextFoundMessage) : error));
    return false;
  }
  report_recognised_lines(context, clock, *lines);
  return true;
}

bool uses_local_route(const RecognitionContext& context) {
  return context.local_engine &&
         config::recognizes_locally(config::read_key(context.program_directory, config::kRecognitionRoute));
}

bool recognize_picture_on_chosen_route(const RecognitionContext& context, const Bytes& picture, bool high_accuracy) {
  if (uses_local_route(context)) return recognize_picture_locally(context, picture, *context.local_engine);
  return recognize_picture(context, picture, high_accuracy);
}

}  // namespace qw
