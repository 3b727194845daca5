/*
 * Runs the Sogou recognition call against the fixture's local server, with the host stored in the
 * settings as kSogouHost. The tests compare the multipart body byte for byte with
 * sogou_request_body and check the headers the request carries. They also check how the answer's
 * pieces become the result text under each stored layout, and that answers without pieces still
 * end with the finish title.
 */
#include "recognition/sogou_recognition.h"

#include "platform_fixture.h"

namespace qw {
namespace {

constexpr char kEndpoint[] = "/v2/ocr/json";

class RecognizeSogou : public testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The stored host is the server's port plus the fixture's path prefix, and the Referer and
    // Host headers below must carry this same string.
    host = "localhost:" + std::to_string(server.http_port()) + prefix;
    ASSERT_TRUE(config::write_key(dir.path(), config::kSogouHost, host));
  }
  std::string host;
};

TEST_F(RecognizeSogou, SendsThePictureAsMultipartAndJoinsThePieces) {
  answer_json(kEndpoint, u8R"({"success":1,"result":[{"content":"ab"},{"content":"cd"},{"content":"中文"}]})");
  const Bytes bmp = {'B', 'M', 0, 0, 0xFF, '\r', '\n'};
  EXPECT_TRUE(recognize_picture_sogou(context, bmp));
  EXPECT_EQ(display.result_text(), "abcd中文");
  EXPECT_EQ(display.events().back().rfind("title: 识别完成耗时:", 0), 0u);
  EXPECT_EQ(display.events_starting("title: 已载入-解析完成").size(), 1u);

  const auto requests = received(kEndpoint);
  ASSERT_EQ(requests.size(), 1u);
  const Bytes body = sogou_request_body(bmp);
  EXPECT_EQ(requests[0].body, std::string(body.begin(), body.end()));
  // The multipart framing adds a fixed 198 bytes around the picture, so this 7-byte bitmap, with
  // its 0xFF and CR LF, makes a 205-byte body.
  EXPECT_EQ(requests[0].body.size(), bmp.size() + 198);
  // The header block goes out as built, nothing added to it. (WinInet writes each line again as
  // "Name: value" on the wire, so names and values are compared, not raw lines.)
  const std::pair<std::string, std::string> expected_headers[] = {
      {"Content-Type", "multipart/form-data;boundary=f70613d3869bdff2e4bb2e10d539e23a"},
      {"Accept", "*/*"},
      {"Referer", "http://" + host + kEndpoint},
      {"Accept-Language", "zh-CN"},
      {"User-Agent", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
      {"Host", host},
  };
  for (const auto& [name, value] : expected_headers) EXPECT_EQ(requests[0].header(name), value) << name;
  // Each of these is counted once, so the request carries no second copy beside the built header
  // block.
  EXPECT_EQ(requests[0].header_count("Accept"), 1);
  EXPECT_EQ(requests[0].header_count("Referer"), 1);
  EXPECT_EQ(requests[0].header_count("Content-Type"), 1);
  EXPECT_EQ(requests[0].header_count("User-Agent"), 1);
}

TEST_F(RecognizeSogou, JoinedLayoutsTakeEachPieceAndEachOfItsLinesForALine) {
  answer_json(kEndpoint, u8R"({"success":1,"result":[{"content":"第一行\n"},{"content":"接着。\nsecond"}]})");
  // For paragraphs the pieces become the lines 第一行, 接着。 and second. The first has no closing mark
  // and joins the next, while 。 ends the paragraph. One line joins everything, with no space after
  // the full-width 。.
  const std::pair<const char*, std::string> settings[] = {
      {"按行", "第一行\n接着。\nsecond"},  // as the service gave the pieces
      {"合并段落", "第一行接着。\r\nsecond\r\n"},
      {"合并为一行", "第一行接着。second\r\n"},
  };
  for (const auto& [stored, result] : settings) {
    ASSERT_TRUE(config::write_key(dir.path(), config::kResultLayout, stored));
    testing::RecordingDisplay run_display;
    // A fresh display for each layout, so each result text holds only that run's output.
    EXPECT_TRUE(recognize_picture_sogou({run_display, dir.path()}, {1, 2, 3}));
    EXPECT_EQ(run_display.result_text(), result) << stored;
  }
}

TEST_F(RecognizeSogou, AnswersWithoutPiecesLeaveTheBoxEmpty) {
  const char* answers[] = {R"({"result":[]})", R"({"success":0})", "not json"};
  for (const char* body : answers) {
    answer_json(kEndpoint, body);
    testing::RecordingDisplay run_display;
    // The return value is not checked; only the empty box and the finish title coming last are,
    // even for an answer that is not JSON.
    recognize_picture_sogou({run_display, dir.path()}, {1, 2, 3});
    EXPECT_EQ(run_display.result_text(), "") << body;
    EXPECT_EQ(run_display.events().back().rfind("title: 识别完成耗时:", 0), 0u) << body;
  }
}

}  // namespace
}  // namespace qw
