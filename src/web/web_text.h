// URL pieces and small text extractions used by web_request. Texts are GBK; see common/text.h.
#pragma once

#include <string>
#include <string_view>

namespace qw {

// The text between the first `start_marker` and the first `end_marker` after it; empty when
// either is missing. Case-sensitive.
std::string text_between(std::string_view text, std::string_view start_marker, std::string_view end_marker);

// Everything after the first ":", trimmed of spaces; empty when there is no ":".
std::string value_after_colon(std::string_view text);

// True when the URL starts with "https://" in any letter case.
bool is_https_url(std::string_view url);

// The host of `url`, lower-cased; with `keep_port` the ":port" after it stays. A URL without a
// scheme is taken as http.
std::string url_host(std::string_view url, bool keep_port = false);

inline constexpr int kHttpPort = 80;
inline constexpr int kHttpsPort = 443;
// The port to connect to: the digits after the host's last ":", else the scheme's own port.
int url_port(std::string_view url);

// The status code of a raw response header block ("HTTP/1.1 404 Not Found\r\n..." gives 404); 0
// when the block does not begin with a status line (no response arrived).
int status_code(std::string_view raw_headers);

// Path and query to request, beginning with "/", in the URL's own letter case.
std::string url_object(std::string_view url);

}  // namespace qw
