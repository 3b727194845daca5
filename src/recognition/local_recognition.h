// Recognition on this machine with the offline engine, reported exactly as the online route reports:
// the same titles, lines, clipboard copy and failure report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/local_engine.h"
#include "recognition/recognition_context.h"
#include "recognition/text_layout.h"

namespace qw {

// The picture's lines (UTF-8, with their boxes), in reading order; nothing when the picture is empty
// or the engine cannot be loaded or fails, with `error` (GBK) saying why. Loads the engine on first
// use, on the calling thread.
std::optional<std::vector<engine::RecognizedLine>> read_pieces_locally(
    engine::EngineLoader& engine, const Bytes& picture, engine::Pieces pieces, std::string& error);
// The picture's lines as GBK text with their boxes, in reading order, as read_pieces_locally.
std::optional<std::vector<TextLine>> read_lines_locally(engine::EngineLoader& engine, const Bytes& picture,
                                                        std::string& error);

// The offline twin of recognize_picture, the whole body of a worker thread. True when it ended in
// the success report.
bool recognize_picture_locally(const RecognitionContext& context, const Bytes& picture, engine::EngineLoader& engine);

// The offline twin of recognize_table, the whole body of a worker thread: the table is rebuilt
// from where the engine found the picture's text (engine/table_layout.h) and saved as "1.xls" in
// the program directory, which the shell is asked to open. A picture without text cannot be a table
// here and the title says the online route can try. Progress and failures go to the title only, as
// on the online route. True when the spreadsheet was saved.
bool recognize_table_locally(const RecognitionContext& context, const Bytes& picture, engine::EngineLoader& engine);

// A table recognition on the route 识别方式 chooses: recognize_table_locally or recognize_table.
bool recognize_table_on_chosen_route(const RecognitionContext& context, const Bytes& picture);

// Whether this run recognises on this machine: 识别方式 (read now) says "本地" and the context has an
// engine.
bool uses_local_route(const RecognitionContext& context);

// A single-picture recognition on the route 识别方式 chooses: recognize_picture_locally or
// recognize_picture.
bool recognize_picture_on_chosen_route(const RecognitionContext& context, const Bytes& picture, bool high_accuracy);

// The largest picture file read for the offline engine, which no form buffer bounds: the limit only
// keeps a read from stalling its caller.
inline constexpr std::uint64_t kLargestLocalPictureFile = 64ull * 1024 * 1024;
// The largest picture file read for a recognition on this route.
std::uint64_t largest_picture_file(bool local_route);
inline constexpr char kTitleRecognisingLocally[] = "已载入-本地识别中";
inline constexpr char kNoTextFoundMessage[] = "图片中没有识别到文字";
inline constexpr char kNoTableFoundMessage[] =
    "本地表格识别失败：图片中没有识别到文字，无法生成表格；可在 设置→参数设置 中取消勾选“本地识别”，改用在线表格识别";
inline constexpr char kTableTooLargeMessage[] = "本地表格识别失败：表格太大，无法保存为1.xls";

}  // namespace qw
