#include "recognition/batch_recognition.h"

#include <thread>

#include "common/elapsed.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "common/text.h"
#include "json/json_document.h"
#include "recognition/encodings.h"
#include "recognition/local_recognition.h"
#include "recognition/picture_recognition.h"
#include "recognition/platform_answer.h"
#include "recognition/platform_endpoints.h"
#include "recognition/text_layout.h"
#include "web/web_request.h"

namespace qw {
namespace {

constexpr const char* kPatterns[] = {".jpg", ".png", ".bmp"};
constexpr double kCountTolerance = 0.0000001;
// The most threads, and the most attempts, a batch may be given.
constexpr int kMostCount = 10;

// Lowers the worker count and wakes the hand-out however the worker ends.
class WorkerEnd {
 public:
  WorkerEnd(BatchWorkers& workers, Display& display) : workers_(workers), display_(display) {}
  ~WorkerEnd() {
    workers_.count.fetch_sub(1);
    display_.wake();
  }
  WorkerEnd(const WorkerEnd&) = delete;
  WorkerEnd& operator=(const WorkerEnd&) = delete;

 private:
  BatchWorkers& workers_;
  Display& display_;
};

// The worker gets everything by value or shared ownership: the context (which may own the display),
// the worker count, its picture and its number of attempts.
bool start_worker(const RecognitionContext& context, const std::filesystem::path& picture,
                  const std::shared_ptr<BatchWorkers>& workers, long long attempts, BatchTiming timing) {
  // Counted before the thread runs, so its decrement can never come first; taken back when the
  // thread cannot be started.
  workers->count.fetch_add(1);
  const bool started = workers->threads.start([context, picture, workers, attempts, timing] {
    {
      const WorkerEnd end(*workers, context.display);
      bool recognized = false;
      try {
        recognized = recognize_batch_file(context, picture, attempts, timing);
      } catch (...) {
        // Nothing leaves the thread (memory, a system error): this picture's run is over, the
        // batch goes on, and the box says which picture it was.
        try {
          context.display.append_result_text(text_from_path(picture) + "：" + kInternalFailureMessage + "\r\n");
        } catch (...) {
        }
      }
      if (!recognized) workers->failed.fetch_add(1);
    }
    release_thread_network_state();
  });
  if (!started) workers->count.fetch_sub(1);
  return started;
}

// Why a picture got no answer: it was never sent (unreadable, empty, too large) or no attempt
// brought an answer with a log_id.
std::string batch_failure_reason(const FileContent& file, const std::optional<std::string>& body) {
  switch (file.status) {
    case FileContent::Status::missing:
    case FileContent::Status::unreadable:
      return kPictureUnreadableMessage;
    case FileContent::Status::too_large:
      return kPictureTooLargeMessage;
    case FileContent::Status::read:
      break;
  }
  if (file.bytes.empty()) return kEmptyPictureMessage;
  if (!body) return kPictureTooLargeMessage;
  return kNoAnswerMessage;
}

bool at_limit(const BatchWorkers& workers, Display& display) {
  const double limit = read_number(display.concurrency_text());
  return workers.count.load() - limit >= -kCountTolerance;
}

}  // namespace

std::vector<std::filesystem::path> find_batch_pictures(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error)) names.push_back(it->path().filename());
  }
  std::vector<std::filesystem::path> pictures;
  for (const char* pattern : kPatterns) {
    for (const auto& name : names) {
      if (equals_ignore_case(text_from_path(name.extension()), pattern)) pictures.push_back(folder / name);
    }
  }
  return pictures;
}

std::string limited_to_ten(std::string text) {
  return read_number(text) - kMostCount > kCountTolerance ? decimal_text(kMostCount) : text;
}

std::filesystem::path batch_output_path(const std::filesystem::path& picture) {
  std::filesystem::path output = picture;
  return output.replace_extension(".txt");
}

bool begin_batch(const RecognitionContext& context, BatchState& state) {
  Display& display = context.display;
  if (state.handing_out) {
    display.show_message("", kBatchBusyMessage);
    return false;
  }
  state.file_list.clear();
  state.next_picture = 0;
  display.set_result_text("");
  // A cancelled dialog ends the batch: it must never fall back to some other folder.
  const auto folder = display.choose_folder(kBatchFolderTitle);
  if (!folder || folder->empty()) return false;
  state.file_list = find_batch_pictures(*folder);
  state.handing_out = true;
  return true;
}

bool continue_batch(const RecognitionContext& context, BatchState& state, BatchTiming timing) {
  if (!state.handing_out) return true;
  Display& display = context.display;
  for (;;) {
    // The check that follows every start: a worker's end or a larger number in the box frees a place.
    if (state.next_picture > 0 && at_limit(*state.workers, display)) return false;
    if (state.next_picture >= state.file_list.size()) {
      state.handing_out = false;
      return true;
    }
    const std::size_t i = state.next_picture++;
    const auto& picture = state.file_list[i];
    display.append_result_text(decimal_text(static_cast<long long>(i + 1)) + "线程\r\n");
    display.append_result_text(text_from_path(picture) + "\r\n");
    // Read here, on the hand-out's thread, so the worker never asks the window for anything.
    const auto attempts = static_cast<long long>(read_number(display.retries_text()));
    start_worker(context, picture, state.workers, attempts, timing);
  }
}

void end_batch(BatchState& state) { state.handing_out = false; }

void recognize_folder(const RecognitionContext& context, BatchState& state, BatchTiming timing) {
  if (!begin_batch(context, state)) return;
  while (!continue_batch(context, state, timing)) {
    // A worker's end wakes this wait at once; the box is read again at least every `recheck`.
    if (!context.display.wait_for_wake(timing.recheck)) {
      end_batch(state);  // the main window closed
      return;
    }
  }
}

namespace {

// What one batch picture gave: its lines, or nothing with the reason; `refused` when the service
// answered with an error.
struct BatchReading {
  std::optional<std::vector<TextLine>> lines;
  std::string failure;
  bool refused = false;
};

BatchReading read_batch_picture_online(const RecognitionContext& context, const FileContent& file, long long attempts,
                                       BatchTiming timing) {
  Display& display = context.display;
  JsonDocument answer;
  const std::string token = platform::access_token_for_run(context.program_directory);
  display.set_title(kTitleEncoding);
  const std::optional<std::string> body =
      file.status == FileContent::Status::read && !file.bytes.empty() ? image_form_body(file.bytes) : std::nullopt;
  display.set_title(kTitleSending);
  bool answered = false;
  if (body) {
    const std::string url = platform::api_url(context.program_directory, platform::kGeneralPath + token);
    for (long long k = 1; k <= attempts && !answered; ++k) {
      WebRequestOptions request;
      request.method = kHttpPost;
      request.body_text = *body;
      answer.parse(platform_answer_text(web_request(url, std::move(request))));
      answered = answer.get_count("log_id") == 1;
      if (answered) break;
      std::this_thread::sleep_for(timing.retry_pause);
      display.append_result_text(decimal_text(k) + "次重试\r\n");
    }
  }
  display.set_title(kTitleReceiving);
  display.set_title(kTitleDecoded);
  BatchReading reading;
  if (answered) {
    reading.lines = recognized_lines(answer);
    reading.refused = answer.get_count("error_code") == 1;
  } else {
    reading.failure = batch_failure_reason(file, body);
  }
  return reading;
}

BatchReading read_batch_picture_locally(const RecognitionContext& context, FileContent file) {
  context.display.set_title(kTitleRecognizingLocally);
  BatchReading reading;
  if (file.status != FileContent::Status::read) {
    reading.failure = batch_failure_reason(file, std::nullopt);
    return reading;
  }
  const PictureInput input(std::make_shared<const Bytes>(std::move(file.bytes)));
  reading.lines = read_lines_locally(*context.local_engine, input, reading.failure);
  return reading;
}

}  // namespace

bool recognize_batch_file(const RecognitionContext& context, const std::filesystem::path& picture, long long attempts,
                          BatchTiming timing) {
  Display& display = context.display;
  const RunClock clock;
  // Checked by its size before it is read: a picture too large for the route is never loaded.
  const RunRoute route = route_of_run(context);
  FileContent file = read_file(picture, largest_picture_file(route.local));
  const BatchReading reading = route.local ? read_batch_picture_locally(context, std::move(file))
                                           : read_batch_picture_online(context, file, attempts, timing);
  say_why_online(context, route);
  // A picture never recognised keeps any earlier text file beside it: an empty file would pass for
  // a picture without text. One line says which picture failed.
  if (!reading.lines) display.append_result_text(text_from_path(picture) + "：" + reading.failure + "\r\n");
  display.set_preview_visible(false);

  const std::string result = reading.lines ? laid_out_text(*reading.lines, result_layout(context)) : std::string();
  const auto output = batch_output_path(picture);
  const bool written = reading.lines && replace_file_atomically(output, result);
  if (reading.lines && !written) {
    display.append_result_text(text_from_path(output) + "：" + kOutputNotWrittenMessage + "\r\n");
  }
  display.append_result_text("输出路径=" + text_from_path(output) + "\r\n");
  display.set_title(finished_title(clock.elapsed_seconds()));
  return written && !reading.refused;
}

void wait_for_batch_workers(const BatchState& state) { state.workers->threads.wait_until_idle(); }

bool wait_for_batch_workers(const BatchState& state, std::chrono::milliseconds timeout) {
  return state.workers->threads.wait_until_idle(timeout);
}

}  // namespace qw
