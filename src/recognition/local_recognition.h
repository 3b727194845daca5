// Recognition on this machine with the offline engine, reported exactly as the online route reports:
// the same titles, lines, clipboard copy and failure report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/local_engine.h"
#include "recognition/picture_input.h"
#include "recognition/recognition_context.h"
#include "recognition/text_layout.h"

namespace qw {

// The picture's lines (UTF-8, with their boxes), in reading order; nothing when the picture is empty
// or the engine cannot be loaded or fails, with `error` (GBK) saying why. Loads the engine unless it
// is loaded, or waits for the load under way.
std::optional<std::vector<engine::RecognizedLine>> read_pieces_locally(
    engine::EngineLoader& engine, const PictureInput& picture, engine::Pieces pieces, std::string& error);
// The picture's lines as GBK text with their boxes, in reading order, as read_pieces_locally.
std::optional<std::vector<TextLine>> read_lines_locally(engine::EngineLoader& engine, const PictureInput& picture,
                                                        std::string& error);

// The offline twin of recognize_picture, the whole body of a worker thread. True when it ended in
// the success report.
bool recognize_picture_locally(const RecognitionContext& context, const PictureInput& picture,
                               engine::EngineLoader& engine);

// The offline twin of recognize_table, the whole body of a worker thread: the table is rebuilt
// from where the engine found the picture's text (engine/table_layout.h) and saved as "1.xls" in
// the program directory, which the shell is asked to open. A picture without text cannot be a table
// here and the title says the online route can try. Progress and failures go to the title only, as
// on the online route. True when the spreadsheet was saved.
bool recognize_table_locally(const RecognitionContext& context, const PictureInput& picture,
                             engine::EngineLoader& engine);

// Which way single pictures, tables and batches are recognised. 识别方式 "本地" chooses this machine
// and any other stored text the online service. Without a choice (the key missing or empty) a
// program whose engine is beside it (runtime and models) recognises on this machine, unless the user
// stored an access token of their own (6 bytes or more, as the built-in-token rule counts): whoever
// made keys keeps the online route. Without an engine every route is online.
enum class Route { online, local_chosen, local_by_default };
Route route_in_effect(const std::filesystem::path& program_directory, const engine::EngineLoader* engine);
Route route_in_effect(const RecognitionContext& context);
// Whether the route in effect is this machine's (chosen or by default).
bool uses_local_route(const RecognitionContext& context);

// Where one run goes: on this machine, or online, when the offline route was only the default and
// its engine cannot load (`load_failure` then says why). Loads the engine for a default route.
struct RunRoute {
  bool local = false;
  std::string load_failure;
};
RunRoute route_of_run(const RecognitionContext& context);
// After an online run that the engine's failure sent there: the reason, once a program run.
void say_why_online(const RecognitionContext& context, const RunRoute& run);

// The recognitions on the route in effect. Chosen, the offline route never sends anything: a run
// whose engine cannot load ends in the failure report that names what is missing. Taken by default,
// a run whose engine cannot load goes online instead, and the first such run of the program says why
// (Display::show_notice, fallback_notice).
bool recognize_picture_on_chosen_route(const RecognitionContext& context, const PictureInput& picture,
                                       bool high_accuracy);
bool recognize_table_on_chosen_route(const RecognitionContext& context, const PictureInput& picture);
// The note that says why recognitions go online although the offline route is theirs by default.
std::string fallback_notice(const std::string& load_failure);

// The largest picture file read for the offline engine, which no form buffer bounds: the limit only
// keeps a read from stalling its caller.
inline constexpr std::uint64_t kLargestLocalPictureFile = 64ull * 1024 * 1024;
// The largest picture file read for a recognition on this route.
std::uint64_t largest_picture_file(bool local_route);
inline constexpr char kTitleRecognizingLocally[] = "已载入-本地识别中";
inline constexpr char kNoTextFoundMessage[] = "图片中没有识别到文字";
inline constexpr char kNoTableFoundMessage[] =
    "本地表格识别失败：图片中没有识别到文字，无法生成表格；可在 设置→参数设置 中取消勾选“本地识别”，改用在线表格识别";
inline constexpr char kTableTooLargeMessage[] = "本地表格识别失败：表格太大，无法保存为1.xls";

}  // namespace qw
