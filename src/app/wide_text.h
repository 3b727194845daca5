// GBK text meets the W APIs only through these, right at the call.
#pragma once

#include <string>
#include <string_view>

#include "common/codepage.h"

namespace qw::app {

inline std::wstring wide(std::string_view gbk) {
  const std::u16string utf16 = to_utf16(gbk, kCodePageGbk);
  return {utf16.begin(), utf16.end()};
}

inline std::string gbk(std::wstring_view wide_text) {
  return from_utf16(std::u16string(wide_text.begin(), wide_text.end()), kCodePageGbk);
}

}  // namespace qw::app
