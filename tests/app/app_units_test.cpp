// The window program's small units, run under Wine: the hotkey registry's identifiers, the preview
// canvas's fitting and WIC decoding, and the Win32 display's hand-over of payloads.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>

#include <thread>

#include "app/hotkey_registry.h"
#include "app/preview_canvas.h"
#include "app/wic_picture.h"
#include "app/win32_display.h"
#include "app/win32_handles.h"
#include "common/picture_size.h"

namespace qw::app {
namespace {

// A message-only window, enough to own hotkeys and receive posted payloads.
class MessageWindow : public DisplayWindow {
 public:
  // A STATIC window whose parent is HWND_MESSAGE: the class is built in, so nothing has to be
  // registered, and the window is never shown, yet it can still own hotkeys and take posted
  // messages.
  MessageWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  HWND display_hwnd() const override { return window_.get(); }
  std::string result_box_text() const override { return ""; }

 private:
  UniqueWindow window_;
};

TEST(HotkeyRegistry, EveryRegistrationUsesUpAnIdentifierAndFailuresGiveZero) {
  MessageWindow window;
  HotkeyRegistry hotkeys;
  int raised = 0;
  const auto feedback = [&raised] { ++raised; };
  const int first = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  // The same key once more cannot be registered: 0, and its identifier is gone for good.
  const int taken = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  // Releasing the first registration does not give its identifier back: the failed second call
  // already used kFirstHotkeyId + 1, so the third gets kFirstHotkeyId + 2.
  hotkeys.release(window.display_hwnd(), first);
  const int third = hotkeys.register_hotkey(window.display_hwnd(), 0, VK_F5, feedback);
  EXPECT_EQ(first, kFirstHotkeyId);
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(third, kFirstHotkeyId + 2);

  EXPECT_TRUE(hotkeys.deliver(kFirstHotkeyId + 1));  // handed out, though its registration failed
  EXPECT_TRUE(hotkeys.deliver(third));
  EXPECT_FALSE(hotkeys.deliver(kFirstHotkeyId + 3));
  EXPECT_FALSE(hotkeys.deliver(1));
  // The two deliveries that returned true each ran the feedback once.
  EXPECT_EQ(raised, 2);
  hotkeys.release(window.display_hwnd(), third);
  EXPECT_FALSE(hotkeys.has_registrations());
}

TEST(PreviewCanvas, PicturesAreCentredAndOnlyEverScaledDown) {
  const RECT canvas{0, 0, 200, 100};
  // Worked for 100x400: the scale is min(200/100, 100/400) = 0.25, giving 25x100, and the left
  // edge is (200 - 25) / 2 = 87.5, kept as 87, so right is 87 + 25 = 112.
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
    // Compared as vectors so that a failing case prints all four coordinates at once.
    EXPECT_EQ((std::vector<LONG>{place.left, place.top, place.right, place.bottom}),
              (std::vector<LONG>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.width << "x" << c.height;
  }
}

// Encodes a uniform picture of the given size in the given WIC container and returns the file's
// bytes, for decode_picture to read back.
Bytes encoded_picture(const GUID& container, UINT width, UINT height) {
  ComPtr<IWICImagingFactory> factory;
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()));
  ComPtr<IStream> stream;
  // With a null HGLOBAL and TRUE, the stream allocates its own memory and frees it when the stream
  // is released, so the bytes are copied out before returning.
  CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  ComPtr<IWICBitmapEncoder> encoder;
  factory->CreateEncoder(container, nullptr, encoder.put());
  encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  encoder->CreateNewFrame(frame.put(), nullptr);
  frame->Initialize(nullptr);
  frame->SetSize(width, height);
  // 24-bit BGR takes 3 bytes a pixel, so each row written below is width * 3 bytes with no
  // padding.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  frame->SetPixelFormat(&format);
  // Every byte is 0x80; only the size matters to the tests, not what the picture shows.
  std::vector<BYTE> pixels(width * 3 * height, 0x80);
  frame->WritePixels(height, width * 3, static_cast<UINT>(pixels.size()), pixels.data());
  frame->Commit();
  encoder->Commit();
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.get(), &memory);
  // The HGLOBAL can be larger than what was written, so the stream's own size decides how many
  // bytes are copied.
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
  Bytes picture(bytes, bytes + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return picture;
}

TEST(WicPicture, DecodesPngJpegAndBmpAndRefusesTheRest) {
  const ComApartment com;
  for (const GUID& container : {GUID_ContainerFormatPng, GUID_ContainerFormatJpeg, GUID_ContainerFormatBmp}) {
    // An odd size such as 37x21 shows that width and height are read back without being swapped or
    // rounded.
    const Bytes picture = encoded_picture(container, 37, 21);
    ASSERT_FALSE(picture.empty());
    const auto decoded = decode_picture(picture);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 37);
    EXPECT_EQ(decoded->height, 21);
  }
  const Bytes png = encoded_picture(GUID_ContainerFormatPng, 8, 8);
  // None is a picture: an empty buffer, plain text, and a PNG cut off after 20 bytes, inside its
  // header.
  for (const Bytes& no_picture : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'},
                                  Bytes(png.begin(), png.begin() + 20)}) {
    EXPECT_FALSE(decode_picture(no_picture).has_value()) << no_picture.size();
  }
}

TEST(WicPicture, APictureOverTheSizeLimitIsRefusedFromItsHeader) {
  // WIC itself would decode it (and would allocate whatever a header claims): the limit is ours.
  const ComApartment com;
  for (const GUID& container : {GUID_ContainerFormatPng, GUID_ContainerFormatBmp}) {
    // Only one row high, so the file stays small while its header claims a width one past the
    // limit.
    const Bytes wide_picture = encoded_picture(container, kLargestDecodablePictureSide + 1, 1);
    ASSERT_FALSE(wide_picture.empty());
    EXPECT_FALSE(decode_picture(wide_picture).has_value());
    // A side exactly at the limit still decodes: the limit itself is allowed.
    EXPECT_TRUE(decode_picture(encoded_picture(container, kLargestDecodablePictureSide, 1)).has_value());
  }
}

TEST(Win32Display, WritesArriveInOrderAndAreDroppedOnceTheWindowIsGone) {
  MessageWindow window;
  Win32Display display;
  display.attach(window);
  // The writes come from another thread and arrive as kEventMessage messages posted to the window.
  std::thread worker([&display] {
    display.set_title("one");
    display.append_result_text("two");
  });
  worker.join();
  std::vector<std::string> received;
  MSG message;
  while (PeekMessageW(&message, window.display_hwnd(), Win32Display::kEventMessage, Win32Display::kEventMessage,
                      PM_REMOVE)) {
    // take_event turns each message's lParam back into the payload that was posted.
    received.push_back(Win32Display::take_event(message.lParam)->text);
  }
  EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));

  // One write is queued before detach and one is made after it; neither may be left in the
  // window's queue.
  display.set_title("queued when the window goes");
  display.detach();  // frees it
  display.set_title("after");
  EXPECT_FALSE(PeekMessageW(&message, window.display_hwnd(), Win32Display::kEventMessage,
                            Win32Display::kEventMessage, PM_REMOVE));
}

}  // namespace
}  // namespace qw::app
