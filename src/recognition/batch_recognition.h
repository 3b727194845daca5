// Batch recognition: every picture of a folder becomes a text file beside it, recognised by worker
// threads of which at most N (the concurrency box) run at once, each trying up to R times (the
// retries box) until the service's answer carries a log_id.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/detached_workers.h"
#include "recognition/recognition_context.h"

namespace qw {

// Shared by the hand-out and every worker it started: a worker holds it until its thread has ended,
// so whoever started the batch may be gone by then.
struct BatchWorkers {
  std::atomic<int> count{0};   // workers started whose picture is not yet done, for the limit
  std::atomic<int> failed{0};  // pictures whose text file was not written, over every batch
  // The batch's own threads, apart from the program's other workers: only these count against the
  // limit, and wait_for_batch_workers waits for these alone.
  DetachedWorkers threads;
};

struct BatchState {
  std::shared_ptr<BatchWorkers> workers = std::make_shared<BatchWorkers>();
  bool handing_out = false;                      // UI thread only
  std::vector<std::filesystem::path> file_list;  // UI thread only: the last batch's pictures
  std::size_t next_picture = 0;                  // UI thread only: the index of the next worker to start

  int worker_count() const { return workers->count.load(); }
};

struct BatchTiming {
  // How long the hand-out waits for a free place before it reads the concurrency box again.
  std::chrono::milliseconds recheck{3000};
  std::chrono::milliseconds retry_pause{1000};
};

// The hand-out of a batch in steps, so that a window program can drive it from its message loop.
// begin_batch is the click handler of 批量 on the UI thread: refused with a message while a hand-out
// runs; empties the result box, asks for a folder and lists its pictures. True when a hand-out began.
bool begin_batch(const RecognitionContext& context, BatchState& state);
// Goes on with the hand-out: for each next picture appends "i线程" and its path, starts its worker
// (handing it the retries box as it reads now), then checks the limit against the concurrency box
// read anew. True once the last worker has been started and the check passed (the hand-out has
// ended); false while it waits for a worker's end (Display::wake) or for the box to change.
bool continue_batch(const RecognitionContext& context, BatchState& state, BatchTiming timing = {});
// Gives the hand-out up (the main window closed); workers already started run on.
void end_batch(BatchState& state);

// The whole hand-out on the calling thread, waiting with Display::wait_for_wake (at most
// `timing.recheck` at a time) while the limit holds. Returns when the last worker has been started or
// the wait reports that the work should end.
void recognize_folder(const RecognitionContext& context, BatchState& state, BatchTiming timing = {});

// One worker's whole life: recognises the picture with up to `attempts` tries and writes its text
// file. A picture that is never sent (unreadable, empty, too large; checked by its size before it is
// read) or whose every attempt failed keeps any earlier text file, and one line in the box names
// it. True when the text file was written from an answer that is not the service's error.
bool recognize_batch_file(const RecognitionContext& context, const std::filesystem::path& picture, long long attempts,
                          BatchTiming timing = {});

// The folder's *.jpg, then *.png, then *.bmp files (letter case ignored, hidden and system files
// included, no subfolders), each group in the order the file system lists them.
std::vector<std::filesystem::path> find_batch_pictures(const std::filesystem::path& folder);
// The picture's path with "txt" after its last ".".
std::filesystem::path batch_output_path(const std::filesystem::path& picture);

// Waits until every worker of the state's batches is done with everything it uses (its thread then
// only lets go of its own copies), so that the display and the state may be destroyed; the second
// form gives up after `timeout` and says whether they were all done.
void wait_for_batch_workers(const BatchState& state);
bool wait_for_batch_workers(const BatchState& state, std::chrono::milliseconds timeout);

// The batch boxes hold at most 10: a text whose number exceeds 10 becomes "10"; nothing else changes.
std::string limited_to_ten(std::string text);

inline constexpr char kBatchFolderTitle[] = "请选择文件夹";
inline constexpr char kPictureUnreadableMessage[] = "图片文件无法读取";
inline constexpr char kNoAnswerMessage[] = "每次尝试都没有得到识别结果，文本文件没有改动";
inline constexpr char kOutputNotWrittenMessage[] = "文本文件无法写入";
inline constexpr char kInternalFailureMessage[] = "识别中断：内存不足或系统错误";
inline constexpr char kBatchBusyMessage[] = "批量识别正在分配任务，请等它分配完再开始新的批量识别";

}  // namespace qw
