/*
 * Checks the chain from a drag over the overlay to a cut of the whole-screen picture:
 * virtual_screen bounds the monitors, overlay_point_to_screen shifts overlay points by the virtual
 * screen's origin, selection_rectangle orders two corners, and picture_area clips the selection
 * and moves it into picture coordinates for cut_picture. Every test pixel encodes its place, so a
 * wrong cut is caught by content. The BMP writer's header and padded bottom-up rows are checked as
 * well.
 */
#include "common/screen_geometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen_picture.h"

namespace qw {
namespace {

// A whole-screen picture whose every pixel says where it is, so a cut shows which pixels it took.
std::uint8_t blue_at(int x, int y) { return static_cast<std::uint8_t>((x * 7 + y) % 251); }
std::uint8_t green_at(int x, int y) { return static_cast<std::uint8_t>((x + y * 5) % 241); }
// Red follows the coarse block (x / 251, y / 241), adding place information that blue and green
// lose when they wrap modulo 251 and 241.
std::uint8_t red_at(int x, int y) { return static_cast<std::uint8_t>((x / 251 + y / 241 * 3) % 256); }

Picture24 picture_of_places(int width, int height) {
  Picture24 picture{width, height, {}};
  // Row padding past width × 3 bytes keeps 0xEE, so a cut that copies padding as pixels shows up.
  picture.pixels.assign(picture.stride() * static_cast<std::size_t>(height), 0xEE);
  for (int y = 0; y < height; ++y) {
    // Rows are stored top first, each starting at y × stride.
    std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride();
    for (int x = 0; x < width; ++x) {
      row[x * 3] = blue_at(x, y);
      row[x * 3 + 1] = green_at(x, y);
      row[x * 3 + 2] = red_at(x, y);
    }
  }
  return picture;
}

// The first pixel whose bytes differ from what cutting `area` out of a picture_of_places should give.
std::string first_wrong_pixel(const Picture24& part, const ScreenRect& area) {
  for (int y = 0; y < part.height; ++y) {
    const std::uint8_t* row = part.pixels.data() + static_cast<std::size_t>(y) * part.stride();
    for (int x = 0; x < part.width; ++x) {
      // The part's pixel (x, y) came from (area.left + x, area.top + y) of the whole picture.
      const int wx = area.left + x;
      const int wy = area.top + y;
      if (row[x * 3] != blue_at(wx, wy) || row[x * 3 + 1] != green_at(wx, wy) || row[x * 3 + 2] != red_at(wx, wy))
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  // An empty string means every pixel matched; the test compares against it so a failure names the
  // pixel.
  return "";
}

struct Layout {
  const char* name;
  // Monitor rectangles are left, top, right, bottom; the two-monitor layouts mix DPIs to show that
  // no scaling is applied.
  std::vector<Monitor> monitors;  // physical pixels and each monitor's DPI
  ScreenRect expected_virtual_screen;
  // A drag over the overlay, in its client coordinates, and where it lands.
  ScreenPoint drag_from;
  ScreenPoint drag_to;
  ScreenRect expected_selection;     // screen pixels
  ScreenRect expected_picture_area;  // pixels of the whole-screen picture
};

// In the negative-x layout the virtual screen starts at -1920, so overlay x 1910 lands at screen x
// -10, and picture_area maps that back to picture x 1910.
const std::vector<Layout> kLayouts = {
    {"one monitor at 100%",
     {{{0, 0, 1920, 1080}, 96}},
     {0, 0, 1920, 1080},
     {10, 10}, {110, 60},
     {10, 10, 110, 60},
     {10, 10, 110, 60}},
    {"one monitor at 150%: a drag in physical pixels is not scaled",
     {{{0, 0, 2880, 1620}, 144}},
     {0, 0, 2880, 1620},
     {10, 10}, {110, 60},
     {10, 10, 110, 60},
     {10, 10, 110, 60}},
    {"100% and 150% side by side, the drag crossing the border",
     {{{0, 0, 1920, 1080}, 96}, {{1920, 0, 4800, 1620}, 144}},
     {0, 0, 4800, 1620},
     {1900, 1000}, {1940, 1200},
     {1900, 1000, 1940, 1200},
     {1900, 1000, 1940, 1200}},
    {"a monitor left of the primary (negative x), the drag crossing the border",
     {{{0, 0, 2560, 1440}, 120}, {{-1920, 100, 0, 1180}, 96}},
     {-1920, 0, 2560, 1440},
     {1910, 110}, {1930, 160},
     {-10, 110, 10, 160},
     {1910, 110, 1930, 160}},
    {"a monitor above the primary (negative y), the drag crossing the border",
     {{{0, 0, 1920, 1080}, 96}, {{0, -1440, 2560, 0}, 144}},
     {0, -1440, 2560, 1080},
     {100, 1430}, {300, 1450},
     {100, -10, 300, 10},
     {100, 1430, 300, 1450}},
};

TEST(ScreenGeometry, EveryLayoutMapsADragToThePhysicalPixelsUnderIt) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const ScreenRect screen = virtual_screen(layout.monitors);
    EXPECT_EQ(screen, layout.expected_virtual_screen);

    // Swapping the drag's ends must give the same rectangle, so selection_rectangle orders the
    // corners itself.
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(reversed ? "dragged the other way" : "dragged from top-left");
      const ScreenPoint from = overlay_point_to_screen(reversed ? layout.drag_to : layout.drag_from, screen);
      const ScreenPoint to = overlay_point_to_screen(reversed ? layout.drag_from : layout.drag_to, screen);
      const ScreenRect selection = selection_rectangle(from, to);
      EXPECT_EQ(selection, layout.expected_selection);
      const ScreenRect area = picture_area(selection, screen);
      EXPECT_EQ(area, layout.expected_picture_area);

      // The picture spans the virtual screen: 2560 × 2520 for the negative-y layout, whose screen
      // runs from y -1440 to 1080.
      const Picture24 whole = picture_of_places(screen.width(), screen.height());
      const Picture24 part = cut_picture(whole, area);
      EXPECT_EQ(part.width, area.width());
      EXPECT_EQ(part.height, area.height());
      EXPECT_EQ(first_wrong_pixel(part, area), "");
    }
  }
}

TEST(ScreenGeometry, DragsThatSelectNothingOrReachPastThePicture) {
  const ScreenRect pictured{-100, -50, 300, 200};
  struct Case {
    const char* name;
    ScreenPoint from, to;
    ScreenRect expected_area;
  };
  // Past the top-left, {-150, -80, -90, -40} clips to {-100, -50, -90, -40}, minus the origin
  // (-100, -50) giving {0, 0, 10, 10}; past the bottom-right, {290, 190, 300, 200} becomes {390,
  // 240, 400, 250}. Zero-width or zero-height drags select nothing.
  const Case cases[] = {
      {"a click", {20, 30}, {20, 30}, {}},
      {"a horizontal line", {20, 30}, {80, 30}, {}},
      {"a vertical line", {20, 30}, {20, 90}, {}},
      {"past the top-left corner", {-150, -80}, {-90, -40}, {0, 0, 10, 10}},
      {"past the bottom-right corner", {290, 190}, {400, 400}, {390, 240, 400, 250}},
      {"wholly outside", {400, 400}, {500, 500}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenRect area = picture_area(selection_rectangle(c.from, c.to), pictured);
    EXPECT_EQ(area, c.expected_area);
    // An empty area must cut zero bytes, since stride_for(0) × 0 is 0.
    EXPECT_TRUE(cut_picture(picture_of_places(pictured.width(), pictured.height()), area).pixels.size() ==
                Picture24::stride_for(c.expected_area.width()) * c.expected_area.height());
  }
  // No monitors give an empty virtual screen.
  EXPECT_TRUE(virtual_screen({}).empty());
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  // The top byte is widened to unsigned first, because shifting a promoted int left by 24
  // overflows for bytes of 128 and up.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(ScreenPicture, BmpFileIs24BitBottomUpWithRowsPaddedToFourBytes) {
  // Widths whose rows need 0, 1, 2 and 3 bytes of padding.
  for (int width : {4, 5, 6, 7}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const int height = 3;
    const Picture24 picture = picture_of_places(width, height);
    const Bytes file = bmp_file_bytes(picture);
    const std::size_t stride = Picture24::stride_for(width);
    ASSERT_EQ(stride % 4, 0u);
    // 54 bytes: the 14-byte file header and the 40-byte info header checked at offset 14.
    ASSERT_EQ(file.size(), 54 + stride * height);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32_at(file, 2), file.size());
    EXPECT_EQ(u32_at(file, 10), 54u);  // no colour table between the headers and the pixels
    EXPECT_EQ(u32_at(file, 14), 40u);
    EXPECT_EQ(u32_at(file, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(u32_at(file, 22), static_cast<std::uint32_t>(height));  // positive: bottom-up
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(u32_at(file, 30), 0u);  // BI_RGB
    for (int y = 0; y < height; ++y) {
      // Bottom-up: picture row y sits in file row height - 1 - y.
      const std::size_t file_row = 54 + static_cast<std::size_t>(height - 1 - y) * stride;
      for (int x = 0; x < width; ++x) {
        EXPECT_EQ(file[file_row + x * 3], blue_at(x, y));
        EXPECT_EQ(file[file_row + x * 3 + 2], red_at(x, y));
      }
    }
  }
  // A default picture with no pixels yields no file at all.
  EXPECT_TRUE(bmp_file_bytes(Picture24{}).empty());
}

}  // namespace
}  // namespace qw
