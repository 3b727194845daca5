#include "app/png_encoder.h"

#include "app/win32_handles.h"

#include <objidl.h>
#include <wincodec.h>
#include <windows.h>

#include <cstring>

namespace qw::app {
namespace {

// No row filter: on screens of text (long runs of one colour, few distinct colours) it measured as
// fast as the fastest filter and gave the smallest or nearly smallest file, while the adaptive
// choice cost about a fifth more time for a few percent less size (bench/capture/run).
constexpr int kRowFilter = WICPngFilterNone;

Bytes stream_bytes(IStream* stream) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return {};
  Bytes bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream, &memory))) return {};
  const void* data = GlobalLock(memory);
  if (data == nullptr) return {};
  std::memcpy(bytes.data(), data, bytes.size());
  GlobalUnlock(memory);
  return bytes;
}

}  // namespace

Bytes encode_png_with_filter(const Picture24& picture, int filter_option) {
  if (picture.empty()) return {};
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.put()))))
    return {};
  ComPtr<IStream> stream;  // owns its memory: released with the stream
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return {};
  ComPtr<IWICBitmapEncoder> encoder;
  if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put())) ||
      FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)))
    return {};

  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (FAILED(encoder->CreateNewFrame(frame.put(), options.put()))) return {};
  PROPBAG2 filter_name{};
  filter_name.pstrName = const_cast<LPOLESTR>(L"FilterOption");
  VARIANT filter_value;
  VariantInit(&filter_value);
  filter_value.vt = VT_UI1;
  filter_value.bVal = static_cast<BYTE>(filter_option);
  options->Write(1, &filter_name, &filter_value);  // an encoder without the option keeps its default

  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(frame->Initialize(options.get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height))) ||
      FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
    return {};
  if (FAILED(frame->WritePixels(static_cast<UINT>(picture.height), static_cast<UINT>(picture.stride()),
                                static_cast<UINT>(picture.pixels.size()),
                                const_cast<BYTE*>(picture.pixels.data()))) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return {};
  return stream_bytes(stream.get());
}

Bytes encode_png(const Picture24& picture) { return encode_png_with_filter(picture, kRowFilter); }

}  // namespace qw::app
