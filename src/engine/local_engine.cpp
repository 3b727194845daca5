#include "engine/local_engine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

#include "common/file_io.h"
#include "common/paths.h"
#include "common/thread_priority.h"
#include "engine/detection.h"
#include "engine/line_crop.h"
#include "engine/line_input.h"
#include "engine/line_recognition.h"
#include "engine/onnx_session.h"
#include "engine/orientation.h"
#include "engine/shared_library.h"
#include "engine/table_rulings.h"

namespace qw::engine {

namespace {

// Lines read with less confidence than this are noise the detector took for text.
constexpr float kSmallestConfidence = 0.5f;
// Extra room around a detected line, in line heights. Left and right: the detector's boxes end at
// the last stroke and can cut a final "。" or ".". Above and below only a little: more makes small
// Latin text smaller at the recogniser's fixed height, and it loses the spaces between words (both
// measured on bench/local_ocr's corpus).
constexpr double kSideMargin = 0.3;
constexpr double kVerticalMargin = 0.1;
// A gap in a line's ink wider than this many ink heights is no space between words but a gutter
// between columns, which the detector bridges when it is narrow.
constexpr double kWidestSpace = 1.5;

std::string missing_text(const std::string& what, const std::filesystem::path& path) {
  return "本地识别无法使用：找不到" + what + "（" + text_from_path(path) + "）";
}

}  // namespace

EngineFiles EngineFiles::in_folder(const std::filesystem::path& folder) {
  const std::filesystem::path models = folder / kModelFolderName;
  return {folder / kRuntimeFileName, models / "det.onnx", models / "rec.onnx", models / "cls.onnx",
          models / "keys.txt"};
}

struct LocalEngine::Models {
  std::unique_ptr<OnnxSession> detection, recognition, orientation;
  CharacterSet characters{""};
};

LocalEngine::LocalEngine(std::unique_ptr<Models> models, std::string runtime_version)
    : models_(std::move(models)), runtime_version_(std::move(runtime_version)) {}

LocalEngine::~LocalEngine() = default;

std::unique_ptr<LocalEngine> LocalEngine::load(const EngineFiles& files, std::string& error, int threads) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(files.runtime, ignored)) {
    error = missing_text(std::string("ONNX Runtime ") + kRuntimeFileName, files.runtime);
    return nullptr;
  }
  for (const auto* model : {&files.detection_model, &files.recognition_model, &files.orientation_model, &files.dictionary}) {
    if (!std::filesystem::is_regular_file(*model, ignored)) {
      error = missing_text("模型文件", *model);
      return nullptr;
    }
  }
  std::string why;
  auto runtime = OnnxRuntime::load(files.runtime, why);
  if (!runtime) {
    error = "本地识别无法使用：ONNX Runtime 加载失败：" + why;
#ifdef _WIN32
    // The usual cause on Windows, and one the user can mend: name it rather than the loader's code.
    const auto missing = unloadable_libraries({std::begin(kVisualCppRuntimeLibraries), std::end(kVisualCppRuntimeLibraries)});
    if (!missing.empty()) error = visual_cpp_runtime_missing_text(missing);
#endif
    return nullptr;
  }
  if (threads <= 0) threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  auto models = std::make_unique<Models>();
  const auto open = [&](const std::filesystem::path& path, std::unique_ptr<OnnxSession>& session) {
    session = OnnxSession::open(runtime, path, threads, why);
    if (!session) error = "本地识别无法使用：模型无法打开（" + text_from_path(path) + "）：" + why;
    return session != nullptr;
  };
  if (!open(files.detection_model, models->detection) || !open(files.recognition_model, models->recognition) ||
      !open(files.orientation_model, models->orientation)) {
    return nullptr;
  }
  const auto dictionary = try_read_file(files.dictionary);
  if (!dictionary || dictionary->empty()) {
    error = missing_text("字符表", files.dictionary);
    return nullptr;
  }
  models->characters = CharacterSet(std::string(as_text_view(*dictionary)));
  return std::unique_ptr<LocalEngine>(new LocalEngine(std::move(models), runtime->version()));
}

namespace {

// Adds the time from its making to its end to a stage's total, when there is one to add to.
class StageTimer {
 public:
  StageTimer(StageTimes* times, double StageTimes::*stage) : total_(times != nullptr ? &(times->*stage) : nullptr) {}
  ~StageTimer() {
    if (total_ != nullptr) *total_ += std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  double* total_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

std::optional<std::vector<RecognizedLine>> LocalEngine::read(const Bytes& picture_file, std::string& error,
                                                             Pieces pieces, StageTimes* times) const {
  std::optional<Image> picture;
  {
    const StageTimer timer(times, &StageTimes::decoding);
    picture = decode_picture(picture_file, error);
  }
  if (!picture) return std::nullopt;
  return read(*picture, error, pieces, times);
}

namespace {

// The detected lines' boxes in the picture, each with a little room around it.
std::optional<std::vector<Box>> detect_lines(const OnnxSession& detector, const Image& picture, std::string& error) {
  const DetectionGeometry geometry = detection_geometry(picture.width, picture.height);
  const Tensor input = detection_input(picture, geometry);
  const std::size_t width = static_cast<std::size_t>(geometry.width);
  std::vector<float> map(width * geometry.height);
  // The bands' height follows the width the model sees rather than the picture's: a screenshot's
  // text often fills a fraction of its columns, and a line no band edge cuts through is found best.
  int content_width = 0;
  for (const ColumnSpan& columns : content_columns(input, {0, geometry.height, 0, geometry.height})) {
    content_width += columns.width;
  }
  if (content_width == 0) return std::vector<Box>{};
  for (const RowBand& band : row_bands(content_width, geometry.height)) {
    for (const ColumnSpan& columns : content_columns(input, band)) {
      const auto probabilities = detector.run(band_of(input, band, columns), error);
      if (!probabilities) return std::nullopt;
      const auto span = static_cast<std::size_t>(columns.width);
      if (probabilities->values.size() != span * band.rows) {
        error = "unexpected detection output";
        return std::nullopt;
      }
      for (int y = band.keep_top; y < band.keep_top + band.keep_rows; ++y) {
        std::copy_n(&probabilities->values[(y - band.top) * span], span, &map[y * width + columns.left]);
      }
    }
  }
  std::vector<Box> boxes;
  for (const ScoredBox& found : find_text_boxes(map.data(), geometry.width, geometry.height)) {
    Box box = to_picture(found.box, geometry, picture.width, picture.height);
    const int side = static_cast<int>(box.height * kSideMargin);
    const int vertical = static_cast<int>(box.height * kVerticalMargin);
    const int left = std::max(0, box.left - side), top = std::max(0, box.top - vertical);
    box.width = std::min(picture.width, box.right() + side) - left;
    box.height = std::min(picture.height, box.bottom() + vertical) - top;
    box.left = left;
    box.top = top;
    if (box.width > 0 && box.height > 0) boxes.push_back(box);
  }
  return boxes;
}

// Runs `model` over the lines in batches (batch_sizes), in the order `order` gives, handing each
// batch's input, its output and its line indices to `take`.
template <typename MakeInput, typename Take>
bool run_in_batches(const OnnxSession& model, const std::vector<Image>& lines, const std::vector<std::size_t>& order,
                    MakeInput make_input, Take take, std::string& error) {
  std::vector<int> widths;
  for (const std::size_t index : order) {
    widths.push_back(scaled_line_width(lines[index].width, lines[index].height, kRecognitionHeight,
                                       kLargestRecognitionWidth));
  }
  std::size_t start = 0;
  for (const std::size_t size : batch_sizes(widths)) {
    const std::size_t end = start + size;
    std::vector<const Image*> batch;
    std::vector<std::size_t> indices(order.begin() + static_cast<std::ptrdiff_t>(start),
                                     order.begin() + static_cast<std::ptrdiff_t>(end));
    for (const std::size_t index : indices) batch.push_back(&lines[index]);
    const Tensor input = make_input(batch);
    const auto output = model.run(input, error);
    if (!output) return false;
    take(input, *output, indices);
    start = end;
  }
  return true;
}

// The lines' indices, lines of similar width next to each other, so that a batch is little padding.
std::vector<std::size_t> by_aspect_ratio(const std::vector<Image>& lines) {
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<double>(lines[a].width) / lines[a].height < static_cast<double>(lines[b].width) / lines[b].height;
  });
  return order;
}

}  // namespace

std::optional<std::vector<DecodedLine>> LocalEngine::recognize(const std::vector<Image>& lines, std::string& error) const {
  std::vector<DecodedLine> decoded(lines.size());
  const bool recognized = run_in_batches(
      *models_->recognition, lines, by_aspect_ratio(lines), recognition_input,
      [&](const Tensor& input, const Tensor& probabilities, const std::vector<std::size_t>& indices) {
        for (std::size_t k = 0; k < indices.size(); ++k) {
          const Image& line = lines[indices[k]];
          LineInk ink;
          ink.inked = inked_columns(
              input, k, scaled_line_width(line.width, line.height, kRecognitionHeight, kLargestRecognitionWidth));
          if (probabilities.shape.size() == 3 && probabilities.shape[1] > 0) {
            ink.columns_per_step = static_cast<double>(input.shape[3]) / static_cast<double>(probabilities.shape[1]);
          }
          decoded[indices[k]] = decode_line(probabilities, k, models_->characters, ink);
        }
      },
      error);
  if (!recognized) return std::nullopt;
  return decoded;
}

std::optional<std::vector<bool>> LocalEngine::upside_down(const std::vector<Image>& lines, std::string& error) const {
  std::vector<bool> turned(lines.size(), false);
  const bool classified = run_in_batches(
      *models_->orientation, lines, by_aspect_ratio(lines), orientation_input,
      [&](const Tensor&, const Tensor& scores, const std::vector<std::size_t>& indices) {
        const std::vector<bool> verdicts = upside_down_lines(scores);
        for (std::size_t k = 0; k < verdicts.size() && k < indices.size(); ++k) turned[indices[k]] = verdicts[k];
      },
      error);
  if (!classified) return std::nullopt;
  return turned;
}

bool LocalEngine::prime(std::string& error) const {
  // Two lines of dark strokes on white, about the size of a capture of a few words: the models then
  // run at sizes a first capture is likely to use, on a picture the detector takes for text.
  Image picture(420, 110);
  std::fill(picture.bgr.begin(), picture.bgr.end(), std::uint8_t{255});
  for (const int top : {24, 64}) {
    for (int y = top; y < top + 18; ++y) {
      for (int x = 12; x + 3 < 400; x += 7) std::fill_n(picture.pixel(x, y), 9, std::uint8_t{0});
    }
  }
  const std::vector<Image> lines{cropped(picture, {4, 20, 408, 26}), cropped(picture, {4, 60, 408, 26})};
  return read(picture, error).has_value() && upside_down(lines, error) && recognize(lines, error);
}

std::optional<std::vector<RecognizedLine>> LocalEngine::read(const Image& picture, std::string& error,
                                                             Pieces joining, StageTimes* times) const {
  std::vector<RecognizedLine> pieces;
  if (picture.empty()) return pieces;
  std::optional<std::vector<Box>> boxes;
  {
    const StageTimer timer(times, &StageTimes::detection);
    boxes = detect_lines(*models_->detection, picture, error);
  }
  if (!boxes) return std::nullopt;
  if (joining == Pieces::kept_apart) {
    *boxes = parted_at_rulings(picture, *boxes);
  } else {
    std::vector<Box> parts;
    for (const Box& box : *boxes) {
      const int room = static_cast<int>(box.height / (1 + 2 * kVerticalMargin) * kSideMargin);
      for (const Box& part : parted_at_wide_gaps(picture, box, kWidestSpace, room)) parts.push_back(part);
    }
    *boxes = std::move(parts);
  }
  if (boxes->empty()) return pieces;

  std::vector<Image> lines;
  for (const Box& box : *boxes) lines.push_back(cropped(picture, fitted_to_ink(picture, box)));
  std::optional<std::vector<bool>> turned;
  {
    const StageTimer timer(times, &StageTimes::orientation);
    turned = upside_down(lines, error);
  }
  std::optional<std::vector<DecodedLine>> decoded;
  if (turned) {
    const StageTimer timer(times, &StageTimes::recognition);
    decoded = recognize(lines, error);
  }
  if (!decoded) return std::nullopt;
  const std::vector<std::size_t> flagged = flagged_lines(*turned);
  std::vector<Image> rotated;
  for (const std::size_t i : flagged) rotated.push_back(rotated_180(lines[i]));
  std::optional<std::vector<DecodedLine>> rotated_decoded;
  {
    const StageTimer timer(times, &StageTimes::recognition);
    rotated_decoded = recognize(rotated, error);
  }
  if (!rotated_decoded) return std::nullopt;
  OrientedReadings readings = oriented_readings(std::move(*decoded), flagged, std::move(*rotated_decoded));

  // A turned picture's reading order runs from the bottom right, so the lines are ordered as in the
  // picture turned back; their boxes stay.
  const bool turned_picture = readings.picture_turned;
  const auto turned_back = [&](const Box& box) {
    return Box{picture.width - box.right(), picture.height - box.bottom(), box.width, box.height};
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    DecodedLine& line = readings.lines[i];
    if (line.confidence < kSmallestConfidence || line.text.empty()) continue;
    pieces.push_back({std::move(line.text), turned_picture ? turned_back((*boxes)[i]) : (*boxes)[i], line.confidence});
  }
  // Apart: a gap below any real one joins nothing.
  std::vector<RecognizedLine> ordered =
      in_reading_order(std::move(pieces), joining == Pieces::joined_into_lines ? 1.0 : -1e9);
  // Pieces kept apart for a table keep the turned-back frame: its rows and columns then run the
  // right way instead of mirrored.
  if (turned_picture && joining == Pieces::joined_into_lines) {
    for (RecognizedLine& line : ordered) line.box = turned_back(line.box);
  }
  return ordered;
}

std::string visual_cpp_runtime_missing_text(const std::vector<std::string>& missing) {
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : "、") + name;
  return std::string("本地识别无法使用：系统缺少 ") + kVisualCppRuntimeName + " 中的 " + names + "（" +
         kRuntimeFileName + " 需要它们）。请从微软官网下载并安装 " + kVisualCppRuntimeName + "：" +
         kVisualCppRuntimeAddress;
}

struct EngineLoader::Slot {
  explicit Slot(std::filesystem::path folder) : folder(std::move(folder)) {}
  const std::filesystem::path folder;
  mutable std::mutex mutex;
  std::condition_variable load_ended;      // a load or a warm-up thread has ended
  std::shared_ptr<const LocalEngine> engine;  // guarded by mutex, as is everything below
  bool loading = false;
  int warm_up_threads = 0;
  Status last;
  std::function<void()> observer;
  bool fallback_noticed = false;

  // Runs one load on the calling thread, as the one load under way. The lock is held on entry and
  // on return, and let go while the engine loads.
  void load(std::unique_lock<std::mutex>& lock, bool warm_up) {
    loading = true;
    last.stage = Stage::loading;
    lock.unlock();
    std::string error;
    std::shared_ptr<const LocalEngine> loaded;
    try {
      loaded = LocalEngine::load(EngineFiles::in_folder(folder), error);
      // A warm-up also pays for the models' first runs; a failed one is no reason to refuse the engine.
      std::string ignored;
      if (loaded && warm_up) loaded->prime(ignored);
    } catch (const std::exception&) {
      error = "本地识别无法使用：内存不足或系统错误";
    }
    lock.lock();
    loading = false;
    engine = std::move(loaded);
    last = Status{engine ? Stage::ready : Stage::failed, engine ? std::string() : error, warm_up};
    const std::function<void()> notify = observer;
    load_ended.notify_all();
    if (notify) {
      lock.unlock();
      notify();
      lock.lock();
    }
  }
};

EngineLoader::EngineLoader(std::filesystem::path folder) : slot_(std::make_shared<Slot>(std::move(folder))) {}

bool EngineLoader::files_present() const {
  const EngineFiles files = EngineFiles::in_folder(slot_->folder);
  std::error_code ignored;
  for (const auto* file : {&files.runtime, &files.detection_model, &files.recognition_model, &files.orientation_model,
                           &files.dictionary}) {
    if (!std::filesystem::is_regular_file(*file, ignored)) return false;
  }
  return true;
}

std::shared_ptr<const LocalEngine> EngineLoader::get(std::string& error) {
  Slot& slot = *slot_;
  std::unique_lock lock(slot.mutex);
  if (slot.loading) {
    // The load under way is this run's too: its outcome, failure included, is taken as it is.
    slot.load_ended.wait(lock, [&] { return !slot.loading; });
  } else if (!slot.engine) {
    slot.load(lock, false);
  }
  if (!slot.engine) error = slot.last.failure;
  return slot.engine;
}

void EngineLoader::warm_up() {
  {
    std::lock_guard lock(slot_->mutex);
    if (slot_->engine || slot_->loading) return;
    // Marked as loading before the thread runs, so that a run asking meanwhile waits for it.
    slot_->loading = true;
    slot_->last.stage = Stage::loading;
    ++slot_->warm_up_threads;
  }
  const auto run = [slot = slot_] {
    lower_this_thread_priority();
    std::unique_lock lock(slot->mutex);
    slot->loading = false;  // load() marks it again, with no moment in between unlocked
    slot->load(lock, true);
    --slot->warm_up_threads;
    slot->load_ended.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    // No thread: the first run loads the engine itself, as it would without a warm-up.
    std::lock_guard lock(slot_->mutex);
    slot_->loading = false;
    slot_->last.stage = Stage::not_loaded;
    --slot_->warm_up_threads;
    slot_->load_ended.notify_all();
  }
}

bool EngineLoader::wait_for_warm_up(std::chrono::milliseconds timeout) {
  std::unique_lock lock(slot_->mutex);
  return slot_->load_ended.wait_for(lock, timeout, [&] { return slot_->warm_up_threads == 0; });
}

EngineLoader::Status EngineLoader::status() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->last;
}

void EngineLoader::on_load_ended(std::function<void()> observer) {
  std::lock_guard lock(slot_->mutex);
  slot_->observer = std::move(observer);
}

bool EngineLoader::take_fallback_notice() {
  std::lock_guard lock(slot_->mutex);
  return !std::exchange(slot_->fallback_noticed, true);
}

}  // namespace qw::engine
