/*
 * Builds the platform's URLs and chooses the access token a run sends. The API host and the stored
 * token are read from the program directory's configuration on each call.
 */
#include "recognition/platform_endpoints.h"

#include "config/config_keys.h"

namespace qw::platform {

std::string api_url(const std::filesystem::path& program_directory, std::string_view path_and_query) {
  return "https://" + config::api_host(program_directory) + std::string(path_and_query);
}

std::string access_token_for_run(const std::filesystem::path& program_directory) {
  std::string stored = config::read_key(program_directory, config::kAccessToken);
  // A stored "12345" (5 bytes) sends the built-in token, while "123456" is sent as stored.
  // has_own_access_token uses the same 6-byte rule.
  return stored.size() < kShortestUsableToken ? std::string(kBuiltInAccessToken) : stored;
}

bool has_own_access_token(const std::filesystem::path& program_directory) {
  return config::read_key(program_directory, config::kAccessToken).size() >= kShortestUsableToken;
}

std::string documentation_url(std::string_view path) {
  return "http://" + std::string(kDocumentationHost) + std::string(path);
}

}  // namespace qw::platform
