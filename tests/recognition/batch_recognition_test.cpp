/*
 * These tests cover folder batches. recognize_folder asks the display for a folder and hands the
 * pictures in it out to workers, never running more at once than the concurrency box allows. Each
 * worker retries up to the retries box and writes a text file beside its picture. run_batch waits
 * for all workers before any check, so files, events and counters are final. Other tests step
 * through begin_batch and continue_batch by hand, or call recognize_batch_file on a single
 * picture.
 */
#include "recognition/batch_recognition.h"

#include <thread>

#include "common/file_io.h"
#include "common/paths.h"
#include "recognition/encodings.h"
#include "recognition/picture_recognition.h"
#include "platform_fixture.h"
#include "support/deadline.h"

namespace qw {
namespace {

using namespace std::chrono_literals;

constexpr char kGeneral[] = "/rest/2.0/ocr/v1/general";
constexpr BatchTiming kFast{std::chrono::milliseconds(3000), std::chrono::milliseconds(10)};

class RecognizeFolder : public testing::PlatformTest {
 protected:
  // Creates the picture folder under the fixture's directory and writes each named file with its
  // own name as content. It then makes that folder the one the display's chooser returns.
  std::filesystem::path make_folder(std::initializer_list<const char*> names) {
    const auto folder = dir.path() / path_from_text("图片");
    std::filesystem::create_directories(folder);
    for (const char* name : names) EXPECT_TRUE(replace_file_atomically(folder / path_from_text(name), name));
    display.set_folder(folder);
    return folder;
  }
  std::string text_of(const std::filesystem::path& file) const { return bytes_to_text(read_file_bytes(file)); }
  void run_batch() {
    recognize_folder(context, state, kFast);
    // recognize_folder can return while workers still run, so this wait must come before any file
    // or counter is read.
    ASSERT_TRUE(wait_for_batch_workers(state, 60s)) << "batch workers still running after 60 s";
  }
  // The state outlives each run_batch, so one test can run two batches on it.
  BatchState state;
};

TEST_F(RecognizeFolder, EveryPictureGetsATextFileBesideIt) {
  answer_json(kGeneral, u8R"({"log_id":3,"words_result_num":2,"words_result":[{"words":"第一行"},{"words":"50%"}]})");
  const auto folder = make_folder({"a.jpg", "b.png", "c.txt"});
  // The first text is the concurrency box and the second the retries box.
  display.set_batch_texts("1", "5");  // one at a time keeps the box's lines in order
  run_batch();

  const std::string a = text_from_path(folder / "a.jpg");
  const std::string b = text_from_path(folder / "b.png");
  const std::string a_txt = text_from_path(folder / "a.txt");
  const std::string b_txt = text_from_path(folder / "b.txt");
  EXPECT_EQ(display.events_starting("choose folder: "), std::vector<std::string>{"choose folder: 请选择文件夹"});
  const auto appends = display.events_starting("append: ");
  // Each picture adds three lines: its worker number, its path, and the path of its text file.
  EXPECT_EQ(appends, (std::vector<std::string>{"append: 1线程\r\n", "append: " + a + "\r\n",
                                                "append: 输出路径=" + a_txt + "\r\n", "append: 2线程\r\n",
                                                "append: " + b + "\r\n", "append: 输出路径=" + b_txt + "\r\n"}));
  // GBK text, each line ended by CR LF, no byte-order mark.
  EXPECT_EQ(text_of(folder / "a.txt"), "第一行\r\n50%\r\n");
  EXPECT_EQ(text_of(folder / "b.txt"), "第一行\r\n50%\r\n");
  // c.txt is not a picture, so no c.txt.txt appears and its content is unchanged.
  EXPECT_FALSE(std::filesystem::exists(folder / "c.txt.txt"));
  EXPECT_EQ(text_of(folder / "c.txt"), "c.txt");
  const auto requests = received(kGeneral);
  ASSERT_EQ(requests.size(), 2u);
  // rfind from position 0 matches only at the start, so the target must begin with the prefix, the
  // endpoint path and "?access_token=".
  EXPECT_EQ(requests[0].target.rfind(prefix + kGeneral + "?access_token=", 0), 0u);
  EXPECT_EQ(state.worker_count(), 0);
  // file_list held only the two pictures; the .txt file was not listed.
  EXPECT_EQ(state.file_list.size(), 2u);
}

TEST_F(RecognizeFolder, TextFilesFollowTheLayoutWithTheAnswersLocations) {
  // The general endpoint gives each line's location: a short last line ends the first paragraph
  // although the text does not; the member without a location falls back on the text.
  answer_json(kGeneral, u8R"({"log_id":3,"words_result":[
      {"words":"第一段","location":{"left":10,"top":10,"width":400,"height":20}},
      {"words":"末行","location":{"left":10,"top":40,"width":100,"height":20}},
      {"words":"第二段","location":{"left":10,"top":70,"width":400,"height":20}},
      {"words":"没有位置。"},{"words":"third"}]})");
  const auto folder = make_folder({"a.jpg"});
  ASSERT_TRUE(config::write_key(dir.path(), config::kResultLayout, config::kLayoutParagraphs));
  run_batch();
  // 没有位置。 has no location, so it joins 第二段 by text. Its closing 。 ends that paragraph before
  // third.
  EXPECT_EQ(text_of(folder / "a.txt"), "第一段末行\r\n第二段没有位置。\r\nthird\r\n");

  // The second batch reads the layout key again, so changing it between runs changes the file.
  ASSERT_TRUE(config::write_key(dir.path(), config::kResultLayout, config::kLayoutOneLine));
  run_batch();
  EXPECT_EQ(text_of(folder / "a.txt"), "第一段末行第二段没有位置。third\r\n");
}

TEST_F(RecognizeFolder, NeverMoreWorkersAtOnceThanTheConcurrencyBox) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"x"}]})", 200);
  make_folder({"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.png", "6.png", "7.bmp"});
  display.set_batch_texts("3", "5");
  run_batch();
  EXPECT_EQ(received(kGeneral).size(), 7u);
  EXPECT_LE(server.max_in_flight(prefix), 3);
  EXPECT_GE(server.max_in_flight(prefix), 2);  // the places are actually used
}

TEST_F(RecognizeFolder, UnreachableServiceUsesEveryAttemptAndKeepsTheEarlierTextFile) {
  // The api_host points at a closed port, the same way as in the token tests.
  use_api_host(server.closed_port_url("").substr(std::string("http://").size()));
  const auto folder = make_folder({"a.jpg"});
  ASSERT_TRUE(replace_file_atomically(folder / "a.txt", "earlier text"));
  display.set_batch_texts("3", "3");
  run_batch();
  const auto appends = display.events_starting("append: ");
  // There are seven lines: worker number and path, one per retry of the three, the failure with
  // kNoAnswerMessage, and the output path.
  ASSERT_EQ(appends.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(appends.begin() + 2, appends.end()),
            (std::vector<std::string>{"append: 1次重试\r\n", "append: 2次重试\r\n", "append: 3次重试\r\n",
                                      "append: " + text_from_path(folder / "a.jpg") + "：" + kNoAnswerMessage + "\r\n",
                                      "append: 输出路径=" + text_from_path(folder / "a.txt") + "\r\n"}));
  EXPECT_EQ(text_of(folder / "a.txt"), "earlier text");
  // workers->failed counts pictures that ended without a recognition.
  EXPECT_EQ(state.workers->failed.load(), 1);
}

// A picture that is never sent keeps its earlier text file too, with one line naming it. One too
// large for the form buffer is refused by its size, before it is read.
TEST_F(RecognizeFolder, PicturesNeverSentKeepTheirEarlierTextFiles) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[{"words":"x"}]})");
  const auto folder = make_folder({"a.jpg"});
  struct Case { const char* name; std::uintmax_t size; std::string retries; std::string reason; };
  const Case cases[] = {
      {"empty.jpg", 0, "5", kEmptyPictureMessage},
      {"huge.png", kLargestSendablePicture + 1, "5", kPictureTooLargeMessage},
      {"no_attempts.bmp", 10, "0", kNoAnswerMessage},
  };
  for (const auto& c : cases) {
    const auto picture = folder / c.name;
    ASSERT_TRUE(replace_file_atomically(picture, ""));
    // resize_file sets the size without writing data, so the huge case costs no memory. Its size
    // is one past kLargestSendablePicture.
    std::filesystem::resize_file(picture, c.size);
    const auto output = batch_output_path(picture);
    ASSERT_TRUE(replace_file_atomically(output, "earlier text"));
    testing::RecordingDisplay run_display;
    // Each case runs alone on its own RecordingDisplay. With retries "0" no attempt is made, and
    // the picture ends with kNoAnswerMessage without a request.
    EXPECT_FALSE(recognize_batch_file({run_display, dir.path()}, picture, std::stoll(c.retries), kFast)) << c.name;
    EXPECT_EQ(text_of(output), "earlier text") << c.name;
    EXPECT_EQ(run_display.events_starting("append: "),
              (std::vector<std::string>{"append: " + text_from_path(picture) + "：" + c.reason + "\r\n",
                                        "append: 输出路径=" + text_from_path(output) + "\r\n"}))
        << c.name;
  }
  // None of the three pictures reached the server.
  EXPECT_TRUE(received(kGeneral).empty());
}

TEST_F(RecognizeFolder, AnAnswerWithALogIdEndsTheAttempts) {
  // An answer carrying log_id counts as answered even with an error code. So no retry follows, and
  // the text file is written empty.
  answer_json(kGeneral, R"({"log_id":9,"error_code":216202,"error_msg":"image size error"})");
  const auto folder = make_folder({"a.jpg"});
  run_batch();
  EXPECT_EQ(received(kGeneral).size(), 1u);
  EXPECT_TRUE(display.events_starting("append: 1次重试").empty());
  EXPECT_EQ(text_of(folder / "a.txt"), "");
  EXPECT_EQ(state.workers->failed.load(), 1);  // the service's error is no recognition
}

TEST_F(RecognizeFolder, CancelledDialogEndsTheBatchAtOnce) {
  // A nullopt folder plays a cancelled folder dialog.
  display.set_folder(std::nullopt);
  display.set_result_text("old text");
  run_batch();
  // The result box is cleared although no batch runs.
  EXPECT_EQ(display.result_text(), "");
  EXPECT_TRUE(display.events_starting("append: ").empty());
  EXPECT_TRUE(received().empty());
}

TEST_F(RecognizeFolder, ASecondBatchWhileOneIsHandedOutIsRefused) {
  make_folder({"a.jpg"});
  // This marks a hand-out as already in progress. The refused call shows kBatchBusyMessage and
  // leaves the flag set.
  state.handing_out = true;
  recognize_folder(context, state, kFast);
  EXPECT_EQ(display.events(), std::vector<std::string>{"message: 信息：: " + std::string(kBatchBusyMessage)});
  EXPECT_TRUE(state.handing_out);
}

TEST_F(RecognizeFolder, ClosingTheMainWindowEndsTheHandOut) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[]})", 300);
  make_folder({"a.jpg", "b.jpg", "c.jpg"});
  display.set_batch_texts("1", "1");
  // The closer waits for the first request, then closes the window while that picture is still
  // being answered. With one place, the second picture is never handed out.
  std::thread closer([&] {
    EXPECT_TRUE(testing::wait_until([&] { return !received(kGeneral).empty(); })) << "no request in 30 s";
    display.close_window();
  });
  run_batch();
  closer.join();
  EXPECT_EQ(display.events_starting("append: ").front(), "append: 1线程\r\n");
  EXPECT_TRUE(display.events_starting("append: 2线程").empty());
  EXPECT_FALSE(state.handing_out);
}

TEST_F(RecognizeFolder, EachWorkerTakesTheRetriesBoxAsItReadWhenItStarted) {
  use_api_host(server.closed_port_url("").substr(std::string("http://").size()));
  make_folder({"a.jpg"});
  display.set_batch_texts("1", "2");
  // begin_batch sets up the run. continue_batch returns false while the hand-out is unfinished,
  // here because worker 1 holds the only place, and true once it ends.
  ASSERT_TRUE(begin_batch(context, state));
  EXPECT_FALSE(continue_batch(context, state, kFast));  // worker 1 started; the one place is taken
  display.set_batch_texts("1", "9");                    // too late for worker 1
  ASSERT_TRUE(wait_for_batch_workers(state, 60s)) << "worker 1 still running after 60 s";
  EXPECT_TRUE(continue_batch(context, state, kFast));
  EXPECT_FALSE(state.handing_out);
  // No third retry appears, so the 9 typed after worker 1 started was never read by it.
  EXPECT_EQ(display.events_starting("append: ").size(), 6u);  // 2 lines, 2 retries, the failure, the output path
  EXPECT_TRUE(display.events_starting("append: 3次重试").empty());
}

TEST_F(RecognizeFolder, ConcurrencyBoxIsReadAgainWhileWaiting) {
  answer_json(kGeneral, R"({"log_id":1,"words_result":[]})");
  make_folder({"a.jpg", "b.jpg"});
  // A box of 0 gives no place, so nothing is sent until the box is read again.
  display.set_batch_texts("0", "1");  // no place at all: the hand-out waits ...
  std::thread typist([&] {
    std::this_thread::sleep_for(100ms);
    display.set_batch_texts("2", "1");  // ... until a number is typed
    // wake rouses the waiting hand-out, which then rereads the boxes and finds two places.
    display.wake();
  });
  run_batch();
  typist.join();
  EXPECT_EQ(received(kGeneral).size(), 2u);
}

}  // namespace
}  // namespace qw
