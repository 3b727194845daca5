#include "common/spreadsheet_xls.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "common/byte_writer.h"
#include "common/codepage.h"
#include "common/compound_file.h"

namespace qw {
namespace {

// BIFF8 record types.
enum RecordType : std::uint16_t {
  kEofRecord = 0x000A,
  kFontRecord = 0x0031,
  kContinueRecord = 0x003C,
  kWorkbookWindowRecord = 0x003D,
  kWorkbookCodePageRecord = 0x0042,
  kSheetRecord = 0x0085,
  kXfRecord = 0x00E0,
  kSharedStringsRecord = 0x00FC,
  kSharedStringCellRecord = 0x00FD,
  kDimensionsRecord = 0x0200,
  kSheetWindowRecord = 0x023E,
  kStyleRecord = 0x0293,
  kBofRecord = 0x0809,
};
// The substreams a BOF record opens.
enum SubstreamType : std::uint16_t { kWorkbookGlobals = 0x0005, kWorksheet = 0x0010 };

constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kUtf16CodePage = 1200;

void record(ByteWriter& out, RecordType type, const std::string& data) {
  out.u16(type);
  out.u16(static_cast<std::uint16_t>(data.size()));
  out.raw(data);
}

std::string bof(SubstreamType substream_type) {
  ByteWriter data;
  data.u16(0x0600);  // BIFF8
  data.u16(substream_type);
  data.u16(0x0DBB);  // build
  data.u16(0x07CC);  // year
  data.u32(0);
  data.u32(0x00000006);  // lowest version that can read the file
  return data.bytes();
}

std::string font_record() {
  ByteWriter data;
  data.u16(220);     // 11 points, in twentieths
  data.u16(0);       // no attributes
  data.u16(0x7FFF);  // automatic colour
  data.u16(400);     // normal weight
  data.u16(0);
  data.u8(0);
  data.u8(0);
  data.u8(0x86);  // GB 2312 character set, so the font is picked for Chinese
  data.u8(0);
  const std::u16string name = u"\u5B8B\u4F53";  // 宋体, escaped: this file is built as GBK and as UTF-8
  data.u8(static_cast<std::uint8_t>(name.size()));
  data.u8(1);  // UTF-16 characters
  data.utf16(name);
  return data.bytes();
}

std::string xf_record(bool style) {
  ByteWriter data;
  data.u16(0);                         // font 0
  data.u16(0);                         // "General" number format
  data.u16(style ? 0xFFF5 : 0x0001);   // style XF (locked, no parent) or cell XF based on style 0
  data.u8(0x20);                       // general alignment, bottom
  data.u8(0);
  data.u8(0);
  data.u8(0);
  data.u32(0);
  data.u32(0);
  data.u16(0x20C0);  // default pattern colours
  return data.bytes();
}

std::string short_unicode_string(std::u16string_view text) {
  ByteWriter data;
  data.u8(static_cast<std::uint8_t>(text.size()));
  data.u8(1);
  data.utf16(text);
  return data.bytes();
}

// The shared strings of the cells, in order of first use.
struct StringTable {
  std::vector<std::u16string> strings;
  std::map<std::u16string, std::uint32_t> index_of;
  std::uint32_t references = 0;

  std::uint32_t add(std::u16string text) {
    ++references;
    const auto found = index_of.find(text);
    if (found != index_of.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(strings.size());
    index_of.emplace(text, index);
    strings.push_back(std::move(text));
    return index;
  }
};

// SST with its CONTINUE records. Every string fits one record (cells are cut to
// kXlsMaxCellCharacters), so a new record always starts at a string boundary and no string is split.
void string_table_records(ByteWriter& out, const StringTable& table) {
  ByteWriter data;
  data.u32(table.references);
  data.u32(static_cast<std::uint32_t>(table.strings.size()));
  RecordType type = kSharedStringsRecord;
  for (const std::u16string& text : table.strings) {
    ByteWriter entry;
    entry.u16(static_cast<std::uint16_t>(text.size()));
    entry.u8(1);
    entry.utf16(text);
    if (data.size() + entry.size() > kMaxRecordData) {
      record(out, type, data.bytes());
      data = ByteWriter();
      type = kContinueRecord;
    }
    data.raw(entry.bytes());
  }
  record(out, type, data.bytes());
}

std::u16string cell_text(const std::string& utf8) {
  std::u16string text = to_utf16(utf8, kCodePageUtf8);
  if (text.size() > kXlsMaxCellCharacters) {
    // Half a surrogate pair is no character: a reader decoding the string strictly refuses the file.
    const bool parts_a_pair = text[kXlsMaxCellCharacters - 1] >= 0xD800 && text[kXlsMaxCellCharacters - 1] <= 0xDBFF;
    text.resize(parts_a_pair ? kXlsMaxCellCharacters - 1 : kXlsMaxCellCharacters);
  }
  return text;
}

// The non-empty cells of the sheet, as indices into the shared strings.
struct SheetCells {
  struct Cell {
    std::uint16_t row, column;
    std::uint32_t string_index;
  };
  StringTable strings;
  std::vector<Cell> cells;
  std::size_t row_count = 0;
  std::size_t column_count = 0;
};

SheetCells sheet_cells(const SheetRows& rows) {
  SheetCells sheet;
  sheet.row_count = std::min(rows.size(), kXlsMaxRows);
  for (std::size_t r = 0; r < sheet.row_count; ++r) {
    const std::size_t columns = std::min(rows[r].size(), kXlsMaxColumns);
    sheet.column_count = std::max(sheet.column_count, columns);
    for (std::size_t c = 0; c < columns; ++c) {
      if (rows[r][c].empty()) continue;
      sheet.cells.push_back({static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c),
                             sheet.strings.add(cell_text(rows[r][c]))});
    }
  }
  return sheet;
}

std::string workbook_window() {
  ByteWriter window;
  window.u16(0);
  window.u16(0);
  window.u16(0x4000);
  window.u16(0x2000);
  window.u16(0x0038);
  window.u16(0);
  window.u16(0);
  window.u16(1);
  window.u16(0x0258);
  return window.bytes();
}

std::string normal_style() {
  ByteWriter style;
  style.u16(0x8000);  // built-in style on XF 0
  style.u8(0);        // "Normal"
  style.u8(0xFF);
  return style.bytes();
}

std::string sheet_entry(std::string_view sheet_name_utf8) {
  std::u16string sheet_name = to_utf16(sheet_name_utf8, kCodePageUtf8);
  if (sheet_name.empty() || sheet_name.size() > 31) sheet_name = u"Sheet1";
  ByteWriter sheet;
  sheet.u32(0);  // offset of the sheet's BOF, filled in once it is known
  sheet.u8(0);   // visible
  sheet.u8(0);   // worksheet
  sheet.raw(short_unicode_string(sheet_name));
  return sheet.bytes();
}

// The globals part: formats, fonts, the one sheet's entry and the shared strings. Returns where the
// sheet entry's offset field stands.
std::size_t globals_records(ByteWriter& out, const StringTable& strings, std::string_view sheet_name_utf8) {
  record(out, kBofRecord, bof(kWorkbookGlobals));
  {
    ByteWriter code_page;
    code_page.u16(kUtf16CodePage);
    record(out, kWorkbookCodePageRecord, code_page.bytes());
  }
  record(out, kWorkbookWindowRecord, workbook_window());
  // Font index 4 does not exist in the format, so five records give the indices 0 to 3 and 5.
  for (int i = 0; i < 5; ++i) record(out, kFontRecord, font_record());
  for (int i = 0; i < 15; ++i) record(out, kXfRecord, xf_record(true));
  record(out, kXfRecord, xf_record(false));
  record(out, kStyleRecord, normal_style());
  const std::size_t sheet_offset_position = out.size() + 4;
  record(out, kSheetRecord, sheet_entry(sheet_name_utf8));
  string_table_records(out, strings);
  record(out, kEofRecord, "");
  return sheet_offset_position;
}

std::string dimensions(const SheetCells& sheet) {
  ByteWriter data;
  data.u32(0);
  data.u32(static_cast<std::uint32_t>(sheet.row_count));
  data.u16(0);
  data.u16(static_cast<std::uint16_t>(sheet.column_count));
  data.u16(0);
  return data.bytes();
}

std::string sheet_window() {
  ByteWriter window;
  window.u16(0x06B6);  // grid, headers, zeros, default header colour, outline, selected, paged
  window.u16(0);
  window.u16(0);
  window.u32(0x40);
  window.u16(0);
  window.u16(0);
  window.u32(0);
  return window.bytes();
}

void sheet_records(ByteWriter& out, const SheetCells& sheet) {
  constexpr std::uint16_t kCellFormat = 15;  // the first XF after the 15 style XFs
  record(out, kBofRecord, bof(kWorksheet));
  record(out, kDimensionsRecord, dimensions(sheet));
  for (const SheetCells::Cell& cell : sheet.cells) {
    ByteWriter label;
    label.u16(cell.row);
    label.u16(cell.column);
    label.u16(kCellFormat);
    label.u32(cell.string_index);
    record(out, kSharedStringCellRecord, label.bytes());
  }
  record(out, kSheetWindowRecord, sheet_window());
  record(out, kEofRecord, "");
}

std::string workbook_stream(const SheetRows& rows, std::string_view sheet_name_utf8) {
  const SheetCells sheet = sheet_cells(rows);
  ByteWriter out;
  const std::size_t sheet_offset_position = globals_records(out, sheet.strings, sheet_name_utf8);
  const auto sheet_offset = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) {
    out.bytes()[sheet_offset_position + i] = static_cast<char>((sheet_offset >> (8 * i)) & 0xFF);
  }
  sheet_records(out, sheet);
  return std::move(out.bytes());
}

}  // namespace

std::string xls_workbook(const SheetRows& rows, std::string_view sheet_name_utf8) {
  return compound_file(u"Workbook", workbook_stream(rows, sheet_name_utf8));
}

}  // namespace qw
