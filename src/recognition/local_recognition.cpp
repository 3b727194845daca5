/*
 * Runs single-picture and table recognitions on the offline engine, and decides for each run
 * whether the engine or the online service handles it. read_pieces_locally loads the engine
 * through EngineLoader::get and reads either the pixels or the file bytes; read_lines_locally
 * turns the UTF-8 lines into GBK for report_recognized_lines. The table flow rebuilds rows from
 * the pieces and saves an xls workbook. route_in_effect picks the route from the stored key, the
 * user's own token and the engine files. route_of_run loads the engine only for a default route,
 * and say_why_online reports why such a run went online.
 */
#include "recognition/local_recognition.h"

#include "common/codepage.h"
#include "common/elapsed.h"
#include "common/paths.h"
#include "common/spreadsheet_xls.h"
#include "config/config_keys.h"
#include "engine/table_layout.h"
#include "recognition/encodings.h"
#include "recognition/picture_recognition.h"
#include "recognition/platform_endpoints.h"
#include "recognition/table_recognition.h"

namespace qw {

std::optional<std::vector<engine::RecognizedLine>> read_pieces_locally(
    engine::EngineLoader& engine, const PictureInput& picture, engine::Pieces pieces, std::string& error) {
  const engine::Image* pixels = picture.pixels();
  // A capture is checked by its pixels, so no picture file is made for it here; only a picture
  // that came as a file is checked by its bytes.
  if (pixels != nullptr ? pixels->empty() : picture.file().empty()) {
    error = kEmptyPictureMessage;
    return std::nullopt;
  }
  // get fills `error` itself when loading fails, so nothing is added to it here.
  const auto loaded = engine.get(error);
  if (!loaded) return std::nullopt;
  std::string why;
  auto lines = pixels != nullptr ? loaded->read(*pixels, why, pieces) : loaded->read(picture.file(), why, pieces);
  // `error` is set only on failure, with the engine's reason behind the local-failure prefix.
  if (!lines) error = "本地识别失败：" + why;
  return lines;
}

std::optional<std::vector<TextLine>> read_lines_locally(engine::EngineLoader& engine, const PictureInput& picture,
                                                        std::string& error) {
  const auto lines = read_pieces_locally(engine, picture, engine::Pieces::joined_into_lines, error);
  if (!lines) return std::nullopt;
  std::vector<TextLine> texts;
  // Boxes are kept as the engine gave them; only the text changes, from UTF-8 to the program's
  // GBK.
  for (const auto& line : *lines) texts.push_back({utf8_to_gbk(line.text), line.box});
  return texts;
}

bool recognize_picture_locally(const RecognitionContext& context, const PictureInput& picture,
                               engine::EngineLoader& engine) {
  const RunClock clock;
  context.display.set_title(kTitleRecognizingLocally);
  std::string error;
  const auto lines = read_lines_locally(engine, picture, error);
  context.display.set_preview_visible(false);
  // A read that succeeds but finds no lines is a failure too; in that case `error` is empty, so
  // the no-text message is shown instead.
  if (!lines || lines->empty()) {
    // The online route's failure report, without the platform's error codes, which mean nothing here.
    context.display.set_title(failed_title(clock.elapsed_seconds()));
    context.display.set_result_text("识别错误\r\n错误信息：" + (lines ? std::string(kNoTextFoundMessage) : error));
    return false;
  }
  // The engine has every line at once, so the result box is set in one change instead of line by
  // line.
  report_recognized_lines(context, clock, *lines, ResultWriting::at_once);
  return true;
}

bool recognize_table_locally(const RecognitionContext& context, const PictureInput& picture,
                             engine::EngineLoader& engine) {
  Display& display = context.display;
  const RunClock clock;
  display.set_title(kTitleRecognizingLocally);
  std::string error;
  auto pieces = read_pieces_locally(engine, picture, engine::Pieces::kept_apart, error);
  if (!pieces) {
    // Table failures change only the title, which shows the reason from read_pieces_locally.
    display.set_title(error);
    return false;
  }
  const SheetRows rows = engine::table_rows(std::move(*pieces));
  if (rows.empty()) {
    display.set_title(kNoTableFoundMessage);
    return false;
  }
  const std::string spreadsheet = xls_workbook(rows);
  // An empty workbook string is reported as a table too large to save as 1.xls.
  if (spreadsheet.empty()) {
    display.set_title(kTableTooLargeMessage);
    return false;
  }
  display.set_title(kTitleOpeningTable);
  // If saving fails the run ends here, without opening anything or showing the finished title.
  if (!save_table_file(context, spreadsheet)) return false;
  display.open_address(text_from_path(context.program_directory / kTableFileName));
  display.set_title(finished_title(clock.elapsed_seconds()));
  return true;
}

std::uint64_t largest_picture_file(bool local_route) {
  // Offline route: 64 MiB. Online route: 9'999'999 / 4 * 3 = 2'499'999 * 3 = 7'499'997 bytes, the
  // largest picture whose Base64 fits the form buffer.
  return local_route ? kLargestLocalPictureFile : kLargestSendablePicture;
}

Route route_in_effect(const std::filesystem::path& program_directory, const engine::EngineLoader* engine) {
  // Without a loader every route is online, whatever the configuration says.
  if (engine == nullptr) return Route::online;
  const std::string chosen = config::read_key(program_directory, config::kRecognitionRoute);
  // Any non-empty stored choice decides alone; recognizes_locally tells the offline value from all
  // others.
  if (!chosen.empty()) return config::recognizes_locally(chosen) ? Route::local_chosen : Route::online;
  // The default is local only when there is no own token and the engine files are present. A
  // stored token of 5 bytes counts as none, so such a program still goes local.
  return !platform::has_own_access_token(program_directory) && engine->files_present() ? Route::local_by_default : Route::online;
}

Route route_in_effect(const RecognitionContext& context) {
  return route_in_effect(context.program_directory, context.local_engine.get());
}

bool uses_local_route(const RecognitionContext& context) { return route_in_effect(context) != Route::online; }

std::string fallback_notice(const std::string& load_failure) { return load_failure + "\r\n因此改用在线识别"; }

RunRoute route_of_run(const RecognitionContext& context) {
  switch (route_in_effect(context)) {
    case Route::online:
      return {};
    case Route::local_chosen:
      // A chosen local route is not loaded here; a load failure then shows up in
      // read_pieces_locally's failure report instead of sending the run online.
      return {true, {}};
    case Route::local_by_default:
      break;
  }
  RunRoute run;
  // Only a default route loads the engine here. If loading fails, `local` stays false and
  // `load_failure` holds the reason, which sends the run online.
  run.local = context.local_engine->get(run.load_failure) != nullptr;
  return run;
}

void say_why_online(const RecognitionContext& context, const RunRoute& run) {
  // A notice needs both a load failure, which only a default route produces, and
  // take_fallback_notice's consent.
  if (!run.load_failure.empty() && context.local_engine->take_fallback_notice()) {
    context.display.show_notice(fallback_notice(run.load_failure));
  }
}

bool recognize_picture_on_chosen_route(const RecognitionContext& context, const PictureInput& picture,
                                       bool high_accuracy) {
  const RunRoute run = route_of_run(context);
  if (run.local) return recognize_picture_locally(context, picture, *context.local_engine);
  // For a capture, picture.file() makes the picture file now, on this worker thread.
  const bool recognized = recognize_picture(context, picture.file(), high_accuracy);
  // The notice comes after the online report, so it lands on its own line after that report.
  say_why_online(context, run);
  return recognized;
}

bool recognize_table_on_chosen_route(const RecognitionContext& context, const PictureInput& picture) {
  const RunRoute run = route_of_run(context);
  if (run.local) return recognize_table_locally(context, picture, *context.local_engine);
  const bool recognized = recognize_table(context, picture.file());
  say_why_online(context, run);
  return recognized;
}

}  // namespace qw
