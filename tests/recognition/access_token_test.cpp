/*
 * These tests cover saving keys and fetching an access token. The fixture's server answers the
 * token path with canned JSON and records each request it receives. Each test checks the POST body
 * sent, the messages shown through display, and what ends up in the config file, read back with
 * ini_text. The last test covers the built-in key pair and the key help page, which need no
 * server.
 */
#include "recognition/access_token.h"

#include "common/file_io.h"
#include "common/paths.h"
#include "recognition/platform_endpoints.h"
#include "platform_fixture.h"

namespace qw {
namespace {

// This is the token endpoint's path below the fixture's prefix; answers and recorded requests are
// looked up by it.
constexpr char kToken[] = "/oauth/2.0/token";

// Returns the whole config file as text, so tests compare it byte for byte, CR LF line ends
// included.
std::string ini_text(const std::filesystem::path& dir) {
  return bytes_to_text(read_file_bytes(config::config_file_path(dir)));
}

class AccessToken : public testing::PlatformTest {};

TEST_F(AccessToken, AcceptedKeysAreStoredWithTheToken) {
  answer_json(kToken, R"({"access_token":"24.new-token.2592000","expires_in":2592000})");
  // A key written before the save must survive it: the expected file keeps the kHotkey line
  // between api_host and the new keys.
  ASSERT_TRUE(config::write_key(dir.path(), config::kHotkey, "F2"));
  TokenFetchState state;
  EXPECT_TRUE(save_keys_and_token(context, state, "my-key", "my-secret"));

  const auto requests = received(kToken);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The target ends in a bare "?" with an empty query; the keys travel only in the form body.
  EXPECT_EQ(requests[0].target, prefix + "/oauth/2.0/token?");
  EXPECT_EQ(requests[0].body, "grant_type=client_credentials&client_id=my-key&client_secret=my-secret");
  EXPECT_EQ(display.events(), std::vector<std::string>{"message: 信息：: 保存成功"});
  // On success the file holds api_host, the earlier key, both keys and the token, in this order,
  // each line ended by CR LF.
  EXPECT_EQ(ini_text(dir.path()), "[配置项]\r\napi_host=localhost:" + std::to_string(server.https_port()) + prefix +
                                      "\r\n热键=F2\r\nAPI Key=my-key\r\nSecret Key=my-secret\r\n"
                                      "access_token=24.new-token.2592000\r\n");
  EXPECT_EQ(platform::access_token_for_run(dir.path()), "24.new-token.2592000");
  // state.answer_text keeps the raw body of the token answer.
  EXPECT_EQ(state.answer_text, R"({"access_token":"24.new-token.2592000","expires_in":2592000})");
}

TEST_F(AccessToken, RefusedKeysStoreNothingAndShowTheServiceError) {
  answer_json(kToken, u8R"({"error":"invalid_client","error_description":"未知的客户端"})");
  // This snapshot is taken before the refused save; it is compared at the end to show that nothing
  // was written.
  const std::string before = ini_text(dir.path());
  TokenFetchState state;
  // Keys go in as typed: "&" and "=" split the form, exactly as the user typed them.
  EXPECT_FALSE(save_keys_and_token(context, state, "a&b=c", ""));
  EXPECT_EQ(received(kToken).at(0).body, "grant_type=client_credentials&client_id=a&b=c&client_secret=");
  // The message is the service's error and its error_description, joined by CR LF.
  EXPECT_EQ(display.events(), std::vector<std::string>{"message: 错误: invalid_client\r\n未知的客户端"});
  EXPECT_EQ(ini_text(dir.path()), before);
}

// The token comes from the network: one that would add a line of its own to 配置.ini is not stored,
// and the user is told the settings were not saved instead of "保存成功".
TEST_F(AccessToken, ATokenThatCannotBeStoredIsReportedNotSaved) {
  // The token value holds CR LF, which would start a new line in the ini file.
  answer_json(kToken, R"({"access_token":"abc\r\napi_host=evil.example"})");
  TokenFetchState state;
  EXPECT_FALSE(save_keys_and_token(context, state, "my-key", "my-secret"));
  EXPECT_EQ(display.events(),
            std::vector<std::string>{"message: 错误: 设置无法保存到" + text_from_path(config::config_file_path(dir.path()))});
  EXPECT_EQ(ini_text(dir.path()).find("evil"), std::string::npos);
  EXPECT_EQ(config::read_key(dir.path(), config::kAccessToken), "");
}

TEST_F(AccessToken, NoConnectionShowsTheEmptyError) {
  use_api_host(server.closed_port_url("").substr(std::string("http://").size()));
  TokenFetchState state;
  EXPECT_FALSE(save_keys_and_token(context, state, "", ""));
  // With no answer at all, the error text after the CR LF is empty.
  EXPECT_EQ(display.events(), std::vector<std::string>{"message: 错误: \r\n"});
  EXPECT_EQ(config::read_key(dir.path(), config::kAccessToken), "");
}

TEST(KeyButtons, RestoreGivesTheBuiltInPairAndHelpOpensTheKeyPage) {
  const KeyPair keys = restore_builtin_keys();
  EXPECT_EQ(keys.api_key, "Qe7rTb2WkLpZ8sHd4MnYc3Fa");
  EXPECT_EQ(keys.secret_key, "Wq4eRz8uNm2kJd7sLa9fGh3pXc6vBn1T");
  testing::RecordingDisplay display;
  // The help button only asks display to open the key page, which RecordingDisplay records as an
  // "open:" event.
  open_key_help_page(display);
  EXPECT_EQ(display.events(), std::vector<std::string>{"open: http://ai.baidu.com/docs#/Auth/top"});
}

}  // namespace
}  // namespace qw
