#include "recognition/process_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace qw {
namespace {

// The UI thread replaces the picture while workers take snapshots of it, all at once (run under
// ThreadSanitizer too): every snapshot is one whole picture, and a worker's snapshot stays what it was
// however many pictures come after it.
TEST(ProcessState, WorkersSnapshotsAreWholePicturesThatOutliveNewOnes) {
  ProcessState state;
  state.shared_picture.set({1, 2, 3});
  const auto taken_first = state.shared_picture.snapshot();
  std::atomic<bool> ui_done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      do {
        const auto picture = state.shared_picture.snapshot();
        const bool whole = *picture == Bytes{1, 2, 3} ||
                           (picture->size() == 1000 &&
                            std::all_of(picture->begin(), picture->end(), [&](auto b) { return b == picture->front(); }));
        if (!whole) ++torn;
      } while (!ui_done);
    });
  }
  std::thread ui([&] {
    for (std::uint8_t i = 0; i < 200; ++i) state.shared_picture.set(Bytes(1000, i));
    ui_done = true;
  });
  ui.join();
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(*taken_first, (Bytes{1, 2, 3}));
  EXPECT_EQ(*state.shared_picture.snapshot(), Bytes(1000, 199));
}

}  // namespace
}  // namespace qw
