// WIC decoding of the pictures the preview shows, run under Wine.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincodec.h>

#include "app/wic_picture.h"
#include "app/win32_handles.h"
#include "common/picture_size.h"

namespace qw::app {
namespace {

// Encodes a test picture in memory: a WIC encoder for the given container writes one frame of
// mid-grey 24bpp BGR pixels into a stream backed by an HGLOBAL, and the stream's bytes are copied
// out.
Bytes encoded_picture(const GUID& container, UINT width, UINT height) {
  ComPtr<IWICImagingFactory> factory;
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()));
  ComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  ComPtr<IWICBitmapEncoder> encoder;
  factory->CreateEncoder(container, nullptr, encoder.put());
  encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  ComPtr<IWICBitmapFrameEncode> frame;
  encoder->CreateNewFrame(frame.put(), nullptr);
  frame->Initialize(nullptr);
  frame->SetSize(width, height);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  frame->SetPixelFormat(&format);
  // Rows are width*3 bytes with no padding, so 37x21 gives 111-byte rows and 2331 bytes, all 0x80.
  std::vector<BYTE> pixels(width * 3 * height, 0x80);
  frame->WritePixels(height, width * 3, static_cast<UINT>(pixels.size()), pixels.data());
  frame->Commit();
  encoder->Commit();
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.get(), &memory);
  STATSTG stat{};
  // The copy takes the stream's own length from Stat, not the size of the memory block behind it.
  stream->Stat(&stat, STATFLAG_NONAME);
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(memory));
  Bytes picture(bytes, bytes + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return picture;
}


TEST(WicPicture, DecodesPngJpegAndBmpAndRefusesTheRest) {
  const ComApartment com;
  for (const GUID& container : {GUID_ContainerFormatPng, GUID_ContainerFormatJpeg, GUID_ContainerFormatBmp}) {
    // Unequal, odd sides, so swapped width and height would fail the checks below.
    const Bytes picture = encoded_picture(container, 37, 21);
    ASSERT_FALSE(picture.empty());
    const auto decoded = decode_picture(picture);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, 37);
    EXPECT_EQ(decoded->height, 21);
  }
  const Bytes png = encoded_picture(GUID_ContainerFormatPng, 8, 8);
  // Empty bytes, plain text, and a valid PNG cut off after 20 bytes, so its header starts
  // correctly but the data is missing.
  for (const Bytes& no_picture : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'},
                                  Bytes(png.begin(), png.begin() + 20)}) {
    // The size in the message tells which input was wrongly accepted.
    EXPECT_FALSE(decode_picture(no_picture).has_value()) << no_picture.size();
  }
}


TEST(WicPicture, APictureOverTheSizeLimitIsRefusedFromItsHeader) {
  // WIC itself would decode it (and would allocate whatever a header claims): the limit is ours.
  const ComApartment com;
  for (const GUID& container : {GUID_ContainerFormatPng, GUID_ContainerFormatBmp}) {
    // One row high keeps the picture cheap to encode while its header still claims a side one past
    // the limit; the exact-limit case below shows the limit itself is accepted.
    const Bytes wide_picture = encoded_picture(container, kLargestDecodablePictureSide + 1, 1);
    ASSERT_FALSE(wide_picture.empty());
    EXPECT_FALSE(decode_picture(wide_picture).has_value());
    EXPECT_TRUE(decode_picture(encoded_picture(container, kLargestDecodablePictureSide, 1)).has_value());
  }
}


}  // namespace
}  // namespace qw::app
