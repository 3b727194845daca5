// Line recognition: the recogniser's input batches and the greedy CTC decoding of its output.
#pragma once

#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/tensor.h"

namespace qw::engine {

inline constexpr int kRecognitionHeight = 48;
// Narrower batches are padded to this width, as the model was trained on.
inline constexpr int kSmallestRecognitionWidth = 320;
inline constexpr int kLargestRecognitionWidth = 4800;
// Lines a batch takes at most. Three read a full-HD screenshot's 50 lines 4-16 % faster than six
// (runs interleaved in one process); twelve were slower than six, two or one hardly faster. The
// larger batches' working memory no longer fits the caches.
inline constexpr std::size_t kRecognitionBatch = 3;
// The runtime's memory grows with a batch's lines × width: wide lines go in smaller batches. With
// the runtime's arena keeping the largest batch's worth, 1536 columns rather than 4096 took a console
// recognition of a 400 × 100 paragraph from 140 to 108 MB and 30,000 to 21,000 page faults.
inline constexpr long long kRecognitionBatchColumns = 1536;

// How many of the lines (their widths at the model's height, in the order they are run) each batch
// takes: at most `largest_count`, and no more than fit `largest_columns` once padded to the widest
// (one line always does).
std::vector<std::size_t> batch_sizes(const std::vector<int>& widths, std::size_t largest_count = kRecognitionBatch,
                                     long long largest_columns = kRecognitionBatchColumns);

// The recogniser's classes: 0 is the CTC blank, 1 … N the dictionary's characters in its order, and
// N + 1 the space, which the dictionary file leaves out.
class CharacterSet {
 public:
  // The dictionary file's text: one character (UTF-8) a line.
  explicit CharacterSet(const std::string& dictionary_text);
  std::size_t class_count() const { return characters_.size() + 2; }
  // The text of class `index` (empty for the blank and anything out of range).
  const std::string& text(std::size_t index) const;

 private:
  std::vector<std::string> characters_;
  std::string space_ = " ";
  std::string nothing_;
};

// The width of a batch holding lines of these sizes: the widest line at the model's height, at least
// kSmallestRecognitionWidth.
int recognition_batch_width(const std::vector<const Image*>& lines);
Tensor recognition_input(const std::vector<const Image*>& lines);

struct DecodedLine {
  std::string text;      // UTF-8
  float confidence = 0;  // the mean probability of the characters kept; 0 without any
};

// A character greedy CTC decoding emitted, and where: the middle of the run of time steps it won.
struct EmittedCharacter {
  std::string text;  // UTF-8
  double step = 0;
};

// Where a line's ink stands at the recogniser's input scale (inked_columns), and how many of those
// columns each of the recogniser's time steps covers; empty when unknown.
struct LineInk {
  std::vector<bool> inked;
  double columns_per_step = 0;
};

// The characters' text as the picture shows it, measured by the line's own Chinese character
// advance (the recogniser's guess of width and spacing follows the script around a mark, the
// picture does not):
// - a middle dot at the start of the line is the list's bullet;
// - a full-width mark (，：；！？（）－) is the half-width one where it stands narrower than a Chinese
//   character between its neighbours (by their places, or by its ink and the blanks beside it),
//   after a Latin letter or digit and before another Latin character, or, a hyphen, where its ink
//   is as narrow as a half-width one's;
// - a space is added where the recogniser left one out: where the ink leaves a gap between two
//   neighbours wider than any two such neighbours set solid leave (narrower between Chinese and
//   Latin than between two Chinese characters, which must also be placed apart unless the gap is
//   clearly wide; a full-width mark's own blank half is no space). In a line without Chinese
//   characters to measure by (its Latin text may be set in a fixed-width font, its marks far from
//   the letters beside them) only between Latin letters and digits, by the usual advance. Without
//   the line's ink, from where the recogniser placed them: between a Chinese character and a Latin
//   letter or digit (either way), after Latin punctuation before a Chinese character, before an
//   opening Latin mark after one, where they stand further apart than such neighbours set solid
//   do; between two Chinese characters, and after a closing full-width mark, only where they stand
//   clearly further apart than any set solid.
std::string line_text(std::vector<EmittedCharacter> characters, const LineInk& ink = {});

// Greedy CTC decoding of one line's [T, C] probabilities (from a [N, T, C] output, line `n`): the
// best class at each step, repeats merged, blanks dropped, the text as line_text gives it, spaces
// at both ends trimmed.
DecodedLine decode_line(const Tensor& probabilities, std::size_t n, const CharacterSet& characters,
                        const LineInk& ink = {});

}  // namespace qw::engine
