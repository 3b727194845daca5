/*
 * Loads the offline engine once and wraps it so threads can share it, with every recognition first
 * taking a turn from a counting gate. `read` checks the picture's header, then decodes and
 * recognises it, and reports a refused header, an undecodable picture or a runtime failure in the
 * returned PictureReading.
 */
#include "service/shared_engine.h"

#include "common/codepage.h"
#include "engine/image.h"

namespace qw {

std::unique_ptr<SharedEngine> SharedEngine::load(const std::filesystem::path& folder, std::size_t reads_at_once,
                                                 std::string* error) {
  std::string why;  // GBK, as the engine reports to the program
  std::unique_ptr<engine::LocalEngine> engine = engine::LocalEngine::load(engine::EngineFiles::in_folder(folder), why);
  if (!engine) {
    if (error) *error = gbk_to_utf8(why);
    return nullptr;
  }
  return std::make_unique<SharedEngine>(std::move(engine), reads_at_once);
}

SharedEngine::SharedEngine(std::unique_ptr<const engine::LocalEngine> engine, std::size_t reads_at_once)
    : engine_(std::move(engine)), reads_(reads_at_once) {}

PictureReading SharedEngine::read(const Bytes& picture, engine::Pieces pieces) const {
  PictureReading reading;
  reading.problem = check_picture_header(picture);
  if (reading.problem != PictureProblem::none) return reading;
  // The turn is taken only after the header check, so a refused picture never waits for a slot. It
  // is held until `read` returns, covering both decoding and recognition.
  const CountingGate::Pass turn(reads_);
  std::string error;
  const std::optional<engine::Image> pixels = engine::decode_picture(picture, error);
  if (!pixels) {
    reading.problem = PictureProblem::unreadable;
    return reading;
  }
  std::optional<std::vector<engine::RecognizedLine>> lines = engine_->read(*pixels, error, pieces);
  if (!lines) {
    reading.engine_failure = gbk_to_utf8(error);
    return reading;
  }
  reading.lines = std::move(*lines);
  return reading;
}

}  // namespace qw
