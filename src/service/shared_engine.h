// The offline engine as the service uses it: loaded once at start and shared by the request threads
// and the table jobs, with at most a fixed number of pictures recognised at once. The engine itself
// may be called from several threads at once; the limit bounds memory, since every recognition
// holds its own picture and the runtime's buffers for it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "engine/local_engine.h"
#include "service/counting_gate.h"
#include "service/picture_header.h"

namespace qw {

struct PictureReading {
  PictureProblem problem = PictureProblem::none;
  // Set when the runtime failed on a good picture: why, in UTF-8.
  std::optional<std::string> engine_failure;
  std::vector<engine::RecognizedLine> lines;  // in reading order, text in UTF-8
};

class SharedEngine {
 public:
  // The runtime and the models from `folder` (the runtime library in it, the models in its
  // subfolder "ocr-models"). Nothing when a part is missing or will not load; `error` (UTF-8) then
  // names it.
  static std::unique_ptr<SharedEngine> load(const std::filesystem::path& folder, std::size_t reads_at_once,
                                            std::string* error);
  SharedEngine(std::unique_ptr<const engine::LocalEngine> engine, std::size_t reads_at_once);
  SharedEngine(const SharedEngine&) = delete;
  SharedEngine& operator=(const SharedEngine&) = delete;

  // A PNG, JPEG or BMP file's lines (or, with Pieces::kept_apart, the pieces the detector found,
  // as a table wants them). A picture the header check refuses is not decoded.
  PictureReading read(const Bytes& picture, engine::Pieces pieces = engine::Pieces::joined_into_lines) const;
  std::size_t reads_at_once() const { return reads_.at_once(); }

 private:
  std::unique_ptr<const engine::LocalEngine> engine_;
  mutable CountingGate reads_;
};

}  // namespace qw
