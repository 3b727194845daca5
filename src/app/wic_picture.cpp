#include "app/wic_picture.h"

#include <wincodec.h>

#include <limits>

#include "common/picture_size.h"

namespace qw::app {
namespace {

ComPtr<IWICImagingFactory> imaging_factory() {
  ComPtr<IWICImagingFactory> factory;
  CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()));
  return factory;
}

// A 32-bit top-down DIB section of that size and its pixels' address; empty when it cannot be made.
UniqueBitmap top_down_dib(int width, int height, void*& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  pixels = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
  if (pixels == nullptr) bitmap.reset();
  return bitmap;
}

}  // namespace

std::optional<DecodedPicture> decode_picture(const Bytes& picture_bytes) {
  if (picture_bytes.empty() || picture_bytes.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  // Checked before WIC sees the bytes: its decoders allocate the claimed size when the frame is
  // opened, so a small file claiming a huge picture would cost gigabytes on the UI thread. A header
  // that cannot be read here is left to WIC, which knows more variants of these formats.
  if (const auto size = picture_size_from_header(picture_bytes); size && !within_decoding_limits(*size)) {
    return std::nullopt;
  }
  const auto factory = imaging_factory();
  if (!factory) return std::nullopt;

  ComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(picture_bytes.data()),
                                          static_cast<DWORD>(picture_bytes.size())))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()))) {
    return std::nullopt;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return std::nullopt;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom))) {
    return std::nullopt;
  }
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 32767 ||
      height > 32767) {
    return std::nullopt;
  }

  void* pixels = nullptr;
  // Top-down, as WIC hands the rows out.
  UniqueBitmap bitmap = top_down_dib(static_cast<int>(width), static_cast<int>(height), pixels);
  if (!bitmap) return std::nullopt;
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(pixels)))) return std::nullopt;
  return DecodedPicture{std::move(bitmap), static_cast<int>(width), static_cast<int>(height)};
}

std::optional<DecodedPicture> picture_of_pixels(const Picture24& picture) {
  if (picture.empty() || picture.width > 32767 || picture.height > 32767) return std::nullopt;
  void* pixels = nullptr;
  UniqueBitmap bitmap = top_down_dib(picture.width, picture.height, pixels);
  if (!bitmap) return std::nullopt;
  auto* target = static_cast<BYTE*>(pixels);
  for (int y = 0; y < picture.height; ++y) {
    const BYTE* source = picture.pixels.data() + static_cast<std::size_t>(y) * picture.stride();
    for (int x = 0; x < picture.width; ++x, source += 3, target += 4) {
      target[0] = source[0];
      target[1] = source[1];
      target[2] = source[2];
      target[3] = 255;  // opaque, so premultiplied equals plain
    }
  }
  return DecodedPicture{std::move(bitmap), picture.width, picture.height};
}

}  // namespace qw::app
