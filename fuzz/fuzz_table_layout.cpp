// Reading order and the table's rows on any boxes: overlapping, empty, reaching past the picture's
// top left, and many of them.
//
// Input: a byte of choices, a byte of copies, a shift (two signed bytes), then boxes of four signed
// 16-bit numbers (left, top, width, height; a picture's pixels never go further). The copies repeat
// the boxes, each copy shifted once more: up to 16 copies, or for a copies byte from 0xE0 on, as
// many as make 1,500 pieces, as a dense page of small text gives the detector. Each piece's text is its own number, so where it went can be told.
// Properties, beside never crashing, hanging (libFuzzer's -timeout) or leaking:
//  - in_rows keeps every piece once, rows by their top, each row's pieces by their left edge;
//  - in_reading_order keeps every piece's text once, except one lying mostly inside a wider piece of
//    its row (the same text found twice), each line's box the union of its pieces', and joins
//    nothing when no gap is small enough;
//  - table_rows gives every row as many cells as the table has columns, one row for each of
//    in_rows', every piece in its own row once, except one lying mostly inside a wider piece of its
//    row (the same text found twice).
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/reading_order.h"
#include "engine/table_layout.h"
#include "fuzz_input.h"

namespace {

using qw::engine::Box;
using qw::engine::RecognizedLine;

// Beyond a few thousand pieces the layout's time grows with the square of the pieces in a row and of
// the rows (some seconds for 20,000 natively), far below what recognising as many pieces takes.
constexpr std::size_t kMostPieces = 1500;

std::int16_t number(qw::fuzz::FuzzInput& input) {
  const std::uint8_t low = input.byte();
  return static_cast<std::int16_t>(low | input.byte() << 8);
}

std::vector<RecognizedLine> pieces_of(qw::fuzz::FuzzInput& input) {
  // Most inputs are a few pieces copied a few times; a copies byte of 0xE0 and above makes a dense page.
  const std::uint8_t copy_choice = input.byte();
  const std::size_t copies = copy_choice >= 0xE0 ? kMostPieces : 1 + (copy_choice & 0x0F);
  const int shift_x = static_cast<std::int8_t>(input.byte());
  const int shift_y = static_cast<std::int8_t>(input.byte());
  std::vector<Box> boxes;
  while (!input.empty() && boxes.size() < kMostPieces) {
    Box box;
    box.left = number(input);
    box.top = number(input);
    box.width = number(input);
    box.height = number(input);
    boxes.push_back(box);
  }
  std::vector<RecognizedLine> pieces;
  for (std::size_t copy = 0; copy < copies && pieces.size() < kMostPieces; ++copy) {
    for (std::size_t i = 0; i < boxes.size() && pieces.size() < kMostPieces; ++i) {
      RecognizedLine piece;
      piece.box = boxes[i];
      piece.box.left += static_cast<int>(copy) * shift_x;
      piece.box.top += static_cast<int>(copy) * shift_y;
      piece.text = std::to_string(pieces.size());
      piece.confidence = static_cast<float>(i % 11) / 10.0f;
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

std::size_t id_of(const std::string& text) { return std::stoul(text); }

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t space = std::min(text.find(' ', start), text.size());
    if (space > start) words.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

bool same_box(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// The row each piece went to, in_rows' properties checked on the way.
std::vector<std::size_t> check_rows(const std::vector<RecognizedLine>& pieces,
                                    const std::vector<std::vector<RecognizedLine>>& rows) {
  std::vector<std::size_t> row_of(pieces.size(), SIZE_MAX);
  int previous_top = INT32_MIN;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QW_FUZZ_CHECK(!rows[r].empty(), "an empty row");
    int row_top = INT32_MAX;
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      const RecognizedLine& piece = rows[r][k];
      const std::size_t id = id_of(piece.text);
      QW_FUZZ_CHECK(id < pieces.size() && row_of[id] == SIZE_MAX && same_box(piece.box, pieces[id].box),
                    "piece " + piece.text + " twice or changed");
      row_of[id] = r;
      row_top = std::min(row_top, piece.box.top);
      if (k > 0) QW_FUZZ_CHECK(rows[r][k - 1].box.left <= piece.box.left, "row " + std::to_string(r) + " out of order");
    }
    QW_FUZZ_CHECK(previous_top <= row_top, "rows out of order at " + std::to_string(r));
    previous_top = row_top;
  }
  QW_FUZZ_CHECK(std::count(row_of.begin(), row_of.end(), SIZE_MAX) == 0, std::string("a piece was lost"));
  return row_of;
}

bool lies_inside_a_wider(const RecognizedLine& piece, const std::vector<RecognizedLine>& row) {
  return std::any_of(row.begin(), row.end(), [&](const RecognizedLine& other) {
    if (other.text == piece.text || other.box.width < piece.box.width) return false;
    const int overlap = std::min(piece.box.right(), other.box.right()) - std::max(piece.box.left, other.box.left);
    return overlap * 5 >= piece.box.width * 4;
  });
}

void check_reading_order(const std::vector<RecognizedLine>& pieces, const std::vector<std::vector<RecognizedLine>>& rows,
                         const std::vector<std::size_t>& row_of, double joined_gap) {
  const std::vector<RecognizedLine> lines = qw::engine::in_reading_order(pieces, joined_gap);
  std::vector<bool> seen(pieces.size(), false);
  for (const RecognizedLine& line : lines) {
    Box united;
    bool first = true;
    for (const std::string& word : words_of(line.text)) {
      const std::size_t id = id_of(word);
      QW_FUZZ_CHECK(id < pieces.size() && !seen[id], "text " + word + " twice in reading order");
      seen[id] = true;
      const Box& box = pieces[id].box;
      if (first) {
        united = box;
        first = false;
      } else {
        const int left = std::min(united.left, box.left), top = std::min(united.top, box.top);
        united = {left, top, std::max(united.right(), box.right()) - left, std::max(united.bottom(), box.bottom()) - top};
      }
    }
    QW_FUZZ_CHECK(!first && same_box(united, line.box), "a line's box is not its pieces': " + line.text);
  }
  // No two pieces of a row lie that far over each other (a row of height 0 allows no overlap).
  const bool all_have_height = std::all_of(pieces.begin(), pieces.end(), [](const RecognizedLine& piece) { return piece.box.height > 0; });
  if (joined_gap < -1e6 && all_have_height) {
    QW_FUZZ_CHECK(lines.size() == static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true)),
                  "pieces joined with no gap allowed");
  }
  std::size_t checked = 0;
  for (std::size_t id = 0; id < pieces.size() && checked < 256; ++id) {  // enough, and no slower than the layout
    if (seen[id]) continue;
    ++checked;
    QW_FUZZ_CHECK(lies_inside_a_wider(pieces[id], rows[row_of[id]]), "reading order lost piece " + std::to_string(id));
  }
}

void check_table(const std::vector<RecognizedLine>& pieces, const std::vector<std::vector<RecognizedLine>>& rows,
                 const std::vector<std::size_t>& row_of) {
  const qw::SheetRows table = qw::engine::table_rows(pieces);
  if (pieces.empty()) {
    QW_FUZZ_CHECK(table.empty(), std::string("rows without pieces"));
    return;
  }
  QW_FUZZ_CHECK(table.size() == rows.size(), "table rows " + std::to_string(table.size()) + ", rows " + std::to_string(rows.size()));
  std::vector<bool> placed(pieces.size(), false);
  for (std::size_t r = 0; r < table.size(); ++r) {
    QW_FUZZ_CHECK(table[r].size() == table.front().size() && !table[r].empty(), "row " + std::to_string(r) + " is ragged");
    for (const std::string& cell : table[r]) {
      for (const std::string& word : words_of(cell)) {
        const std::size_t id = id_of(word);
        QW_FUZZ_CHECK(id < pieces.size() && !placed[id] && row_of[id] == r, "piece " + word + " misplaced in row " + std::to_string(r));
        placed[id] = true;
      }
    }
  }
  std::size_t checked = 0;
  for (std::size_t id = 0; id < pieces.size() && checked < 256; ++id) {  // enough, and no slower than the layout
    if (placed[id]) continue;
    ++checked;
    QW_FUZZ_CHECK(lies_inside_a_wider(pieces[id], rows[row_of[id]]), "piece " + std::to_string(id) + " left out");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qw::fuzz::FuzzInput input(data, size);
  const std::uint8_t choices = input.byte();
  const std::vector<RecognizedLine> pieces = pieces_of(input);

  const auto rows = qw::engine::in_rows(pieces);
  const std::vector<std::size_t> row_of = check_rows(pieces, rows);
  check_reading_order(pieces, rows, row_of, (choices & 1) ? -1e9 : (choices >> 1) / 32.0);
  check_table(pieces, rows, row_of);
  return 0;
}
