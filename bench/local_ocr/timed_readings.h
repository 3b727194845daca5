// The loop every recogniser of the benchmark runs in a process of its own: each picture of
// FOLDER/pictures.txt (one file name a line) recognised once to warm up and then REPEATS times, and
// FOLDER/<results> written: file name, median milliseconds and the recognised lines joined by "\n"
// (written as the two characters \ and n). bench_local_ocr reads those files.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"

namespace qw::bench {

inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A recogniser's command line: FOLDER [REPEATS] (default 3).
struct ReaderArguments {
  std::filesystem::path folder;
  int repeats = 3;
};

// Nothing, after the usage line of `program` on stderr, when FOLDER is missing.
inline std::optional<ReaderArguments> reader_arguments(int argc, char** argv, const char* program) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [REPEATS]\n", program);
    return std::nullopt;
  }
  return ReaderArguments{std::filesystem::u8path(argv[1]), argc > 2 ? std::max(1, std::atoi(argv[2])) : 3};
}

inline void nothing_to_report(const std::string&) {}

// `read`: a picture file's bytes to its recognised lines. `finished`: called with each picture's
// file name once it has been read for the last time.
template <typename Read, typename Finished = void (*)(const std::string&)>
void write_timed_readings(const std::filesystem::path& folder, const std::string& results, int repeats, Read read,
                          Finished finished = nothing_to_report) {
  std::ifstream list(folder / "pictures.txt");
  std::ofstream out(folder / results, std::ios::binary);
  bool warmed = false;
  for (std::string name; std::getline(list, name);) {
    const Bytes picture = read_file_bytes(folder / std::filesystem::u8path(name));
    if (!warmed) {
      read(picture);
      warmed = true;
    }
    std::vector<double> times;
    std::string text;
    for (int r = 0; r < repeats; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const std::vector<std::string> lines = read(picture);
      times.push_back(milliseconds_since(start));
      text.clear();
      for (const std::string& line : lines) text += (text.empty() ? "" : "\\n") + line;
    }
    std::sort(times.begin(), times.end());
    out << name << '\t' << times[times.size() / 2] << '\t' << text << '\n';
    finished(name);
  }
}

}  // namespace qw::bench
