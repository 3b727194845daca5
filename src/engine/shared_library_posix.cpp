#include <dlfcn.h>

#include "engine/shared_library.h"

namespace qw::engine {

SharedLibrary SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  // RTLD_LOCAL: the runtime's symbols stay its own and never resolve anything of the program's.
  // RTLD_NODELETE: once loaded, a library stays mapped until the process ends (dlclose only drops
  // our reference): the runtime's worker threads may still be winding down when its last session
  // goes, and leak checkers can name the library that made an allocation.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
  }
  return SharedLibrary(handle);
}

void SharedLibrary::close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

std::vector<std::string> unloadable_libraries(const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      missing.push_back(name);
    } else {
      dlclose(handle);
    }
  }
  return missing;
}

}  // namespace qw::engine
