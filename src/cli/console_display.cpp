/*
 * Implements the console display: each event method takes mutex_ and writes one tagged line to
 * stderr through print_event, while the result text is only gathered in memory under the same
 * mutex and handed back by result_text. print_event takes no lock itself, so every caller holds
 * mutex_, which keeps lines reported by several workers from mixing.
 */
#include "cli/console_display.h"

#include "cli/console.h"

namespace qw::cli {

void ConsoleDisplay::print_event(const std::string& line) { write_text(Stream::err, line + "\n", settings_.raw); }

void ConsoleDisplay::set_title(const std::string& text) {
  std::lock_guard lock(mutex_);
  print_event("title: " + text);
}

void ConsoleDisplay::set_result_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  result_ = text;
}

void ConsoleDisplay::append_result_text(const std::string& text) {
  std::lock_guard lock(mutex_);
  result_ += text;
}

void ConsoleDisplay::copy_result_to_clipboard() {
  std::lock_guard lock(mutex_);
  print_event("clipboard: " + result_);
}

void ConsoleDisplay::open_address(const std::string& address) {
  std::lock_guard lock(mutex_);
  print_event("open: " + address);
}

void ConsoleDisplay::show_message(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  // An empty title is printed as kDefaultMessageTitle.
  print_event("message: " + (title.empty() ? std::string(kDefaultMessageTitle) : title) + ": " + text);
}

void ConsoleDisplay::show_notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  // One line, as every event: the window's line break becomes a space.
  std::string line = text;
  // The search goes on from the replaced position, since the single space cannot begin another
  // "\r\n".
  for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) line.replace(at, 2, " ");
  print_event("notice: " + line);
}

std::string ConsoleDisplay::result_text() {
  std::lock_guard lock(mutex_);
  return result_;
}

}  // namespace qw::cli
