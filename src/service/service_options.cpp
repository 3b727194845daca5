/*
 * Reads the service's command line into ServiceOptions, each option being a name followed by its
 * value. It also builds the usage text and the default data folder from the environment.
 */
#include "service/service_options.h"

#include <cstdlib>

namespace qw {
namespace {

// At most six digits, all decimal, so std::stoi neither throws nor overflows. The range is
// inclusive and leading zeros pass, so "08080" gives 8080.
std::optional<int> whole_number(const std::string& text, int lowest, int highest) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int value = std::stoi(text);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path default_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // An empty variable counts as unset. With HOME=/home/u and no XDG_DATA_HOME, the folder is
  // /home/u/.local/share/qingwu-ocr-service, and "/tmp" stands in for a missing HOME.
  if (data_home && *data_home) return std::filesystem::path(data_home) / "qingwu-ocr-service";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "qingwu-ocr-service";
}

std::string service_usage() {
  return "usage: qingwu-ocr-service [options]\n"
         "  --port N         port to listen on (default 18443; 0 picks a free one)\n"
         "  --bind ADDRESS   address to listen on (default 127.0.0.1, loopback only)\n"
         "  --data-dir DIR   where the certificate and keys live (default " + default_data_dir().string() + ")\n"
         "  --keys FILE      key pairs accepted beside the program's built-in pair,\n"
         "                   \"API_KEY SECRET_KEY\" a line (default: DIR/keys.txt when it exists)\n"
         "  --threads N      connections served at once (default 64)\n"
         "  --engines N      pictures recognised at once (default: one per processor core)\n"
         "  --engine-dir DIR where the recognition engine's runtime (libonnxruntime.so.1) and its\n"
         "                   ocr-models folder are (default: the folder of this program)\n";
}

// `message` must point to a string. It receives the usage or the error whenever no options are
// returned, --help included.
std::optional<ServiceOptions> parse_service_options(const std::vector<std::string>& arguments, std::string* message) {
  ServiceOptions options;
  // Set here because it depends on the environment; a later --data-dir replaces it.
  options.data_dir = default_data_dir();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--help" || name == "-h") {
      *message = service_usage();
      return std::nullopt;
    }
    // Every option takes a value, so a last name without one is refused here, whether known or
    // not.
    if (i + 1 >= arguments.size()) {
      *message = "unknown option or missing value: " + name + "\n" + service_usage();
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    std::optional<int> number;
    // A value out of range or not a number leaves the condition false and falls through to the
    // final branch as a bad option. A repeated option keeps its last value.
    if (name == "--port" && (number = whole_number(value, 0, 65535))) {
      options.port = *number;
    } else if (name == "--threads" && (number = whole_number(value, 1, 1024))) {
      options.threads = *number;
    } else if (name == "--engines" && (number = whole_number(value, 1, 64))) {
      options.engines = *number;
    } else if (name == "--bind" && !value.empty()) {
      options.bind_address = value;
    } else if (name == "--data-dir" && !value.empty()) {
      options.data_dir = value;
    } else if (name == "--keys" && !value.empty()) {
      options.keys_file = std::filesystem::path(value);
    } else if (name == "--engine-dir" && !value.empty()) {
      options.engine_dir = value;
    } else {
      *message = "bad option: " + name + " " + value + "\n" + service_usage();
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace qw
