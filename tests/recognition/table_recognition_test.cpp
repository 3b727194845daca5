/*
 * Drives table recognition against the fixture's server. A submit call returns a request id, and
 * status queries repeat at the TablePolling interval until the status reads 已完成 with a result
 * address. The spreadsheet at that address is then downloaded, saved as 1.xls in the settings
 * folder and opened. The tests cover each way out: success, running out of rounds, service errors,
 * failed downloads or saves, and addresses that are no web addresses. Any failure leaves the
 * earlier 1.xls in place and opens nothing.
 */
#include "recognition/table_recognition.h"

#include <optional>
#include <thread>

#include "common/file_io.h"
#include "recognition/platform_endpoints.h"
#include "platform_fixture.h"
#include "support/deadline.h"

namespace qw {
namespace {

using namespace std::chrono_literals;

constexpr char kSubmit[] = "/rest/2.0/solution/v1/form_ocr/request";
constexpr char kStatus[] = "/rest/2.0/solution/v1/form_ocr/get_request_result";
const Bytes kPicture = {'P', 'N', 'G', 1, 2, 3};
// 10 ms between status queries and at most 120 rounds; the second field is the round count that
// the give-up title reports, as {1 ms, 3} shows below.
constexpr TablePolling kFastPolling{std::chrono::milliseconds(10), 120};

class RecognizeTable : public testing::PlatformTest {
 protected:
  // ret_code is 3 in every answer these tests give, so only the status text and the result address
  // tell the answers apart.
  std::string status_answer(const std::string& status_utf8, const std::string& address) const {
    return u8R"({"result":{"ret_msg":")" + status_utf8 + R"(","result_data":")" + address + R"(","ret_code":3}})";
  }
  std::filesystem::path spreadsheet() const { return dir.path() / "1.xls"; }
  std::string result_address() const { return server.https_url(prefix + "/files/result.xls"); }
  void serve_spreadsheet(const std::string& bytes) const { server.set_answer(prefix + "/files/result.xls", {200, {}, bytes}); }
};

TEST_F(RecognizeTable, PollsUntilFinishedThenSavesAndOpensTheResult) {
  answer_json(kSubmit, R"({"result":[{"request_id":"job-17_a"}],"log_id":5})");
  answer_json(kStatus, status_answer(u8"进行中", ""));
  // Built with an explicit length of 17 so the string keeps the zero byte and the bytes after it;
  // the saved file must match all 17.
  const std::string sheet("\xD0\xCF\x11\xE0 sheet\0bytes", 17);  // binary, a zero byte inside
  serve_spreadsheet(sheet);
  ASSERT_TRUE(replace_file_atomically(spreadsheet(), "an older table"));

  // The run goes on its own thread because it keeps polling until the test switches the status
  // answer to finished, after at least four queries.
  std::thread run([&] { EXPECT_TRUE(recognize_table(context, kPicture, kFastPolling)); });
  EXPECT_TRUE(testing::wait_until([&] { return received(kStatus).size() >= 4; })) << "fewer than 4 polls in 30 s";
  answer_json(kStatus, status_answer(u8"已完成", result_address()));
  run.join();

  const auto submits = received(kSubmit);
  ASSERT_EQ(submits.size(), 1u);
  // No token is stored in the settings folder, so the submit carries the built-in one.
  EXPECT_EQ(submits[0].target, prefix + kSubmit + "?access_token=" + platform::kBuiltInAccessToken);
  // The picture's six bytes P N G 1 2 3 in base64 read UE5HAQID.
  EXPECT_EQ(submits[0].body, "image=UE5HAQID");
  const auto polls = received(kStatus);
  for (const auto& poll : polls) EXPECT_EQ(poll.body, "request_id=job-17_a");

  const Bytes saved = read_file_bytes(spreadsheet());
  EXPECT_EQ(std::string(saved.begin(), saved.end()), sheet);
  EXPECT_EQ(display.events_starting("open: "), std::vector<std::string>{"open: " + result_address()});
  const auto titles = display.events_starting("title: ");
  EXPECT_EQ(titles[0], "title: 已载入-URL编码中");
  EXPECT_EQ(titles[1], "title: 已载入-发送服务器中");
  EXPECT_EQ(titles[2], "title: 识别状态--进行中");
  // The last three titles are the finished status, opening the spreadsheet, then the time taken.
  EXPECT_EQ(titles[titles.size() - 3], "title: 识别状态--已完成");
  EXPECT_EQ(titles[titles.size() - 2], "title: 识别完成 正在打开excel");
  EXPECT_EQ(titles.back().rfind("title: 识别完成耗时:", 0), 0u);
  EXPECT_TRUE(display.events_starting("result: ").empty());  // the result box is not touched
}

TEST_F(RecognizeTable, GivesUpAfterTheLastRound) {
  answer_json(kSubmit, R"({"result":[{"request_id":"slow-job"}]})");
  answer_json(kStatus, status_answer("", ""));
  EXPECT_FALSE(recognize_table(context, kPicture, {std::chrono::milliseconds(1), 3}));
  EXPECT_EQ(received(kStatus).size(), 4u);  // the unread one and three rounds
  EXPECT_EQ(display.events_starting("title: 识别状态--").size(), 3u);
  EXPECT_EQ(display.events().back(), "title: 表格识别未完成：服务在3次查询后仍未完成，已放弃");
  // Giving up saves nothing: no 1.xls and no open event.
  EXPECT_FALSE(std::filesystem::exists(spreadsheet()));
  EXPECT_TRUE(display.events_starting("open: ").empty());
}

TEST_F(RecognizeTable, ServiceErrorsEndTheJobAtOnce) {
  answer_json(kSubmit, R"({"error_code":17,"error_msg":"Open api daily request limit reached"})");
  EXPECT_FALSE(recognize_table(context, kPicture, kFastPolling));
  EXPECT_TRUE(received(kStatus).empty());
  EXPECT_EQ(display.events().back(), "title: 表格识别失败：Open api daily request limit reached（错误码：17）");

  answer_json(kSubmit, R"({"result":[{"request_id":"j"}]})");
  answer_json(kStatus, R"({"error_code":282000,"error_msg":"internal error"})");
  EXPECT_FALSE(recognize_table(context, kPicture, kFastPolling));
  // A status error ends polling after two queries rather than running the 120 rounds kFastPolling
  // allows.
  EXPECT_EQ(received(kStatus).size(), 2u);
  EXPECT_EQ(display.events().back(), "title: 表格识别失败：internal error（错误码：282000）");

  // With the API host on a closed port the submit gets no answer, which ends with the same title
  // as an answer without a request id.
  use_api_host(server.closed_port_url("").substr(std::string("http://").size()));
  EXPECT_FALSE(recognize_table(context, kPicture, kFastPolling));
  EXPECT_EQ(display.events().back(), "title: 表格识别失败：服务没有返回任务编号");
}

// A download that fails, comes back empty or is not a 2xx answer, and a spreadsheet that cannot be
// saved, keep the earlier 1.xls and end in a failure title, never in "识别完成耗时:".
TEST_F(RecognizeTable, AFailedDownloadOrSaveKeepsTheEarlierSpreadsheet) {
  answer_json(kSubmit, R"({"result":[{"request_id":"j"}]})");
  struct Case { const char* name; std::optional<testing::CannedAnswer> file; bool closed_port; bool folder_in_the_way;
                std::string title; };
  const Case cases[] = {
      {"not_found", testing::CannedAnswer{404, {}, "no such file"}, false, false, "表格文件下载失败：服务器回答404"},
      {"server_error", testing::CannedAnswer{500, {}, "oops"}, false, false, "表格文件下载失败：服务器回答500"},
      {"empty", testing::CannedAnswer{200, {}, ""}, false, false, "表格文件下载失败：文件是空的"},
      {"no_answer", std::nullopt, true, false, "表格文件下载失败：没有收到回答"},
      {"cannot_save", testing::CannedAnswer{200, {}, "sheet"}, false, true, "表格文件无法保存到"},
  };
  for (const auto& c : cases) {
    // Cleared first, since the previous case may have left a directory there.
    std::filesystem::remove_all(spreadsheet());
    if (c.folder_in_the_way) {
      // A directory where 1.xls should go makes the save fail.
      std::filesystem::create_directory(spreadsheet());
    } else {
      ASSERT_TRUE(replace_file_atomically(spreadsheet(), "an older table"));
    }
    // The no-answer case sets no file; its address points at a closed port instead.
    if (c.file) server.set_answer(prefix + "/files/result.xls", *c.file);
    const std::string address = c.closed_port ? server.closed_port_url("/result.xls") : result_address();
    answer_json(kStatus, status_answer(u8"已完成", address));
    testing::RecordingDisplay run_display;
    EXPECT_FALSE(recognize_table({run_display, dir.path()}, kPicture, kFastPolling)) << c.name;
    // Only the prefix is compared, since the cannot-save title goes on past 表格文件无法保存到.
    EXPECT_EQ(run_display.events().back().rfind("title: " + c.title, 0), 0u) << c.name << ": " << run_display.events().back();
    EXPECT_TRUE(run_display.events_starting("open: ").empty()) << c.name;
    if (c.folder_in_the_way) {
      EXPECT_TRUE(std::filesystem::is_directory(spreadsheet())) << c.name;
    } else {
      EXPECT_EQ(bytes_to_text(read_file_bytes(spreadsheet())), "an older table") << c.name;
    }
  }
}

TEST_F(RecognizeTable, AddressesThatAreNoWebAddressesAreNeverOpened) {
  answer_json(kSubmit, R"({"result":[{"request_id":"j"}]})");
  // Each doubled backslash in these raw strings becomes one when the JSON status answer is parsed.
  // The first therefore reads C:\Windows\System32\calc.exe and the third \\server\share\a.xls.
  const char* addresses[] = {R"(C:\\Windows\\System32\\calc.exe)", "file:///C:/Windows/win.ini", R"(\\\\server\\share\\a.xls)",
                             "calc", ""};
  for (const char* address : addresses) {
    answer_json(kStatus, status_answer(u8"已完成", address));
    testing::RecordingDisplay run_display;
    EXPECT_FALSE(recognize_table({run_display, dir.path()}, kPicture, kFastPolling)) << address;
    EXPECT_TRUE(run_display.events_starting("open: ").empty()) << address;
    EXPECT_EQ(run_display.events().back().rfind("title: 表格识别结果的地址不是网址，已拒绝打开：", 0), 0u);
  }
  // A rejected address leaves no spreadsheet saved either.
  EXPECT_FALSE(std::filesystem::exists(spreadsheet()));
}

}  // namespace
}  // namespace qw
