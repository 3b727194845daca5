// Recognition on this machine with the offline engine, reported exactly as the online route reports:
// the same titles, lines, clipboard copy and failure report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/local_engine.h"
#include "recognition/recognition_context.h"

namespace qw {

// The picture's lines as GBK text, in reading order; nothing when the engine cannot be loaded or
// fails, with `error` (GBK) saying why. Loads the engine on first use, on the calling thread.
std::optional<std::vector<std::string>> read_lines_locally(engine::EngineLoader& engine, const Bytes& picture,
                                                           std::string& error);

// The offline twin of recognize_picture, the whole body of a worker thread. True when it ended in
// the success report.
bool recognize_picture_locally(const RecognitionContext& context, const Bytes& picture, engine::EngineLoader& engine);

// Whether this run recognises on this machine: 识别方式 (read now) says "本地" and the context has an
// engine.
bool uses_local_route(const RecognitionContext& context);

// A single-picture recognition on the route 识别方式 chooses: recognize_picture_locally or
// recognize_picture.
bool recognize_picture_on_chosen_route(const RecognitionContext& context, const Bytes& picture, bool high_accuracy);

inline constexpr char kTitleRecognisingLocally[] = "已载入-本地识别中";
inline constexpr char kNoTextFoundMessage[] = "图片中没有识别到文字";

}  // namespace qw
