// The local service under load, on loopback, bounded in count and time. Prints, as ratios measured
// in this one run:
//   - pictures a second and p50 / p95 latency for 1, 2, 4 and 16 clients posting a UI line and a
//     full-HD screenshot in turns, each rate beside the best (goal: >= 0.9 at 16 clients), and the
//     service's peak memory beside the engine plus --engines pictures' working sets;
//   - a well-behaved client's latency while 50 connections send one header byte a second, beside
//     its latency alone (goal: about 1);
//   - a 200 MB body: its answer, and the service's peak memory beside what it held before;
//   - the service still answering normally afterwards.
//   bench_service_load [PICTURES_PER_ROUND]   (default 32: twice the most clients, so that the end of a
//   round, when fewer pictures are left than places to read them, weighs little)
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "local_ocr/corpus.h"
#include "service/access_tokens.h"
#include "service/raw_tls_client.h"
#include "service/rendered_text.h"
#include "service/service_process.h"
#include "support/temp_dir.h"

namespace {

using namespace qw;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kEngines = 2;
constexpr int kSlowClients = 50;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The service's resident memory now and at its peak since the peak was last reset, in MB.
double status_megabytes(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  }
  return 0;
}
double resident_megabytes(pid_t pid) { return status_megabytes(pid, "VmRSS:"); }
double peak_megabytes(pid_t pid) { return status_megabytes(pid, "VmHWM:"); }
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

std::string image_body(const Bytes& picture) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string body = "image=";
  for (std::size_t i = 0; i < picture.size(); i += 3) {
    const std::uint32_t group = (picture[i] << 16) | (i + 1 < picture.size() ? picture[i + 1] << 8 : 0) |
                                (i + 2 < picture.size() ? picture[i + 2] : 0);
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = i + k <= picture.size() ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
      body += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    }
  }
  return body;
}

struct Service {
  testing::ServiceProcess& process;
  std::unique_ptr<httplib::SSLClient> client() const {
    auto connection = std::make_unique<httplib::SSLClient>("localhost", process.port());
    connection->set_ca_cert_path(process.certificate().c_str());
    connection->enable_server_certificate_verification(true);
    connection->set_read_timeout(300, 0);
    return connection;
  }
};

const std::string kPath = "/rest/2.0/ocr/v1/general_basic?access_token=" + std::string(platform::kBuiltInAccessToken);

// Milliseconds for one answer with lines, or a negative number when none came.
double timed_post(httplib::SSLClient& client, const std::string& body) {
  const Clock::time_point start = Clock::now();
  const auto answer = client.Post(kPath.c_str(), body, "application/x-www-form-urlencoded");
  const double taken = seconds_since(start) * 1000;
  if (!answer || answer->status != 200 || answer->body.find("words_result") == std::string::npos) return -1;
  return taken;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * (values.size() - 1) + 0.5))];
}

struct Round {
  int clients = 0;
  int pictures = 0;
  double seconds = 0;
  std::vector<double> latencies;  // ms
  double peak = 0;                // MB
  int failed = 0;

  double rate() const { return seconds > 0 ? pictures / seconds : 0; }
  // Two halves of one round, run apart from each other, as one.
  void add(const Round& half) {
    pictures += half.pictures;
    seconds += half.seconds;
    latencies.insert(latencies.end(), half.latencies.begin(), half.latencies.end());
    peak = std::max(peak, half.peak);
    failed += half.failed;
  }
};

// `pictures` posts shared out among `clients` clients, each on its own kept-alive connection,
// the line and the screenshot in turns.
Round run_round(const Service& service, int clients, int pictures, const std::vector<std::string>& bodies) {
  reset_peak(service.process.pid());
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<int> next{0};
  std::atomic<int> failed{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const auto client = service.client();
      for (int k; (k = next++) < pictures;) {
        const double taken = timed_post(*client, bodies[static_cast<std::size_t>(k) % bodies.size()]);
        if (taken < 0) ++failed;
        else latencies[static_cast<std::size_t>(c)].push_back(taken);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Round round;
  round.clients = clients;
  round.pictures = pictures;
  round.seconds = seconds_since(start);
  for (const auto& some : latencies) round.latencies.insert(round.latencies.end(), some.begin(), some.end());
  round.peak = peak_megabytes(service.process.pid());
  round.failed = failed;
  return round;
}

// A well-behaved client's median latency for the line picture, with `slow` connections sending a
// header byte a second meanwhile (0: alone). Counts the slow connections the service has ended.
struct SlowRound {
  double median_ms = 0;
  int answered = 0;
  int slow_ended = 0;
};
SlowRound run_slow_round(const Service& service, int slow, const std::string& line_body) {
  std::vector<std::unique_ptr<testing::RawTlsClient>> trickling;
  for (int i = 0; i < slow; ++i) trickling.push_back(std::make_unique<testing::RawTlsClient>(service.process.port()));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "POST " + kPath + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 6\r\n\r\nimage=";
    for (std::size_t k = 0; !done && k < head.size(); ++k) {
      for (auto& connection : trickling) connection->send(head.substr(k, 1));
      for (int tick = 0; tick < 10 && !done; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  SlowRound round;
  std::vector<double> latencies;
  const auto client = service.client();
  for (int k = 0; k < 5; ++k) {
    const double taken = timed_post(*client, line_body);
    if (taken >= 0) latencies.push_back(taken), ++round.answered;
  }
  round.median_ms = percentile(latencies, 0.5);
  done = true;
  trickle.join();
  if (slow > 0) {
    // Past the head deadline, every slow connection must have been ended by the service.
    std::this_thread::sleep_for(std::chrono::seconds(11));
    for (auto& connection : trickling) round.slow_ended += connection->send("x") && connection->ended_by_service() ? 1 : 0;
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const int pictures = argc > 1 ? std::max(4, std::atoi(argv[1])) : 32;
  const testing::TempDir folder;
  const Bytes line = testing::render_text(folder.path() / "line.png", u8"文件  编辑  视图  帮助  Settings", 15);
  if (line.empty() || qw::bench::render_screenshot(folder.path() / "screen.png").empty()) {
    std::fprintf(stderr, "cannot render the pictures (ImageMagick and the WenQuanYi fonts are needed)\n");
    return 1;
  }
  const Bytes screen = read_file_bytes(folder.path() / "screen.png");
  const std::vector<std::string> bodies = {image_body(line), image_body(screen)};

  testing::ServiceProcess process(folder.path() / "data", {"--engines", std::to_string(kEngines), "--threads", "64"});
  if (process.port() <= 0) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  const Service service{process};
  const pid_t pid = process.pid();
  const double started = resident_megabytes(pid);

  // Warm-up, then one picture at a time: what the engine holds, and one picture's working set.
  run_round(service, 1, 2, bodies);
  const double engine = resident_megabytes(pid);
  // Each round in two halves, the second pass in the opposite order, so that a machine whose other
  // load drifts during the run weighs on every round alike.
  const std::vector<int> client_counts = {1, 2, 4, 16};
  std::vector<Round> rounds;
  for (const int clients : client_counts) rounds.push_back(run_round(service, clients, pictures / 2, bodies));
  for (std::size_t i = client_counts.size(); i-- > 0;) {
    rounds[i].add(run_round(service, client_counts[i], pictures - pictures / 2, bodies));
  }
  const double best = std::max_element(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) {
                        return a.rate() < b.rate();
                      })->rate();
  const double working_set = std::max(0.0, rounds.front().peak - engine);
  const double bound = engine + kEngines * working_set;

  std::printf("service: --engines %d; resident %.0f MB at start, %.0f MB once warm (the engine)\n", kEngines, started, engine);
  std::printf("%d pictures a round in two halves (a UI line and a full-HD screenshot in turns), each client on its own "
              "connection\n", pictures);
  std::printf("clients  pictures/s  ratio to best  p50 ms  p95 ms  peak MB  failed\n");
  for (const Round& round : rounds) {
    std::printf("%7d  %10.2f  %13.2f  %6.0f  %6.0f  %7.0f  %6d\n", round.clients, round.rate(), round.rate() / best,
                percentile(round.latencies, 0.5), percentile(round.latencies, 0.95), round.peak, round.failed);
  }
  const Round& many = rounds.back();
  std::printf("throughput at 16 clients: %.2f of the best (goal >= 0.90: %s)\n", many.rate() / best,
              many.rate() / best >= 0.9 ? "met" : "NOT met");
  std::printf("peak memory at 16 clients: %.0f MB; engine %.0f MB + %d x one picture's working set %.0f MB = %.0f MB "
              "(ratio %.2f, goal <= 1: %s); peak at 16 beside peak at 1 client: %.2f\n",
              many.peak, engine, kEngines, working_set, bound, many.peak / bound, many.peak <= bound * 1.02 ? "met" : "NOT met",
              many.peak / rounds.front().peak);

  const SlowRound alone = run_slow_round(service, 0, bodies[0]);
  const SlowRound slowed = run_slow_round(service, kSlowClients, bodies[0]);
  std::printf("slow clients: %d connections sending a header byte a second; a well-behaved client's median %.0f ms "
              "beside %.0f ms alone (ratio %.2f), answered %d of 5; slow connections ended by the service after "
              "its head deadline: %d of %d\n",
              kSlowClients, slowed.median_ms, alone.median_ms, alone.median_ms > 0 ? slowed.median_ms / alone.median_ms : 0.0,
              slowed.answered, slowed.slow_ended, kSlowClients);

  // 200 MB announced and sent until the service stops taking it.
  const double before_large = resident_megabytes(pid);
  reset_peak(pid);
  int large_status = 0;
  int large_error = 0;
  bool large_closes = false;
  {
    testing::RawTlsClient connection(process.port());
    const std::size_t total = 200u * 1024 * 1024;
    bool sending = connection.send("POST " + kPath + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                   std::to_string(total) + "\r\n\r\nimage=");
    const std::string chunk(1 << 20, 'A');
    for (std::size_t sent = 6; sending && sent < total; sent += chunk.size()) sending = connection.send(chunk);
    if (const auto answer = connection.read_answer()) {
      large_status = answer->status;
      large_error = Json::parse(answer->body, nullptr, false).value("error_code", 0);
      large_closes = answer->says_close();
    }
  }
  const double large_peak = peak_megabytes(pid);
  std::printf("200 MB body: answered HTTP %d, error_code %d, %s; peak memory %.0f MB beside %.0f MB before (ratio %.2f)\n",
              large_status, large_error, large_closes ? "Connection: close" : "connection kept", large_peak, before_large,
              large_peak / before_large);

  const auto after = service.client();
  const auto answer = after->Post(kPath.c_str(), bodies[0], "application/x-www-form-urlencoded");
  const bool normal = answer && answer->status == 200 &&
                      Json::parse(answer->body, nullptr, false).value("words_result_num", 0) > 0 && kill(pid, 0) == 0;
  std::printf("afterwards: the service is %s\n", normal ? "up and answers normally" : "NOT answering normally");
  return normal ? 0 : 1;
}
