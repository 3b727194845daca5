// The console front end, pointed at the real service through 配置.ini, recognises a rendered
// picture: the whole road from the program's request to the engine and back. The service and the
// front end's own offline route read the same picture alike.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "common/codepage.h"
#include "common/config_file.h"
#include "service/rendered_text.h"
#include "service/service_process.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace qw {
namespace {

struct CliRun {
  int exit_code = -1;
  std::string output;
};

CliRun run_cli(const std::vector<std::string>& arguments, const std::string& certificate) {
  const std::filesystem::path cli = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qingwu-ocr-cli";
  std::vector<std::string> words = {cli.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {"SSL_CERT_FILE=" + certificate, "PATH=/usr/bin:/bin"};
  // Under LeakSanitizer the runtime's own unfreed bytes at load are suppressed for the front end too.
  if (const char* leak_options = std::getenv("LSAN_OPTIONS")) environment.push_back(std::string("LSAN_OPTIONS=") + leak_options);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  CliRun run;
  int output[2];
  if (pipe(output) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addclose(&actions, output[1]);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  const bool ended = testing::read_output(output[0], run.output, std::chrono::seconds(120),
                                          [](const std::string&) { return false; });
  close(output[0]);
  if (!started) return run;
  if (!ended) {
    ADD_FAILURE() << "the console front end did not end within 120 s; stopped";
    kill(pid, SIGKILL);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A settings folder whose 配置.ini points the program at the service.
std::filesystem::path settings_for(const std::filesystem::path& folder, const testing::ServiceProcess& service) {
  const std::filesystem::path config = folder / "config";
  std::filesystem::create_directories(config);
  // The settings file as the program keeps it: GBK names and values.
  EXPECT_TRUE(write_config_key(config / std::filesystem::u8path(u8"配置.ini"), utf8_to_gbk(u8"配置项"), "api_host",
                               "localhost:" + std::to_string(service.port())));
  return config;
}

std::string without_carriage_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());  // line ends are the front end's
  return text;
}

TEST(CliAgainstService, RecognizesARenderedPictureThroughTheConfiguredHost) {
  const testing::TempDir folder;
  testing::ServiceProcess service(folder.path() / "data");
  ASSERT_GT(service.port(), 0);
  const std::filesystem::path config = settings_for(folder.path(), service);
  const std::filesystem::path picture = folder.path() / "lines.png";
  ASSERT_FALSE(testing::render_text(picture, u8"青梧图片文本识别工具\nOffline recognition works.", 22).empty());

  const CliRun run = run_cli({"--config-dir", config.string(), "--online", picture.string()}, service.certificate());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(without_carriage_returns(run.output), u8"青梧图片文本识别工具\nOffline recognition works.\n");
}

// The HTTP API and the program's offline route give the same text for a picture, whatever it is,
// small text and mixed scripts included.
TEST(CliAgainstService, TheServiceAndTheOfflineRouteReadAlike) {
  const testing::TempDir folder;
  testing::ServiceProcess service(folder.path() / "data");
  ASSERT_GT(service.port(), 0);
  const std::filesystem::path config = settings_for(folder.path(), service);
  const struct {
    const char* name;
    const char* text;
    int size;
  } pictures[] = {
      {"small", u8"小字 12 px: 设置已保存。", 12},
      {"paragraph", u8"离线识别不需要网络。\nThe same engine, 2 routes.\n第三行：价格 12.5 元", 18},
  };
  for (const auto& p : pictures) {
    const std::filesystem::path picture = folder.path() / (std::string(p.name) + ".png");
    ASSERT_FALSE(testing::render_text(picture, p.text, p.size).empty()) << p.name;
    const CliRun online =
        run_cli({"--config-dir", config.string(), "--online", picture.string()}, service.certificate());
    const CliRun offline = run_cli({"--config-dir", config.string(), "--local", picture.string()}, service.certificate());
    EXPECT_EQ(online.exit_code, 0) << p.name;
    EXPECT_EQ(offline.exit_code, 0) << p.name;
    EXPECT_FALSE(online.output.empty()) << p.name;
    EXPECT_EQ(without_carriage_returns(online.output), without_carriage_returns(offline.output)) << p.name;
  }
}

}  // namespace
}  // namespace qw
