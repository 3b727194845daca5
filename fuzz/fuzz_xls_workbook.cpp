// The .xls writer on any cell texts, its file read back by a reader of the compound file and of the
// BIFF8 records written here (a spreadsheet program's view, without one).
//
// Input: a byte of choices, a byte of repetitions, then the table: rows separated by LF, cells by TAB
// (so a cell can hold zero bytes, lone GBK lead bytes, malformed UTF-8). The choices may stretch a
// few rows of the table: every cell repeated past a cell's limit (32,767 bytes and more), the rows
// repeated past the format's 65,536 rows, or a row's cells repeated past its 256 columns.
// Properties, beside never crashing, hanging or leaking:
//  - the file is a compound file whose every sector is in exactly one chain (the FAT's own, the
//    directory's, the workbook stream's), its header and FAT agree, and its "Workbook" stream holds
//    the whole BIFF8 stream: records no longer than the format allows, a globals part and a sheet,
//    each from BOF to EOF, the sheet where the globals say;
//  - the shared strings are valid UTF-16 (no half of a surrogate pair), each in one record, counted
//    as the SST says;
//  - the cells read back are the table's: the first 65,536 rows and 256 columns, every non-empty cell
//    its text as UTF-16 cut to the cell limit (one unit shorter where the cut would part a pair), and
//    no cell for an empty text;
//  - an empty file only for a workbook too large for a compound file without extra FAT sectors.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/spreadsheet_xls.h"
#include "fuzz_input.h"

namespace {

using qw::fuzz::shown;

constexpr std::size_t kSectorSize = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::size_t kMaxRecordData = 8224;

std::uint16_t u16_at(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  return u16_at(bytes, at) | static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16;
}

#define XLS_CHECK(condition) QW_FUZZ_CHECK(condition, std::string("malformed workbook"))

// The compound file's "Workbook" stream, every structure on the way checked.
std::string workbook_stream(std::string_view file) {
  XLS_CHECK(file.size() >= 2 * kSectorSize && file.size() % kSectorSize == 0);
  XLS_CHECK(file.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  XLS_CHECK(u16_at(file, 0x1A) == 3 && u16_at(file, 0x1C) == 0xFFFE && u16_at(file, 0x1E) == 9);
  const std::size_t sector_count = file.size() / kSectorSize - 1;
  const auto sector = [&](std::uint32_t index) { return file.substr(kSectorSize * (index + 1), kSectorSize); };
  const std::uint32_t fat_sectors = u32_at(file, 0x2C);
  XLS_CHECK(fat_sectors >= 1 && fat_sectors <= 109);
  XLS_CHECK(u32_at(file, 0x3C) == kEndOfChain && u32_at(file, 0x44) == kEndOfChain);  // no mini FAT, no DIFAT

  std::vector<std::uint32_t> fat;
  std::vector<int> owners(sector_count, 0);
  for (std::uint32_t i = 0; i < 109; ++i) {
    const std::uint32_t fat_sector = u32_at(file, 0x4C + 4 * i);
    if (i >= fat_sectors) {
      XLS_CHECK(fat_sector == kFreeSector);
      continue;
    }
    XLS_CHECK(fat_sector < sector_count);
    ++owners[fat_sector];
    const std::string_view entries = sector(fat_sector);
    for (std::size_t k = 0; k < kSectorSize; k += 4) fat.push_back(u32_at(entries, k));
  }
  XLS_CHECK(fat.size() >= sector_count);
  for (std::uint32_t i = 0; i < fat.size(); ++i) {
    XLS_CHECK(i < sector_count ? fat[i] != kFreeSector : fat[i] == kFreeSector);
    if (fat[i] == kFatSector) XLS_CHECK(i < sector_count && owners[i] == 1);
  }
  // Every other sector lies in one chain, each once.
  const auto chain = [&](std::uint32_t start) {
    std::vector<std::uint32_t> sectors;
    for (std::uint32_t at = start; at != kEndOfChain; at = fat[at]) {
      XLS_CHECK(at < sector_count && fat[at] != kFatSector && owners[at] == 0);
      ++owners[at];
      sectors.push_back(at);
    }
    return sectors;
  };
  const std::vector<std::uint32_t> directory = chain(u32_at(file, 0x30));
  XLS_CHECK(directory.size() == 1);
  const std::string_view entries = sector(directory.front());
  const auto name_of = [&](std::size_t entry) {
    const std::size_t at = entry * 128;
    const std::size_t length = u16_at(entries, at + 64);
    XLS_CHECK(length % 2 == 0 && length <= 64);
    return std::u16string_view(reinterpret_cast<const char16_t*>(entries.data() + at), length / 2);
  };
  XLS_CHECK(name_of(0) == std::u16string_view(u"Root Entry", 11) && entries[66] == 5);
  const std::uint32_t stream_entry = u32_at(entries, 76);
  XLS_CHECK(stream_entry == 1 && name_of(1) == std::u16string_view(u"Workbook", 9) && entries[128 + 66] == 2);
  const std::uint32_t stream_size = u32_at(entries, 128 + 120);
  XLS_CHECK(stream_size >= 4096);  // no mini stream
  const std::vector<std::uint32_t> stream_sectors = chain(u32_at(entries, 128 + 116));
  XLS_CHECK(stream_sectors.size() == (stream_size + kSectorSize - 1) / kSectorSize);
  XLS_CHECK(std::all_of(owners.begin(), owners.end(), [](int owner) { return owner == 1; }));
  std::string stream;
  for (const std::uint32_t at : stream_sectors) stream += sector(at);
  stream.resize(stream_size);
  return stream;
}

struct Record {
  std::uint16_t type;
  std::size_t offset;  // of the record's header in the stream
  std::string_view data;
};

// The BIFF8 records of the globals and the sheet, up to the sheet's EOF; what follows is padding.
std::vector<Record> records_of(std::string_view stream) {
  std::vector<Record> records;
  int eofs = 0;
  std::size_t at = 0;
  while (eofs < 2) {
    XLS_CHECK(at + 4 <= stream.size());
    const std::uint16_t type = u16_at(stream, at);
    const std::size_t length = u16_at(stream, at + 2);
    XLS_CHECK(length <= kMaxRecordData && at + 4 + length <= stream.size());
    records.push_back({type, at, stream.substr(at + 4, length)});
    if (type == 0x000A) ++eofs;
    at += 4 + length;
  }
  XLS_CHECK(std::all_of(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end(), [](char c) { return c == 0; }));
  return records;
}

bool is_valid_utf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

struct Sheet {
  std::vector<std::u16string> strings;
  std::vector<std::vector<std::optional<std::u16string>>> cells;  // by row, by column
  std::uint32_t dimension_rows = 0;
  std::uint16_t dimension_columns = 0;
};

Sheet read_sheet(const std::vector<Record>& records) {
  Sheet sheet;
  XLS_CHECK(records.front().type == 0x0809 && u16_at(records.front().data, 2) == 0x0005);
  std::size_t i = 1;
  std::optional<std::uint32_t> sheet_offset;
  std::uint32_t references = 0, unique = 0;
  bool strings_seen = false;
  for (; records[i].type != 0x000A; ++i) {
    const Record& record = records[i];
    if (record.type == 0x0085) sheet_offset = u32_at(record.data, 0);
    if (record.type != 0x00FC) continue;
    XLS_CHECK(!strings_seen);
    strings_seen = true;
    references = u32_at(record.data, 0);
    unique = u32_at(record.data, 4);
    for (std::size_t part = i; part == i || records[part].type == 0x003C; ++part) {
      std::string_view data = records[part].data.substr(part == i ? 8 : 0);
      while (!data.empty()) {
        XLS_CHECK(data.size() >= 3 && data[2] == 1);
        const std::size_t length = u16_at(data, 0);
        XLS_CHECK(3 + 2 * length <= data.size());  // a string never runs on into the next record
        std::u16string text(length, u'\0');
        for (std::size_t k = 0; k < length; ++k) text[k] = static_cast<char16_t>(u16_at(data, 3 + 2 * k));
        sheet.strings.push_back(std::move(text));
        data.remove_prefix(3 + 2 * length);
      }
    }
  }
  XLS_CHECK(strings_seen && unique == sheet.strings.size());
  XLS_CHECK(sheet_offset && records[i + 1].offset == *sheet_offset);
  XLS_CHECK(records[i + 1].type == 0x0809 && u16_at(records[i + 1].data, 2) == 0x0010);
  std::uint32_t cells_seen = 0;
  for (i += 2; records[i].type != 0x000A; ++i) {
    const Record& record = records[i];
    if (record.type == 0x0200) {
      sheet.dimension_rows = u32_at(record.data, 4);
      sheet.dimension_columns = u16_at(record.data, 10);
    }
    if (record.type != 0x00FD) continue;
    XLS_CHECK(record.data.size() == 10);
    const std::size_t row = u16_at(record.data, 0), column = u16_at(record.data, 2);
    const std::uint32_t index = u32_at(record.data, 6);
    XLS_CHECK(index < sheet.strings.size() && row < sheet.dimension_rows && column < sheet.dimension_columns);
    if (sheet.cells.size() <= row) sheet.cells.resize(row + 1);
    if (sheet.cells[row].size() <= column) sheet.cells[row].resize(column + 1);
    XLS_CHECK(!sheet.cells[row][column]);
    sheet.cells[row][column] = sheet.strings[index];
    ++cells_seen;
  }
  XLS_CHECK(references == cells_seen);
  return sheet;
}

// The table the input describes, stretched as its choices say.
qw::SheetRows table_of(qw::fuzz::FuzzInput& input) {
  const std::uint8_t choices = input.byte();
  const std::size_t repetitions = 1 + input.byte();
  qw::SheetRows rows;
  std::string_view text = input.rest();
  while (!text.empty() || rows.empty()) {
    const std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    std::vector<std::string> cells;
    std::string_view rest = line;
    do {
      const std::string_view cell = rest.substr(0, rest.find('\t'));
      rest.remove_prefix(std::min(rest.size(), cell.size() + 1));
      cells.emplace_back(cell);
    } while (!rest.empty());
    rows.push_back(std::move(cells));
    if (text.empty()) break;
  }
  // One stretch at a time, on a part of the table small enough to keep a run quick, and for most
  // inputs none: a sheet of 65,536 rows takes a third of a second here.
  const auto keep = [&rows](std::size_t row_limit, std::size_t cell_limit, std::size_t byte_limit) {
    if (rows.size() > row_limit) rows.resize(row_limit);
    for (auto& row : rows) {
      if (row.size() > cell_limit) row.resize(cell_limit);
      for (std::string& cell : row) cell.resize(std::min(cell.size(), byte_limit));
    }
  };
  switch (choices % 64) {
    case 1:  // every non-empty cell past 32,767 bytes
      keep(4, 4, 64);
      for (auto& row : rows) {
        for (std::string& cell : row) {
          const std::string unit = cell;
          while (!unit.empty() && cell.size() <= 32767 + repetitions) cell += unit;
        }
      }
      break;
    case 2: {  // rows past the format's limit
      keep(4, 1, 8);
      const qw::SheetRows unit = rows;
      while (rows.size() <= qw::kXlsMaxRows + repetitions) rows.insert(rows.end(), unit.begin(), unit.end());
      break;
    }
    case 3:  // columns past the format's limit
      keep(16, 16, 64);
      for (auto& row : rows) {
        const std::vector<std::string> unit = row;
        while (row.size() <= qw::kXlsMaxColumns + repetitions) row.insert(row.end(), unit.begin(), unit.end());
      }
      break;
    default:
      break;
  }
  return rows;
}

std::u16string expected_cell(const std::string& text) { return qw::to_utf16(text, qw::kCodePageUtf8); }

std::string shown16(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text.substr(0, 40)) out += std::to_string(unit) + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qw::fuzz::FuzzInput input(data, size);
  const qw::SheetRows rows = table_of(input);
  const std::string file = qw::xls_workbook(rows);

  if (file.empty()) {
    // Only a table whose texts alone come near the compound file's 7 MB is refused.
    std::size_t text_bytes = 0;
    for (std::size_t r = 0; r < std::min(rows.size(), qw::kXlsMaxRows); ++r) {
      for (std::size_t c = 0; c < std::min(rows[r].size(), qw::kXlsMaxColumns); ++c) {
        if (!rows[r][c].empty()) text_bytes += 14 + 2 * std::min(expected_cell(rows[r][c]).size(), qw::kXlsMaxCellCharacters);
      }
    }
    QW_FUZZ_CHECK(text_bytes > 6'000'000, "refused a workbook of " + std::to_string(text_bytes) + " bytes of cells");
    return 0;
  }
  const Sheet sheet = read_sheet(records_of(workbook_stream(file)));
  for (const std::u16string& text : sheet.strings) {
    QW_FUZZ_CHECK(is_valid_utf16(text), "half a surrogate pair in " + shown16(text));
  }

  const std::size_t row_count = std::min(rows.size(), qw::kXlsMaxRows);
  QW_FUZZ_CHECK(sheet.dimension_rows == row_count && sheet.cells.size() <= row_count, std::string("rows"));
  std::size_t column_count = 0;
  for (std::size_t r = 0; r < row_count; ++r) {
    const std::size_t columns = std::min(rows[r].size(), qw::kXlsMaxColumns);
    column_count = std::max(column_count, columns);
    const auto& read_row = r < sheet.cells.size() ? sheet.cells[r] : std::vector<std::optional<std::u16string>>();
    QW_FUZZ_CHECK(read_row.size() <= columns, "row " + std::to_string(r) + " has extra cells");
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string& text = rows[r][c];
      const std::optional<std::u16string> read = c < read_row.size() ? read_row[c] : std::nullopt;
      const std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + shown(text);
      if (text.empty()) {
        QW_FUZZ_CHECK(!read, "a cell for an empty text at " + where);
        continue;
      }
      QW_FUZZ_CHECK(read.has_value(), "no cell at " + where);
      const std::u16string full = expected_cell(text);
      const std::size_t kept = std::min(full.size(), qw::kXlsMaxCellCharacters);
      const bool pair_parted = kept < full.size() && full[kept - 1] >= 0xD800 && full[kept - 1] <= 0xDBFF;
      QW_FUZZ_CHECK(*read == full.substr(0, pair_parted ? kept - 1 : kept), "read " + shown16(*read) + "at " + where);
    }
  }
  QW_FUZZ_CHECK(sheet.dimension_columns == column_count, std::string("columns"));
  return 0;
}
