// The preview canvas's fitting of a picture into its place.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/preview_canvas.h"

namespace qw::app {
namespace {

TEST(PreviewCanvas, PicturesAreCentredAndOnlyEverScaledDown) {
  const RECT canvas{0, 0, 200, 100};
  struct Case {
    int width, height;
    RECT expected;
  } cases[] = {
      {50, 20, {75, 40, 125, 60}},     // smaller: centred at its own size
      {200, 100, {0, 0, 200, 100}},    // exactly the canvas
      {400, 100, {0, 25, 200, 75}},    // too wide: width fits
      {100, 400, {87, 0, 112, 100}},   // too tall: height fits
      {1000, 1000, {50, 0, 150, 100}}, // both: the tighter side decides
  };
  for (const Case& c : cases) {
    const RECT place = fitted_picture_place(canvas, c.width, c.height);
    EXPECT_EQ((std::vector<LONG>{place.left, place.top, place.right, place.bottom}),
              (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.width << "x" << c.height;
  }
}


}  // namespace
}  // namespace qw::app
