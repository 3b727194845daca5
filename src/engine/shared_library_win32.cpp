#include <windows.h>

#include "engine/shared_library.h"

namespace qw::engine {

SharedLibrary SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  // With an absolute path, LOAD_WITH_ALTERED_SEARCH_PATH looks for the library's own dependencies in
  // its folder first, so DLLs shipped beside it are found.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    error = "LoadLibrary error " + std::to_string(code);
    // 126: the file or a DLL it imports is missing (the Visual C++ runtime, for example); 193: not
    // a 64-bit Windows DLL.
    if (code == ERROR_MOD_NOT_FOUND) error += " (the file or a DLL it needs, such as the Visual C++ runtime, is missing)";
    if (code == ERROR_BAD_EXE_FORMAT) error += " (not a 64-bit Windows DLL)";
  }
  return SharedLibrary(reinterpret_cast<void*>(module));
}

void SharedLibrary::close() {
  if (handle_ != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

std::vector<std::string> unloadable_libraries(const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    // A real load, as the loader would do for an import: a file that is there but disabled or
    // unusable counts as missing too.
    const HMODULE module = LoadLibraryExA(name.c_str(), nullptr, 0);
    if (module == nullptr) {
      missing.push_back(name);
    } else {
      FreeLibrary(module);
    }
  }
  return missing;
}

}  // namespace qw::engine
