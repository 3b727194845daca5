// A move-only owner of one handle of any kind (a file, a registry key, an internet handle, an iconv
// descriptor, a GDI object): it frees what it holds exactly once, when it goes out of scope or is
// reset, and never when it holds nothing.
//
//   struct CloseKey {
//     void operator()(HKEY key) const { RegCloseKey(key); }
//   };
//   using RegistryKey = UniqueHandle<HKEY, CloseKey>;
//
// `Close` frees one handle. A kind whose "no handle" is not the type's zero value (a file's
// INVALID_HANDLE_VALUE, iconv's (iconv_t)-1) names it as a static member function `Close::empty()`.
#pragma once

#include <type_traits>
#include <utility>

namespace qw {
namespace unique_handle_detail {

template <typename Handle, typename Close, typename = void>
struct Empty {
  static Handle value() { return Handle{}; }
};
template <typename Handle, typename Close>
struct Empty<Handle, Close, std::void_t<decltype(Close::empty())>> {
  static Handle value() { return Close::empty(); }
};

}  // namespace unique_handle_detail

template <typename Handle, typename Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  static Handle empty() { return unique_handle_detail::Empty<Handle, Close>::value(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != empty(); }
  // Hands the handle to the caller, who frees it from now on.
  [[nodiscard]] Handle release() { return std::exchange(handle_, empty()); }
  void reset(Handle handle = empty()) {
    if (handle_ != empty()) Close{}(handle_);
    handle_ = handle;
  }
  // For the out-parameter of an opening call: what was held is freed first.
  Handle* receive() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = empty();
};

}  // namespace qw
