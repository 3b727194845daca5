// Where things are on the screen, in physical pixels: the monitors, the virtual screen they make up
// together, and the selection a drag over the capture overlay describes. No windows here: the overlay
// feeds in what the system reports, so every layout can be checked without one.
#pragma once

#include <vector>

namespace qw {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// Screen pixels; right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

inline bool operator==(const ScreenRect& a, const ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One monitor as a per-monitor DPI aware program sees it: its bounds in physical pixels (the
// primary's top-left is (0, 0); others may lie at negative coordinates) and its own DPI.
struct Monitor {
  ScreenRect bounds;
  int dpi = 96;
};

// The smallest rectangle holding every monitor (the system's virtual screen); empty for no monitor.
ScreenRect virtual_screen(const std::vector<Monitor>& monitors);

// The selection of a drag from `start` to `end`, whichever way it went: the smaller coordinate
// becomes left/top, the larger right/bottom, so a drag from (10, 10) to (110, 60) and its reverse
// both select 100 x 50 pixels. A click without a drag selects nothing.
ScreenRect selection_rectangle(ScreenPoint start, ScreenPoint end);

// A point in the client area of an overlay window covering `overlay` (screen pixels), as a screen
// point. The overlay's client area starts at the virtual screen's corner, which can be negative.
ScreenPoint overlay_point_to_screen(ScreenPoint client, const ScreenRect& overlay);

// The part of `selection` (screen pixels) that lies inside a picture of the screen area `pictured`,
// in the picture's own pixel coordinates (its top-left is 0, 0). Empty when they do not meet.
ScreenRect picture_area(const ScreenRect& selection, const ScreenRect& pictured);

}  // namespace qw
