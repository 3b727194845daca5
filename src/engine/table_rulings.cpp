#include "engine/table_rulings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qw::engine {
namespace {

constexpr int kWidestRuling = 3;    // pixels; a wider dark band is text or a picture, not a rule
constexpr int kNarrowestPart = 4;   // pixels; a part narrower than this holds no character
constexpr int kLeastContrast = 20;  // of 255 in brightness, between a rule and the background

int brightness(const Image& picture, int x, int y) {
  const std::uint8_t* p = picture.pixel(x, y);
  return (p[0] + p[1] + p[2]) / 3;
}

// The box's most common brightness, the cells' background under sparse text.
int background_of(const Image& picture, const Box& box) {
  std::array<int, 256> counts{};
  for (int y = box.top; y < box.bottom(); ++y) {
    for (int x = box.left; x < box.right(); ++x) ++counts[brightness(picture, x, y)];
  }
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

// Whether column x stands out from the background from `top` to `bottom` (exclusive); an empty
// stretch does not.
bool stands_out(const Image& picture, int x, int top, int bottom, int background) {
  if (top >= bottom) return false;
  for (int y = top; y < bottom; ++y) {
    if (std::abs(brightness(picture, x, y) - background) < kLeastContrast) return false;
  }
  return true;
}

// A rule crosses the middle of the box (where its text is; the box's margins may reach past a
// rule's end) and runs on beyond the box above or below, which no stroke of its text does.
bool is_ruling(const Image& picture, int x, const Box& box, int background) {
  const int reach = std::max(2, box.height / 4);
  return stands_out(picture, x, box.top + box.height / 4, box.bottom() - box.height / 4, background) &&
         (stands_out(picture, x, std::max(0, box.top - reach), box.top, background) ||
          stands_out(picture, x, box.bottom(), std::min(picture.height, box.bottom() + reach), background));
}

// The box parted at its ruling lines, left to right.
std::vector<Box> parts_of(const Image& picture, const Box& box) {
  const Box inside = clipped(box, picture);
  if (inside.width <= 2 * kNarrowestPart || inside.height <= 0) return {box};
  const int background = background_of(picture, inside);

  std::vector<Box> parts;
  int part_left = box.left;
  const auto close_part = [&](int right) {
    if (right - part_left >= kNarrowestPart) parts.push_back({part_left, box.top, right - part_left, box.height});
  };
  for (int x = inside.left + 1; x < inside.right() - 1; ++x) {
    if (!is_ruling(picture, x, inside, background)) continue;
    int end = x + 1;
    while (end < inside.right() && is_ruling(picture, end, inside, background)) ++end;
    if (end - x <= kWidestRuling) {
      close_part(x);
      part_left = end;
    }
    x = end;
  }
  if (parts.empty() && part_left == box.left) return {box};
  close_part(box.right());
  return parts;
}

}  // namespace

std::vector<Box> parted_at_rulings(const Image& picture, const std::vector<Box>& boxes) {
  std::vector<Box> parted;
  for (const Box& box : boxes) {
    for (const Box& part : parts_of(picture, box)) parted.push_back(part);
  }
  return parted;
}

}  // namespace qw::engine
