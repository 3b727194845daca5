// The recognition the local service used before the offline engine, kept as the benchmark's
// baseline: one Tesseract instance (chi_sim+eng), picture bytes in, recognised lines out, read the
// way the service read them (one block, small text scaled up, words joined into lines).
// An instance loads the language models once and must not be shared between threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "tesseract_lines.h"

namespace tesseract {
class TessBaseAPI;
}

namespace qw::bench {

struct TesseractOptions {
  std::string languages = "chi_sim+eng";
  // Lines shorter than this (in pixels) are scaled up before recognition: the models read small
  // screen text far better at this height.
  int wanted_line_height = 32;
  double largest_upscale = 4.0;
};

class TesseractReader {
 public:
  // Nothing when the engine cannot start (missing language data); `error` then says why.
  static std::unique_ptr<TesseractReader> create(const TesseractOptions& options, std::string* error = nullptr);
  ~TesseractReader();
  TesseractReader(const TesseractReader&) = delete;
  TesseractReader& operator=(const TesseractReader&) = delete;

  // The picture's lines; none for a picture that does not decode.
  std::vector<TextLine> read(const Bytes& picture);

 private:
  TesseractReader(std::unique_ptr<tesseract::TessBaseAPI> api, TesseractOptions options);
  std::unique_ptr<tesseract::TessBaseAPI> api_;
  TesseractOptions options_;
};

}  // namespace qw::bench
