/*
 * Exchanges typed keys for an access token in two halves. fetch_token_answer posts the
 * client-credentials form to the token endpoint and returns the raw bytes. apply_token_answer
 * parses those bytes into the caller's TokenFetchState and writes the keys and token to settings.
 * save_keys_and_token runs both halves on one thread and shows the outcome.
 */
#include "recognition/access_token.h"

#include "config/config_keys.h"
#include "recognition/platform_answer.h"
#include "recognition/platform_endpoints.h"
#include "web/web_request.h"

namespace qw {

Bytes fetch_token_answer(const std::filesystem::path& program_directory, const std::string& api_key,
                         const std::string& secret_key) {
  WebRequestOptions request;
  request.method = kHttpPost;
  request.body_text = "grant_type=client_credentials&client_id=" + api_key + "&client_secret=" + secret_key;
  return web_request(platform::api_url(program_directory, platform::kTokenPath), std::move(request));
}

TokenSaveOutcome apply_token_answer(const std::filesystem::path& program_directory, TokenFetchState& state,
                                    const Bytes& answer, const std::string& api_key, const std::string& secret_key) {
  // The raw text is kept before parsing, so the state holds the answer even when it is not valid
  // JSON.
  state.answer_text = bytes_to_text(answer);
  // JSON is UTF-8: a Chinese error description reads right only once converted.
  state.answer.parse(platform_answer_text(answer));

  // Only an answer with exactly one access_token member counts as success; any other count, zero
  // included, takes the error branch.
  if (state.answer.get_count("access_token") == 1) {
    const std::string token = state.answer.get_text("access_token");
    // Stops at the first write that fails: "保存成功" only when all three are in the file.
    const bool stored = config::write_key(program_directory, config::kApiKey, api_key) &&
                        config::write_key(program_directory, config::kSecretKey, secret_key) &&
                        config::write_key(program_directory, config::kAccessToken, token);
    if (!stored) return {false, kErrorTitle, config::settings_not_saved_message(program_directory)};
    return {true, kDefaultMessageTitle, kSavedMessage};
  }
  // The service's error code and its description, one per line (CRLF) in the message box.
  return {false, kErrorTitle, state.answer.get_text("error") + "\r\n" + state.answer.get_text("error_description")};
}

bool save_keys_and_token(const RecognitionContext& context, TokenFetchState& state, const std::string& api_key,
                         const std::string& secret_key) {
  const Bytes answer = fetch_token_answer(context.program_directory, api_key, secret_key);
  const TokenSaveOutcome outcome = apply_token_answer(context.program_directory, state, answer, api_key, secret_key);
  // The outcome is shown whether or not the keys were saved.
  context.display.show_message(outcome.title, outcome.message);
  return outcome.saved;
}

// Only returns the pair; nothing is written to settings here.
KeyPair restore_builtin_keys() { return {platform::kBuiltInApiKey, platform::kBuiltInSecretKey}; }

void open_key_help_page(Display& display) { display.open_address(platform::documentation_url(kKeyHelpPath)); }

}  // namespace qw
