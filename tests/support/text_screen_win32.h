// A picture of dark text on a light background as GDI draws it, the usual content of a capture:
// for the picture-file tests and the capture benchmark.
#pragma once

#include <windows.h>

#include <string>

#include "app/win32_handles.h"
#include "app/win32_helpers.h"
#include "common/screen_picture.h"

namespace qw::testing {

inline Picture24 render_text_screen(int width, int height) {
  const BITMAPINFO format = app::top_down_dib_format(width, height, 24);
  void* bits = nullptr;
  app::UniqueBitmap bitmap(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
  app::UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
  app::UniqueFont font(CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0,
                                   ANTIALIASED_QUALITY, 0, L""));
  if (!bitmap || !dc || bits == nullptr) return {};
  {
    app::ScopedSelection selected_bitmap(dc.get(), bitmap.get());
    app::ScopedSelection selected_font(dc.get(), font.get());
    const RECT all{0, 0, width, height};
    FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const std::wstring line = L"The quick brown fox 0123456789 识别文本 青梧图片文本识别工具 jumps over the lazy dog";
    for (int y = 2; y < height; y += 20) {
      TextOutW(dc.get(), 4 + (y / 20 % 7) * 9, y, line.c_str(), static_cast<int>(line.size()));
    }
    GdiFlush();
  }
  Picture24 picture{width, height, {}};
  const auto* first = static_cast<const std::uint8_t*>(bits);
  picture.pixels.assign(first, first + picture.stride() * static_cast<std::size_t>(height));
  return picture;
}

}  // namespace qw::testing
