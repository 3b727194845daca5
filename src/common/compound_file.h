// An OLE compound file (version 3, 512-byte sectors) holding one stream: the container of an
// Excel 97-2003 workbook.
#pragma once

#include <string>
#include <string_view>

namespace qw {

// The bytes of a compound file whose root holds `stream` under `stream_name` (at most 31 UTF-16
// units). Empty when the stream needs more FAT sectors than the header lists (over about 7 MB).
std::string compound_file(std::u16string_view stream_name, std::string stream);

}  // namespace qw
