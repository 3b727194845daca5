#include "engine/reading_order.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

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

namespace {

// Column finding, in multiples of the section's usual line height: a document's gutter is a few
// characters wide, where panes of a window stand far apart; and a column's lines are long and fill
// its width, where a window's items are short.
// A gutter as the pieces' boxes leave it may be narrow: the detector's box of a short line reaches
// further beyond its ink than a long line's.
constexpr double kWidestGutter = 4.0;
constexpr double kNarrowestColumn = 14.0;
constexpr std::size_t kFewestColumnLines = 3;
// Wrapped text: a few of a column's lines reach across nearly all of its width (the others may end
// paragraphs, or be paragraphs of one short line).
constexpr double kFilledShare = 0.8;
constexpr std::size_t kFewestFilledLines = 2;

struct Gutter {
  int left = 0, right = 0;  // the free span between the columns
};

int usual_height(const std::vector<const RecognizedLine*>& lines) {
  std::vector<int> heights;
  for (const RecognizedLine* line : lines) heights.push_back(line->box.height);
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// The gutter narrowed by a row's pieces that reach into it; nothing when a piece lies across it.
std::optional<Gutter> narrowed(Gutter gutter, const std::vector<RecognizedLine>& row) {
  for (const RecognizedLine& piece : row) {
    const Box& box = piece.box;
    if (box.right() <= gutter.left || box.left >= gutter.right) continue;
    const bool on_left = box.right() - gutter.left < gutter.right - box.left;
    if (box.left <= gutter.left && box.right() >= gutter.right) return std::nullopt;
    if (on_left) {
      gutter.left = box.right();
    } else {
      gutter.right = box.left;
    }
    if (gutter.right <= gutter.left) return std::nullopt;
  }
  return gutter;
}

// Whether lines lying on one side of a gutter read as a column of text: enough of them, a width of
// many characters, and a few of them filling it.
bool reads_as_column(const std::vector<const RecognizedLine*>& lines, int height) {
  if (lines.size() < kFewestColumnLines) return false;
  int left = lines.front()->box.left, right = lines.front()->box.right();
  for (const RecognizedLine* line : lines) {
    left = std::min(left, line->box.left);
    right = std::max(right, line->box.right());
  }
  if (right - left < kNarrowestColumn * height) return false;
  const auto filled = std::count_if(lines.begin(), lines.end(), [&](const RecognizedLine* line) {
    return line->box.width >= kFilledShare * (right - left);
  });
  return static_cast<std::size_t>(filled) >= kFewestFilledLines;
}

// Rows [first, last) as two columns apart at the gutter, when they read as such. Each side is judged
// by each row's piece beside the gutter: further columns beyond it are found when that side is read.
bool are_columns(const std::vector<std::vector<RecognizedLine>>& rows, std::size_t first, std::size_t last,
                 const Gutter& gutter) {
  std::vector<const RecognizedLine*> all, left, right;
  for (std::size_t r = first; r < last; ++r) {
    const RecognizedLine* nearest_left = nullptr;
    const RecognizedLine* nearest_right = nullptr;
    for (const RecognizedLine& piece : rows[r]) {
      all.push_back(&piece);
      if (piece.box.right() <= gutter.left) {
        if (nearest_left == nullptr || piece.box.right() > nearest_left->box.right()) nearest_left = &piece;
      } else if (nearest_right == nullptr || piece.box.left < nearest_right->box.left) {
        nearest_right = &piece;
      }
    }
    if (nearest_left != nullptr) left.push_back(nearest_left);
    if (nearest_right != nullptr) right.push_back(nearest_right);
  }
  const int height = usual_height(all);
  const int width = gutter.right - gutter.left;
  if (width > kWidestGutter * height) return false;
  return reads_as_column(left, height) && reads_as_column(right, height);
}

struct Section {
  std::size_t first = 0, last = 0;  // rows
  std::optional<Gutter> gutter;     // none: rows read across
};

// The longest run of rows from `start` that a gutter between two of its pieces runs through,
// reaching back over rows read across before it, when those rows read as two columns.
std::optional<Section> columns_from(const std::vector<std::vector<RecognizedLine>>& rows, std::size_t start,
                                    std::size_t earliest) {
  std::optional<Section> best;
  const std::vector<RecognizedLine>& row = rows[start];
  for (std::size_t k = 0; k + 1 < row.size(); ++k) {
    if (row[k + 1].box.left <= row[k].box.right()) continue;
    auto opened = narrowed(Gutter{row[k].box.right(), row[k + 1].box.left}, row);
    if (!opened) continue;
    Gutter gutter = *opened;
    std::size_t last = start + 1, first = start;
    for (; last < rows.size(); ++last) {
      const auto through = narrowed(gutter, rows[last]);
      if (!through) break;
      gutter = *through;
    }
    for (; first > earliest; --first) {
      const auto through = narrowed(gutter, rows[first - 1]);
      if (!through) break;
      gutter = *through;
    }
    if (last - first <= (best ? best->last - best->first : 1)) continue;
    if (are_columns(rows, first, last, gutter)) best = Section{first, last, gutter};
  }
  return best;
}

// A paragraph across the page between two runs of columns, when it is one line too short to reach
// the gutter, looks like a line of the left column: it stands where the right column pauses, below
// the right column's last line of the run above and above the row where both columns start again at
// one height. A column that pauses beside a figure has full lines beside it, and its neighbour does
// not start again in step with it.
constexpr double kPauseBetweenRuns = 2.0;   // the right column's pause, at least, in line heights
constexpr double kBelowRightColumn = 0.75;  // a line across starts this far below the right column's end
constexpr double kSameStart = 0.25;         // both columns of a run start within this of one height

struct RowSpan {
  std::size_t first = 0, last = 0;
};

// Where a row's pieces stand on either side of a gutter: the box around each side's pieces.
struct RowSides {
  std::optional<Box> left, right;
};

RowSides sides_of(const std::vector<RecognizedLine>& row, const Gutter& gutter) {
  RowSides sides;
  for (const RecognizedLine& piece : row) {
    std::optional<Box>& side = piece.box.right() <= gutter.left ? sides.left : sides.right;
    side = side ? united(*side, piece.box) : piece.box;
  }
  return sides;
}

// The first run of rows within a section of two columns that reads across the page instead.
std::optional<RowSpan> first_rows_across(const std::vector<std::vector<RecognizedLine>>& rows, const Section& section) {
  std::vector<RowSides> sides;
  std::vector<const RecognizedLine*> all;
  std::optional<Box> left_column;
  for (std::size_t r = section.first; r < section.last; ++r) {
    sides.push_back(sides_of(rows[r], *section.gutter));
    if (const auto& left = sides.back().left) left_column = left_column ? united(*left_column, *left) : *left;
    for (const RecognizedLine& piece : rows[r]) all.push_back(&piece);
  }
  const int height = usual_height(all);
  std::optional<int> right_end;            // the bottom of the right column's lines so far
  std::size_t across_from = sides.size();  // none yet
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const std::optional<Box>& left = sides[k].left;
    const std::optional<Box>& right = sides[k].right;
    if (!right) {
      const bool across = right_end && left && left->width < kFilledShare * left_column->width &&
                          left->top >= *right_end + kBelowRightColumn * height;
      if (!across) {
        across_from = sides.size();
      } else if (across_from == sides.size()) {
        across_from = k;
      }
      continue;
    }
    const bool both_start_again = across_from < sides.size() && left &&
                                  std::abs(left->top - right->top) <= kSameStart * height &&
                                  right->top - *right_end >= kPauseBetweenRuns * height;
    if (both_start_again) return RowSpan{section.first + across_from, section.first + k};
    across_from = sides.size();
    right_end = std::max(right_end.value_or(right->bottom()), right->bottom());
  }
  return std::nullopt;
}

// The pieces in the order they are read: runs of rows read across, and where a gutter runs through
// a run of rows, its left column before its right (each one again split where a gutter runs through it).
void append_in_reading_order(std::vector<RecognizedLine> pieces, std::vector<std::vector<RecognizedLine>>& blocks) {
  std::vector<std::vector<RecognizedLine>> rows = in_rows(std::move(pieces));
  std::vector<Section> sections;
  std::size_t start = 0;
  while (start < rows.size()) {
    // A gutter may reach back over the rows read across before it, not into columns before them.
    std::size_t earliest = 0;
    if (!sections.empty()) earliest = sections.back().gutter ? sections.back().last : sections.back().first;
    if (const auto columns = columns_from(rows, start, earliest)) {
      if (!sections.empty() && !sections.back().gutter) {
        sections.back().last = columns->first;
        if (sections.back().last == sections.back().first) sections.pop_back();
      }
      Section rest = *columns;
      while (const auto across = first_rows_across(rows, rest)) {
        sections.push_back({rest.first, across->first, rest.gutter});
        sections.push_back({across->first, across->last, std::nullopt});
        rest.first = across->last;
      }
      sections.push_back(rest);
      start = columns->last;
      continue;
    }
    if (sections.empty() || sections.back().gutter) sections.push_back({start, start, std::nullopt});
    sections.back().last = ++start;
  }
  for (const Section& section : sections) {
    if (!section.gutter) {
      for (std::size_t r = section.first; r < section.last; ++r) blocks.push_back(std::move(rows[r]));
      continue;
    }
    std::vector<RecognizedLine> left, right;
    for (std::size_t r = section.first; r < section.last; ++r) {
      for (RecognizedLine& piece : rows[r]) {
        (piece.box.right() <= section.gutter->left ? left : right).push_back(std::move(piece));
      }
    }
    append_in_reading_order(std::move(left), blocks);
    append_in_reading_order(std::move(right), blocks);
  }
}

}  // namespace

// The detector at times finds a bit of a line twice: beside the line's box, a box of its first or
// last letters (a bracket, a capital after a dash), or a piece alone that a rule parted from a longer
// one. Read again, that text would stand twice. The two lie over each other down as well as across:
// a row grows with its pieces, and where two columns' lines stand half a line apart, one row holds
// two lines of a column, one above the other.
std::vector<RecognizedLine> without_repeats(std::vector<RecognizedLine> row) {
  std::vector<RecognizedLine> kept;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const Box& box = row[i].box;
    const bool repeated = std::any_of(row.begin(), row.end(), [&](const RecognizedLine& other) {
      const bool wider = other.box.width > box.width || (other.box.width == box.width && &other < &row[i]);
      const int across = std::min(box.right(), other.box.right()) - std::max(box.left, other.box.left);
      const int down = std::min(box.bottom(), other.box.bottom()) - std::max(box.top, other.box.top);
      return &other != &row[i] && wider && across * 5 >= box.width * 4 && down * 2 >= box.height;
    });
    if (!repeated) kept.push_back(std::move(row[i]));
  }
  return kept;
}

std::vector<RecognizedLine> in_reading_order(std::vector<RecognizedLine> pieces, double joined_gap) {
  {
    std::vector<RecognizedLine> once;
    for (std::vector<RecognizedLine>& row : in_rows(std::move(pieces))) {
      for (RecognizedLine& piece : without_repeats(std::move(row))) once.push_back(std::move(piece));
    }
    pieces = std::move(once);
  }
  std::vector<std::vector<RecognizedLine>> rows;
  append_in_reading_order(std::move(pieces), rows);
  std::vector<RecognizedLine> lines;
  for (std::vector<RecognizedLine>& row : rows) {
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
