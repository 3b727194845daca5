// The offline recognition engine: picture in, recognised lines (text, box, confidence) out, in
// reading order. PP-OCRv4 detection and recognition with the mobile angle classifier, run by ONNX
// Runtime, which is loaded from a file at run time: a program without it starts and works online.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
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

  // Runs each model once on a small made-up input. ONNX Runtime sets much up on a model's first run
  // (hundreds of milliseconds under Wine), which a warm-up pays for here instead of the first picture
  // a user waits for. False, with `error` saying why, when a run fails.
  bool prime(std::string& error) const;

  const std::string& runtime_version() const { return runtime_version_; }

 private:
  struct Models;
  LocalEngine(std::unique_ptr<Models> models, std::string runtime_version);
  // Each line's text, in the lines' order.
  std::optional<std::vector<DecodedLine>> recognize(const std::vector<Image>& lines, std::string& error) const;
  // Whether the angle classifier takes each line for upside down.
  std::optional<std::vector<bool>> upside_down(const std::vector<Image>& lines, std::string& error) const;
  std::unique_ptr<Models> models_;
  std::string runtime_version_;
};

// The engine of a program, loaded once and kept for later runs: by a warm-up on a background thread
// (the window program starts one once its window is up) or by the first run that needs it. A run that
// asks while a load is under way waits for that load; two loads never run at once. A failed load is
// tried again by the next run or warm-up, since the user may have added what was missing meanwhile.
class EngineLoader {
 public:
  explicit EngineLoader(std::filesystem::path folder);

  // Whether the runtime and the models are in the folder (their files only; nothing is loaded).
  bool files_present() const;
  // The engine, or null with `error` (GBK) saying what is missing. Loads it on the calling thread
  // unless it is loaded, or waits for the load under way and takes its outcome.
  std::shared_ptr<const LocalEngine> get(std::string& error);

  // Starts loading on a thread of its own at below-normal priority, unless the engine is loaded or a
  // load is under way. The thread shares what it uses, so the loader may go before it ends.
  void warm_up();
  // Waits at most `timeout` until no warm-up thread runs. True when none does.
  bool wait_for_warm_up(std::chrono::milliseconds timeout);

  enum class Stage { not_loaded, loading, ready, failed };
  struct Status {
    Stage stage = Stage::not_loaded;
    std::string failure;  // the last load's error (GBK) when it failed
    bool warmed_up = false;  // the last load ran on a warm-up thread
  };
  Status status() const;
  // Called on the loading thread each time a load has ended (ready or failed), with no lock held.
  // Set it before the first load; it must hold what it uses by value or shared ownership.
  void on_load_ended(std::function<void()> observer);

  // True the first time it is asked: a failure that made runs go online is said once a run.
  bool take_fallback_notice();

 private:
  struct Slot;  // the state, shared with a warm-up thread
  std::shared_ptr<Slot> slot_;
};

// What the user is told when ONNX Runtime cannot load because the Visual C++ runtime's libraries
// `missing` are not installed: which ones, in which package, and where Microsoft offers it.
std::string visual_cpp_runtime_missing_text(const std::vector<std::string>& missing);
// The Visual C++ runtime's libraries that the Windows build of ONNX Runtime imports.
inline constexpr const char* kVisualCppRuntimeLibraries[] = {"MSVCP140.dll", "MSVCP140_1.dll",
                                                             "MSVCP140_ATOMIC_WAIT.dll", "VCRUNTIME140.dll",
                                                             "VCRUNTIME140_1.dll"};
inline constexpr char kVisualCppRuntimeName[] = "Microsoft Visual C++ 2015-2022 Redistributable (x64)";
inline constexpr char kVisualCppRuntimeAddress[] = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

}  // namespace qw::engine
