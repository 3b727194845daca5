// From the left button's release over the capture overlay to the request arriving at the local
// server, for a 1280 x 800 selection of text, in the program's own steps: cut from the frozen screen,
// PNG encoding, form encoding, sending (an HTTPS POST that the server answers at once). Prints the
// median of each step over several runs and the total against its target of 150 ms; then the PNG
// row filters side by side (time and size), the measurement behind the encoder's choice.
//
//   bench_capture.exe URL [RUNS]   (URL: an HTTPS endpoint of the test server; bench/capture/run)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/png_encoder.h"
#include "app/win32_handles.h"
#include "recognition/encodings.h"
#include "support/text_screen_win32.h"
#include "web/web_request.h"

namespace {

constexpr double kTargetMs = 150.0;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_capture URL [RUNS]\n");
    return 2;
  }
  const std::string url = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  qw::app::ComApartment com;

  // The frozen screen is larger than the selection, as on a real screen.
  const qw::Picture24 frozen = qw::testing::render_text_screen(1600, 1000);
  const qw::ScreenRect screen{0, 0, frozen.width, frozen.height};
  const qw::ScreenRect selection{150, 100, 150 + 1280, 100 + 800};

  std::vector<double> cut_ms, png_ms, form_ms, send_ms, total_ms;
  std::size_t png_bytes = 0;
  std::size_t form_bytes = 0;
  for (int run = 0; run <= runs; ++run) {  // run 0 warms up: codecs loaded, connection made
    const auto released = Clock::now();
    const qw::Picture24 part = qw::cut_picture(frozen, qw::picture_area(selection, screen));
    const auto cut = Clock::now();
    const qw::Bytes png = qw::app::encode_png(part);
    const auto encoded = Clock::now();
    const auto body = qw::image_form_body(png);
    const auto formed = Clock::now();
    if (!body || png.empty()) {
      std::fprintf(stderr, "the picture did not encode\n");
      return 1;
    }
    qw::WebRequestOptions request;
    request.method = qw::kHttpPost;
    request.body_text = *body;
    const qw::Bytes answer = qw::web_request(url, std::move(request));
    const auto sent = Clock::now();
    if (answer.empty()) {
      std::fprintf(stderr, "no answer from %s\n", url.c_str());
      return 1;
    }
    if (run == 0) continue;
    cut_ms.push_back(ms_between(released, cut));
    png_ms.push_back(ms_between(cut, encoded));
    form_ms.push_back(ms_between(encoded, formed));
    send_ms.push_back(ms_between(formed, sent));
    total_ms.push_back(ms_between(released, sent));
    png_bytes = png.size();
    form_bytes = body->size();
  }

  std::printf("capture of %d x %d text, median of %d runs:\n", selection.width(), selection.height(), runs);
  std::printf("  cut          %7.1f ms\n", median(cut_ms));
  std::printf("  PNG encoding %7.1f ms  (%zu bytes)\n", median(png_ms), png_bytes);
  std::printf("  form body    %7.1f ms  (%zu characters)\n", median(form_ms), form_bytes);
  std::printf("  sending      %7.1f ms\n", median(send_ms));
  std::printf("  total        %7.1f ms  (target <= %.0f ms)\n", median(total_ms), kTargetMs);
  std::printf("ratio total/target: %.2f (target <= 1.00)\n", median(total_ms) / kTargetMs);

  const qw::Picture24 part = qw::cut_picture(frozen, qw::picture_area(selection, screen));
  const struct {
    const char* name;
    int option;
  } filters[] = {{"none", 1}, {"sub", 2}, {"up", 3}, {"average", 4}, {"paeth", 5}, {"adaptive", 6}};
  // Taken in turns, so the machine's noise falls on every filter alike.
  std::vector<std::vector<double>> times(std::size(filters));
  std::vector<std::size_t> sizes(std::size(filters));
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < std::size(filters); ++i) {
      const auto start = Clock::now();
      sizes[i] = qw::app::encode_png_with_filter(part, filters[i].option).size();
      times[i].push_back(ms_between(start, Clock::now()));
    }
  }
  std::printf("PNG row filters (median of %d, taken in turns):\n", runs);
  for (std::size_t i = 0; i < std::size(filters); ++i) {
    std::printf("  %-9s %7.1f ms %8zu bytes\n", filters[i].name, median(times[i]), sizes[i]);
  }
  return 0;
}
