/*
 * Does plain arithmetic on rectangles whose right and bottom edges are exclusive. It takes the
 * union of the monitors, normalises a drag, shifts overlay client points to the screen, and
 * intersects a selection with a picture rebased to the picture's origin.
 */
#include "common/screen_geometry.h"

#include <algorithm>

namespace qw {

ScreenRect virtual_screen(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {};
  ScreenRect bounds = monitors.front().bounds;
  for (const Monitor& monitor : monitors) {
    bounds.left = std::min(bounds.left, monitor.bounds.left);
    bounds.top = std::min(bounds.top, monitor.bounds.top);
    bounds.right = std::max(bounds.right, monitor.bounds.right);
    bounds.bottom = std::max(bounds.bottom, monitor.bounds.bottom);
  }
  return bounds;
}

ScreenRect selection_rectangle(ScreenPoint start, ScreenPoint end) {
  return {std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x), std::max(start.y, end.y)};
}

ScreenPoint overlay_point_to_screen(ScreenPoint client, const ScreenRect& overlay) {
  return {client.x + overlay.left, client.y + overlay.top};
}

ScreenRect picture_area(const ScreenRect& selection, const ScreenRect& pictured) {
  const ScreenRect inside{std::max(selection.left, pictured.left), std::max(selection.top, pictured.top),
                          std::min(selection.right, pictured.right), std::min(selection.bottom, pictured.bottom)};
  // Take selection (-50, 10)-(100, 60) and pictured (-100, 0)-(1920, 1080). They meet in (-50,
  // 10)-(100, 60), which becomes (50, 10)-(200, 60) in the picture.
  if (inside.empty()) return {};
  return {inside.left - pictured.left, inside.top - pictured.top, inside.right - pictured.left,
          inside.bottom - pictured.top};
}

}  // namespace qw
