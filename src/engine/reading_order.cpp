#include "engine/reading_order.h"

#include <algorithm>

namespace qw::engine {

namespace {

struct Row {
  int top = 0, bottom = 0;
  std::vector<RecognizedLine> pieces;
};

bool shares_row(const Row& row, const Box& box) {
  const int overlap = std::min(row.bottom, box.bottom()) - std::max(row.top, box.top);
  return overlap * 2 >= std::min(row.bottom - row.top, box.height);
}

Box united(const Box& a, const Box& b) {
  const int left = std::min(a.left, b.left), top = std::min(a.top, b.top);
  return {left, top, std::max(a.right(), b.right()) - left, std::max(a.bottom(), b.bottom()) - top};
}

}  // namespace

std::vector<std::vector<RecognizedLine>> in_rows(std::vector<RecognizedLine> pieces) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const RecognizedLine& a, const RecognizedLine& b) {
    return a.box.top * 2 + a.box.height < b.box.top * 2 + b.box.height;
  });
  std::vector<Row> rows;
  for (RecognizedLine& piece : pieces) {
    auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return shares_row(r, piece.box); });
    if (row == rows.end()) {
      rows.push_back({piece.box.top, piece.box.bottom(), {}});
      row = rows.end() - 1;
    }
    row->top = std::min(row->top, piece.box.top);
    row->bottom = std::max(row->bottom, piece.box.bottom());
    row->pieces.push_back(std::move(piece));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top < b.top; });
  std::vector<std::vector<RecognizedLine>> ordered;
  for (Row& row : rows) {
    std::stable_sort(row.pieces.begin(), row.pieces.end(),
                     [](const RecognizedLine& a, const RecognizedLine& b) { return a.box.left < b.box.left; });
    ordered.push_back(std::move(row.pieces));
  }
  return ordered;
}

std::vector<RecognizedLine> in_reading_order(std::vector<RecognizedLine> pieces, double joined_gap) {
  std::vector<RecognizedLine> lines;
  for (std::vector<RecognizedLine>& row : in_rows(std::move(pieces))) {
    Box row_box = row.front().box;
    for (const RecognizedLine& piece : row) row_box = united(row_box, piece.box);
    const double largest_gap = joined_gap * row_box.height;
    bool row_started = false;
    for (RecognizedLine& piece : row) {
      if (row_started && piece.box.left - lines.back().box.right() <= largest_gap) {
        RecognizedLine& line = lines.back();
        const double characters = static_cast<double>(line.text.size() + piece.text.size());
        line.confidence = static_cast<float>(
            (line.confidence * line.text.size() + piece.confidence * piece.text.size()) / std::max(characters, 1.0));
        line.text += " " + piece.text;
        line.box = united(line.box, piece.box);
      } else {
        lines.push_back(std::move(piece));
        row_started = true;
      }
    }
  }
  return lines;
}

}  // namespace qw::engine
