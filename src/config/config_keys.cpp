/*
 * Reads and writes single settings of the program's ini file and turns their stored texts into the
 * values the program uses. Each read or write rebuilds the file's path from the program directory
 * and calls the shared config-file functions with the one fixed section. The parsers compare
 * exactly and fall back to a default for any text they do not name, so an empty text gets that
 * default too.
 */
#include "config/config_keys.h"

#include "common/config_file.h"
#include "common/paths.h"
#include "common/text.h"

namespace qw::config {
namespace {

// F2 to F5 follow F1's code in order, so a list position is simply added to it.
constexpr int kVirtualKeyF1 = 112;
constexpr const char* kHotkeyNames[] = {"F1", "F2", "F3", "F4", "F5"};

std::string host_or_default(const std::filesystem::path& program_directory, std::string_view key,
                            std::string_view fallback) {
  // Blanks are trimmed first, so a key holding only spaces also falls back to the default.
  const std::string stored = trim_spaces(read_key(program_directory, key));
  return stored.empty() ? std::string(fallback) : stored;
}

}  // namespace

std::filesystem::path config_file_path(const std::filesystem::path& program_directory) {
  return program_directory / path_from_text(kFileName);
}

std::string read_key(const std::filesystem::path& program_directory, std::string_view key) {
  return read_config_key(config_file_path(program_directory), kSection, key);
}

bool write_key(const std::filesystem::path& program_directory, std::string_view key, std::string_view value) {
  return write_config_key(config_file_path(program_directory), kSection, key, value);
}

std::string settings_not_saved_message(const std::filesystem::path& program_directory) {
  return kSettingsNotSavedMessage + text_from_path(config_file_path(program_directory));
}

int hotkey_position(std::string_view stored) {
  // The bound 5 is the number of names in kHotkeyNames.
  for (int i = 0; i < 5; ++i) {
    if (stored == kHotkeyNames[i]) return i;
  }
  return -1;
}

int hotkey_virtual_key(std::string_view stored) {
  const int position = hotkey_position(stored);
  // An unknown text (-1) counts as position 0: "F3" gives 112 + 2 = 114, "F9" gives 112.
  return kVirtualKeyF1 + (position < 0 ? 0 : position);
}

std::string hotkey_name_for_position(int position) {
  return position >= 0 && position < 5 ? kHotkeyNames[position] : "";
}

bool shows_tips(std::string_view stored) { return stored != kHide; }

bool copies_result(std::string_view stored) { return stored == kCopy; }
bool recognizes_locally(std::string_view stored) { return stored == kLocalRoute; }

ResultLayout result_layout(std::string_view stored) {
  if (stored == kLayoutParagraphs) return ResultLayout::paragraphs;
  if (stored == kLayoutOneLine) return ResultLayout::one_line;
  return ResultLayout::by_line;
}

// Relies on the enum's order matching kResultLayoutNames: "合并段落" gives paragraphs, position 1.
int result_layout_position(std::string_view stored) { return static_cast<int>(result_layout(stored)); }

std::string api_host(const std::filesystem::path& program_directory) {
  return host_or_default(program_directory, kApiHost, kDefaultApiHost);
}

std::string sogou_host(const std::filesystem::path& program_directory) {
  return host_or_default(program_directory, kSogouHost, kDefaultSogouHost);
}

}  // namespace qw::config
