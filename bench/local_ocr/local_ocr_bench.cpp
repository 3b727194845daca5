// The offline engine beside the recognition the local service used before it (Tesseract, run by
// bench_tesseract_baseline) on one corpus this benchmark renders itself: every corpus line as a picture of its own (three fonts, 12 to 24 pixels, dark and
// coloured backgrounds) and a full 1920 × 1080 screenshot of 50 lines. Prints per script the exact
// line rate, the character error rate and the warm latency per line picture for both, the
// screenshot's time, the engine's load time and peak memory, each beside its target; and, when the
// Windows build is there (build/windows/bin), the same engine figures under Wine as ratios to the
// native ones.
//
//   bench_local_ocr [REPEATS]   (timed recognitions per picture, default 3; the median counts)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "code_points.h"
#include "common/paths.h"
#include "corpus.h"
#include "readings_file.h"

namespace {

namespace fs = std::filesystem;

using qw::bench::code_points;

// Levenshtein distance with only two rows, using O(|b|) memory. Example: "abc" against "axc" gives
// 1; an empty a gives |b|.
std::size_t edit_distance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    // After the swap, previous holds row i, so once the loop ends it holds the last row.
    std::swap(previous, current);
  }
  return previous[b.size()];
}

using qw::bench::shell_quoted;

bool render_line(const std::string& text, std::size_t i, const fs::path& file) {
  // Line i picks its style, font and size by i modulo each table. Example: i = 9 gives style 1,
  // font 0 and kFontSizes[1] = 13.
  const auto& style = qw::bench::kStyles[i % std::size(qw::bench::kStyles)];
  const std::string command =
      std::string("convert -background '") + style.background + "' -fill '" + style.text + "' -font " +
      qw::bench::kFonts[i % std::size(qw::bench::kFonts)] + " -pointsize " +
      std::to_string(qw::bench::kFontSizes[i % std::size(qw::bench::kFontSizes)]) + " label:" + shell_quoted(text) +
      " -bordercolor '" + style.background + "' -border 8 " + shell_quoted(file.string()) + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

using qw::bench::render_screenshot;

struct Picture {
  std::string file;
  std::string expected;  // lines joined by "\n"
  int script = 0;        // 0 Chinese, 1 English, 2 the screenshot
};

using qw::bench::Reading;

// ran is true only when the process exited with status 0. Figures it did not print stay 0.
struct EngineRun {
  bool ran = false;
  double load_ms = 0, peak_mb = 0;
  std::map<std::string, Reading> readings;
  // Mean milliseconds: in all, decoding, detection, classifier, recognition.
  std::map<std::string, std::array<double, 5>> stages;
};

// Runs bench_local_engine (natively, or the Windows build through wine-env) or
// bench_tesseract_baseline and reads its results.
EngineRun run_engine(const std::string& command, const fs::path& results) {
  EngineRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    // Every output line is tried against all three forms; a form that does not match stores
    // nothing, so the last matching line wins.
    std::sscanf(buffer, "load_ms=%lf", &run.load_ms);
    std::sscanf(buffer, "peak_mb=%lf", &run.peak_mb);
    char name[128];
    std::array<double, 5> stage{};
    // The name runs up to the first tab and is capped at 127 characters; a stage line counts only
    // if all five numbers parse.
    if (std::sscanf(buffer, "stages_ms=%127[^\t]\t%lf\t%lf\t%lf\t%lf\t%lf", name, &stage[0], &stage[1], &stage[2],
                    &stage[3], &stage[4]) == 6) {
      run.stages[name] = stage;
    }
  }
  // The results file is read even when the process failed, but callers check ran before scoring.
  run.ran = pclose(pipe) == 0;
  run.readings = qw::bench::read_readings_file(results);
  return run;
}

// Where the engine's time went (means over all readings, the warm-up's included): the screenshot's,
// and a line picture's on average.
void print_stages(const char* who, const EngineRun& run, const std::vector<Picture>& pictures) {
  // Indices 0 to 3 are the four stages, and index 4 is the total minus those four.
  std::array<double, 5> screen{}, line{};  // the four stages and the rest
  std::size_t lines = 0;
  for (const Picture& picture : pictures) {
    const auto found = run.stages.find(picture.file);
    if (found == run.stages.end()) continue;
    std::array<double, 5>& sum = picture.script == 2 ? screen : line;
    double rest = found->second[0];
    for (std::size_t k = 0; k < 4; ++k) sum[k] += found->second[k + 1], rest -= found->second[k + 1];
    sum[4] += rest;
    lines += picture.script != 2;
  }
  // Only the line sums are averaged, since there is a single screenshot. The max with 1 avoids a
  // division by zero when no line picture has stages.
  for (double& value : line) value /= static_cast<double>(std::max<std::size_t>(lines, 1));
  const auto stages = [](const std::array<double, 5>& ms) {
    char text[160];
    std::snprintf(text, sizeof text, "decoding %.0f, detection %.0f, classifier %.0f, recognition %.0f, rest %.0f",
                  ms[0], ms[1], ms[2], ms[3], ms[4]);
    return std::string(text);
  };
  std::printf("  %-18s screenshot: %s; a line: %s\n", who, stages(screen).c_str(), stages(line).c_str());
}

struct Score {
  std::size_t lines = 0, exact = 0, errors = 0, characters = 0;
  double total_ms = 0;
  double cer() const { return 100.0 * static_cast<double>(errors) / std::max<std::size_t>(characters, 1); }
  double mean_ms() const { return total_ms / std::max<std::size_t>(lines, 1); }
};

// Scores one script: 0 Chinese, 1 English, 2 the screenshot. A picture with no reading is scored
// as an empty default Reading.
Score score(const EngineRun& run, const std::vector<Picture>& pictures, int script, bool show_errors) {
  Score result;
  for (const Picture& picture : pictures) {
    if (picture.script != script) continue;
    const auto found = run.readings.find(picture.file);
    const Reading reading = found != run.readings.end() ? found->second : Reading{};
    // The distance is taken over code points, so a wrong Chinese character counts once, not once
    // per UTF-8 byte.
    const std::size_t errors = edit_distance(code_points(reading.text), code_points(picture.expected));
    ++result.lines;
    result.exact += errors == 0;
    result.errors += errors;
    // The character count comes from the expected text, so a long misreading can push the CER
    // above 100%.
    result.characters += code_points(picture.expected).size();
    result.total_ms += reading.ms;
    if (errors > 0 && show_errors && script < 2) {
      std::printf("    %-14s %-52s read as  %s\n", picture.file.c_str(), picture.expected.c_str(), reading.text.c_str());
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument makes atoi return 0, which the max turns into 1 repeat.
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // A folder per process id, so two runs at once do not overwrite each other's pictures.
  const fs::path folder = fs::temp_directory_path() / ("qw-bench-local-ocr-" + std::to_string(getpid()));
  fs::create_directories(folder);

  std::vector<Picture> pictures;
  const std::pair<const std::string_view*, std::size_t> scripts[] = {
      {std::begin(qw::bench::kChineseLines), std::size(qw::bench::kChineseLines)},
      {std::begin(qw::bench::kEnglishLines), std::size(qw::bench::kEnglishLines)}};
  for (int script = 0; script < 2; ++script) {
    for (std::size_t i = 0; i < scripts[script].second; ++i) {
      // File names are zh0.png ... zh21.png and en0.png ... en21.png. The index i inside the
      // script decides the rendering.
      const std::string file = (script == 0 ? "zh" : "en") + std::to_string(i) + ".png";
      if (!render_line(std::string(scripts[script].first[i]), i, folder / file)) {
        std::fprintf(stderr, "ImageMagick could not render a line\n");
        return 1;
      }
      pictures.push_back({file, std::string(scripts[script].first[i]), script});
    }
  }
  const std::vector<std::string> screen_lines = render_screenshot(folder / "screen.png");
  std::string screen_text;
  // Joined with "\n" like the readings, so a correct screenshot reading has zero edits only if the
  // lines come back in this order.
  for (const auto& line : screen_lines) screen_text += (screen_text.empty() ? "" : "\n") + line;
  pictures.push_back({"screen.png", screen_text, 2});
  {
    // The order in which bench_local_engine reads and times the pictures; the stream is closed
    // before the engine starts.
    std::ofstream list(folder / "pictures.txt");
    for (const Picture& picture : pictures) list << picture.file << '\n';
  }

  const fs::path native_engine = qw::program_directory() / "bench_local_engine";
  const EngineRun native = run_engine(shell_quoted(native_engine.string()) + " " + shell_quoted(folder.string()) + " " +
                                          std::to_string(repeats),
                                      folder / "engine-native.tsv");
  EngineRun windows;
  if (fs::exists(QW_WINDOWS_ENGINE_BENCH)) {
    // The Windows program gets the folder as Z: plus the Linux path, the way Wine's Z: drive shows
    // the Linux root.
    windows = run_engine(std::string(QW_WINE_ENV) + " run " + shell_quoted(QW_WINDOWS_ENGINE_BENCH) + " " +
                             shell_quoted("Z:" + folder.string()) + " " + std::to_string(repeats) + " 2>/dev/null",
                         folder / "engine-windows.tsv");
  }
  // The service used one Tesseract instance for one request at a time, with OpenMP held to one thread.
  const fs::path tesseract = qw::program_directory() / "bench_tesseract_baseline";
  EngineRun service;
  if (fs::exists(tesseract)) {
    // OMP_THREAD_LIMIT=1 is set in the command's environment, for the single-threaded service
    // described above.
    service = run_engine("OMP_THREAD_LIMIT=1 " + shell_quoted(tesseract.string()) + " " + shell_quoted(folder.string()) +
                             " " + std::to_string(repeats),
                         folder / "tesseract.tsv");
  }

  const char* names[] = {"Chinese", "English"};
  // CER targets in percent, indexed by script like names.
  const double cer_targets[] = {1.0, 0.5};
  for (int script = 0; script < 2; ++script) {
    std::printf("%s (%zu lines):\n", names[script], scripts[script].second);
    const struct {
      const char* who;
      const EngineRun& run;
    } routes[] = {{"engine", native}, {"engine under Wine", windows}, {"Tesseract service", service}};
    for (const auto& route : routes) {
      if (!route.run.ran) {
        std::printf("  %-18s not run\n", route.who);
        continue;
      }
      // Misreadings are listed for the native engine and Tesseract but not for the Wine route,
      // told apart by address, because Wine reruns the same engine.
      const Score s = score(route.run, pictures, script, &route.run != &windows);
      // The ratio divides the mean warm latency by 100 ms, so 0.50x means half the target.
      std::printf("  %-18s exact %zu/%zu, CER %.2f%% (target <= %.1f%%), warm latency %.1f ms a line (target <= 100 ms: %.2fx)\n",
                  route.who, s.exact, s.lines, s.cer(), cer_targets[script], s.mean_ms(), s.mean_ms() / 100.0);
    }
  }
  const Score screen_native = score(native, pictures, 2, false);
  std::printf("1920 x 1080 screenshot, %zu lines:\n", screen_lines.size());
  // The screenshot's total_ms is its single reading's median, not a sum over lines.
  std::printf("  engine             %.0f ms (target <= 2000 ms: %.2fx), CER %.2f%%\n", screen_native.total_ms,
              screen_native.total_ms / 2000.0, screen_native.cer());
  if (windows.ran) {
    const Score s = score(windows, pictures, 2, false);
    std::printf("  engine under Wine  %.0f ms, CER %.2f%%\n", s.total_ms, s.cer());
  }
  if (service.ran) {
    const Score s = score(service, pictures, 2, false);
    std::printf("  Tesseract service  %.0f ms, CER %.2f%%\n", s.total_ms, s.cer());
  }
  std::printf("where the engine's time goes, ms (the rest: crops, the output's decoding, reading order):\n");
  if (native.ran) print_stages("engine", native, pictures);
  if (windows.ran) print_stages("engine under Wine", windows, pictures);
  // Printed even when the native run failed, in which case both figures and their ratios are 0.
  std::printf("engine load: %.0f ms (target <= 1000 ms: %.2fx); peak memory %.0f MB (target <= 300 MB: %.2fx)\n",
              native.load_ms, native.load_ms / 1000.0, native.peak_mb, native.peak_mb / 300.0);
  if (windows.ran && native.ran) {
    const Score wl = score(windows, pictures, 0, false), nl = score(native, pictures, 0, false);
    const Score we = score(windows, pictures, 1, false), ne = score(native, pictures, 1, false);
    const Score ws = score(windows, pictures, 2, false);
    // Every ratio divides by the native figure; above 1 means the Windows build under Wine is
    // slower or larger.
    std::printf("Windows build under Wine / native: load %.2f, line latency %.2f (Chinese) %.2f (English), "
                "screenshot %.2f, peak memory %.2f (%.0f MB)\n",
                windows.load_ms / native.load_ms, wl.mean_ms() / nl.mean_ms(), we.mean_ms() / ne.mean_ms(),
                ws.total_ms / screen_native.total_ms, windows.peak_mb / native.peak_mb, windows.peak_mb);
  }
  fs::remove_all(folder);
  // The exit status depends only on the native engine run; a missing Windows build or Tesseract
  // does not fail the benchmark.
  return native.ran ? 0 : 1;
}
