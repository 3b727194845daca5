// The preview canvas: the fitting of a picture into its place, and what it leaves behind when hidden;
// and a control's text changed with its drawing paused.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/preview_canvas.h"
#include "app/win32_handles.h"
#include "app/win32_helpers.h"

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

// A shown top-level window with a multi-line result box (scroll bars, as in the main window) filling
// its client area, everything drawn and valid.
class WindowWithResultBox : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.reset(CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 420, 300,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    ASSERT_NE(window_.get(), nullptr);
    box_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE | WS_BORDER | WS_HSCROLL |
                           WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, 0, 0, 400, 240,
                           window_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(box_, nullptr);
    ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
    drawn();
  }

  void drawn() {
    UpdateWindow(window_.get());
    ValidateRect(box_, nullptr);
    ValidateRect(window_.get(), nullptr);
  }

  // What of the box's client area waits to be drawn.
  RECT box_update() const {
    RECT update{};
    GetUpdateRect(box_, &update, FALSE);
    return update;
  }

  UniqueWindow window_;
  HWND box_ = nullptr;  // a child: destroyed with the window
};

std::wstring text_of(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

TEST_F(WindowWithResultBox, AHiddenPreviewLeavesWhatItCoveredToBeDrawnAgain) {
  PreviewCanvas canvas;
  ASSERT_TRUE(canvas.create(window_.get(), 77, RECT{0, 0, 10, 10}));
  canvas.show_at(RECT{0, 0, 380, 240});
  drawn();
  ASSERT_TRUE(IsWindowVisible(canvas.hwnd()));

  canvas.hide();
  EXPECT_FALSE(IsWindowVisible(canvas.hwnd()));
  // Left valid, the box would go on showing the picture until something else drew over it.
  RECT client{};
  GetClientRect(box_, &client);
  const RECT update = box_update();
  EXPECT_EQ(update.left, client.left);
  EXPECT_EQ(update.top, client.top);
  EXPECT_GE(update.right, 370);
  EXPECT_EQ(update.bottom, client.bottom);
}

TEST_F(WindowWithResultBox, TextChangedWithDrawingPausedIsThereAndDrawnInTheNextPaint) {
  const std::wstring text = L"\u8bc6\u522b\u5b8c\u6210\r\nrecognised text";
  {
    const DrawingPaused paused(box_);
    EXPECT_FALSE(IsWindowVisible(box_));
    SetWindowTextW(box_, text.c_str());
  }
  EXPECT_EQ(text_of(box_), text);
  EXPECT_TRUE(IsWindowVisible(box_));
  RECT client{};
  GetClientRect(box_, &client);
  const RECT update = box_update();
  EXPECT_EQ(std::wstring(L"whole"), EqualRect(&update, &client) ? L"whole" : L"part");
}

TEST_F(WindowWithResultBox, AHiddenControlStaysHiddenAfterAPause) {
  ShowWindow(box_, SW_HIDE);
  drawn();
  {
    const DrawingPaused paused(box_);
    SetWindowTextW(box_, L"x");
  }
  EXPECT_FALSE(IsWindowVisible(box_));
  EXPECT_EQ(text_of(box_), L"x");
}

}  // namespace
}  // namespace qw::app
