// The offline recognition engine: picture in, recognised lines (text, box, confidence) out, in
// reading order. PP-OCRv4 detection and recognition with the mobile angle classifier, run by ONNX
// Runtime, which is loaded from a file at run time: a program without it starts and works online.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/image.h"
#include "engine/line_recognition.h"
#include "engine/reading_order.h"

namespace qw::engine {

// Where the runtime and the models live: the runtime library in the folder itself, the models and
// their dictionary in its subfolder "ocr-models".
struct EngineFiles {
  std::filesystem::path runtime;
  std::filesystem::path detection_model;
  std::filesystem::path recognition_model;
  std::filesystem::path orientation_model;
  std::filesystem::path dictionary;

  static EngineFiles in_folder(const std::filesystem::path& folder);
};

#ifdef _WIN32
inline constexpr char kRuntimeFileName[] = "onnxruntime.dll";
#else
inline constexpr char kRuntimeFileName[] = "libonnxruntime.so.1";
#endif
inline constexpr char kModelFolderName[] = "ocr-models";

class OnnxSession;

// Where readings' time went, in milliseconds, for the benchmarks. A reading adds its own to each.
struct StageTimes {
  double decoding = 0;     // the picture file into pixels
  double detection = 0;    // the detection input, the model over the picture, the boxes
  double orientation = 0;  // the angle classifier over the lines
  double recognition = 0;  // the recogniser over the lines (again over those it may read turned)
};

enum class Pieces { joined_into_lines, kept_apart };

class LocalEngine {
 public:
  // Nothing when a file is missing or the runtime cannot be loaded; `error` (GBK) then names what
  // is missing. `threads`: the runtime's threads per model run (0: one per core).
  static std::unique_ptr<LocalEngine> load(const EngineFiles& files, std::string& error, int threads = 0);
  ~LocalEngine();
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  // The picture's lines, none for a picture without text; nothing when the runtime fails, with
  // `error` saying why. Callable from several threads at once. `pieces`: whether the detector's
  // pieces of a row that nearly touch are joined into lines (in_reading_order), or kept apart, as a
  // table wants them (its cells can stand that close), and parted where a table's ruling line
  // crosses them (parted_at_rulings). Kept apart, the boxes of a picture that was upside down as a
  // whole are given as in the picture turned the right way up.
  std::optional<std::vector<RecognizedLine>> read(const Image& picture, std::string& error,
                                                  Pieces pieces = Pieces::joined_into_lines,
                                                  StageTimes* times = nullptr) const;
  // The same for a PNG, JPEG or BMP file's bytes.
  std::optional<std::vector<RecognizedLine>> read(const Bytes& picture_file, std::string& error,
                                                  Pieces pieces = Pieces::joined_into_lines,
                                                  StageTimes* times = nullptr) const;

  const std::string& runtime_version() const { return runtime_version_; }

 private:
  struct Models;
  LocalEngine(std::unique_ptr<Models> models, std::string runtime_version);
  // Each line's text, in the lines' order.
  std::optional<std::vector<DecodedLine>> recognise(const std::vector<Image>& lines, std::string& error) const;
  // Whether the angle classifier takes each line for upside down.
  std::optional<std::vector<bool>> upside_down(const std::vector<Image>& lines, std::string& error) const;
  std::unique_ptr<Models> models_;
  std::string runtime_version_;
};

// The engine of a program: loaded on first use (on the thread that first asks, a worker's, never at
// start-up) and kept for later runs. A failed load is tried again on the next use, since the user
// may have added what was missing in between.
class EngineLoader {
 public:
  explicit EngineLoader(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // The engine, or null with `error` (GBK) saying what is missing.
  std::shared_ptr<const LocalEngine> get(std::string& error);

 private:
  const std::filesystem::path folder_;
  std::mutex mutex_;
  std::shared_ptr<const LocalEngine> engine_;
};

}  // namespace qw::engine
