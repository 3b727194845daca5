// The offline engine on the held-out corpus (render_corpus.py: real documentation text drawn by a
// browser and PDF pages drawn by a PDF renderer), error rates per kind of text, separately for the
// tuning half and the checking half. Other readings of the same pictures in the same tab-separated
// form (file, milliseconds, lines joined by "\n") stand beside it: an earlier build's, a peer's.
//
//   bench_held_out CORPUS_FOLDER [NAME=READINGS.tsv ...]
//
// Renders the corpus into CORPUS_FOLDER first when it holds no corpus.tsv. The engine's own readings
// are written to CORPUS_FOLDER/engine-native.tsv; a reading's errors are listed in
// CORPUS_FOLDER/errors-<name>.txt.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "code_points.h"
#include "common/paths.h"
#include "readings_file.h"

namespace {

namespace fs = std::filesystem;

using qw::bench::code_points;

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its range; it is used only to print
// edits into the error listing. Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9
// & 0x3F) = 0xA9.
std::string utf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

// In ASCII, every printable character that is not a space, digit or letter counts, so '#', '$' and
// '~' are punctuation. Above ASCII only the listed blocks count, so letters and CJK ideographs
// never do.
bool is_punctuation(char32_t c) {
  if (c < 0x80) return c > ' ' && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
  return (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65);
}

// Text as compared: runs of white space one space (line breaks too: where a line is broken is the
// layout's business), or with `spaces` false no white space at all.
std::u32string normalised(const std::string& text, bool spaces) {
  std::u32string out;
  for (const char32_t c : code_points(text)) {
    // The no-break space and the ideographic space are blanks too, so full-width spacing in
    // Chinese text is treated the same as an ASCII space.
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0x3000 || c == 0xA0;
    if (!blank) {
      out += c;
    } else if (spaces && !out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  // After this, the result never begins or ends with a space, so trailing blanks in the truth or
  // the reading cost nothing.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Running totals over many pictures: each rate is an edit count over a count taken from the truth.
// add sums every field, so the order of pictures does not matter.
struct Errors {
  std::size_t edits = 0, characters = 0;
  std::size_t punctuation_edits = 0, punctuation = 0;
  std::size_t space_edits = 0, spaces = 0;
  void add(const Errors& other) {
    edits += other.edits, characters += other.characters;
    punctuation_edits += other.punctuation_edits, punctuation += other.punctuation;
    space_edits += other.space_edits, spaces += other.spaces;
  }
};

// The edit distance between truth and reading, and how many of the edits touch punctuation or a
// space (on either side), from one cheapest alignment.
Errors aligned_errors(const std::u32string& truth, const std::u32string& read, std::string* listing) {
  // The full (n+1) x (m+1) table is kept, not two rows, because the walk back below needs every
  // cell. at(i, j) is the distance between the first i truth and the first j read characters.
  const std::size_t n = truth.size(), m = read.size();
  std::vector<std::uint32_t> cost((n + 1) * (m + 1));
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<std::uint32_t>(i);
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      // Deletion, insertion, or a substitution that is free on a match. Example: truth "ab", read
      // "b" gives at(2, 1) = 1.
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (truth[i - 1] == read[j - 1] ? 0u : 1u)});
    }
  }
  Errors errors;
  errors.edits = at(n, m);
  // The denominators come from the truth alone, while an edit counts if it touches punctuation or
  // a space on either side, so the punctuation rate can exceed 100%.
  errors.characters = n;
  for (const char32_t c : truth) {
    errors.punctuation += is_punctuation(c);
    errors.spaces += c == ' ';
  }
  // Records one edit, where 0 stands for the missing side. A deletion is listed as "[x->]" and an
  // insertion as "[->y]".
  const auto count = [&](char32_t from, char32_t to) {
    errors.punctuation_edits += is_punctuation(from) || is_punctuation(to);
    errors.space_edits += from == ' ' || to == ' ';
    if (listing != nullptr) {
      *listing += "  [" + (from ? utf8(from) : std::string()) + "->" + (to ? utf8(to) : std::string()) + "]";
    }
  };
  // Walks back from (n, m) and at each step takes a predecessor that yields the cell's cost: first
  // the diagonal, then a deletion from the truth, then an insertion. The number of counted edits
  // therefore equals at(n, m). Where alignments tie, this order decides which characters are
  // charged.
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (truth[i - 1] == read[j - 1] ? 0u : 1u)) {
      if (truth[i - 1] != read[j - 1]) count(truth[i - 1], read[j - 1]);
      --i, --j;
    } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
      count(truth[i - 1], 0);
      --i;
    } else {
      // Reached when i is 0, or when neither the diagonal nor a deletion explains the cost; in
      // both cases the cell came from an insertion.
      count(0, read[j - 1]);
      --j;
    }
  }
  return errors;
}

// Single-quotes text for the shell: each ' becomes '\'' (close the quote, an escaped quote,
// reopen). Example: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Keeps only the text of each reading, keyed by file name; the timings in the file are not used
// here.
std::map<std::string, std::string> readings_of(const fs::path& file) {
  std::map<std::string, std::string> texts;
  for (auto& [name, reading] : qw::bench::read_readings_file(file)) texts[name] = std::move(reading.text);
  return texts;
}

// Reads the whole file in binary, so no newline translation happens. A file that cannot be opened
// gives an empty truth.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One corpus.tsv row. kind is matched against the figures' kinds, and half against "tune" and
// "check".
struct Picture {
  std::string name, kind, half, truth;
};

// One figure of the table: which pictures, compared how, and what is counted.
struct Figure {
  const char* label;
  std::vector<std::string> kinds;
  bool spaces;
  // Chooses what a figure prints: the rate over all characters, the rate over punctuation, or the
  // raw number of space edits.
  enum { all, punctuation, space_count } counted;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_held_out CORPUS_FOLDER [NAME=READINGS.tsv ...]\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  const fs::path here = qw::program_directory();
  // Renders the corpus only when corpus.tsv is absent; a folder that already has one is used as it
  // stands.
  if (!fs::exists(folder / "corpus.tsv")) {
    const std::string render = "python3 " + quoted(QW_HELD_OUT_RENDERER) + " " + quoted(folder.string());
    if (std::system(render.c_str()) != 0) {
      std::fprintf(stderr, "the corpus could not be rendered\n");
      return 1;
    }
  }
  std::vector<Picture> pictures;
  {
    std::ifstream manifest(folder / "corpus.tsv");
    // Each row is name, kind and half, separated by tabs, with half running to the end of the
    // line. The truth is read from NAME.txt, and readings are looked up under NAME.png.
    for (std::string row; std::getline(manifest, row);) {
      std::stringstream fields(row);
      Picture picture;
      std::getline(fields, picture.name, '\t');
      std::getline(fields, picture.kind, '\t');
      std::getline(fields, picture.half);
      picture.truth = file_text(folder / (picture.name + ".txt"));
      pictures.push_back(picture);
    }
  }
  std::vector<std::pair<std::string, fs::path>> columns;
  // Extra arguments take the form NAME=PATH. Arguments without '=' are skipped silently, and each
  // path is made absolute before any files are written.
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) continue;
    columns.emplace_back(argument.substr(0, equals), fs::absolute(argument.substr(equals + 1)));
  }
  // Runs the engine bench from this program's directory on the corpus with one repeat and discards
  // its stdout. It writes engine-native.tsv, so this build's column is produced again on every
  // run.
  const std::string run = quoted((here / "bench_local_engine").string()) + " " + quoted(folder.string()) + " 1";
  if (std::system((run + " > /dev/null").c_str()) != 0) {
    std::fprintf(stderr, "bench_local_engine failed\n");
    return 1;
  }
  // Added last, so this build always prints in the rightmost column.
  columns.emplace_back("this build", folder / "engine-native.tsv");

  const Figure figures[] = {
      {"Chinese CER (screen, no spaces)", {"zh"}, false, Figure::all},
      {"Chinese CER, spaces counted", {"zh"}, true, Figure::all},
      {"English CER, spaces counted", {"en"}, true, Figure::all},
      {"punctuation errors (screen)", {"zh", "en"}, true, Figure::punctuation},
      {"space errors (screen), count", {"zh", "en"}, true, Figure::space_count},
      {"document pages, Chinese CER", {"doc-zh"}, false, Figure::all},
      {"document pages, English CER", {"doc-en"}, true, Figure::all},
      {"screen text CER, spaces counted", {"zh", "en"}, true, Figure::all},
      {"overall Chinese CER (no spaces)", {"zh", "doc-zh"}, false, Figure::all},
      {"overall English CER", {"en", "doc-en"}, true, Figure::all},
  };
  // readings[c] belongs to columns[c]; every file is loaded once and reused for both halves and
  // for every figure.
  std::vector<std::map<std::string, std::string>> readings;
  for (const auto& column : columns) readings.push_back(readings_of(column.second));

  for (const char* half : {"tune", "check"}) {
    std::printf("%s half:\n  %-34s", half, "");
    for (const auto& column : columns) std::printf(" %14s", column.first.c_str());
    std::printf("\n");
    for (const Figure& figure : figures) {
      std::printf("  %-34s", figure.label);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        Errors total;
        for (const Picture& picture : pictures) {
          // Only pictures of this half whose kind is one of the figure's kinds count. A row whose
          // half is neither "tune" nor "check" is never counted in any figure.
          if (picture.half != half ||
              std::find(figure.kinds.begin(), figure.kinds.end(), picture.kind) == figure.kinds.end()) {
            continue;
          }
          const auto found = readings[c].find(picture.name + ".png");
          // A picture with no reading counts as empty text, so every one of its truth characters
          // is an edit.
          const std::string read = found != readings[c].end() ? found->second : std::string();
          total.add(aligned_errors(normalised(picture.truth, figure.spaces), normalised(read, figure.spaces), nullptr));
        }
        // Example: 12 edits over 600 truth characters give 2.00%. The max with 1 makes a figure
        // with no characters print 0.00% instead of dividing by zero.
        double value = 100.0 * total.edits / std::max<std::size_t>(total.characters, 1);
        if (figure.counted == Figure::punctuation) {
          value = 100.0 * total.punctuation_edits / std::max<std::size_t>(total.punctuation, 1);
        }
        if (figure.counted == Figure::space_count) {
          // The space figure is a raw count, summed over the figure's pictures, not a rate.
          std::printf(" %14zu", total.space_edits);
        } else {
          std::printf(" %13.2f%%", value);
        }
      }
      std::printf("\n");
    }
  }
  // Each picture's edits, for finding where errors come from.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::string name = columns[c].first;
    // "this build" becomes errors-this-build.txt, so no listing file name holds a space.
    std::replace(name.begin(), name.end(), ' ', '-');
    std::ofstream listing(folder / ("errors-" + name + ".txt"), std::ios::binary);
    for (const Picture& picture : pictures) {
      const auto found = readings[c].find(picture.name + ".png");
      const std::string read = found != readings[c].end() ? found->second : std::string();
      std::string edits;
      // The listing always compares with spaces kept, so its counts for Chinese pictures can
      // differ from the no-spaces figures.
      const Errors errors = aligned_errors(normalised(picture.truth, true), normalised(read, true), &edits);
      listing << picture.name << " (" << picture.kind << ", " << picture.half << ") " << errors.edits << " edits:"
              << edits << "\n";
    }
  }
  return 0;
}
