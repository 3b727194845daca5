// Whole-file reads and atomic whole-file replacement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "common/bytes.h"

namespace qw {

// What reading a whole file found. A writer must tell "there is no file yet" from "there is a file
// we could not read": only the first may be replaced by new content.
struct FileContent {
  enum class Status { read, missing, unreadable, too_large };
  Status status = Status::missing;
  Bytes bytes;  // only with Status::read
};

// The file's bytes when it holds at most `max_bytes`; a larger file is refused by its size, before
// anything is read. Readers never block a concurrent replacement.
FileContent read_file(const std::filesystem::path& file,
                      std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
// The file's bytes, or nothing when it cannot be read.
std::optional<Bytes> try_read_file(const std::filesystem::path& file);
// The file's bytes; empty when it cannot be read.
Bytes read_file_bytes(const std::filesystem::path& file);

// Writes `content` to a new file beside `file`, flushes it and renames it over `file`, so a reader
// sees the old content or the new, never a part, and a crash never leaves a truncated file.
// Returns false (and leaves `file` as it was) when any step fails.
bool replace_file_atomically(const std::filesystem::path& file, std::string_view content);

}  // namespace qw
