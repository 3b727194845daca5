#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "config/config_keys.h"
#include "recognition/display.h"

namespace qw::engine {
class EngineLoader;
}

namespace qw {

// What every recognition run needs besides its picture: where to report, and the program directory
// (配置.ini and the output files live there). A worker thread holds a copy of its own; made from a
// shared display, every copy keeps that display alive, so a worker can outlive whoever started it.
struct RecognitionContext {
  // The display outlives every run that uses it (a console run, a test).
  RecognitionContext(Display& display, std::filesystem::path program_directory)
      : display(display), program_directory(std::move(program_directory)) {}
  // The display lives as long as the longest-lived copy of this context.
  RecognitionContext(std::shared_ptr<Display> display, std::filesystem::path program_directory)
      : display(*display), program_directory(std::move(program_directory)), display_owner(std::move(display)) {}

  Display& display;
  std::filesystem::path program_directory;
  std::shared_ptr<Display> display_owner;  // empty for a display that outlives the run
  // The offline engine, shared by every run of the program; empty where there is none (the runs
  // then take the online route whatever 识别方式 says).
  std::shared_ptr<engine::EngineLoader> local_engine;
  // The layout of the result for every run of this context, whatever 排版 says (the console's
  // --layout); empty: 排版 as it reads when the run reports.
  std::optional<config::ResultLayout> layout;
};

// The layout a run reports its lines in: the context's own, or 排版 read now.
config::ResultLayout result_layout(const RecognitionContext& context);

// The stage titles the flows show, in the order a run passes them.
inline constexpr char kTitleEncoding[] = "已载入-URL编码中";
inline constexpr char kTitleSending[] = "已载入-发送服务器中";
inline constexpr char kTitleReceiving[] = "已载入-接受数据中";
inline constexpr char kTitleDecoded[] = "已载入-解码完成";

// "识别完成耗时:" + seconds + "秒" and its failure twin.
std::string finished_title(long long seconds);
std::string failed_title(long long seconds);

}  // namespace qw
