#include "engine/line_crop.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace qw::engine {

namespace {

// Room kept above and below the ink, in ink heights. The recogniser reads best with some: with
// 0.15 small Latin text lost the spaces between its words, with 0.35 and more it read them, and a
// long line of small text was no longer garbled (measured on the held-out corpus's tuning half).
constexpr double kInkMargin = 0.35;
// Below this contrast between the background and the darkest or lightest pixel there is no ink to
// tell apart.
constexpr int kLeastContrast = 24;

int grey(const std::uint8_t* bgr) { return (bgr[0] + bgr[1] * 2 + bgr[2]) / 4; }

// The most common grey along the box's edge: what the text stands on.
int background_grey(const Image& picture, const Box& box) {
  int counts[256] = {};
  for (int x = box.left; x < box.right(); ++x) {
    ++counts[grey(picture.pixel(x, box.top))];
    ++counts[grey(picture.pixel(x, box.bottom() - 1))];
  }
  for (int y = box.top; y < box.bottom(); ++y) {
    ++counts[grey(picture.pixel(box.left, y))];
    ++counts[grey(picture.pixel(box.right() - 1, y))];
  }
  return static_cast<int>(std::max_element(counts, counts + 256) - counts);
}

// How ink is told from what it stands on inside a box: a pixel is ink where it stands a third of the
// way from the background to the strongest stroke (the faint anti-aliased rim of a letter does not
// count). Nothing where no ink stands out (a picture behind the text).
struct InkTest {
  int background = 0, threshold = 0;
  bool is_ink(const std::uint8_t* bgr) const { return std::abs(grey(bgr) - background) > threshold; }
};

std::optional<InkTest> ink_test(const Image& picture, const Box& inside) {
  const int background = background_grey(picture, inside);
  int contrast = 0;
  for (int y = inside.top; y < inside.bottom(); ++y) {
    for (int x = inside.left; x < inside.right(); ++x) contrast = std::max(contrast, std::abs(grey(picture.pixel(x, y)) - background));
  }
  if (contrast < kLeastContrast) return std::nullopt;
  return InkTest{background, contrast / 3};
}

struct Run {
  int first = 0, last = 0;  // rows of the box, inclusive
  long long ink = 0;
};

}  // namespace

Box fitted_to_ink(const Image& picture, const Box& box) {
  const Box inside = clipped(box, picture);
  if (inside.width < 2 || inside.height < 4) return box;
  const auto ink_in = ink_test(picture, inside);
  if (!ink_in) return box;
  std::vector<Run> runs;
  for (int y = 0; y < inside.height; ++y) {
    long long ink = 0;
    for (int x = inside.left; x < inside.right(); ++x) ink += ink_in->is_ink(picture.pixel(x, inside.top + y));
    if (ink == 0) continue;
    if (!runs.empty() && runs.back().last == y - 1) {
      runs.back().last = y;
      runs.back().ink += ink;
    } else {
      runs.push_back({y, y, ink});
    }
  }
  if (runs.empty()) return box;
  const auto main = std::max_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ink < b.ink; });
  // Runs parted from the line's own ink by background, at the box's edge: a neighbour's strokes. They
  // also bound the room kept around the ink.
  int first = runs.front().first, last = runs.back().last;
  int room_top = 0, room_bottom = inside.height - 1;
  if (runs.front().first == 0 && &runs.front() != &*main) {
    room_top = runs.front().last + 1;
    first = std::next(runs.begin())->first;
  }
  if (runs.back().last == inside.height - 1 && &runs.back() != &*main) {
    room_bottom = runs.back().first - 1;
    last = std::prev(runs.end(), 2)->last;
  }
  const int margin = std::max(1, static_cast<int>(kInkMargin * (last - first + 1) + 0.5));
  const int top = std::max(room_top, first - margin);
  const int bottom = std::min(room_bottom, last + margin);
  return {box.left, inside.top + top, box.width, bottom - top + 1};
}

std::vector<Box> parted_at_wide_gaps(const Image& picture, const Box& box, double widest_space, int room) {
  const Box fitted = clipped(fitted_to_ink(picture, box), picture);
  if (fitted.width < 2 || fitted.height < 4) return {box};
  const auto ink_in = ink_test(picture, fitted);
  if (!ink_in) return {box};
  // The fitted rows hold the ink and its room above and below.
  const double ink_height = fitted.height / (1 + 2 * kInkMargin);
  const int widest = std::max(1, static_cast<int>(widest_space * ink_height));
  std::vector<Box> parts;
  int part_left = box.left, last_ink = -1;
  for (int x = fitted.left; x < fitted.right(); ++x) {
    bool ink = false;
    for (int y = fitted.top; y < fitted.bottom() && !ink; ++y) ink = ink_in->is_ink(picture.pixel(x, y));
    if (!ink) continue;
    if (last_ink >= 0 && x - last_ink - 1 > widest) {
      const int right = std::min(last_ink + 1 + room, x - 1);
      parts.push_back({part_left, box.top, right - part_left, box.height});
      part_left = std::max(x - room, right);
    }
    last_ink = x;
  }
  parts.push_back({part_left, box.top, box.right() - part_left, box.height});
  return parts;
}

}  // namespace qw::engine
