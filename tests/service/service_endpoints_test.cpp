// The real service process over HTTPS on loopback: the platform's endpoints, their errors, a real
// recognition of rendered text and the table job from submit to spreadsheet.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "common/file_io.h"
#include "service/access_tokens.h"
#include "service/ocr_service.h"
#include "support/temp_dir.h"
#include "service/raw_tls_client.h"
#include "service/rendered_text.h"
#include "service/service_process.h"
#include "support/xls_reader.h"

namespace qw {
namespace {

using Json = nlohmann::json;

// Every request body in these tests is posted with this form type, as the program's clients post
// theirs.
constexpr const char* kFormType = "application/x-www-form-urlencoded";
// A copy of the platform's built-in token, so it can be joined to query strings with "+" and serve
// as a default argument.
const std::string kBuiltInToken(platform::kBuiltInAccessToken);

// The body the program sends: Base64 of the picture, with "+", "/" and "=" escaped.
std::string base64_of(const Bytes& bytes) {
  // The standard Base64 alphabet: index 62 is "+" and index 63 is "/", which image_body escapes
  // afterwards.
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each step packs up to three bytes into a 24-bit group and emits four 6-bit indices. A missing
  // second or third byte counts as zero.
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    for (int k = 0; k < 4; ++k) {
      // A character is emitted while i + k does not pass the size, and "=" after that. Example:
      // bytes 0x4D 0x61 (size 2) give the group 0x4D6100, which splits into indices 19, 22, 4 and
      // 0. At k = 3, i + k is 3, which passes 2, so the output is "TWE=". A single byte gives two
      // characters and "==".
      text += i + k <= bytes.size() ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return text;
}

// The form body is "image=" and the escaped Base64. Without the escapes, form decoding would read
// "+" as a space and split on a bare "=".
std::string image_body(const Bytes& picture) {
  std::string body = "image=";
  // Example: "ab+/=" becomes "ab%2B%2F%3D". Every other character is copied unchanged.
  for (const char c : base64_of(picture)) body += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  return body;
}

// One service process is shared by every test of this suite. It is started once, before the first
// test, and stopped after the last. Tests must not rely on state that other tests leave behind,
// beyond the service itself.
class ServiceEndpoints : public ::testing::Test {
 protected:
  // The service keeps its data in a "data" folder under a temporary folder. The folder is created
  // first and deleted last, so the folder outlives the process.
  static void SetUpTestSuite() {
    folder_ = new testing::TempDir;
    service_ = new testing::ServiceProcess(folder_->path() / "data");
  }
  static void TearDownTestSuite() {
    delete service_;
    delete folder_;
  }
  // Each test stops at once when the shared service has no port, rather than failing on every
  // request.
  void SetUp() override { ASSERT_GT(service_->port(), 0) << "the service did not start"; }

  // A client that verifies the service's certificate for `host`, as the program's clients do.
  static std::unique_ptr<httplib::SSLClient> client(const std::string& host = "localhost") {
    auto connection = std::make_unique<httplib::SSLClient>(host, service_->port());
    connection->set_ca_cert_path(service_->certificate().c_str());
    connection->enable_server_certificate_verification(true);
    // The 60-second read timeout gives real recognition, including the ten-megabyte bodies below,
    // time to finish.
    connection->set_read_timeout(60, 0);
    return connection;
  }

  // Returns a null Json when no answer arrived, and *status is then left untouched. A body that is
  // not JSON is parsed without throwing.
  static Json post(const std::string& path_and_query, const std::string& body, int* status = nullptr) {
    const auto answer = client()->Post(path_and_query.c_str(), body, kFormType);
    if (!answer) return Json();
    if (status) *status = answer->status;
    return Json::parse(answer->body, nullptr, false);
  }

  // Example: endpoint "general" with token "T" gives "/rest/2.0/ocr/v1/general?access_token=T".
  static std::string recognition_path(const std::string& endpoint, const std::string& token = kBuiltInToken) {
    return "/rest/2.0/ocr/v1/" + endpoint + "?access_token=" + token;
  }

  // Each rendering gets its own PNG file, named after `name`, in the suite folder. An empty result
  // means ImageMagick failed.
  static Bytes rendered(const std::string& name, const std::string& text, int size) {
    return testing::render_text(folder_->path() / (name + ".png"), text, size);
  }

  // The recognized lines in answer order. The result is empty when the answer has no words_result,
  // and an entry without "words" contributes "".
  static std::vector<std::string> lines_of(const Json& answer) {
    std::vector<std::string> lines;
    if (!answer.contains("words_result")) return lines;
    for (const Json& entry : answer["words_result"]) lines.push_back(entry.value("words", ""));
    return lines;
  }

  // These are static, so SetUpTestSuite and the static helpers can reach them without a fixture
  // instance. Both are raw pointers, owned between SetUpTestSuite and TearDownTestSuite.
  static testing::TempDir* folder_;
  static testing::ServiceProcess* service_;
};

testing::TempDir* ServiceEndpoints::folder_ = nullptr;
testing::ServiceProcess* ServiceEndpoints::service_ = nullptr;

TEST_F(ServiceEndpoints, TokenEndpointIssuesATokenForTheBuiltInPairOnly) {
  const std::string pair = "client_id=" + std::string(platform::kBuiltInApiKey) + "&client_secret=" + std::string(platform::kBuiltInSecretKey);
  int status = 0;
  // The "?" with nothing after it puts every field in the body.
  const Json granted = post("/oauth/2.0/token?", "grant_type=client_credentials&" + pair, &status);
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(granted.contains("access_token")) << granted;
  // The granted token lives for the same lifetime as the service's own constant.
  EXPECT_EQ(granted["expires_in"], kTokenLifetimeSeconds);
  // The issued token is accepted by the recognition endpoints.
  const Json recognized = post(recognition_path("general_basic", granted["access_token"]), "image=");
  // Error 216200 on an empty image shows that the token passed the check. A refused token would
  // give 110 instead.
  EXPECT_EQ(recognized["error_code"], 216200) << recognized;

  // Four refusals: a wrong secret, an unknown id, an empty id and secret, and a correct pair under
  // the wrong grant type.
  const struct {
    std::string body;
    std::string error;
  } refusals[] = {
      {"grant_type=client_credentials&client_id=" + std::string(platform::kBuiltInApiKey) + "&client_secret=wrong", "invalid_client"},
      {"grant_type=client_credentials&client_id=someone&client_secret=" + std::string(platform::kBuiltInSecretKey), "invalid_client"},
      {"grant_type=client_credentials&client_id=&client_secret=", "invalid_client"},
      {"grant_type=password&" + pair, "unsupported_grant_type"},
  };
  for (const auto& refusal : refusals) {
    const Json answer = post("/oauth/2.0/token?", refusal.body);
    EXPECT_EQ(answer.value("error", ""), refusal.error) << refusal.body;
    // Each refusal must also carry a description and must never include a token.
    EXPECT_FALSE(answer.value("error_description", "").empty()) << refusal.body;
    EXPECT_FALSE(answer.contains("access_token")) << refusal.body;
  }
}

// The token as each client asks for it: a GET with the fields in the query (with the headers the
// Python SDK sends), a POST form, a POST with the fields in the query. The same answer each time,
// with the scope that clients read to decide whether a token may be used.
TEST_F(ServiceEndpoints, TokenComesByGetOrPostAlike) {
  // The built-in pair, written once and sent either as the query or as the form body.
  const std::string fields = "grant_type=client_credentials&client_id=" + std::string(platform::kBuiltInApiKey) +
                             "&client_secret=" + std::string(platform::kBuiltInSecretKey);
  // Headers as a Python requests client sends them. The GET must be answered even with gzip
  // offered.
  const httplib::Headers python_headers = {
      {"User-Agent", "python-requests/2.28.1"}, {"Accept-Encoding", "gzip, deflate"}, {"Accept", "*/*"}};
  // The lambdas capture `fields` and the headers by reference, and they run only inside the loop
  // below, while both still exist.
  const struct {
    const char* name;
    std::function<httplib::Result()> ask;
  } requests[] = {
      {"GET, fields in the query", [&] { return client()->Get(("/oauth/2.0/token?" + fields).c_str(), python_headers); }},
      {"POST form", [&] { return client()->Post("/oauth/2.0/token", fields, kFormType); }},
      {"POST, fields in the query", [&] { return client()->Post(("/oauth/2.0/token?" + fields).c_str(), "", kFormType); }},
  };
  for (const auto& request : requests) {
    const auto answer = request.ask();
    ASSERT_TRUE(answer) << request.name;
    EXPECT_EQ(answer->status, 200) << request.name;
    const Json granted = Json::parse(answer->body, nullptr, false);
    // The default is given as 0L so the comparison with kTokenLifetimeSeconds is made as a long.
    EXPECT_EQ(granted.value("expires_in", 0L), kTokenLifetimeSeconds) << request.name;
    EXPECT_NE(granted.value("scope", "").find("brain_all_scope"), std::string::npos) << request.name << granted;
    // A token from each way of asking must open the recognition endpoint.
    const Json recognized = post(recognition_path("general_basic", granted.value("access_token", "")), "image=");
    EXPECT_EQ(recognized.value("error_code", 0), 216200) << request.name << recognized;
  }
  // A GET with an unknown pair is refused just as a POST is.
  const auto refused = client()->Get("/oauth/2.0/token?grant_type=client_credentials&client_id=x&client_secret=y");
  ASSERT_TRUE(refused);
  EXPECT_EQ(Json::parse(refused->body, nullptr, false).value("error", ""), "invalid_client");
}

// A value ends at "&" or at a further "?" (one SDK appends "?aipSdk=node" to the token), and
// parameters the service does not use are ignored.
TEST_F(ServiceEndpoints, QueriesAreReadAsLenientlyAsThePlatformReadsThem) {
  // Each query is posted with an empty image. Error 216200 means the token was read as the
  // built-in one, 110 means a token was present but did not match, and 100 means no token was
  // found. Example: in "...token?aipSdk=node" the value stops at the second "?", so the token
  // matches. With "%3F" the escaped tail stays in the value and the match fails.
  const struct {
    std::string query;
    int error_code;  // 216200: the token passed and the empty picture was judged
  } cases[] = {
      {"?aipSdk=node&access_token=" + kBuiltInToken + "?aipSdk=node", 216200},
      {"?access_token=" + kBuiltInToken + "&aipSdk=python&aipVersion=2_2_24", 216200},
      {"?access_token=" + kBuiltInToken + "?", 216200},
      {"?access_token=" + kBuiltInToken + "#fragment", 216200},
      {"?access_token=" + kBuiltInToken + "%3FaipSdk%3Dnode", 110},  // an encoded "?" is part of the value
      {"?access_token=", 110},
      {"?aipSdk=node", 100},
      {"??access_token=" + kBuiltInToken, 216200},
  };
  for (const auto& c : cases) {
    int status = 0;
    const Json answer = post("/rest/2.0/ocr/v1/general_basic" + c.query, "image=", &status);
    EXPECT_EQ(status, 200) << c.query;
    EXPECT_EQ(answer.value("error_code", 0), c.error_code) << c.query << " " << answer;
  }
}

// Whatever a request is answered with, the next request on the connection gets its own answer:
// a refused request's body is read and dropped, or the connection is closed after an answer that
// says so, and the next request comes on a fresh connection.
TEST_F(ServiceEndpoints, ConnectionsStayInStepAfterRefusedRequests) {
  // A complete token request by GET, with no body. Its answer, a token, is what every case expects
  // next.
  const std::string token_query = "/oauth/2.0/token?grant_type=client_credentials&client_id=" +
                                  std::string(platform::kBuiltInApiKey) + "&client_secret=" + std::string(platform::kBuiltInSecretKey);
  const std::string good_request = "GET " + token_query + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // The lambda builds a POST with Content-Length taken from the body's size. `headers` must end in
  // "\r\n" for each extra line, because the blank line that closes the head follows it.
  const auto post_request = [](const std::string& target, const std::string& body, const std::string& headers = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: " + kFormType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
  };
  // Bodies that look like requests, so that one read as a request would show.
  const std::string request_like_body = "image=" + std::string(200'000, 'A') + "\r\n\r\n" + good_request;
  // The built-in token is valid, so these cases reach the body limits rather than the token check.
  const std::string picture_path = "/rest/2.0/ocr/v1/general_basic?access_token=" + kBuiltInToken;
  // Each case gives the status and error_code expected in the first answer, and whether that
  // answer says "Connection: close". The numbers in the case bodies are chosen on purpose. "GET
  // with a body" sends 4900 + 4 + 96 = 5000 bytes, exactly its Content-Length. "200 MB announced"
  // declares 209715200 bytes but sends only 1 MiB. "two lengths that disagree" sends 6 + 54 bytes,
  // matching the larger length.
  const struct {
    const char* name;
    std::string first_request;
    int status;
    int error_code;
    bool closes;
  } cases[] = {
      {"unknown path with a body", post_request("/rest/2.0/ocr/v1/idcard?access_token=" + kBuiltInToken, request_like_body),
       404, 3, false},
      {"token as one SDK appends it", post_request("/rest/2.0/ocr/v1/general_basic?aipSdk=node&access_token=" +
                                                       kBuiltInToken + "?aipSdk=node", request_like_body),
       200, 216201, false},
      {"GET with a body", "GET " + token_query + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5000\r\n\r\n" +
                              std::string(4900, 'x') + "\r\n\r\n" + std::string(96, 'y'),
       200, 0, false},
      // The HTTP library refuses the method before reading the head's header lines.
      {"unknown method with a body", "BREW /pot HTTP/1.1\r\nContent-Length: 6\r\n\r\nimage=", 400, 100, false},
      {"request line with a blank in the target", post_request("/rest/2.0/ocr/v1/general_basic?a b", request_like_body),
       400, 100, true},
      {"200 MB announced", "POST " + picture_path + " HTTP/1.1\r\nContent-Length: 209715200\r\n\r\n" + std::string(1 << 20, 'A'),
       200, 216202, true},
      {"body by chunks", "POST " + picture_path + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nimage=\r\n0\r\n\r\n",
       411, 100, true},
      {"two lengths that disagree", "POST " + picture_path +
           " HTTP/1.1\r\nContent-Length: 6\r\nContent-Length: 60\r\n\r\nimage=" + std::string(54, 'A'),
       400, 100, true},
  };
  // Each case starts on a new connection, so one case cannot disturb the next.
  for (const auto& c : cases) {
    testing::RawTlsClient connection(service_->port());
    ASSERT_TRUE(connection.connected()) << c.name;
    ASSERT_TRUE(connection.send(c.first_request)) << c.name;
    // This reads one head and exactly Content-Length bytes of body. Bytes that arrive later stay
    // buffered for the next read.
    const std::optional<testing::RawAnswer> refused = connection.read_answer();
    ASSERT_TRUE(refused) << c.name;
    EXPECT_EQ(refused->status, c.status) << c.name << "\n" << refused->head;
    EXPECT_EQ(Json::parse(refused->body, nullptr, false).value("error_code", 0), c.error_code) << c.name << refused->body;
    // "closes" must agree with the head. If a connection is kept open, the service must have
    // consumed the whole refused body.
    EXPECT_EQ(refused->says_close(), c.closes) << c.name << "\n" << refused->head;

    // A new connection is needed only when the service announced a close. Otherwise the same
    // connection must still be usable.
    std::unique_ptr<testing::RawTlsClient> fresh;
    if (c.closes) {
      // The service must really end the connection, and not just say that it will.
      EXPECT_TRUE(connection.ended_by_service()) << c.name;
      fresh = std::make_unique<testing::RawTlsClient>(service_->port());
    }
    testing::RawTlsClient& next = fresh ? *fresh : connection;
    ASSERT_TRUE(next.send(good_request)) << c.name;
    const std::optional<testing::RawAnswer> good = next.read_answer();
    ASSERT_TRUE(good) << c.name;
    EXPECT_EQ(good->status, 200) << c.name << "\n" << good->head;
    // If a refused body had been read as requests, its embedded good_request or its "A" line would
    // produce extra answers. The answer read here would then be out of step, and this check would
    // fail.
    EXPECT_TRUE(Json::parse(good->body, nullptr, false).contains("access_token")) << c.name << good->body;
  }
}

TEST_F(ServiceEndpoints, RecognitionEndpointsAnswerThePlatformErrors) {
  // Any real PNG will do here. Only whether each error is detected matters.
  const Bytes picture = rendered("errors", "OK", 20);
  ASSERT_FALSE(picture.empty());
  // This is valid Base64 of plain text, so decoding succeeds and only the picture check can fail.
  const std::string not_a_picture = image_body(text_to_bytes("just some text, no picture"));
  // The largest body the program can send: "image=" and a full form buffer. It is read whole and
  // answered (its zero bytes are no picture), not refused by the server library.
  const std::string largest_body = "image=" + std::string(9'999'999, 'A');
  // This body is kLargestFormBody bytes of 'A' plus the 6 bytes of "image=", so it is larger than
  // the largest form body. The service must still answer with 216202, not drop the connection.
  const std::string too_large_body = "image=" + std::string(kLargestFormBody, 'A');
  // with_log_id is false only for the token errors (110 and 100). Every answer that gets past the
  // token check carries a log_id.
  const struct {
    const char* name;
    std::string path_and_query;
    std::string body;
    int error_code;
    bool with_log_id;
  } cases[] = {
      {"unknown token", "?access_token=24.unknown", image_body(picture), 110, false},
      {"altered built-in token", "?access_token=" + kBuiltInToken + "x", image_body(picture), 110, false},
      {"no token", "", image_body(picture), 100, false},
      {"no image field", "?access_token=" + kBuiltInToken, "language_type=CHN_ENG", 216200, true},
      {"empty image", "?access_token=" + kBuiltInToken, "image=", 216200, true},
      {"not Base64", "?access_token=" + kBuiltInToken, "image=%%%%", 216201, true},
      {"not a picture", "?access_token=" + kBuiltInToken, not_a_picture, 216201, true},
      {"cut picture", "?access_token=" + kBuiltInToken,
       image_body(Bytes(picture.begin(), picture.begin() + picture.size() / 2)), 216201, true},
      {"largest body", "?access_token=" + kBuiltInToken, largest_body, 216201, true},
      {"too large body", "?access_token=" + kBuiltInToken, too_large_body, 216202, true},
  };
  // Every case runs against each of the three recognition endpoints, 30 posts in all.
  for (const char* endpoint : {"general_basic", "accurate_basic", "general"}) {
    for (const auto& c : cases) {
      int status = 0;
      const Json answer = post("/rest/2.0/ocr/v1/" + std::string(endpoint) + c.path_and_query, c.body, &status);
      EXPECT_EQ(status, 200) << endpoint << ": " << c.name;
      EXPECT_EQ(answer.value("error_code", 0), c.error_code) << endpoint << ": " << c.name << " " << answer;
      EXPECT_FALSE(answer.value("error_msg", "").empty()) << endpoint << ": " << c.name;
      EXPECT_EQ(answer.contains("log_id"), c.with_log_id) << endpoint << ": " << c.name;
      // No error answer may carry a words_result.
      EXPECT_FALSE(answer.contains("words_result")) << endpoint << ": " << c.name;
    }
  }
}

TEST_F(ServiceEndpoints, UnknownPathsAnswerTheUnsupportedMethodError) {
  int status = 0;
  // "handwriting" is not among the endpoints handled by the service.
  const Json answer = post("/rest/2.0/ocr/v1/handwriting?access_token=" + kBuiltInToken, "image=", &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(answer.value("error_code", 0), 3);
}

TEST_F(ServiceEndpoints, RecognizesRenderedChineseAndEnglishLines) {
  // This is two lines of text, one Chinese and one English. Each must come back as its own entry,
  // in order.
  const Bytes picture = rendered("lines", u8"青梧图片文本识别工具\nOffline recognition works.", 22);
  ASSERT_FALSE(picture.empty());
  const std::vector<std::string> expected = {u8"青梧图片文本识别工具", "Offline recognition works."};
  // The certificate must be valid for both the name and the loopback address, because each client
  // verifies it.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    const auto answer = client(host)->Post(recognition_path("general_basic").c_str(), image_body(picture), kFormType);
    ASSERT_TRUE(answer) << "certificate refused for " << host;
    const Json basic = Json::parse(answer->body, nullptr, false);
    EXPECT_EQ(lines_of(basic), expected) << basic;
    EXPECT_EQ(basic.value("words_result_num", 0), 2);
    // The log_id must be an unsigned JSON number, not a string.
    EXPECT_TRUE(basic["log_id"].is_number_unsigned());
  }
  // "general" adds each line's place in the picture; the second line lies below the first.
  const Json located = post(recognition_path("general"), image_body(picture));
  // This is ASSERT_EQ and not EXPECT_EQ, because the two indexed entries below exist only when
  // both lines came back.
  ASSERT_EQ(lines_of(located), expected) << located;
  const Json& first = located["words_result"][0]["location"];
  const Json& second = located["words_result"][1]["location"];
  EXPECT_GT(first["width"].get<int>(), 100);
  // The second line must start below the middle of the first. Example: for a first line at top 10
  // with height 30, the second top must be greater than 25.
  EXPECT_GT(second["top"].get<int>(), first["top"].get<int>() + first["height"].get<int>() / 2);
}

// The request threads share one engine: pictures posted at once each get their own lines.
TEST_F(ServiceEndpoints, AnswersPicturesPostedAtOnce) {
  // Chinese and English texts alternate, so the concurrent requests differ in their text as well
  // as in their endpoint.
  const std::vector<std::string> texts = {u8"第一张图片", "Second picture 2", u8"第三张图片", "Fourth one."};
  std::vector<std::future<std::vector<std::string>>> answers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Bytes picture = rendered("at-once-" + std::to_string(i), texts[i], 20);
    ASSERT_FALSE(picture.empty());
    // The picture is captured by value because the loop's copy ends with each iteration. An odd i
    // posts to "general" and an even i to "accurate_basic", so both endpoints run at the same
    // time.
    answers.push_back(std::async(std::launch::async, [picture, i] {
      return lines_of(post(recognition_path(i % 2 ? "general" : "accurate_basic"), image_body(picture)));
    }));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Each answer gets at most 120 s, counted from when its wait begins, so a stuck engine fails
    // the test instead of hanging it.
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(120)), std::future_status::ready) << texts[i];
    EXPECT_EQ(answers[i].get(), std::vector<std::string>{texts[i]});
  }
}

TEST_F(ServiceEndpoints, TableJobRunsToASpreadsheetOnTheService) {
  // The table is drawn by the Python helper. The image is empty when QW_SOURCE_DIR is unset or
  // drawing fails.
  const Bytes picture = testing::render_ruled_table(folder_->path() / "table.png");
  ASSERT_FALSE(picture.empty());
  const Json submitted = post("/rest/2.0/solution/v1/form_ocr/request?access_token=" + kBuiltInToken, image_body(picture));
  // The job id is read from the first entry of "result". An empty id means the submission was not
  // accepted.
  const std::string request_id = submitted["result"][0].value("request_id", "");
  ASSERT_FALSE(request_id.empty()) << submitted;
  EXPECT_TRUE(submitted.contains("log_id"));

  // Polled as the program does, with the id unencoded; bounded so a stuck job fails the test.
  Json status;
  // The loop polls at most 300 times with 100 ms sleeps, about 30 s plus the request times. Any
  // message other than the finished one or the two waiting ones fails the test at once.
  for (int round = 0; round < 300; ++round) {
    status = post("/rest/2.0/solution/v1/form_ocr/get_request_result?access_token=" + kBuiltInToken,
                  "request_id=" + request_id);
    const std::string message = status["result"].value("ret_msg", "");
    if (message == u8"已完成") break;
    ASSERT_TRUE(message == u8"未开始" || message == u8"进行中") << status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(status["result"].value("ret_msg", ""), u8"已完成") << status;
  EXPECT_EQ(status["result"].value("request_id", ""), request_id);
  // Asked for JSON, the result is the table as JSON text: each cell with text, where it stands.
  const Json as_json = post("/rest/2.0/solution/v1/form_ocr/get_request_result?access_token=" + kBuiltInToken,
                            "request_id=" + request_id + "&result_type=json");
  // With result_type=json, result_data holds the table as JSON text, which is parsed a second time
  // here.
  const Json table = Json::parse(as_json["result"].value("result_data", ""), nullptr, false);
  ASSERT_EQ(table.value("form_num", 0), 1) << as_json;
  std::vector<std::string> cells;
  // Each cell becomes "row,column text" from the first entries of its row and column arrays.
  // Example: "1,1 42". The empty cell at 2,1 is not listed.
  for (const Json& cell : table["forms"][0]["body"]) {
    cells.push_back(std::to_string(cell["row"][0].get<int>()) + "," + std::to_string(cell["column"][0].get<int>()) +
                    " " + cell.value("word", ""));
  }
  EXPECT_EQ(cells, (std::vector<std::string>{u8"0,0 姓名", u8"0,1 年龄", u8"0,2 城市", u8"1,0 张三", "1,1 42",
                                             u8"1,2 北京", u8"2,0 李四", u8"2,2 上海浦东"}));
  // Without result_type, result_data is the spreadsheet's full address on this service.
  const std::string address = status["result"].value("result_data", "");
  const std::string prefix = "https://localhost:" + std::to_string(service_->port()) + "/";
  ASSERT_EQ(address.rfind(prefix, 0), 0u) << address;

  const auto download = client()->Get(address.substr(prefix.size() - 1).c_str());
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 200);
  // A spreadsheet smaller than 4096 bytes would be too short to hold the file's header block.
  ASSERT_GE(download->body.size(), 4096u);
  EXPECT_EQ(download->body.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // The table's rows and columns, each cell's text where it stood.
  const std::filesystem::path sheet = folder_->path() / "1.xls";
  // The download is written to a file so that the Python reader can open it.
  ASSERT_TRUE(replace_file_atomically(sheet, download->body));
  // The readback check runs only when read_back_with_xlrd gives a value. Otherwise it is skipped.
  if (const auto cells = testing::read_back_with_xlrd(sheet)) {
    EXPECT_EQ(*cells, u8"姓名\t年龄\t城市\n张三\t42\t北京\n李四\t\t上海浦东\n");
  }

  // "0_0" is a well-formed id that was never issued.
  const Json unknown = post("/rest/2.0/solution/v1/form_ocr/get_request_result?access_token=" + kBuiltInToken,
                            "request_id=0_0");
  EXPECT_EQ(unknown.value("error_code", 0), 216100);
  const Json refused = post("/rest/2.0/solution/v1/form_ocr/request?access_token=bad", image_body(picture));
  EXPECT_EQ(refused.value("error_code", 0), 110);
  const Json empty = post("/rest/2.0/solution/v1/form_ocr/request?access_token=" + kBuiltInToken, "image=");
  EXPECT_EQ(empty.value("error_code", 0), 216200);
  // An unknown result file is a 404 at the HTTP level, not a JSON error.
  EXPECT_EQ(client()->Get("/rest/2.0/solution/v1/form_ocr/result/0_0.xls")->status, 404);
}

TEST_F(ServiceEndpoints, ATableJobThatCannotBeDoneEndsInAnError) {
  // The picture must be larger than 64 bytes, so that cutting it below really shortens it.
  Bytes picture = rendered("broken", "x", 22);
  ASSERT_GT(picture.size(), 64u);
  picture.resize(64);  // the header still reads, the picture does not
  const Json submitted = post("/rest/2.0/solution/v1/form_ocr/request?access_token=" + kBuiltInToken, image_body(picture));
  const std::string request_id = submitted["result"][0].value("request_id", "");
  ASSERT_FALSE(request_id.empty()) << submitted;
  Json status;
  // Polling stops at the first answer that carries error_code, or after 300 rounds of 20 ms
  // sleeps.
  for (int round = 0; round < 300 && !status.contains("error_code"); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = post("/rest/2.0/solution/v1/form_ocr/get_request_result?access_token=" + kBuiltInToken,
                  "request_id=" + request_id);
  }
  // A failed job reports 282000 at the top level and ret_code 4 inside result.
  EXPECT_EQ(status.value("error_code", 0), 282000) << status;
  EXPECT_EQ(status["result"].value("ret_msg", ""), u8"识别失败");
  EXPECT_EQ(status["result"].value("ret_code", 0), 4);
}

TEST(ServiceStart, KeepsItsCertificateAndTokensAcrossRestarts) {
  const testing::TempDir folder;
  std::string first_certificate;
  std::string token;
  {
    // The inner block destroys the first service before the second one starts in the same folder.
    testing::ServiceProcess service(folder.path());
    ASSERT_GT(service.port(), 0);
    // The certificate file is read as text so it can be compared byte for byte after the restart.
    first_certificate = bytes_to_text(read_file_bytes(service.certificate()));
    EXPECT_NE(first_certificate.find("BEGIN CERTIFICATE"), std::string::npos);
    httplib::SSLClient connection("localhost", service.port());
    connection.set_ca_cert_path(service.certificate().c_str());
    connection.enable_server_certificate_verification(true);
    const auto answer = connection.Post("/oauth/2.0/token?",
                                        "grant_type=client_credentials&client_id=" + std::string(platform::kBuiltInApiKey) +
                                            "&client_secret=" + std::string(platform::kBuiltInSecretKey),
                                        kFormType);
    ASSERT_TRUE(answer);
    token = Json::parse(answer->body).value("access_token", "");
    // A stop that returns 0 confirms that the process exited cleanly before the restart.
    EXPECT_EQ(service.stop(), 0);  // SIGTERM ends it cleanly
  }
  // The restarted service runs in the same folder and must reuse its certificate and still accept
  // the token issued before.
  testing::ServiceProcess again(folder.path());
  ASSERT_GT(again.port(), 0);
  EXPECT_EQ(bytes_to_text(read_file_bytes(again.certificate())), first_certificate);
  httplib::SSLClient connection("localhost", again.port());
  connection.set_ca_cert_path(again.certificate().c_str());
  connection.enable_server_certificate_verification(true);
  const auto answer = connection.Post(("/rest/2.0/ocr/v1/general_basic?access_token=" + token).c_str(), "image=", kFormType);
  ASSERT_TRUE(answer);
  EXPECT_EQ(Json::parse(answer->body).value("error_code", 0), 216200);  // the token passed, the picture is empty
}

// Without its engine the service does not start: it says what is missing and ends with exit code 1,
// instead of serving answers that could only be errors.
TEST(ServiceStart, RefusesToStartWithoutItsEngine) {
  const testing::TempDir folder;
  // This is the runtime library next to the service executable. "runtime without models" links to
  // it.
  const std::filesystem::path runtime = testing::service_executable().parent_path() / "libonnxruntime.so.1";
  // Each case fills an engine folder and names the thing that the error output must mention.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> fill;
    std::string named;
  } cases[] = {
      {"empty folder", [](const std::filesystem::path&) {}, "libonnxruntime.so.1"},
      {"runtime without models",
       [&](const std::filesystem::path& dir) { std::filesystem::create_symlink(runtime, dir / "libonnxruntime.so.1"); },
       "det.onnx"},
      {"broken runtime",
       [](const std::filesystem::path& dir) {
         // Here the models are present but the runtime file is plain text, so loading the library
         // fails.
         std::filesystem::copy(testing::service_executable().parent_path() / "ocr-models", dir / "ocr-models");
         ASSERT_TRUE(replace_file_atomically(dir / "libonnxruntime.so.1", "not a library"));
       },
       "ONNX Runtime"},
  };
  for (const auto& c : cases) {
    // Each case gets its own engine folder, named after the case.
    const std::filesystem::path engine_dir = folder.path() / c.name;
    std::filesystem::create_directories(engine_dir);
    c.fill(engine_dir);
    const std::filesystem::path errors = folder.path() / (std::string(c.name) + ".err");
    // The errors file captures what the service writes about the missing engine.
    testing::ServiceProcess service(folder.path() / "data", {"--engine-dir", engine_dir.string()}, errors);
    // Port 0 means the service never started listening, and an exit code of 1 confirms that it
    // gave up.
    EXPECT_EQ(service.port(), 0) << c.name;
    EXPECT_EQ(service.stop(), 1) << c.name;
    const std::string said = bytes_to_text(read_file_bytes(errors));
    EXPECT_NE(said.find("the recognition engine cannot start"), std::string::npos) << c.name << ": " << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << c.name << ": " << said;
  }
}

TEST(ServiceStart, KeyFileAddsPairsBesideTheBuiltInOne) {
  const testing::TempDir folder;
  // The key file holds a comment line and one pair, a key and a secret separated by a blank.
  ASSERT_TRUE(replace_file_atomically(folder.path() / "keys.txt", "# mine\nmy-key my-secret\n"));
  testing::ServiceProcess service(folder.path(), {"--keys", (folder.path() / "keys.txt").string()});
  ASSERT_GT(service.port(), 0);
  httplib::SSLClient connection("localhost", service.port());
  connection.set_ca_cert_path(service.certificate().c_str());
  // The lambda returns an empty string when no answer came or the answer holds no token.
  const auto token_for = [&](const std::string& key, const std::string& secret) {
    const auto answer = connection.Post(
        "/oauth/2.0/token?", "grant_type=client_credentials&client_id=" + key + "&client_secret=" + secret, kFormType);
    return answer ? Json::parse(answer->body).value("access_token", "") : std::string();
  };
  EXPECT_FALSE(token_for("my-key", "my-secret").empty());
  EXPECT_FALSE(token_for(std::string(platform::kBuiltInApiKey), std::string(platform::kBuiltInSecretKey)).empty());
  // A known key with the wrong secret must get no token.
  EXPECT_TRUE(token_for("my-key", "not-my-secret").empty());
}

// Clients that send their request's head a byte a second hold a connection each, not the service:
// a well-behaved client is still answered, and the service ends the slow ones at its head deadline.
TEST(ServiceSlowClients, AWellBehavedClientIsAnsweredWhileFiftyTrickle) {
  const testing::TempDir folder;
  // The service runs with 64 request threads, which is more than the 50 slow connections.
  testing::ServiceProcess service(folder.path(), {"--threads", "64"});
  ASSERT_GT(service.port(), 0);
  std::vector<std::unique_ptr<testing::RawTlsClient>> slow;
  // All 50 connections complete the TLS handshake before any byte of a request is sent.
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<testing::RawTlsClient>(service.port()));
    ASSERT_TRUE(slow.back()->connected());
  }
  // The head is 80 bytes. At one byte a second it would take about 80 s, far past the service's 10
  // s head deadline.
  const std::string head = "GET /oauth/2.0/token?grant_type=client_credentials HTTP/1.1\r\nHost: localhost\r\n\r\n";
  std::atomic<bool> done{false};
  // The thread sends each byte to all 50 connections, then waits up to 1 s in 100 ms ticks so that
  // `done` stops it quickly. A send to a connection that has been ended fails and is ignored.
  std::thread trickle([&] {
    for (std::size_t k = 0; !done && k < head.size(); ++k) {
      for (auto& connection : slow) connection->send(head.substr(k, 1));
      for (int tick = 0; tick < 10 && !done; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  httplib::SSLClient good("localhost", service.port());
  good.set_ca_cert_path(service.certificate().c_str());
  good.enable_server_certificate_verification(true);
  good.set_read_timeout(30, 0);
  const auto answer = good.Post("/oauth/2.0/token",
                                "grant_type=client_credentials&client_id=" + std::string(platform::kBuiltInApiKey) +
                                    "&client_secret=" + std::string(platform::kBuiltInSecretKey),
                                kFormType);
  // This is read right after the good answer arrives. It shows the answer came while the trickle
  // was still running.
  const bool trickling_meanwhile = !done;
  ASSERT_TRUE(answer);
  EXPECT_TRUE(Json::parse(answer->body, nullptr, false).contains("access_token"));
  EXPECT_TRUE(trickling_meanwhile);
  // The head deadline (10 s from the connection's start) ends every slow connection; each read
  // below waits at most its 30 s timeout.
  int ended = 0;
  // Each slow connection must end with nothing sent back to it. A connection that gets an answer
  // or times out is not counted.
  for (auto& connection : slow) ended += connection->ended_by_service() ? 1 : 0;
  // The trickle thread must be stopped and joined before `slow` and `head` go out of scope.
  done = true;
  trickle.join();
  EXPECT_EQ(ended, 50);
}

}  // namespace
}  // namespace qw
