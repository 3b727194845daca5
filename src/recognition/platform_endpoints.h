// The recognition platform as the program uses it: hosts, paths, the built-in credentials, and the
// access token a run sends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/platform_credentials.h"

namespace qw::platform {

// A stored token shorter than this is no token: the built-in one (common/platform_credentials.h) is sent.
inline constexpr std::size_t kShortestUsableToken = 6;

inline constexpr char kDocumentationHost[] = "ai.baidu.com";
inline constexpr char kTokenPath[] = "/oauth/2.0/token?";
inline constexpr char kGeneralBasicPath[] = "/rest/2.0/ocr/v1/general_basic?access_token=";
inline constexpr char kAccurateBasicPath[] = "/rest/2.0/ocr/v1/accurate_basic?access_token=";
inline constexpr char kGeneralPath[] = "/rest/2.0/ocr/v1/general?access_token=";
inline constexpr char kTableRequestPath[] = "/rest/2.0/solution/v1/form_ocr/request?access_token=";
inline constexpr char kTableResultPath[] = "/rest/2.0/solution/v1/form_ocr/get_request_result?access_token=";

// "https://" + the API host of 配置.ini (or the default) + `path_and_query`.
std::string api_url(const std::filesystem::path& program_directory, std::string_view path_and_query);
// The stored access token, or the built-in one when the stored text is shorter than 6 bytes.
std::string access_token_for_run(const std::filesystem::path& program_directory);
// Whether 配置.ini holds an access token of the user's own (6 bytes or more).
bool has_own_access_token(const std::filesystem::path& program_directory);
// "http://" + the documentation host + `path`.
std::string documentation_url(std::string_view path);

}  // namespace qw::platform
