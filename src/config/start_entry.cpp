/*
 * Builds the messages and the quoted data of the start-with-Windows entry, and reads the
 * executable back out of such data.
 */
#include "config/start_entry.h"

namespace qw::config {

std::string start_entry_not_written_message() {
  return std::string("无法写入注册表值") + kStartEntryName + "，开机自启没有设置";
}

std::string start_entry_not_deleted_message() {
  return std::string("无法删除注册表值") + kStartEntryName + "，开机自启没有取消";
}

std::wstring start_command(const std::filesystem::path& executable) {
  return L"\"" + executable.wstring() + L"\"";
}

std::filesystem::path executable_of_start_command(std::wstring_view command) {
  if (command.size() >= 2 && command.front() == L'"') {
    const std::size_t close = command.find(L'"', 1);
    // `"C:\a b\x.exe" -x` gives C:\a b\x.exe; an opening quote without a closing one falls through
    // and keeps the whole text.
    if (close != std::wstring_view::npos) return std::filesystem::path(std::wstring(command.substr(1, close - 1)));
  }
  return std::filesystem::path(std::wstring(command));  // an entry of an older version: the bare path
}

}  // namespace qw::config
