#include "engine/table_layout.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace qw::engine {
namespace {

struct Piece {
  std::size_t row = 0;
  RecognizedLine line;
};

int horizontal_overlap(int left_a, int right_a, int left_b, int right_b) {
  return std::min(right_a, right_b) - std::max(left_a, left_b);
}

// The columns as they form: sets of pieces (union-find), each knowing the rows it has a piece in,
// so that two pieces of one row never share a column.
class ColumnSets {
 public:
  explicit ColumnSets(const std::vector<Piece>& pieces) : parent_(pieces.size()), rows_(pieces.size()) {
    std::iota(parent_.begin(), parent_.end(), std::size_t{0});
    for (std::size_t i = 0; i < pieces.size(); ++i) rows_[i] = {pieces[i].row};
  }

  std::size_t find(std::size_t piece) {
    while (parent_[piece] != piece) piece = parent_[piece] = parent_[parent_[piece]];
    return piece;
  }

  // Puts the two pieces' columns together unless both hold a piece of one row.
  void join(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b || share_a_row(rows_[a], rows_[b])) return;
    if (rows_[a].size() < rows_[b].size()) std::swap(a, b);
    std::vector<std::size_t> rows;
    std::merge(rows_[a].begin(), rows_[a].end(), rows_[b].begin(), rows_[b].end(), std::back_inserter(rows));
    rows_[a] = std::move(rows);
    rows_[b].clear();
    parent_[b] = a;
  }

 private:
  static bool share_a_row(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
      if (*i == *j) return true;
      *i < *j ? ++i : ++j;
    }
    return false;
  }

  std::vector<std::size_t> parent_;
  std::vector<std::vector<std::size_t>> rows_;  // sorted; meaningful for the sets' roots
};

// Joins the pieces of different rows whose extents overlap, the best-aligned pairs first (overlap
// over the width both cover): a column's own pieces bind before a heading over several columns can
// pull two of them together, and once they share a row it never can. Each piece is compared with the
// first few pieces below it that it overlaps, rows without any skipped: enough to chain a column
// together however sparse, and memory in proportion to the pieces, not to their square.
void form_columns(const std::vector<Piece>& pieces, ColumnSets& columns) {
  constexpr std::size_t kPiecesCompared = 8;
  struct Pair {
    float alignment;
    std::size_t a, b;
  };
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < pieces.size(); ++a) {  // the pieces come row by row
    const Box& box_a = pieces[a].line.box;
    std::size_t compared = 0;
    for (std::size_t b = a + 1; b < pieces.size() && compared < kPiecesCompared; ++b) {
      const Box& box_b = pieces[b].line.box;
      if (pieces[a].row == pieces[b].row) continue;
      const int overlap = horizontal_overlap(box_a.left, box_a.right(), box_b.left, box_b.right());
      if (overlap <= 0) continue;
      const int covered = std::max(box_a.right(), box_b.right()) - std::min(box_a.left, box_b.left);
      pairs.push_back({static_cast<float>(overlap) / static_cast<float>(covered), a, b});
      ++compared;
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.alignment > y.alignment; });
  for (const Pair& pair : pairs) columns.join(pair.a, pair.b);
}

// Where a column's text typically stands: the medians of its pieces' left and right edges, which
// one wide piece does not move.
struct Core {
  int left = 0, right = 0;
};

int median(std::vector<int> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

bool reaches_over(const Box& box, const Core& core) {
  return horizontal_overlap(box.left, box.right(), core.left, core.right) > 0;
}

// The columns as formed: each piece's column (named by its set's root) and each column's core.
struct Columns {
  std::vector<std::size_t> of_piece;
  std::vector<std::size_t> roots;
  std::vector<Core> cores;  // by root
};

Columns formed_columns(const std::vector<Piece>& pieces) {
  ColumnSets sets(pieces);
  form_columns(pieces, sets);
  Columns columns;
  columns.of_piece.resize(pieces.size());
  std::vector<std::vector<std::size_t>> members(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    columns.of_piece[i] = sets.find(i);
    if (columns.of_piece[i] == i) columns.roots.push_back(i);
    members[columns.of_piece[i]].push_back(i);
  }
  columns.cores.resize(pieces.size());
  for (const std::size_t root : columns.roots) {
    std::vector<int> lefts, rights;
    for (const std::size_t i : members[root]) {
      lefts.push_back(pieces[i].line.box.left);
      rights.push_back(pieces[i].line.box.right());
    }
    columns.cores[root] = {median(std::move(lefts)), median(std::move(rights))};
  }
  return columns;
}

// A piece that reaches over the cores of other columns besides its own is a merged cell (or part of
// a cell another piece of its row began): it belongs in the leftmost of them.
void place_wide_pieces(const std::vector<Piece>& pieces, Columns& columns) {
  const std::vector<std::size_t> formed = columns.of_piece;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Box& box = pieces[i].line.box;
    if (!reaches_over(box, columns.cores[formed[i]])) continue;
    for (const std::size_t root : columns.roots) {
      if (reaches_over(box, columns.cores[root]) && columns.cores[root].left < columns.cores[columns.of_piece[i]].left) {
        columns.of_piece[i] = root;
      }
    }
  }
}

// A column of one piece, in a table of several rows, that nearly touches the piece before it in its
// row: rather the rest of that piece's cell than a column of its own.
void join_split_cells(const std::vector<Piece>& pieces, std::size_t row_count, Columns& columns) {
  if (row_count < 2) return;
  std::vector<std::size_t> pieces_in(pieces.size(), 0);
  for (const std::size_t column : columns.of_piece) ++pieces_in[column];
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& before = pieces[i - 1];
    if (pieces_in[columns.of_piece[i]] != 1 || before.row != pieces[i].row) continue;
    if (pieces[i].line.box.left - before.line.box.right() <= before.line.box.height) {
      columns.of_piece[i] = columns.of_piece[i - 1];
    }
  }
}

}  // namespace

SheetRows table_rows(std::vector<RecognizedLine> lines) {
  std::vector<Piece> pieces;  // row by row, each row's from left to right
  const std::vector<std::vector<RecognizedLine>> rows = in_rows(std::move(lines));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (RecognizedLine& line : without_repeats(rows[r])) pieces.push_back({r, std::move(line)});
  }
  if (pieces.empty()) return {};

  Columns columns = formed_columns(pieces);
  place_wide_pieces(pieces, columns);
  join_split_cells(pieces, rows.size(), columns);

  // The columns that kept a piece, left to right.
  std::vector<std::size_t> used = columns.of_piece;
  const auto& cores = columns.cores;
  std::sort(used.begin(), used.end(), [&](std::size_t a, std::size_t b) {
    return std::tie(cores[a].left, cores[a].right, a) < std::tie(cores[b].left, cores[b].right, b);
  });
  used.erase(std::unique(used.begin(), used.end()), used.end());
  std::vector<std::size_t> index_of(pieces.size());
  for (std::size_t k = 0; k < used.size(); ++k) index_of[used[k]] = k;

  SheetRows table(rows.size(), std::vector<std::string>(used.size()));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string& cell = table[pieces[i].row][index_of[columns.of_piece[i]]];
    if (!cell.empty()) cell += ' ';
    cell += pieces[i].line.text;
  }
  return table;
}

}  // namespace qw::engine
