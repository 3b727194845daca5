// The real engine (the runtime and the models beside this executable, as a user's folder holds
// them) on rendered pictures, and what a user is told when a part is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "common/paths.h"
#include "engine/local_engine.h"
#include "support/temp_dir.h"

namespace qw::engine {
namespace {

// The folder of rendered pictures comes from the QW_ENGINE_PICTURES environment variable; when it
// is unset the path is empty, so "cases.tsv" is looked for in the working directory and the count
// check below reports the missing pictures.
std::filesystem::path pictures_folder() {
  const char* folder = std::getenv("QW_ENGINE_PICTURES");
  return folder != nullptr ? std::filesystem::u8path(folder) : std::filesystem::path();
}

const LocalEngine& engine() {
  // One engine is loaded from the program's own folder and shared by every test in the process; a
  // function-local static is initialised only once, even when two threads call this at the same
  // moment.
  static const std::unique_ptr<LocalEngine> loaded = [] {
    std::string error;
    auto engine = LocalEngine::load(EngineFiles::in_folder(program_directory()), error);
    if (!engine) ADD_FAILURE() << error;
    return engine;
  }();
  // Every caller dereferences the engine, so a failed load, already recorded as a test failure,
  // ends the run here.
  if (!loaded) std::abort();
  return *loaded;
}

// The text without the spaces that touch a character beyond ASCII: whether a space stands between a
// Chinese character and a Latin one is a matter of taste that typesetters and the models disagree on.
// Spaces between Latin words stay.
std::string without_optional_spaces(const std::string& utf8) {
  std::string result;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // In UTF-8 every byte of a character beyond ASCII is 0x80 or more, so one byte on each side is
    // enough to tell: "中 A" becomes "中A", while "a b" keeps its space.
    const bool after_wide = i > 0 && static_cast<unsigned char>(utf8[i - 1]) >= 0x80;
    const bool before_wide = i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80;
    if (utf8[i] == ' ' && (after_wide || before_wide)) continue;
    result += utf8[i];
  }
  return result;
}

struct PictureCase {
  std::string file;
  std::vector<std::string> lines;  // UTF-8
};

// Each manifest row is a file name, a tab, then the expected lines separated by '|'; a missing
// manifest reads as no rows and gives an empty list.
std::vector<PictureCase> picture_cases() {
  std::ifstream manifest(pictures_folder() / "cases.tsv");
  std::vector<PictureCase> cases;
  for (std::string row; std::getline(manifest, row);) {
    const std::size_t tab = row.find('\t');
    PictureCase c{row.substr(0, tab), {}};
    std::stringstream lines(row.substr(tab + 1));
    // Expected lines get the same space removal as the engine's output, so only real differences
    // fail.
    for (std::string line; std::getline(lines, line, '|');) c.lines.push_back(without_optional_spaces(line));
    cases.push_back(c);
  }
  return cases;
}

std::vector<std::string> read_lines(const Bytes& picture) {
  std::string error;
  const auto lines = engine().read(picture, error);
  // EXPECT rather than ASSERT, because ASSERT can only return from a void function; a failed read
  // gives an empty list, which then fails the comparison in the caller.
  EXPECT_TRUE(lines) << error;
  std::vector<std::string> texts;
  if (lines) {
    for (const auto& line : *lines) texts.push_back(without_optional_spaces(line.text));
  }
  return texts;
}

// Chinese, English, mixed, digits and punctuation, light on dark, 12-pixel text, a picture turned by
// 180°, one colour only, 4000 × 3000: every line read exactly, in order.
TEST(EnginePictures, ReadsEveryRenderedPictureExactly) {
  const auto cases = picture_cases();
  // The nine kinds of picture listed above need at least nine rows.
  ASSERT_GE(cases.size(), 9u) << "no pictures in " << pictures_folder().u8string();
  for (const auto& c : cases) {
    EXPECT_EQ(read_lines(read_file_bytes(pictures_folder() / c.file)), c.lines) << c.file;
  }
}

TEST(EnginePictures, BoxesLieOnTheTextAndConfidenceIsHigh) {
  std::string error;
  const auto lines = engine().read(read_file_bytes(pictures_folder() / "large_4000x3000.jpg"), error);
  ASSERT_TRUE(lines && lines->size() == 1) << error;
  const RecognizedLine& line = lines->front();
  // The text's baseline is at (1500, 1800), 72 pixels high.
  EXPECT_NEAR(line.box.left, 1500, 40);
  EXPECT_NEAR(line.box.bottom(), 1800, 40);
  EXPECT_GT(line.box.width, 800);
  EXPECT_GT(line.confidence, 0.9f);
}

TEST(EnginePictures, ThreadsMayReadAtOnce) {
  const Bytes picture = read_file_bytes(pictures_folder() / "english.png");
  std::vector<std::string> first, second;
  // Both threads read through the one shared engine; `second` is read only after join, so the two
  // results never race.
  std::thread other([&] { second = read_lines(picture); });
  first = read_lines(picture);
  other.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.size(), 1u);
}

TEST(EnginePictures, WhatIsNoPictureIsAnErrorNotAnEmptyResult) {
  // An empty file and a bare GIF signature with no image after it must both fail with a message,
  // never give zero lines.
  for (const Bytes& file : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a'}}) {
    std::string error;
    EXPECT_FALSE(engine().read(file, error));
    EXPECT_FALSE(error.empty());
  }
}

// Each missing part is named, with its path, and loading never crashes.
TEST(EngineLoading, NamesWhatIsMissing) {
  const testing::TempDir folder;
  const EngineFiles real = EngineFiles::in_folder(program_directory());
  const EngineFiles local = EngineFiles::in_folder(folder.path());
  // The models' folder must exist before any file can be copied into it; the empty temporary
  // folder makes the first load miss the runtime.
  std::filesystem::create_directories(local.dictionary.parent_path());
  const auto load_error = [&] {
    std::string error;
    EXPECT_FALSE(LocalEngine::load(local, error));
    return error;
  };

  EXPECT_NE(load_error().find(std::string("找不到ONNX Runtime ") + kRuntimeFileName), std::string::npos);

  // A runtime file that exists but is no loadable library, with every model copied in, leaves
  // loading the runtime as the only thing that can fail.
  replace_file_atomically(local.runtime, "MZ not a library");
  const std::pair<const std::filesystem::path*, const std::filesystem::path*> models[] = {
      {&real.detection_model, &local.detection_model},
      {&real.recognition_model, &local.recognition_model},
      {&real.orientation_model, &local.orientation_model},
      {&real.dictionary, &local.dictionary}};
  for (const auto& [from, to] : models) std::filesystem::copy_file(*from, *to);
  EXPECT_NE(load_error().find("ONNX Runtime 加载失败"), std::string::npos) << load_error();

  // overwrite_existing is needed because the fake runtime is still in place.
  std::filesystem::copy_file(real.runtime, local.runtime, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(local.recognition_model);
  const std::string missing_model = load_error();
  EXPECT_NE(missing_model.find("找不到模型文件"), std::string::npos) << missing_model;
  EXPECT_NE(missing_model.find("rec.onnx"), std::string::npos) << missing_model;

  // A one-byte file is present but cannot be opened as a model, which gives a different message
  // than a missing file.
  replace_file_atomically(local.recognition_model, "x");
  EXPECT_NE(load_error().find("模型无法打开"), std::string::npos);
}

TEST(EngineLoader, LoadsOnFirstUseAndKeepsTheEngine) {
  EngineLoader loader(program_directory());
  std::string error;
  const auto first = loader.get(error);
  ASSERT_TRUE(first) << error;
  // A second get returns the same shared engine, so the load ran only once.
  EXPECT_EQ(loader.get(error), first);
  EXPECT_EQ(first->runtime_version(), "1.30.0");

  const testing::TempDir empty;
  EngineLoader missing(empty.path());
  EXPECT_FALSE(missing.get(error));
  EXPECT_NE(error.find(kRuntimeFileName), std::string::npos);
}

TEST(EngineLoader, AWarmUpIsTheOneLoadThatRunsAskingMeanwhileWaitFor) {
  EngineLoader loader(program_directory());
  EXPECT_TRUE(loader.files_present());
  std::atomic<int> loads_ended{0};
  loader.on_load_ended([&] { ++loads_ended; });
  EXPECT_EQ(loader.status().stage, EngineLoader::Stage::not_loaded);
  // warm_up starts the load; the three get calls below may come while it runs, and they must all
  // end with the one engine it produced.
  loader.warm_up();
  std::vector<std::shared_ptr<const LocalEngine>> engines(3);
  std::vector<std::thread> runs;
  for (auto& engine : engines) {
    runs.emplace_back([&] {
      std::string error;
      engine = loader.get(error);
    });
  }
  for (auto& run : runs) run.join();
  ASSERT_TRUE(engines[0]);
  for (const auto& engine : engines) EXPECT_EQ(engine, engines[0]);
  ASSERT_TRUE(loader.wait_for_warm_up(std::chrono::seconds(60)));
  // One load, one callback: the gets waited for the warm-up instead of loading again.
  EXPECT_EQ(loads_ended.load(), 1);
  const EngineLoader::Status status = loader.status();
  EXPECT_EQ(status.stage, EngineLoader::Stage::ready);
  EXPECT_TRUE(status.warmed_up);
  std::string error;
  EXPECT_TRUE(engines[0]->prime(error)) << error;
  // Once loaded, a further warm_up starts no load, so the count stays at 1.
  loader.warm_up();  // loaded: nothing more to do
  EXPECT_TRUE(loader.wait_for_warm_up(std::chrono::seconds(60)));
  EXPECT_EQ(loads_ended.load(), 1);
}

TEST(EngineLoader, AFailedWarmUpSaysWhyAndTheNextRunTriesAgain) {
  const testing::TempDir empty;
  EngineLoader loader(empty.path());
  EXPECT_FALSE(loader.files_present());
  std::atomic<int> loads_ended{0};
  loader.on_load_ended([&] { ++loads_ended; });
  loader.warm_up();
  ASSERT_TRUE(loader.wait_for_warm_up(std::chrono::seconds(60)));
  const EngineLoader::Status status = loader.status();
  EXPECT_EQ(status.stage, EngineLoader::Stage::failed);
  EXPECT_NE(status.failure.find(kRuntimeFileName), std::string::npos) << status.failure;
  std::string error;
  EXPECT_FALSE(loader.get(error));
  EXPECT_EQ(error, status.failure);
  // Two ends: the warm-up's failed load, then the one get started again, which failed the same
  // way.
  EXPECT_EQ(loads_ended.load(), 2);
  EXPECT_FALSE(loader.status().warmed_up);
  // Said once a program run.
  EXPECT_TRUE(loader.take_fallback_notice());
  EXPECT_FALSE(loader.take_fallback_notice());
}

TEST(EngineLoader, AMissingVisualCppRuntimeIsNamedWithWhereToGetIt) {
  const std::string text = visual_cpp_runtime_missing_text({"MSVCP140.dll", "VCRUNTIME140_1.dll"});
  for (const char* part : {"MSVCP140.dll、VCRUNTIME140_1.dll", kVisualCppRuntimeName, kVisualCppRuntimeAddress}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  // rfind with start 0 tests whether the text begins with the prefix.
  EXPECT_EQ(text.rfind("本地识别无法使用：", 0), 0u);
}

}  // namespace
}  // namespace qw::engine
