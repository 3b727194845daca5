#include "engine/line_recognition.h"

#include <algorithm>

#include "engine/line_input.h"

namespace qw::engine {

CharacterSet::CharacterSet(const std::string& dictionary_text) {
  std::size_t start = 0;
  while (start < dictionary_text.size()) {
    std::size_t end = dictionary_text.find('\n', start);
    if (end == std::string::npos) end = dictionary_text.size();
    std::string line = dictionary_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    characters_.push_back(std::move(line));
    start = end + 1;
  }
}

const std::string& CharacterSet::text(std::size_t index) const {
  if (index >= 1 && index <= characters_.size()) return characters_[index - 1];
  if (index == characters_.size() + 1) return space_;
  return nothing_;
}

std::vector<std::size_t> batch_sizes(const std::vector<int>& widths, std::size_t largest_count,
                                     long long largest_columns) {
  std::vector<std::size_t> sizes;
  std::size_t count = 0;
  int widest = 0;
  for (const int width : widths) {
    const int batch_widest = std::max(widest, width);
    if (count > 0 && (count == largest_count || static_cast<long long>(count + 1) * batch_widest > largest_columns)) {
      sizes.push_back(count);
      count = 0;
      widest = 0;
    }
    ++count;
    widest = std::max(widest, width);
  }
  if (count > 0) sizes.push_back(count);
  return sizes;
}

int recognition_batch_width(const std::vector<const Image*>& lines) {
  int width = kSmallestRecognitionWidth;
  for (const Image* line : lines) {
    width = std::max(width, scaled_line_width(line->width, line->height, kRecognitionHeight, kLargestRecognitionWidth));
  }
  return width;
}

Tensor recognition_input(const std::vector<const Image*>& lines) {
  return line_batch_input(lines, kRecognitionHeight, recognition_batch_width(lines));
}

namespace {

// The index of the largest of `count` values (the first of equals). Two passes the compiler can
// vectorise, the maximum in eight lanes and then where it first occurs, instead of one comparison
// after another: a batch's output is millions of values.
std::size_t index_of_largest(const float* values, std::size_t count) {
  constexpr std::size_t kLanes = 8;
  float lanes[kLanes];
  std::fill_n(lanes, kLanes, values[0]);
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = std::max(lanes[k], values[i + k]);
  }
  float largest = *std::max_element(lanes, lanes + kLanes);
  for (; i < count; ++i) largest = std::max(largest, values[i]);
  return static_cast<std::size_t>(std::find(values, values + count, largest) - values);
}

}  // namespace

DecodedLine decode_line(const Tensor& probabilities, std::size_t n, const CharacterSet& characters) {
  DecodedLine line;
  if (probabilities.shape.size() != 3 || probabilities.shape[2] < 1) return line;
  const auto steps = static_cast<std::size_t>(probabilities.shape[1]);
  const auto classes = static_cast<std::size_t>(probabilities.shape[2]);
  const float* first = probabilities.values.data() + n * steps * classes;
  std::size_t previous = 0;
  double confidence_sum = 0;
  std::size_t kept = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* step = first + t * classes;
    const std::size_t best = index_of_largest(step, classes);
    if (best != 0 && best != previous) {
      line.text += characters.text(best);
      confidence_sum += step[best];
      ++kept;
    }
    previous = best;
  }
  // A space the recogniser sees in the margin before or after the text is no part of it.
  const std::size_t begin = line.text.find_first_not_of(' ');
  line.text = begin == std::string::npos ? std::string() : line.text.substr(begin, line.text.find_last_not_of(' ') + 1 - begin);
  line.confidence = kept > 0 ? static_cast<float>(confidence_sum / kept) : 0.0f;
  return line;
}

}  // namespace qw::engine
