// The service's HTTPS server. cpp-httplib parses and routes each request, but the connection is
// served here: TLS, reading each request's head with a deadline, and handing the library exactly
// one request's bytes at a time (request_frame.h).
//
// The library, left to serve a kept-alive connection itself, answers some requests without reading
// their bodies (a request line it refuses, an unknown method, a GET with a body, a handler that
// does not read) and then parses what is left of the body as the next requests, so the connection
// falls out of step. It also waits for a request's head as long as bytes keep trickling in, one
// thread per connection, so a few slow clients could take every thread.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace qw {

// Requests answered before the library sees them.
enum class Refusal { malformed_request, length_required, body_too_large };

struct RefusalAnswer {
  int status = 400;
  std::string json;
};

struct ConnectionLimits {
  std::chrono::milliseconds head_time{10'000};        // a head's first byte (or the TLS start) to its end
  // Waiting for a kept-alive connection's next request. Clients are told the shorter time: one
  // that reuses a connection just as it is closed gets a broken pipe, and a client busy for a moment
  // (encoding a large picture) may reuse it a little after the time it was told.
  std::chrono::milliseconds keep_alive_idle{15'000};
  std::chrono::seconds keep_alive_told{5};
  std::chrono::milliseconds body_silence{10'000};     // the longest pause while a body comes
  std::chrono::milliseconds write_time{30'000};       // for one answer to be taken by the client
  // Discarding what a refused client still sends: while it keeps sending, up to the longer time.
  std::chrono::milliseconds linger_silence{3'000};
  std::chrono::milliseconds linger_time{60'000};
  std::size_t largest_head = 32 * 1024;
  std::uint64_t largest_body = 10 * 1024 * 1024;      // larger ones are refused before they are read
  std::size_t requests_per_connection = 1000;
};

class FramedHttpsServer : public httplib::Server {
 public:
  using AnswerRefusal = std::function<RefusalAnswer(Refusal)>;

  // The PEM certificate and key; is_valid() tells whether they could be used.
  FramedHttpsServer(const std::filesystem::path& certificate, const std::filesystem::path& private_key,
                    ConnectionLimits limits, AnswerRefusal answer_refusal);
  ~FramedHttpsServer() override;
  FramedHttpsServer(const FramedHttpsServer&) = delete;
  FramedHttpsServer& operator=(const FramedHttpsServer&) = delete;

  bool is_valid() const override;

 private:
  class Connection;
  class RequestStream;
  struct FreeContext {
    void operator()(SSL_CTX* context) const;
  };

  bool process_and_close_socket(socket_t sock) override;
  bool serve(Connection& connection);
  bool stopping() const;

  std::unique_ptr<SSL_CTX, FreeContext> context_;
  const ConnectionLimits limits_;
  const AnswerRefusal answer_refusal_;
};

}  // namespace qw
