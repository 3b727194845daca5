// The capture's picture files read back through the system's own decoder (WIC), pixel for pixel.
#include "app/png_encoder.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <random>
#include <string>

#include "app/win32_handles.h"
#include "support/text_screen_win32.h"

namespace qw::app {
namespace {

// `bytes` decoded by WIC into 24-bit BGR rows laid out as Picture24; nullopt-like empty on failure.
Picture24 decode_with_wic(const Bytes& bytes) {
  Picture24 decoded;
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0;
  UINT height = 0;
  // Any failing step returns the empty Picture24, and first_difference then reports its 0x0 size.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()))) ||
      FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height)))
    return decoded;
  decoded.width = static_cast<int>(width);
  decoded.height = static_cast<int>(height);
  // Rows are stride() bytes apart, as in Picture24, so the same offsets address both pictures.
  decoded.pixels.assign(decoded.stride() * height, 0);
  if (FAILED(converter->CopyPixels(nullptr, static_cast<UINT>(decoded.stride()), static_cast<UINT>(decoded.pixels.size()),
                                   decoded.pixels.data())))
    return {};
  return decoded;
}

// The first pixel where two pictures differ (padding bytes aside), or "" when none does.
std::string first_difference(const Picture24& expected, const Picture24& actual) {
  // A size mismatch is reported first, which also covers a picture that failed to decode.
  if (expected.width != actual.width || expected.height != actual.height)
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height);
  for (int y = 0; y < expected.height; ++y) {
    // Only width * 3 bytes of each row are compared, so padding is ignored; x / 3 is the column,
    // for example byte 7 lies in pixel 2.
    for (int x = 0; x < expected.width * 3; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * expected.stride() + x;
      if (expected.pixels[at] != actual.pixels[at]) return "pixel " + std::to_string(x / 3) + "," + std::to_string(y);
    }
  }
  return "";
}

Picture24 noise(int width, int height, unsigned seed) {
  // Every byte is filled, padding included, from a fixed seed, so each case gets the same pixels
  // on every run.
  Picture24 picture{width, height, Bytes(Picture24::stride_for(width) * height, 0)};
  std::mt19937 random(seed);
  for (auto& byte : picture.pixels) byte = static_cast<std::uint8_t>(random());
  return picture;
}

using qw::testing::render_text_screen;

TEST(PictureFiles, PngAndBmpReadBackPixelForPixel) {
  ComApartment com;
  const struct {
    const char* name;
    Picture24 picture;
  } cases[] = {
      {"one pixel", noise(1, 1, 1)},
      {"rows padded by 1 byte", noise(5, 3, 2)},
      {"rows padded by 2 bytes", noise(6, 7, 3)},
      {"rows padded by 3 bytes", noise(101, 50, 4)},
      {"text screen", render_text_screen(1280, 800)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes png = encode_png(c.picture);
    // The 8-byte signature plus the 25-byte IHDR chunk make 33 bytes, which the header checks
    // below read from.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    // Offset 24 is 8 bytes of signature, 4 of chunk length, 4 of "IHDR", 4 of width and 4 of
    // height; colour type follows at 25, and interlace at 28 after compression and filter.
    EXPECT_EQ(png[24], 8);   // bit depth
    EXPECT_EQ(png[25], 2);   // colour type: RGB, no alpha
    EXPECT_EQ(png[28], 0);   // not interlaced
    EXPECT_EQ(first_difference(c.picture, decode_with_wic(png)), "");
    EXPECT_EQ(first_difference(c.picture, decode_with_wic(bmp_file_bytes(c.picture))), "");
  }
  // A picture with no pixels encodes to no bytes at all.
  EXPECT_TRUE(encode_png(Picture24{}).empty());
}

TEST(PictureFiles, TextScreenPngIsAFractionOfItsBmp) {
  ComApartment com;
  // At 1280x800 and 3 bytes a pixel, the BMP carries about 3 MB of pixels; the PNG has to come in
  // under a fifth of the BMP's size.
  const Picture24 screen = render_text_screen(1280, 800);
  const Bytes png = encode_png(screen);
  const Bytes bmp = bmp_file_bytes(screen);
  // The reason a capture travels as PNG: a full-screen BMP does not fit the form buffer.
  EXPECT_LT(png.size() * 5, bmp.size()) << png.size() << " bytes of PNG for " << bmp.size() << " of BMP";
}

}  // namespace
}  // namespace qw::app
