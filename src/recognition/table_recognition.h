#pragma once

#include <chrono>
#include <string_view>

#include "common/bytes.h"
#include "recognition/recognition_context.h"

namespace qw {

struct TablePolling {
  std::chrono::milliseconds interval{1000};
  // A job the service has not finished after this many status requests is given up.
  int max_rounds = 120;
};

// One table recognition, the whole body of a worker thread: submits the picture as a table job,
// polls the job until it is finished, saves the spreadsheet as "1.xls" in the program directory and
// asks the shell to open the result's address. A failed, empty or non-2xx download, or a failed
// save, keeps the earlier 1.xls and ends in a failure title. Returns true when the spreadsheet was saved.
bool recognize_table(const RecognitionContext& context, const Bytes& picture, TablePolling polling = {});

// Writes a spreadsheet's bytes to "1.xls" in the program directory, or sets the failure title and
// keeps the earlier file. True when it was written.
bool save_table_file(const RecognitionContext& context, std::string_view spreadsheet);

inline constexpr char kTableFileName[] = "1.xls";
inline constexpr char kTitleOpeningTable[] = "识别完成 正在打开excel";
// The largest spreadsheet downloaded; a larger one fails the download.
inline constexpr std::size_t kMostSpreadsheetBytes = 64u << 20;
inline constexpr char kTableFinishedStatus[] = "已完成";

}  // namespace qw
