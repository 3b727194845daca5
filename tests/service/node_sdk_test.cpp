// The recognition platform's own Node.js SDK against the real service, as a user's script uses it
// once the host is changed: token, the three text calls, the table flow with the SDK's waiting
// helper and the spreadsheet download, the errors, and two scripts at once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <future>

#include "common/file_io.h"
#include "service/rendered_text.h"
#include "service/service_process.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace qw {
namespace {

using Json = nlohmann::json;

// Script sources come from QW_SOURCE_DIR and the SDK install from QW_BINARY_DIR, each falling back
// to the working directory when unset.
std::filesystem::path source_dir() { return std::getenv("QW_SOURCE_DIR") ? std::getenv("QW_SOURCE_DIR") : "."; }
std::filesystem::path sdk_folder() {
  return std::filesystem::path(std::getenv("QW_BINARY_DIR") ? std::getenv("QW_BINARY_DIR") : ".") / "node-sdk";
}

// The script's report line, or an empty object when it did not end within the deadline.
Json run_user_script(const std::string& host, const std::filesystem::path& pictures, const std::string& certificate) {
  // A failed pipe gives the same empty object as a script that runs out of time.
  int output[2];
  if (pipe(output) != 0) return Json::object();
  std::vector<std::string> arguments = {"/usr/bin/node", (source_dir() / "tests/service/node_sdk/user_script.js").string(),
                                        host, pictures.string()};
  // NODE_EXTRA_CA_CERTS lets Node accept the service's certificate, and NODE_PATH lets the script
  // require the SDK from the installed node_modules.
  std::vector<std::string> environment = {"NODE_EXTRA_CA_CERTS=" + certificate,
                                          "NODE_PATH=" + (sdk_folder() / "node_modules").string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  for (std::string& variable : environment) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The script's standard output goes into the pipe, and the child closes its copy of the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  pid_t pid = -1;
  // pid stays -1 on a failed spawn, so the pipe is not read and no child is waited for.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so the read can see the end of output once the script exits.
  close(output[1]);
  std::string text;
  const bool ended = pid > 0 && testing::read_output(output[0], text, std::chrono::seconds(180),
                                                     [](const std::string&) { return false; });
  close(output[0]);
  if (pid > 0) {
    // A script past the 180 s deadline is killed, and the child is reaped either way.
    if (!ended) kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // Parsed without exceptions, so output that is not JSON becomes a discarded value that fails the
  // is_object check.
  return ended ? Json::parse(text, nullptr, false) : Json::object();
}

std::string words_of(const Json& answer) {
  std::string words;
  // Each words entry is followed by a newline; an answer without words_result gives an empty
  // string.
  for (const Json& line : answer.value("words_result", Json::array())) words += line.value("words", "") + "\n";
  return words;
}

class NodeSdk : public ::testing::Test {
 protected:
  // Runs once for the suite: installs the SDK, makes the pictures and starts one service that
  // every test shares. Failures are kept in flags and reported by SetUp in each test.
  static void SetUpTestSuite() {
    const std::string install = (source_dir() / "tests/service/node_sdk/install_sdk").string() + " '" + sdk_folder().string() + "'";
    sdk_installed_ = std::system(install.c_str()) == 0;
    folder_ = new testing::TempDir;
    const std::filesystem::path pictures = folder_->path() / "pictures";
    std::filesystem::create_directories(pictures);
    // The && chain stops at the first picture that cannot be made; the oversized picture is 9000
    // by 16 pixels, made by ImageMagick's convert.
    pictures_made_ = !testing::render_text(pictures / "line.png", "Local service 2024", 24).empty() &&
                     !testing::render_ruled_table(pictures / "table.png").empty() &&
                     replace_file_atomically(pictures / "empty.png", "") &&
                     replace_file_atomically(pictures / "not-a-picture.png", "plain text, not a picture") &&
                     std::system(("convert -size 9000x16 xc:white '" + (pictures / "oversized-picture.png").string() + "'").c_str()) == 0;
    // A PNG's signature and then 11 MB: larger than any body the service reads.
    pictures_made_ = pictures_made_ && replace_file_atomically(pictures / "oversized-file.png",
                                                               "\x89PNG\r\n\x1a\n" + std::string(11 * 1024 * 1024, 'x'));
    // The service keeps its data inside the suite's folder, so TearDownTestSuite deletes the
    // service before the folder.
    service_ = new testing::ServiceProcess(folder_->path() / "data");
  }
  static void TearDownTestSuite() {
    delete service_;
    delete folder_;
  }
  void SetUp() override {
    ASSERT_TRUE(sdk_installed_) << "npm could not install the SDK into " << sdk_folder();
    ASSERT_TRUE(pictures_made_);
    ASSERT_GT(service_->port(), 0);
  }
  static Json run() {
    return run_user_script("localhost:" + std::to_string(service_->port()), folder_->path() / "pictures",
                           service_->certificate());
  }

  static bool sdk_installed_;
  static bool pictures_made_;
  static testing::TempDir* folder_;
  static testing::ServiceProcess* service_;
};

bool NodeSdk::sdk_installed_ = false;
bool NodeSdk::pictures_made_ = false;
testing::TempDir* NodeSdk::folder_ = nullptr;
testing::ServiceProcess* NodeSdk::service_ = nullptr;

// One script's answers, checked; `who` names the script in failures.
void expect_a_users_script_works(const Json& report, const std::string& who) {
  // The ASSERT ends this check early for a report that is no object or that holds failed.
  ASSERT_TRUE(report.is_object() && !report.contains("failed")) << who << ": " << report;
  EXPECT_EQ(report["token"].value("token", "").rfind("24.", 0), 0u) << who << ": " << report["token"];
  EXPECT_TRUE(report["token"].value("scoped", false)) << who;
  // Each of the four text answers must read the rendered line and carry a numeric log_id.
  for (const char* call : {"basicGeneral", "basicAccurate", "general", "afterOversized"}) {
    EXPECT_EQ(words_of(report[call]), "Local service 2024\n") << who << " " << call << ": " << report[call];
    EXPECT_TRUE(report[call]["log_id"].is_number()) << who << " " << call;
  }
  const Json& location = report["general"]["words_result"][0]["location"];
  // The first line's box must be wider than 100 pixels.
  EXPECT_GT(location.value("width", 0), 100) << who;

  EXPECT_EQ(report["table"]["result"].value("ret_code", 0), 3) << who << ": " << report["table"];
  EXPECT_EQ(report["download"].value("status", 0), 200) << who << ": " << report["download"];
  EXPECT_EQ(report["download"].value("magic", ""), "d0cf11e0a1b11ae1") << who;
  // result_data in the JSON table answer is itself a JSON string, parsed again to find exactly one
  // table.
  const Json table = Json::parse(report["tableJson"]["result"].value("result_data", ""), nullptr, false);
  EXPECT_EQ(table.value("form_num", 0), 1) << who << ": " << report["tableJson"];

  const struct {
    const char* call;
    int error_code;
  } errors[] = {{"emptyPicture", 216200}, {"notAPicture", 216201}, {"oversizedFile", 216202}, {"oversizedPicture", 216202}};
  for (const auto& error : errors) {
    EXPECT_EQ(report[error.call].value("error_code", 0), error.error_code) << who << " " << error.call << ": " << report[error.call];
  }
  // Keys the service does not know get no token; the SDK then sends the call unsigned for a token,
  // and the call is refused.
  EXPECT_TRUE(report["wrongKeys"].contains("error_code")) << who << ": " << report["wrongKeys"];
  EXPECT_FALSE(report["wrongKeys"].contains("words_result")) << who;
}

TEST_F(NodeSdk, AUsersScriptWorksByChangingTheHostAlone) { expect_a_users_script_works(run(), "the script"); }

TEST_F(NodeSdk, TwoScriptsAtOnce) {
  // Both scripts run at the same time against the one shared service and the same pictures.
  auto first = std::async(std::launch::async, [] { return run(); });
  auto second = std::async(std::launch::async, [] { return run(); });
  expect_a_users_script_works(first.get(), "first script");
  expect_a_users_script_works(second.get(), "second script");
}

}  // namespace
}  // namespace qw
