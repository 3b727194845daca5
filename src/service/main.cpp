// qingwu-ocr-service: the recognition platform's endpoints on this machine, for using the program
// without network access, keys or quotas.
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/file_io.h"
#include "common/paths.h"
#include "service/access_tokens.h"
#include "service/certificate.h"
#include "service/framed_https_server.h"
#include "service/ocr_service.h"
#include "service/service_options.h"
#include "service/shared_engine.h"
#include "service/table_jobs.h"

namespace {

using namespace qw;

// The built-in pair, and beside it the pairs of --keys FILE, else of keys.txt in the data folder
// when there is one.
std::optional<std::vector<KeyPair>> accepted_key_pairs(const ServiceOptions& options, std::string* error) {
  std::vector<KeyPair> pairs = {{std::string(platform::kBuiltInApiKey), std::string(platform::kBuiltInSecretKey)}};
  const std::filesystem::path file = options.keys_file.value_or(options.data_dir / "keys.txt");
  std::error_code ignored;
  if (!options.keys_file && !std::filesystem::exists(file, ignored)) return pairs;
  const std::optional<Bytes> text = try_read_file(file);
  const std::optional<std::vector<KeyPair>> added = text ? read_key_pairs(std::string(text->begin(), text->end())) : std::nullopt;
  if (!added) {
    *error = "cannot read the key pairs in " + file.string();
    return std::nullopt;
  }
  pairs.insert(pairs.end(), added->begin(), added->end());
  return pairs;
}

bool prepare_data_dir(const std::filesystem::path& folder, std::string* error) {
  std::error_code failure;
  if (std::filesystem::create_directories(folder, failure)) chmod(folder.c_str(), 0700);
  if (!std::filesystem::is_directory(folder, failure)) {
    *error = "cannot create the data folder " + folder.string();
    return false;
  }
  return true;
}

// Stops the server on SIGINT, SIGTERM or SIGHUP. The signals are blocked before any thread starts
// (threads inherit the mask) and taken by one watcher with sigwait, so no handler ever runs in the
// middle of a request and no thread dies of the signal's default action.
class StopOnSignal {
 public:
  StopOnSignal() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }
  // `server` must stay alive until finish().
  void watch(httplib::Server& server) {
    watcher_ = std::thread([this, &server] {
      int signal_number = 0;
      sigwait(&signals_, &signal_number);
      // A signal that comes before the server runs would be lost on a single stop().
      while (!server_done_) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // Once the server has stopped serving, for whatever reason.
  void finish() {
    if (!watcher_.joinable()) return;
    server_done_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);  // ends a wait still going on
    watcher_.join();
  }
  ~StopOnSignal() { finish(); }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  sigset_t signals_;
  std::atomic<bool> server_done_{false};
  std::thread watcher_;
};

int run(const ServiceOptions& options) {
  StopOnSignal stop_on_signal;
  std::string error;
  if (!prepare_data_dir(options.data_dir, &error)) {
    std::cerr << "qingwu-ocr-service: " << error << "\n";
    return 1;
  }
  const std::optional<CertificateFiles> certificate = ensure_certificate(options.data_dir, &error);
  const std::optional<std::string> signing_key =
      certificate ? ensure_secret_file(options.data_dir / "token-signing.key", 32, &error) : std::nullopt;
  const std::optional<std::vector<KeyPair>> key_pairs = signing_key ? accepted_key_pairs(options, &error) : std::nullopt;
  if (!key_pairs) {
    std::cerr << "qingwu-ocr-service: " << error << "\n";
    return 1;
  }
  const TokenIssuer tokens(*key_pairs, *signing_key, {std::string(platform::kBuiltInAccessToken)});

  // Loaded now, once for every request: a missing part is said here, where whoever starts the
  // service reads it, instead of in every answer as an "internal error" that names nothing.
  const std::filesystem::path engine_dir = options.engine_dir.empty() ? program_directory() : options.engine_dir;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::unique_ptr<SharedEngine> engine =
      SharedEngine::load(engine_dir, options.engines > 0 ? static_cast<unsigned>(options.engines) : cores, &error);
  if (!engine) {
    std::cerr << "qingwu-ocr-service: the recognition engine cannot start: " << error << "\n";
    return 1;
  }
  TableJobs jobs(*engine);
  OcrService service(tokens, *engine, jobs);

  FramedHttpsServer server(certificate->certificate, certificate->private_key, ConnectionLimits{},
                           [&service](Refusal refusal) { return service.answer_refusal(refusal); });
  if (!server.is_valid()) {
    std::cerr << "qingwu-ocr-service: the certificate in " << options.data_dir << " cannot be used; "
              << "remove service-cert.pem and service-key.pem to make new ones\n";
    return 1;
  }
  // One thread a connection while it lasts; a connection that sends nothing useful is closed by the
  // server's deadlines, so a few slow clients hold a few threads, not all of them.
  const int threads = options.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server.set_tcp_nodelay(true);
  service.install(server);

  const int port = options.port == 0 ? server.bind_to_any_port(options.bind_address)
                                     : (server.bind_to_port(options.bind_address, options.port) ? options.port : -1);
  if (port <= 0) {
    std::cerr << "qingwu-ocr-service: cannot listen on " << options.bind_address << " port " << options.port << "\n";
    return 1;
  }
  stop_on_signal.watch(server);
  service.set_own_address(options.bind_address + ":" + std::to_string(port));
  std::cerr << "qingwu-ocr-service: listening on https://" << options.bind_address << ":" << port << "\n"
            << "  clients trust its certificate " << certificate->certificate.string() << ",\n"
            << "  e.g. SSL_CERT_FILE=" << certificate->certificate.string() << " for curl and OpenSSL programs;\n"
            << "  the program's API host is localhost:" << port << " (key api_host of its settings)\n";
  // Machine-readable, one KEY=value a line, the port last: once it is there, requests are served.
  std::cout << "QW_SERVICE_CERT=" << certificate->certificate.string() << "\n"
            << "QW_SERVICE_PORT=" << port << std::endl;

  const bool served = server.listen_after_bind();
  stop_on_signal.finish();
  return served ? 0 : 1;
}

}  // namespace

namespace {

// A picture's form text, bytes and pixels are megabytes each and pass through whichever connection
// thread took the request. Blocks that large are mapped and handed back when freed, and the threads
// share a few heaps instead of one each, so that the memory held follows the pictures held at once
// (at most --engines), not how many threads have ever held one.
void keep_memory_to_the_pictures_held() {
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  mallopt(M_ARENA_MAX, 4);
}

}  // namespace

int main(int argc, char** argv) {
  keep_memory_to_the_pictures_held();
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the service
  std::string message;
  const std::optional<qw::ServiceOptions> options =
      qw::parse_service_options(std::vector<std::string>(argv + 1, argv + argc), &message);
  if (!options) {
    std::cerr << message;
    return message.rfind("usage:", 0) == 0 ? 0 : 2;
  }
  return run(*options);
}
