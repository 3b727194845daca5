// A shared library loaded at run time (dlopen / LoadLibraryW), released when the owner goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qw::engine {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  // Loads the library at `path`; a library it depends on is looked for beside it first. On failure
  // the object is empty and `error` says why, as the system put it.
  static SharedLibrary open(const std::filesystem::path& path, std::string& error);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  explicit operator bool() const { return handle_ != nullptr; }
  // The address of an exported function, or null.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void close();
  void* handle_ = nullptr;
};

// The libraries among `names` (file names, looked for where the system looks for a program's
// libraries) that cannot be loaded now: what a library that failed to load may have been missing.
std::vector<std::string> unloadable_libraries(const std::vector<std::string>& names);

}  // namespace qw::engine
