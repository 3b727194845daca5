// Which way a recognition goes (识别方式, a token of the user's own, the engine beside the program),
// and what a run does when the offline route is in effect but its engine cannot load.
#include <gtest/gtest.h>

#include "common/file_io.h"
#include "engine/local_engine.h"
#include "recognition/local_recognition.h"
#include "platform_fixture.h"

namespace qw {
namespace {

using testing::PlatformTest;

constexpr char kGeneral[] = "/rest/2.0/ocr/v1/general_basic";
const Bytes kPicture = {'B', 'M', 1, 2, 3};

// A program folder holding the engine's files; the runtime is no library, so a load fails.
std::shared_ptr<engine::EngineLoader> engine_that_cannot_load(const std::filesystem::path& folder) {
  const engine::EngineFiles files = engine::EngineFiles::in_folder(folder);
  std::filesystem::create_directories(files.dictionary.parent_path());
  for (const auto* file : {&files.runtime, &files.detection_model, &files.recognition_model, &files.orientation_model,
                           &files.dictionary}) {
    EXPECT_TRUE(replace_file_atomically(*file, "x"));
  }
  return std::make_shared<engine::EngineLoader>(folder);
}

class Route : public PlatformTest {
 protected:

  testing::TempDir program;
  std::shared_ptr<engine::EngineLoader> engine = engine_that_cannot_load(program.path());
};

TEST_F(Route, IsChosenByTheSettingOrElseByTheEngineBesideTheProgramAndTheUsersToken) {
  const testing::TempDir bare;
  const engine::EngineLoader no_engine(bare.path());
  const struct {
    const char* what;
    const char* route;  // 识别方式; null: missing
    const char* token;  // access_token; null: missing
    const engine::EngineLoader* loader;
    qw::Route expected;
  } cases[] = {
      {"nothing stored", nullptr, nullptr, engine.get(), qw::Route::local_by_default},
      {"the built-in token's stand-in", nullptr, "12345", engine.get(), qw::Route::local_by_default},
      {"a token of the user's own", nullptr, "123456", engine.get(), qw::Route::online},
      {"chosen offline", "本地", "123456", engine.get(), qw::Route::local_chosen},
      {"chosen online", "在线", nullptr, engine.get(), qw::Route::online},
      {"any other choice", "auto", nullptr, engine.get(), qw::Route::online},
      {"no engine beside the program", nullptr, nullptr, &no_engine, qw::Route::online},
      {"chosen offline without an engine", "本地", nullptr, &no_engine, qw::Route::local_chosen},
      {"no engine at all", "本地", nullptr, nullptr, qw::Route::online},
  };
  for (const auto& c : cases) {
    const testing::TempDir settings;
    if (c.route) {
      ASSERT_TRUE(config::write_key(settings.path(), config::kRecognitionRoute, c.route));
    }
    if (c.token) {
      ASSERT_TRUE(config::write_key(settings.path(), config::kAccessToken, c.token));
    }
    EXPECT_EQ(route_in_effect(settings.path(), c.loader), c.expected) << c.what;
  }
}

TEST_F(Route, ByDefaultAnEngineThatCannotLoadSendsRunsOnlineAndSaysWhyOnce) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"在线"}]})");
  context.local_engine = engine;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(recognize_picture_on_chosen_route(context, PictureInput(std::make_shared<const Bytes>(kPicture)), false));
  }
  EXPECT_EQ(received(kGeneral).size(), 2u);
  const auto notices = display.events_starting("notice: ");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("本地识别无法使用：ONNX Runtime 加载失败"), std::string::npos) << notices[0];
  EXPECT_EQ(notices[0].substr(notices[0].size() - std::string("因此改用在线识别").size()), "因此改用在线识别");
  // After the run's own report, so that its result text does not wipe the note away.
  EXPECT_EQ(display.events().back().rfind("title: ", 0), 0u);
}

TEST_F(Route, ChosenOfflineAnEngineThatCannotLoadSendsNothing) {
  ASSERT_TRUE(config::write_key(dir.path(), config::kRecognitionRoute, config::kLocalRoute));
  context.local_engine = engine;
  EXPECT_FALSE(recognize_picture_on_chosen_route(context, PictureInput(std::make_shared<const Bytes>(kPicture)), false));
  EXPECT_EQ(received().size(), 0u);
  EXPECT_EQ(display.result_text().rfind("识别错误\r\n错误信息：本地识别无法使用：ONNX Runtime 加载失败", 0), 0u)
      << display.result_text();
  EXPECT_TRUE(display.events_starting("notice: ").empty());
}

}  // namespace
}  // namespace qw
