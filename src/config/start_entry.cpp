#include "config/start_entry.h"

namespace qw::config {

std::wstring start_command(const std::filesystem::path& executable) {
  return L"\"" + executable.wstring() + L"\"";
}

std::filesystem::path executable_of_start_command(std::wstring_view command) {
  if (command.size() >= 2 && command.front() == L'"') {
    const std::size_t close = command.find(L'"', 1);
    if (close != std::wstring_view::npos) return std::filesystem::path(std::wstring(command.substr(1, close - 1)));
  }
  return std::filesystem::path(std::wstring(command));  // an entry of an older version: the bare path
}

}  // namespace qw::config
