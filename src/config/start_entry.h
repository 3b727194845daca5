// The start-with-Windows entry: the value "ocr" under the current user's Run key, holding the
// executable's full path in quotes (REG_SZ, no arguments).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qw::config {

inline constexpr wchar_t kRunKeyPath[] = L"software\\microsoft\\windows\\CurrentVersion\\Run";
inline constexpr wchar_t kRunValueName[] = L"ocr";

// The value as a user finds it in the registry editor, for messages.
inline constexpr char kStartEntryName[] = "HKEY_CURRENT_USER\\software\\microsoft\\windows\\CurrentVersion\\Run\\ocr";

// Each returns whether the registry call succeeded; the settings window says so when one failed.
bool write_start_entry(const std::filesystem::path& executable);
bool delete_start_entry();
// True when the value exists; its data is not compared with the current executable's path.
bool start_entry_exists();
// The executable the entry starts, quoted or not; nothing when there is no entry.
std::optional<std::filesystem::path> start_entry_executable();

// What the settings window says when 开机自启 could not be written or deleted.
std::string start_entry_not_written_message();
std::string start_entry_not_deleted_message();

// The entry's data: the path in quotes. Unquoted, a path with spaces ("C:\Program Files\...") lets
// Windows try "C:\Program.exe" first.
std::wstring start_command(const std::filesystem::path& executable);
// The executable of an entry's data: the text inside leading quotes, or the whole text, as older
// versions wrote it.
std::filesystem::path executable_of_start_command(std::wstring_view command);

}  // namespace qw::config
