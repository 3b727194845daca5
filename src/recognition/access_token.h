// The settings window's key buttons: exchanging an API Key and Secret Key for an access token,
// restoring the built-in pair, and the page that explains where keys come from.
#pragma once

#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "common/platform_credentials.h"

#include "json/json_document.h"
#include "recognition/recognition_context.h"

namespace qw {

// The last token answer, kept from one fetch to the next (used on the UI thread only).
struct TokenFetchState {
  std::string answer_text;
  JsonDocument answer;
};

// Asks the token endpoint for a token for the typed keys (sent as typed). On an answer holding
// `access_token`, stores API Key, Secret Key and access_token in 配置.ini, in that order, and shows
// "保存成功" once all three are written (a failed write shows config::settings_not_saved_message in a
// box titled "错误"); otherwise stores nothing and shows the service's error in a box titled "错误".
// Returns true when the keys were stored. The fetch and the apply halves below, one after the other.
bool save_keys_and_token(const RecognitionContext& context, TokenFetchState& state, const std::string& api_key,
                         const std::string& secret_key);

// The fetch half, for any thread: the token endpoint's raw answer for the keys (empty on failure).
// Touches nothing but the network, so a window can run it on a worker and drop a result it no
// longer wants.
Bytes fetch_token_answer(const std::filesystem::path& program_directory, const std::string& api_key,
                         const std::string& secret_key);

// What saving the keys ended in, for the caller to show in a message box it owns.
struct TokenSaveOutcome {
  bool saved = false;
  std::string title;
  std::string message;
};

// The apply half, on the thread that owns `state`: keeps the answer, and on an answer holding
// `access_token` stores API Key, Secret Key and access_token, in that order. Saved only when all
// three writes succeeded; a failed write gives the settings-not-saved message.
TokenSaveOutcome apply_token_answer(const std::filesystem::path& program_directory, TokenFetchState& state,
                                    const Bytes& answer, const std::string& api_key, const std::string& secret_key);

// The built-in pair for the two key boxes; nothing is stored until the user saves.
KeyPair restore_builtin_keys();

// Opens the platform's page on keys and tokens in the user's browser.
void open_key_help_page(Display& display);

inline constexpr char kKeyHelpPath[] = "/docs#/Auth/top";
inline constexpr char kSavedMessage[] = "保存成功";
inline constexpr char kErrorTitle[] = "错误";

}  // namespace qw
