// A TLS connection to the service that sends exactly the bytes it is given and reads answers one
// at a time, for what an HTTP client library would never send: broken request lines, bodies that
// are refused, bytes trickling in one by one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace qw::testing {

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
  bool says_close() const { return head.find("\r\nConnection: close\r\n") != std::string::npos; }
};

class RawTlsClient {
 public:
  explicit RawTlsClient(int port) : context_(SSL_CTX_new(TLS_client_method())) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const int on = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval timeout = {30, 0};  // no single read or write of a test waits longer
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, socket_);
    SSL_set_tlsext_host_name(ssl_, "localhost");
    connected_ = SSL_connect(ssl_) == 1;
  }
  ~RawTlsClient() {
    if (ssl_) SSL_free(ssl_);
    if (socket_ >= 0) close(socket_);
    SSL_CTX_free(context_);
  }
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  bool connected() const { return connected_; }

  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (connected_ && sent < bytes.size()) {
      const int wrote = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (wrote <= 0) return false;
      sent += static_cast<std::size_t>(wrote);
    }
    return connected_;
  }

  // The next answer (head, and a body by its Content-Length), or nothing when the connection ends
  // before one is whole.
  std::optional<RawAnswer> read_answer() {
    std::size_t head_end;
    while ((head_end = received_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_more()) return std::nullopt;
    }
    RawAnswer answer;
    answer.head = received_.substr(0, head_end + 2);
    received_.erase(0, head_end + 4);
    if (answer.head.rfind("HTTP/1.", 0) == 0 && answer.head.size() > 12) answer.status = std::atoi(answer.head.c_str() + 9);
    std::size_t length = 0;
    for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
      const std::size_t at = answer.head.find(name);
      if (at != std::string::npos) length = std::strtoul(answer.head.c_str() + at + 18, nullptr, 10);
    }
    while (received_.size() < length) {
      if (!receive_more()) return std::nullopt;
    }
    answer.body = received_.substr(0, length);
    received_.erase(0, length);
    return answer;
  }

  // True when the service ends the connection (cleanly or not) with nothing more to read; false
  // when more comes or nothing happens within the read timeout.
  bool ended_by_service() {
    while (received_.empty()) {
      if (!receive_more()) return received_.empty() && !timed_out_;
    }
    return false;
  }

 private:
  bool receive_more() {
    char chunk[16384];
    errno = 0;
    const int got = SSL_read(ssl_, chunk, sizeof chunk);
    if (got <= 0) {
      timed_out_ = errno == EAGAIN || errno == EWOULDBLOCK;
      return false;
    }
    received_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }

  SSL_CTX* context_;
  SSL* ssl_ = nullptr;
  int socket_ = -1;
  bool connected_ = false;
  bool timed_out_ = false;
  std::string received_;
};

}  // namespace qw::testing
