// The offline engine on a folder of pictures, as one process of its own so that its load time and
// peak memory are the engine's alone. Natively and, for the Windows build, under Wine; bench_local_ocr
// runs it both ways on the same pictures and prints the figures side by side.
//
//   bench_local_engine FOLDER [REPEATS]
//
// Reads FOLDER/pictures.txt (one file name a line), recognises each picture once to warm up and then
// REPEATS times (default 3), and writes FOLDER/<engine-tag>.tsv: file name, median milliseconds and the
// recognised lines joined by "\n" (written as the two characters \ and n). Prints load_ms=, peak_mb=,
// and for each picture stages_ms=NAME and, tab-separated, the mean milliseconds of its readings (the
// warm-up's included) in all and decoding, detecting, in the angle classifier and recognising.
//
//   bench_local_engine --on-request
//
// Loads the engine, answers "ok ready", then for each line on stdin (a picture file's path, UTF-8)
// reads that picture and answers "ok MILLISECONDS" (or "error WHY"): for timing the engine in turns
// with something else measured at the same moments, such as captures in the window program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "common/paths.h"
#include "engine/local_engine.h"
#include "peak_memory.h"
#include "timed_readings.h"

using qw::bench::milliseconds_since;

namespace {

int read_on_request(const qw::engine::LocalEngine& engine) {
  std::printf("ok ready\n");
  std::fflush(stdout);
  for (std::string path; std::getline(std::cin, path);) {
    if (!path.empty() && path.back() == '\r') path.pop_back();
    const auto picture = qw::try_read_file(std::filesystem::u8path(path));
    std::string error = "cannot read the file";
    const auto start = std::chrono::steady_clock::now();
    const bool read = picture && engine.read(*picture, error).has_value();
    const double elapsed_ms = milliseconds_since(start);
    if (read) {
      std::printf("ok %.1f\n", elapsed_ms);
    } else {
      std::printf("error %s\n", error.c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--on-request") {
    std::string error;
    const auto engine = qw::engine::LocalEngine::load(qw::engine::EngineFiles::in_folder(qw::program_directory()), error);
    if (!engine) {
      std::printf("error %s\n", error.c_str());
      return 1;
    }
    return read_on_request(*engine);
  }
  const auto arguments = qw::bench::reader_arguments(argc, argv, "bench_local_engine");
  if (!arguments) return 2;
  const std::filesystem::path& folder = arguments->folder;
  const int repeats = arguments->repeats;

  const auto load_start = std::chrono::steady_clock::now();
  std::string error;
  const auto engine = qw::engine::LocalEngine::load(qw::engine::EngineFiles::in_folder(qw::program_directory()), error);
  const double load_ms = milliseconds_since(load_start);
  if (!engine) {
    std::fprintf(stderr, "the engine did not load\n");
    return 1;
  }

#ifdef _WIN32
  const char* results = "engine-windows.tsv";
#else
  const char* results = "engine-native.tsv";
#endif
  qw::engine::StageTimes stages;
  double total_ms = 0;
  int readings = 0;
  const auto read = [&](const qw::Bytes& picture) {
    ++readings;
    const auto start = std::chrono::steady_clock::now();
    const auto lines = engine->read(picture, error, qw::engine::Pieces::joined_into_lines, &stages);
    total_ms += milliseconds_since(start);
    std::vector<std::string> texts;
    for (const auto& line : lines.value_or(std::vector<qw::engine::RecognizedLine>{})) texts.push_back(line.text);
    return texts;
  };
  const auto report_stages = [&](const std::string& name) {
    std::printf("stages_ms=%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", name.c_str(), total_ms / readings,
                stages.decoding / readings, stages.detection / readings, stages.orientation / readings,
                stages.recognition / readings);
    stages = {};
    total_ms = 0;
    readings = 0;
  };
  qw::bench::write_timed_readings(folder, results, repeats, read, report_stages);
  std::printf("load_ms=%.1f\npeak_mb=%.1f\n", load_ms, qw::bench::peak_memory_megabytes());
  return 0;
}
