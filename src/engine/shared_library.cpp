#include "engine/shared_library.h"

namespace qw::engine {

// Ownership moves here; opening, closing and looking up are each platform's (shared_library_*.cpp).

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

SharedLibrary::~SharedLibrary() { close(); }

}  // namespace qw::engine
