#include "engine/local_engine.h"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <thread>

#include "common/file_io.h"
#include "common/paths.h"
#include "engine/detection.h"
#include "engine/line_recognition.h"
#include "engine/onnx_session.h"
#include "engine/orientation.h"

namespace qw::engine {

namespace {

// Lines read with less confidence than this are noise the detector took for text.
constexpr float kSmallestConfidence = 0.5f;
// Extra room around a detected line, in line heights: the detector's boxes end at the last stroke
// and can cut a final "。" or "."; and the recogniser reads the gaps between words (spaces) far
// more reliably with some background above and below the letters.
constexpr double kMargin = 0.2;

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

std::optional<std::vector<RecognizedLine>> LocalEngine::read(const Bytes& picture_file, std::string& error) const {
  auto picture = decode_picture(picture_file, error);
  if (!picture) return std::nullopt;
  return read(*picture, error);
}

namespace {

// The detected lines' boxes in the picture, each with a little room on both sides.
std::optional<std::vector<Box>> detect_lines(const OnnxSession& detector, const Image& picture, std::string& error) {
  const DetectionSize size = detection_size(picture.width, picture.height);
  const auto map = detector.run(detection_input(picture, size), error);
  if (!map) return std::nullopt;
  if (map->values.size() != static_cast<std::size_t>(size.width) * size.height) {
    error = "unexpected detection output";
    return std::nullopt;
  }
  std::vector<Box> boxes;
  for (const ScoredBox& found : find_text_boxes(map->values.data(), size.width, size.height)) {
    Box box = to_picture(found.box, size, picture.width, picture.height);
    const int margin = static_cast<int>(box.height * kMargin);
    const int left = std::max(0, box.left - margin), top = std::max(0, box.top - margin);
    box.width = std::min(picture.width, box.right() + margin) - left;
    box.height = std::min(picture.height, box.bottom() + margin) - top;
    box.left = left;
    box.top = top;
    if (box.width > 0 && box.height > 0) boxes.push_back(box);
  }
  return boxes;
}

// Runs `model` over the lines in batches of kRecognitionBatch, in the order `order` gives, handing
// each batch's output and its line indices to `take`.
template <typename MakeInput, typename Take>
bool run_in_batches(const OnnxSession& model, const std::vector<Image>& lines, const std::vector<std::size_t>& order,
                    MakeInput make_input, Take take, std::string& error) {
  for (std::size_t start = 0; start < order.size(); start += kRecognitionBatch) {
    const std::size_t end = std::min(order.size(), start + kRecognitionBatch);
    std::vector<const Image*> batch;
    std::vector<std::size_t> indices(order.begin() + static_cast<std::ptrdiff_t>(start),
                                     order.begin() + static_cast<std::ptrdiff_t>(end));
    for (const std::size_t index : indices) batch.push_back(&lines[index]);
    const auto output = model.run(make_input(batch), error);
    if (!output) return false;
    take(*output, indices);
  }
  return true;
}

}  // namespace

std::optional<std::vector<RecognizedLine>> LocalEngine::read(const Image& picture, std::string& error) const {
  std::vector<RecognizedLine> pieces;
  if (picture.empty()) return pieces;
  const auto boxes = detect_lines(*models_->detection, picture, error);
  if (!boxes) return std::nullopt;
  if (boxes->empty()) return pieces;

  std::vector<Image> lines;
  for (const Box& box : *boxes) lines.push_back(cropped(picture, box));
  // Lines of similar width share a batch, so little of each batch is padding.
  std::vector<std::size_t> order(lines.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return static_cast<double>(lines[a].width) / lines[a].height < static_cast<double>(lines[b].width) / lines[b].height;
  });

  std::size_t upside_down = 0;
  const bool oriented = run_in_batches(
      *models_->orientation, lines, order, orientation_input,
      [&](const Tensor& scores, const std::vector<std::size_t>& indices) {
        const std::vector<bool> turned = upside_down_lines(scores);
        for (std::size_t k = 0; k < turned.size() && k < indices.size(); ++k) {
          if (!turned[k]) continue;
          lines[indices[k]] = rotated_180(lines[indices[k]]);
          ++upside_down;
        }
      },
      error);
  if (!oriented) return std::nullopt;

  std::vector<DecodedLine> decoded(lines.size());
  const bool recognised = run_in_batches(
      *models_->recognition, lines, order, recognition_input,
      [&](const Tensor& probabilities, const std::vector<std::size_t>& indices) {
        for (std::size_t k = 0; k < indices.size(); ++k) {
          decoded[indices[k]] = decode_line(probabilities, k, models_->characters);
        }
      },
      error);
  if (!recognised) return std::nullopt;

  // A picture whose lines are mostly upside down was turned as a whole: its reading order runs from
  // the bottom right, so the lines are ordered as in the picture turned back; their boxes stay.
  const bool turned_picture = upside_down * 2 > lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (decoded[i].confidence < kSmallestConfidence || decoded[i].text.empty()) continue;
    Box box = (*boxes)[i];
    if (turned_picture) box = {picture.width - box.right(), picture.height - box.bottom(), box.width, box.height};
    pieces.push_back({std::move(decoded[i].text), box, decoded[i].confidence});
  }
  std::vector<RecognizedLine> ordered = in_reading_order(std::move(pieces));
  if (turned_picture) {
    for (RecognizedLine& line : ordered) {
      const Box& box = line.box;
      line.box = {picture.width - box.right(), picture.height - box.bottom(), box.width, box.height};
    }
  }
  return ordered;
}

std::shared_ptr<const LocalEngine> EngineLoader::get(std::string& error) {
  std::lock_guard lock(mutex_);
  if (!engine_) engine_ = LocalEngine::load(EngineFiles::in_folder(folder_), error);
  return engine_;
}

}  // namespace qw::engine
