#include "common/compound_file.h"

#include <cstdint>

#include "common/byte_writer.h"

namespace qw {
namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kFatEntriesPerSector = kSectorSize / 4;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::size_t kDirectoryEntriesPerSector = 4;

enum class EntryType : std::uint8_t { unused = 0, stream = 2, root = 5 };

void directory_entry(ByteWriter& out, std::u16string_view name, EntryType type, std::uint32_t child,
                     std::uint32_t start_sector, std::uint32_t size) {
  out.utf16(name);
  out.zeros(64 - name.size() * 2);
  out.u16(name.empty() ? 0 : static_cast<std::uint16_t>((name.size() + 1) * 2));
  out.u8(static_cast<std::uint8_t>(type));
  out.u8(type == EntryType::unused ? 0 : 1);  // black, for the entries in use
  out.u32(kNoStream);
  out.u32(kNoStream);
  out.u32(child);
  out.zeros(16 + 4 + 8 + 8);  // class id, state bits, creation and modification times
  out.u32(start_sector);
  out.u32(size);
  out.u32(0);
}

// Enough FAT sectors to chain the stream, the directory and the FAT sectors themselves.
std::size_t fat_sectors_for(std::size_t stream_sectors) {
  std::size_t fat_sectors = 1;
  while ((stream_sectors + 1 + fat_sectors + kFatEntriesPerSector - 1) / kFatEntriesPerSector > fat_sectors) {
    ++fat_sectors;
  }
  return fat_sectors;
}

void header(ByteWriter& file, std::size_t fat_sectors, std::uint32_t directory_sector, std::uint32_t first_fat_sector) {
  file.raw(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  file.zeros(16);
  file.u16(0x003E);  // minor version
  file.u16(0x0003);  // major version 3
  file.u16(0xFFFE);  // little-endian
  file.u16(9);       // 512-byte sectors
  file.u16(6);       // 64-byte mini sectors
  file.zeros(6);
  file.u32(0);  // directory sectors (always 0 in version 3)
  file.u32(static_cast<std::uint32_t>(fat_sectors));
  file.u32(directory_sector);
  file.u32(0);
  file.u32(static_cast<std::uint32_t>(kMiniStreamCutoff));
  file.u32(kEndOfChain);  // no mini FAT
  file.u32(0);
  file.u32(kEndOfChain);  // no DIFAT sectors
  file.u32(0);
  for (std::size_t i = 0; i < kHeaderFatEntries; ++i) {
    file.u32(i < fat_sectors ? first_fat_sector + static_cast<std::uint32_t>(i) : kFreeSector);
  }
}

// The stream's chain, the directory's one sector, the FAT's own sectors, the rest free.
void fat(ByteWriter& file, std::size_t stream_sectors, std::size_t fat_sectors) {
  std::size_t entries = 0;
  for (std::size_t i = 0; i < stream_sectors; ++i, ++entries) {
    file.u32(i + 1 < stream_sectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain);
  }
  file.u32(kEndOfChain);
  ++entries;
  for (std::size_t i = 0; i < fat_sectors; ++i, ++entries) file.u32(kFatSector);
  for (; entries < fat_sectors * kFatEntriesPerSector; ++entries) file.u32(kFreeSector);
}

}  // namespace

std::string compound_file(std::u16string_view stream_name, std::string stream) {
  // A stream below the cutoff would belong in the mini stream; padding it keeps the file to the
  // plain sector chain that every reader handles.
  if (stream.size() < kMiniStreamCutoff) stream.resize(kMiniStreamCutoff, '\0');
  stream.resize((stream.size() + kSectorSize - 1) / kSectorSize * kSectorSize, '\0');
  const std::size_t stream_sectors = stream.size() / kSectorSize;
  const std::size_t fat_sectors = fat_sectors_for(stream_sectors);
  if (fat_sectors > kHeaderFatEntries) return {};  // over 7 MB: not for a table of text lines
  const auto directory_sector = static_cast<std::uint32_t>(stream_sectors);
  const auto first_fat_sector = static_cast<std::uint32_t>(stream_sectors + 1);

  ByteWriter file;
  header(file, fat_sectors, directory_sector, first_fat_sector);
  file.raw(stream);
  directory_entry(file, u"Root Entry", EntryType::root, 1, kEndOfChain, 0);
  directory_entry(file, stream_name, EntryType::stream, kNoStream, 0, static_cast<std::uint32_t>(stream.size()));
  for (std::size_t i = 2; i < kDirectoryEntriesPerSector; ++i) {
    directory_entry(file, u"", EntryType::unused, kNoStream, 0, 0);
  }
  fat(file, stream_sectors, fat_sectors);
  return std::move(file.bytes());
}

}  // namespace qw
