/*
 * Gives tests a handle on the external test server that a fixture starts. locate reads the
 * server's ports from server.json in the fixture's folder and points SSL_CERT_FILE at its CA, so
 * later HTTPS requests in this process trust it. Every other call goes through control, which
 * sends JSON to a /_control/ path over plain HTTP and throws unless the answer is 200. Bodies and
 * request heads cross that channel as Base64 inside JSON. Recorded heads are turned back into
 * RecordedRequest values by parse_request_text.
 */
#include "support/test_server.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/paths.h"
#include "common/text.h"
#include "web/web_request.h"

namespace qw::testing {
namespace {

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard Base64 with padding: each three bytes become four characters, a one-byte tail gives two
// characters and "==", and a two-byte tail gives three and "=". For "f" (0x66), the top six bits
// 011001 give 'Z' and the next six, 100000, give 'g', so the result is "Zg==".
std::string base64_encoded(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(value >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(value >> 18) & 63];
    out += kBase64Alphabet[(value >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64Alphabet[(value >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A lenient decoder: characters outside the alphabet are skipped, six bits are added per
// character, and a byte is emitted whenever eight are held. For "Zg==", 12 bits yield one byte
// 'f', and the four bits left over are dropped.
std::string base64_decoded(std::string_view text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    const auto digit = kBase64Alphabet.find(c);
    if (digit == std::string_view::npos) continue;  // "=" and line breaks
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // value keeps shifting left and its high bits wrap away, but only the low pending bits are
      // read, and the mask keeps exactly one byte.
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// Natively the test CA is trusted through SSL_CERT_FILE, in this process only, in place of
// whatever bundle the machine names (under Wine the fixture has put the CA into the prefix's Root
// store, and the variable changes nothing).
void trust_test_ca(const std::filesystem::path& ca_file) {
#ifdef _WIN32
  _putenv_s("SSL_CERT_FILE", ca_file.string().c_str());
#else
  // The last argument 1 replaces any value already in the environment.
  setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
#endif
}

}  // namespace

// Returns the value of the first header whose name matches regardless of case, with surrounding
// spaces trimmed. Lines without a colon are skipped, and an absent header gives nullopt rather
// than an empty string.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& line : header_lines) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && equals_ignore_case(std::string_view(line).substr(0, colon), name)) {
      return trim_spaces(std::string_view(line).substr(colon + 1));
    }
  }
  return std::nullopt;
}

// Counts every matching line, so a header sent twice can be told from one sent once, which header
// alone cannot show.
int RecordedRequest::header_count(std::string_view name) const {
  int count = 0;
  for (const auto& line : header_lines) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && equals_ignore_case(std::string_view(line).substr(0, colon), name)) ++count;
  }
  return count;
}

// Splits at the first blank line; without one, the whole text is the head and the body stays
// empty. "GET /a HTTP/1.1" gives method "GET" and target "/a". A request line with one space
// leaves the target empty, since the first and last space coincide.
RecordedRequest parse_request_text(std::string_view raw) {
  RecordedRequest request;
  const auto head_end = raw.find("\r\n\r\n");
  const std::string_view head = raw.substr(0, head_end);
  if (head_end != std::string_view::npos) request.body = std::string(raw.substr(head_end + 4));
  auto lines = split_text(head, "\r\n");
  if (lines.empty()) return request;
  const auto& request_line = lines.front();
  const auto first_space = request_line.find(' ');
  const auto last_space = request_line.rfind(' ');
  request.method = request_line.substr(0, first_space);
  if (first_space != std::string::npos && last_space > first_space) {
    request.target = request_line.substr(first_space + 1, last_space - first_space - 1);
  }
  // Every line after the request line is kept as a header line, as received.
  request.header_lines.assign(std::make_move_iterator(lines.begin() + 1), std::make_move_iterator(lines.end()));
  return request;
}

std::filesystem::path TestServer::state_folder() {
  // Test executables live in <build>/bin and the fixture keeps the server's files in
  // <build>/test-server; going through the executable's folder works the same under Wine.
  return program_directory().parent_path() / "test-server";
}

// Throws when the state file is missing, and through json's at when a port is absent. Trusting the
// CA is a side effect, so locate must run before any HTTPS request from the test.
TestServer TestServer::locate() {
  const auto state_file = state_folder() / "server.json";
  std::ifstream in(state_file);
  if (!in) throw std::runtime_error("no test server state at " + state_file.string() + " (is the fixture on?)");
  const auto state = nlohmann::json::parse(in);
  TestServer server;
  server.http_port_ = state.at("http_port").get<int>();
  server.https_port_ = state.at("https_port").get<int>();
  server.untrusted_https_port_ = state.at("untrusted_https_port").get<int>();
  server.closed_port_ = state.at("closed_port").get<int>();
  server.blackhole_port_ = state.at("blackhole_port").get<int>();
  server.ca_file_ = state_folder() / "ca.pem";
  trust_test_ca(server.ca_file_);
  return server;
}

// The host is always localhost, so certificate checks are made against that name.
std::string TestServer::url(std::string_view scheme, int port, std::string_view path) {
  return std::string(scheme) + "://localhost:" + std::to_string(port) + std::string(path);
}

std::string TestServer::control(std::string_view action, std::string_view prefix, const std::string& json_body,
                                bool post) const {
  // The prefix is appended to the query as given, without escaping.
  std::string target = "/_control/" + std::string(action);
  if (!prefix.empty()) target += "?prefix=" + std::string(prefix);
  std::string headers = "Content-Type: application/json";
  std::string returned_headers;
  WebRequestOptions options;
  options.method = post ? kHttpPost : kHttpGet;
  options.body_text = json_body;
  options.header_lines = &headers;
  options.returned_headers = &returned_headers;
  const Bytes answer = web_request(http_url(target), options);
  // Any status line that does not start with "HTTP/1.1 200" throws, with the first 80 characters
  // of the returned headers in the message.
  if (!starts_with_text(returned_headers, "HTTP/1.1 200")) {
    throw std::runtime_error("test server control " + target + " failed: " + left_text(returned_headers, 80));
  }
  return std::string(answer.begin(), answer.end());
}

void TestServer::set_answer(std::string_view path, const CannedAnswer& answer) const {
  // The body travels Base64-encoded because it may hold bytes that a JSON string cannot carry.
  nlohmann::json request = {{"path", std::string(path)},
                            {"status", answer.status},
                            {"headers", nlohmann::json::array()},
                            {"body_base64", base64_encoded(answer.body)},
                            {"delay_ms", answer.delay_ms}};
  // Header names and values travel as JSON strings, so they must be ASCII (or UTF-8).
  for (const auto& [name, value] : answer.headers) request["headers"].push_back({name, value});
  control("answer", {}, request.dump(), true);
}

std::vector<RecordedRequest> TestServer::requests(std::string_view prefix) const {
  const auto listing = nlohmann::json::parse(control("requests", prefix));
  std::vector<RecordedRequest> requests;
  for (const auto& entry : listing.at("requests")) {
    // The head and the body come as separate Base64 fields. The body that parse_request_text finds
    // is replaced by the one sent separately.
    RecordedRequest request = parse_request_text(base64_decoded(entry.at("head_base64").get<std::string>()));
    request.body = base64_decoded(entry.at("body_base64").get<std::string>());
    request.done = entry.at("done").get<bool>();
    requests.push_back(std::move(request));
  }
  return requests;
}

// Returns the max_in_flight number the server reports for requests under prefix.
int TestServer::max_in_flight(std::string_view prefix) const {
  return nlohmann::json::parse(control("concurrency", prefix)).at("max_in_flight").get<int>();
}

// Posts an empty body to the forget action for prefix.
void TestServer::forget(std::string_view prefix) const { control("forget", prefix, {}, true); }

}  // namespace qw::testing
