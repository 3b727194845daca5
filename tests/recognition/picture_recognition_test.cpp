/*
 * These tests cover recognizing one picture. recognize_picture turns the picture bytes into a
 * URL-encoded form body and posts it with a token to the general or accurate endpoint. It then
 * writes stage titles, each recognised line and an optional clipboard copy to the display, or a
 * single failure report in the result box. The copy, layout and token settings are read from the
 * config file on each run. The last test runs several recognitions at once while those settings
 * are rewritten.
 */
#include "recognition/picture_recognition.h"

#include <atomic>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "recognition/encodings.h"
#include "recognition/error_help.h"
#include "recognition/platform_endpoints.h"
#include "platform_fixture.h"

namespace qw {
namespace {

using testing::PlatformTest;

const Bytes kPicture = {'B', 'M', 0xFB, 0xFF, 0xBF, 0x00, 0x10, 0x3E};  // Base64 holds "+" and "/"
constexpr char kGeneral[] = "/rest/2.0/ocr/v1/general_basic";
constexpr char kAccurate[] = "/rest/2.0/ocr/v1/accurate_basic";

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class RecognizePicture : public PlatformTest {};

TEST_F(RecognizePicture, SuccessShowsEveryLineAfterTheStageTitles) {
  // A "%" in a recognised line comes through as it is.
  answer_json(kGeneral, u8R"({"log_id":7,"words_result_num":3,"words_result":[{"words":"第一行"},{"words":"折扣50%"},{"words":"%41"}]})");
  ASSERT_TRUE(recognize_picture(context, kPicture, false));

  const auto events = display.events();
  // There are ten events: four stage titles, the cleared result, the hidden preview, one append
  // per line, and the closing title with the elapsed time.
  ASSERT_EQ(events.size(), 10u);
  const std::vector<std::string> expected_start = {
      "title: 已载入-URL编码中", "title: 已载入-发送服务器中", "title: 已载入-接受数据中", "title: 已载入-解码完成",
      "result: ", "preview: hidden", "append: 第一行\r\n", "append: 折扣50%\r\n", "append: %41\r\n"};
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 9), expected_start);
  EXPECT_TRUE(starts_with(events[9], "title: 识别完成耗时:")) << events[9];
  EXPECT_EQ(events[9].substr(events[9].size() - 2), "秒");
  EXPECT_EQ(display.result_text(), "第一行\r\n折扣50%\r\n%41\r\n");

  const auto requests = received(kGeneral);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // With no stored token, the built-in token is sent in the query.
  EXPECT_EQ(requests[0].target, prefix + kGeneral + "?access_token=" + platform::kBuiltInAccessToken);
  EXPECT_EQ(requests[0].body, "image=Qk37%2F78AED4%3D");
  // The body sent is the same as image_form_body's, so both build the form the same way.
  EXPECT_EQ(requests[0].body, *image_form_body(kPicture));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(RecognizePicture, CopiesToTheClipboardOnlyWhenTheSettingIsCopy) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"a"},{"words":"b"}]})");
  // Blanks around a stored value are dropped, as by the profile functions.
  const std::pair<const char*, bool> settings[] = {{nullptr, false}, {"不复制", false}, {"复 制", false}, {"复制 ", true}, {"复制", true}};
  for (const auto& [stored, copies] : settings) {
    if (stored) {
      ASSERT_TRUE(config::write_key(dir.path(), config::kCopyResult, stored));
    }
    testing::RecordingDisplay run_display;
    // A fresh RecordingDisplay per setting keeps each run's clipboard events apart.
    ASSERT_TRUE(recognize_picture({run_display, dir.path()}, kPicture, false));
    const auto copied = run_display.events_starting("clipboard: ");
    const std::vector<std::string> expected =
        copies ? std::vector<std::string>{"clipboard: a\r\nb\r\n"} : std::vector<std::string>{};
    EXPECT_EQ(copied, expected) << (stored ? stored : "(missing)");
  }
}

TEST_F(RecognizePicture, TheLayoutSettingJoinsLinesInTheBoxAndOnTheClipboard) {
  // general_basic gives no boxes: the text decides where a paragraph ends.
  answer_json(kGeneral, u8R"({"log_id":1,"words_result":[{"words":"第一行"},{"words":"接着。"},{"words":"second"}]})");
  ASSERT_TRUE(config::write_key(dir.path(), config::kCopyResult, config::kCopy));
  // "合并" gives the same line-by-line result as "按行".
  const std::pair<const char*, std::string> settings[] = {
      {"合并段落", "第一行接着。\r\nsecond\r\n"},
      {"合并为一行", "第一行接着。second\r\n"},
      {"按行", "第一行\r\n接着。\r\nsecond\r\n"},
      {"合并", "第一行\r\n接着。\r\nsecond\r\n"},
  };
  for (const auto& [stored, result] : settings) {
    ASSERT_TRUE(config::write_key(dir.path(), config::kResultLayout, stored));
    testing::RecordingDisplay run_display;
    ASSERT_TRUE(recognize_picture({run_display, dir.path()}, kPicture, false));
    EXPECT_EQ(run_display.result_text(), result) << stored;
    EXPECT_EQ(run_display.events_starting("clipboard: "), std::vector<std::string>{"clipboard: " + result}) << stored;
  }
  // A context's own layout stands over the setting (the console's --layout).
  testing::RecordingDisplay run_display;
  RecognitionContext one_line{run_display, dir.path()};
  one_line.layout = config::ResultLayout::one_line;
  ASSERT_TRUE(recognize_picture(one_line, kPicture, false));
  EXPECT_EQ(run_display.result_text(), "第一行接着。second\r\n");
}

TEST_F(RecognizePicture, ServiceErrorEndsInTheFailureReport) {
  answer_json(kGeneral, R"({"error_code":110,"error_msg":"Access token invalid or no longer valid"})");
  EXPECT_FALSE(recognize_picture(context, kPicture, false));
  // The report holds the service's message and code, then error_help_text, then kLocalRouteHint.
  EXPECT_EQ(display.result_text(),
            "识别错误\r\n错误信息：Access token invalid or no longer valid\r\n错误码：110" + error_help_text() +
                kLocalRouteHint);
  EXPECT_TRUE(starts_with(display.events().back(), "result: 识别错误"));
  EXPECT_EQ(display.events_starting("title: 识别错误耗时:").size(), 1u);
  EXPECT_TRUE(display.events_starting("title: 识别完成").empty());
}

TEST_F(RecognizePicture, AnswersWithoutLinesEndInTheFailureReportWithEmptyParts) {
  // An empty body is what no connection gives too: the report then points at the offline route.
  const std::pair<const char*, std::string> answers[] = {
      {R"({"log_id":1,"words_result":[]})", ""}, {"<html>502 Bad Gateway</html>", ""}, {"", kLocalRouteHint}};
  for (const auto& [body, hint] : answers) {
    answer_json(kGeneral, body);
    testing::RecordingDisplay run_display;
    EXPECT_FALSE(recognize_picture({run_display, dir.path()}, kPicture, false)) << body;
    EXPECT_EQ(run_display.result_text(), "识别错误\r\n错误信息：\r\n错误码：" + error_help_text() + hint) << body;
  }
}

TEST_F(RecognizePicture, UnreachableServiceEndsInTheFailureReport) {
  use_api_host(server.closed_port_url("").substr(std::string("http://").size()));
  EXPECT_FALSE(recognize_picture(context, kPicture, false));
  EXPECT_EQ(display.result_text(), "识别错误\r\n错误信息：\r\n错误码：" + error_help_text() + kLocalRouteHint);
}

TEST_F(RecognizePicture, StoredTokenOfSixBytesIsSentAndShorterOnesAreNot) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"x"}]})");
  // A stored token shorter than six bytes, the empty one included, is replaced by the built-in
  // token.
  const std::pair<std::string, std::string> tokens[] = {
      {"12345", platform::kBuiltInAccessToken}, {"123456", "123456"}, {"", platform::kBuiltInAccessToken}};
  for (const auto& [stored, sent] : tokens) {
    ASSERT_TRUE(config::write_key(dir.path(), config::kAccessToken, stored));
    // This clears the server's records under the prefix, so received sees only this run; the
    // answer is then set again.
    server.forget(prefix + "/");
    answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"x"}]})");
    ASSERT_TRUE(recognize_picture(context, kPicture, false));
    const auto requests = received(kGeneral);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, prefix + kGeneral + "?access_token=" + sent);
  }
}

TEST_F(RecognizePicture, HighAccuracyGoesToTheAccurateEndpoint) {
  answer_json(kAccurate, u8R"({"log_id":1,"words_result":[{"words":"精确"}]})");
  ASSERT_TRUE(recognize_picture(context, kPicture, true));
  EXPECT_EQ(display.result_text(), "精确\r\n");
  EXPECT_EQ(received(kAccurate).size(), 1u);
  EXPECT_TRUE(received(kGeneral).empty());
}

TEST_F(RecognizePicture, PicturesThatCannotBeSentAreRefusedWithoutARequest) {
  const std::pair<Bytes, std::string> cases[] = {
      {Bytes{}, kEmptyPictureMessage},
      {Bytes(7'600'000, 0xFF), kPictureTooLargeMessage},  // Base64 "////…" escapes every character
  };
  for (const auto& [picture, message] : cases) {
    testing::RecordingDisplay run_display;
    EXPECT_FALSE(recognize_picture({run_display, dir.path()}, picture, false));
    // Refused pictures get no kLocalRouteHint.
    EXPECT_EQ(run_display.result_text(), "识别错误\r\n错误信息：" + message + "\r\n错误码：" + error_help_text());
    EXPECT_EQ(run_display.events_starting("title: 识别错误耗时:").size(), 1u);
  }
  EXPECT_TRUE(received().empty());
}

// Several workers recognise at once while the UI thread keeps writing settings, as when the user
// clicks check boxes during a run: each run reads whole values and ends in its own success report.
TEST_F(RecognizePicture, SeveralRunsAtOnceWhileSettingsAreWritten) {
  for (const char* path : {kGeneral, kAccurate}) answer_json(path, R"({"log_id":1,"words_result":[{"words":"l"}]})", 50);
  constexpr int kRuns = 4;
  std::atomic<int> succeeded{0};
  std::atomic<bool> done{false};
  std::thread settings([&] {
    // The loop alternates copy and no-copy about every 2 ms until done is set.
    for (int i = 0; !done; ++i) {
      config::write_key(dir.path(), config::kCopyResult, i % 2 ? config::kCopy : config::kNoCopy);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::thread> workers;
  // Odd runs go to the accurate endpoint and even runs to the general one; succeeded counts true
  // results.
  for (int i = 0; i < kRuns; ++i) workers.emplace_back([&, i] { succeeded += recognize_picture(context, kPicture, i % 2); });
  for (auto& worker : workers) worker.join();
  // done is set only after every worker has joined, so settings keep changing through all the
  // runs.
  done = true;
  settings.join();
  EXPECT_EQ(succeeded.load(), kRuns);
  EXPECT_EQ(display.events_starting("title: 识别完成耗时:").size(), static_cast<std::size_t>(kRuns));
  EXPECT_EQ(received().size(), static_cast<std::size_t>(kRuns));
}

}  // namespace
}  // namespace qw
