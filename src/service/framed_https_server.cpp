#include "service/framed_https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "service/request_frame.h"

namespace qw {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

constexpr std::size_t kReadChunk = 16 * 1024;
// Waits are cut into slices so that a stopping server is noticed soon.
constexpr std::chrono::milliseconds kWaitSlice{200};

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

// One accepted socket with its TLS session, read and written with deadlines on a non-blocking
// socket, so no single read or write can hold the thread past them.
class FramedHttpsServer::Connection {
 public:
  Connection(int socket, SSL_CTX* context, std::function<bool()> stopping)
      : socket_(socket), ssl_(SSL_new(context)), stopping_(std::move(stopping)) {
    fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK);
    if (ssl_) {
      SSL_set_fd(ssl_, socket_);
      SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
  }
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    close(socket_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int socket() const { return socket_; }

  bool handshake(Deadline deadline) {
    if (!ssl_) return false;
    for (;;) {
      ERR_clear_error();
      const int result = SSL_accept(ssl_);
      if (result == 1) return true;
      if (!wait_for(SSL_get_error(ssl_, result), deadline)) return false;
    }
  }

  // Bytes read (> 0), 0 once the client has closed, -1 on a failure or at the deadline.
  long read_some(char* data, std::size_t size, Deadline deadline) {
    for (;;) {
      ERR_clear_error();
      const int result = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (result > 0) return result;
      const int error = SSL_get_error(ssl_, result);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (!wait_for(error, deadline)) return -1;
    }
  }

  bool write_all(const char* data, std::size_t size, Deadline deadline) {
    while (size > 0) {
      ERR_clear_error();
      const int result = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (result > 0) {
        data += result;
        size -= static_cast<std::size_t>(result);
        continue;
      }
      if (!wait_for(SSL_get_error(ssl_, result), deadline)) return false;
    }
    return true;
  }

  // Ends the session. With `linger`, whatever the client still sends (the rest of a body the
  // service did not read) is first taken and dropped, as long as it keeps coming (pauses shorter
  // than `silence`, `linger_time` at most), and only then is the session closed: a client still
  // sending when the close comes gets a broken pipe and may never read the answer already sent.
  void finish(bool linger, std::chrono::milliseconds silence, std::chrono::milliseconds linger_time) {
    if (linger) discard_incoming(silence, linger_time);
    if (ssl_ && !SSL_in_init(ssl_)) {
      ERR_clear_error();
      SSL_shutdown(ssl_);  // the close_notify; the client's is not waited for
    }
    shutdown(socket_, SHUT_WR);
  }

 private:
  // The raw bytes, undecrypted: they are dropped, and the session only writes from here on.
  void discard_incoming(std::chrono::milliseconds silence, std::chrono::milliseconds linger_time) {
    const Deadline last = Clock::now() + linger_time;
    char discarded[kReadChunk];
    for (;;) {
      const long got = recv(socket_, discarded, sizeof discarded, 0);
      if (got == 0) return;
      if (got > 0) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      if (!wait_until(POLLIN, std::min(last, Clock::now() + silence))) return;
    }
  }

  bool wait_for(int ssl_error, Deadline deadline) {
    if (ssl_error == SSL_ERROR_WANT_READ) return wait_until(POLLIN, deadline);
    if (ssl_error == SSL_ERROR_WANT_WRITE) return wait_until(POLLOUT, deadline);
    return false;
  }

  bool wait_until(short events, Deadline deadline) {
    for (;;) {
      if (stopping_()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd watched = {socket_, events, 0};
      const int ready = poll(&watched, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

  const int socket_;
  SSL* const ssl_;
  const std::function<bool()> stopping_;
};

// What the library reads of one request: its head, then at most its body's length from the
// connection. The bytes after the body stay in `unread` for the next request.
class FramedHttpsServer::RequestStream : public httplib::Stream {
 public:
  RequestStream(Connection& connection, const ConnectionLimits& limits, std::string head, std::uint64_t body_length,
                std::string& unread)
      : connection_(connection), limits_(limits), head_(std::move(head)), body_left_(body_length), unread_(unread) {}

  std::uint64_t body_left() const { return body_left_; }

  // Reads and drops what the handler left of the body; false when it does not come.
  bool discard_body() {
    char discarded[kReadChunk];
    while (body_left_ > 0) {
      if (read(discarded, sizeof discarded) <= 0) return false;
    }
    return true;
  }

  bool is_readable() const override { return head_read_ < head_.size() || body_left_ > 0; }
  bool is_writable() const override { return true; }

  ssize_t read(char* data, std::size_t size) override {
    if (head_read_ < head_.size()) {
      const std::size_t taken = std::min(size, head_.size() - head_read_);
      std::copy_n(head_.data() + head_read_, taken, data);
      head_read_ += taken;
      return static_cast<ssize_t>(taken);
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, body_left_));
    if (wanted == 0) return 0;
    if (!unread_.empty()) {
      const std::size_t taken = std::min(wanted, unread_.size());
      std::copy_n(unread_.data(), taken, data);
      unread_.erase(0, taken);
      body_left_ -= taken;
      return static_cast<ssize_t>(taken);
    }
    const long got = connection_.read_some(data, wanted, Clock::now() + limits_.body_silence);
    if (got <= 0) return -1;
    body_left_ -= static_cast<std::uint64_t>(got);
    return got;
  }

  ssize_t write(const char* data, std::size_t size) override {
    return connection_.write_all(data, size, Clock::now() + limits_.write_time) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getpeername(connection_.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getsockname(connection_.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0) address_text(address, ip, port);
  }
  socket_t socket() const override { return connection_.socket(); }

 private:
  Connection& connection_;
  const ConnectionLimits& limits_;
  const std::string head_;
  std::size_t head_read_ = 0;
  std::uint64_t body_left_;
  std::string& unread_;
};

void FramedHttpsServer::FreeContext::operator()(SSL_CTX* context) const { SSL_CTX_free(context); }

FramedHttpsServer::FramedHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& private_key,
                                     ConnectionLimits limits, AnswerRefusal answer_refusal)
    : context_(SSL_CTX_new(TLS_server_method())), limits_(limits), answer_refusal_(std::move(answer_refusal)) {
  if (!context_) return;
  SSL_CTX_set_min_proto_version(context_.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(context_.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(context_.get(), certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_.get(), private_key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context_.get()) != 1) {
    context_.reset();
  }
  set_payload_max_length(static_cast<std::size_t>(limits_.largest_body));
  // Only for the Keep-Alive header the library writes; the connection's life is decided in serve().
  set_keep_alive_max_count(limits_.requests_per_connection);
  set_keep_alive_timeout(limits_.keep_alive_told.count());
}

FramedHttpsServer::~FramedHttpsServer() = default;

bool FramedHttpsServer::is_valid() const { return context_ != nullptr; }

bool FramedHttpsServer::stopping() const { return svr_sock_ == INVALID_SOCKET; }

bool FramedHttpsServer::process_and_close_socket(socket_t sock) {
  Connection connection(sock, context_.get(), [this] { return stopping(); });
  // The top of a connection's thread: memory running out ends this connection, not the service.
  try {
    return serve(connection);
  } catch (...) {
    return false;
  }
}

namespace {

enum class HeadReading { complete, closed, too_long };

// Reads until `unread` starts with a whole head (blank lines before a request are skipped, as
// clients may send them after a body). The first byte may take until `first_byte`; the whole head
// must be there `head_time` after its first byte, or by `first_byte` too when `head_by_first_byte`,
// however slowly its bytes trickle in.
template <typename Connection>
HeadReading read_head(Connection& connection, std::string& unread, std::size_t& head_size, Deadline first_byte,
                      bool head_by_first_byte, std::chrono::milliseconds head_time, std::size_t largest_head) {
  bool head_started = head_by_first_byte;
  Deadline head_end = first_byte;
  char chunk[kReadChunk];
  for (;;) {
    const std::size_t start = unread.find_first_not_of("\r\n");
    unread.erase(0, start == std::string::npos ? unread.size() : start);
    if (!unread.empty() && !head_started) {
      head_started = true;
      head_end = Clock::now() + head_time;
    }
    const std::size_t end = unread.find("\r\n\r\n");
    if (end != std::string::npos) {
      head_size = end + 4;
      return head_size > largest_head ? HeadReading::too_long : HeadReading::complete;
    }
    if (unread.size() > largest_head) return HeadReading::too_long;
    const long got = connection.read_some(chunk, sizeof chunk, head_end);
    if (got <= 0) return HeadReading::closed;
    unread.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool FramedHttpsServer::serve(Connection& connection) {
  const Deadline started = Clock::now();
  if (!connection.handshake(started + limits_.head_time)) {
    connection.finish(false, {}, {});
    return false;
  }
  const auto refuse = [&](Refusal refusal) {
    const RefusalAnswer answer = answer_refusal_(refusal);
    const std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) +
                                 "\r\nContent-Type: application/json;charset=utf-8\r\nContent-Length: " +
                                 std::to_string(answer.json.size()) + "\r\nConnection: close\r\n\r\n" + answer.json;
    connection.write_all(response.data(), response.size(), Clock::now() + limits_.write_time);
    connection.finish(true, limits_.linger_silence, limits_.linger_time);
    return false;
  };

  std::string unread;
  for (std::size_t served = 0;; ++served) {
    // The first request's head must be there within the head time from the connection's start; a
    // later one must start within the idle time.
    const Deadline first_byte = served == 0 ? started + limits_.head_time : Clock::now() + limits_.keep_alive_idle;
    std::size_t head_size = 0;
    switch (read_head(connection, unread, head_size, first_byte, served == 0, limits_.head_time, limits_.largest_head)) {
      case HeadReading::complete: break;
      // Nothing was answered, so nothing can be lost: a client that trickled its head is not waited for.
      case HeadReading::closed: connection.finish(false, {}, {}); return true;
      case HeadReading::too_long: return refuse(Refusal::malformed_request);
    }
    RequestFrame frame = read_request_frame(std::string_view(unread).substr(0, head_size));
    unread.erase(0, head_size);
    switch (frame.problem) {
      case FrameProblem::none: break;
      case FrameProblem::malformed: return refuse(Refusal::malformed_request);
      case FrameProblem::length_required: return refuse(Refusal::length_required);
    }
    if (frame.body_length > limits_.largest_body) return refuse(Refusal::body_too_large);

    RequestStream stream(connection, limits_, std::move(frame.head), frame.body_length, unread);
    const bool last = served + 1 >= limits_.requests_per_connection || stopping();
    bool client_closes = false;
    const bool answered = process_request(stream, last, client_closes, nullptr);
    // Whatever the route left of its body is read here, so the next request starts where it should.
    if (!answered || !stream.discard_body()) {
      connection.finish(true, limits_.linger_silence, limits_.linger_time);
      return false;
    }
    if (last || client_closes) {
      connection.finish(!unread.empty(), limits_.linger_silence, limits_.linger_time);
      return true;
    }
  }
}

}  // namespace qw
