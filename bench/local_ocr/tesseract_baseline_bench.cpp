// The recognition the local service used before the offline engine (Tesseract chi_sim+eng, one
// instance, read as the service read), on a folder of pictures in a process of its own, as the
// benchmark's baseline. Run by bench_local_ocr beside the engine on the same pictures.
//
//   bench_tesseract_baseline FOLDER [REPEATS]
//
// Same files as bench_local_engine (timed_readings.h), results in FOLDER/tesseract.tsv. Prints
// load_ms=, peak_mb=. Run it with OMP_THREAD_LIMIT=1, as the service ran: Tesseract's OpenMP threads
// fight each other for the cores otherwise.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "tesseract_reader.h"
#include "timed_readings.h"

int main(int argc, char** argv) {
  const auto arguments = qw::bench::reader_arguments(argc, argv, "bench_tesseract_baseline");
  if (!arguments) return 2;
  const std::filesystem::path& folder = arguments->folder;
  const int repeats = arguments->repeats;
  setMsgSeverity(L_SEVERITY_NONE);

  const auto load_start = std::chrono::steady_clock::now();
  std::string error;
  const auto reader = qw::bench::TesseractReader::create(qw::bench::TesseractOptions{}, &error);
  const double load_ms = qw::bench::milliseconds_since(load_start);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  qw::bench::write_timed_readings(folder, "tesseract.tsv", repeats, [&](const qw::Bytes& picture) {
    std::vector<std::string> texts;
    for (const auto& line : reader->read(picture)) texts.push_back(qw::bench::line_text(line));
    return texts;
  });
  std::printf("load_ms=%.1f\npeak_mb=%.1f\n", load_ms, qw::bench::peak_memory_megabytes());
  return 0;
}
