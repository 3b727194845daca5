/*
 * Keeps the start-with-Windows value under the current user's Run key through the registry API.
 * Each function opens the key for its one call, and RegistryKey closes it on return.
 */
#include <windows.h>

#include <string>

#include "common/unique_handle.h"
#include "config/start_entry.h"

namespace qw::config {
namespace {

struct CloseKey {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = UniqueHandle<HKEY, CloseKey>;

}  // namespace

bool write_start_entry(const std::filesystem::path& executable) {
  RegistryKey key;
  // Opening fails when the key does not exist yet, so the key is then created.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, 0, KEY_WRITE, nullptr, key.receive(), nullptr) !=
          ERROR_SUCCESS) {
    return false;
  }
  const std::wstring data = start_command(executable);
  // The size is in bytes and counts the terminating null: a 3-character text gives (3 + 1) × 2 =
  // 8.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool delete_start_entry() {
  RegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_WRITE, key.receive()) != ERROR_SUCCESS) return false;
  const LONG result = RegDeleteValueW(key.get(), kRunValueName);
  // A value that is already gone counts as deleted.
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool start_entry_exists() {
  RegistryKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return false;
  // With no buffers the query only tells whether the value exists.
  return RegQueryValueExW(key.get(), kRunValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::optional<std::filesystem::path> start_entry_executable() {
  DWORD size = 0;
  // The first call asks only for the size in bytes; RRF_RT_REG_SZ makes a value of any other type
  // fail, giving no result.
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // One spare character beyond the reported size; the text is cut at its first null afterwards.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKeyPath, kRunValueName, RRF_RT_REG_SZ, nullptr, data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(wcsnlen(data.c_str(), data.size()));
  return executable_of_start_command(data);
}

}  // namespace qw::config
