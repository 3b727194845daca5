// Text detection: the picture scaled and normalised for the detection model, and the model's text
// probability map turned into boxes (differentiable binarisation post-processing).
#pragma once

#include <vector>

#include "engine/image.h"
#include "engine/tensor.h"

namespace qw::engine {

// How a picture lies in the detection model's input: scaled by `scale`, with `border` pixels of its
// own edge repeated around it (text touching a picture's edge is found far more reliably with room
// around it), the whole rounded up to multiples of 32 as the model's down-sampling needs.
struct DetectionGeometry {
  double scale = 1;
  int border = 0;
  int width = 0;   // the input's (and the probability map's) size
  int height = 0;
};

inline constexpr int kDetectionBorder = 16;

// Screenshots are read at their own resolution: scaling a full-HD screen down to the customary
// 960-pixel side would halve its 12-pixel UI text, below what the models read. Only pictures beyond
// `largest_pixels` are scaled down (to that many pixels).
DetectionGeometry detection_geometry(int width, int height, long long largest_pixels = 3'686'400 /* 2560 x 1440 */,
                                     int border = kDetectionBorder);

// The picture laid out by `geometry` as [1, 3, H, W]: x / 255, less the mean, over the deviation, per
// channel in BGR order.
Tensor detection_input(const Image& image, const DetectionGeometry& geometry);

// Rows of the detection input run through the model on their own: the runtime's memory grows with
// the input, so a full screen is detected in bands. Each band has `overlap` rows of context above and
// below the rows it keeps, so text across a band's edge is seen whole by one of them (a line split
// with less context than a line's own height around it can score below the box threshold).
struct RowBand {
  int top = 0;        // the band's first input row
  int rows = 0;
  int keep_top = 0;   // the first row of the probability map this band supplies
  int keep_rows = 0;
};

inline constexpr int kBandOverlap = 64;
inline constexpr long long kBandPixels = 750'000;

// Bands covering `height` rows (a multiple of 32) of which the model sees `width` columns, each at most
// `band_pixels` (and never below 2 × overlap + 32 rows), their kept rows in order and without gaps.
std::vector<RowBand> row_bands(int width, int height, long long band_pixels = kBandPixels, int overlap = kBandOverlap);
// Columns of a band that the model has to see. Where a band's column is one flat colour from top to
// bottom (within `flat_tolerance`, in the input's normalised units) and no column with more in it
// lies within `overlap` columns, there is no text to find, and the model is not run there: on a
// screenshot that is most of a window's background. Runs are a multiple of 32 wide and never share
// a column.
struct ColumnSpan {
  int left = 0;
  int width = 0;
  int right() const { return left + width; }
};

// Eight grey levels, as far apart as the normalised channel values of any two such pixels can be.
inline constexpr float kFlatTolerance = 8.0f / 255.0f / 0.224f;

std::vector<ColumnSpan> content_columns(const Tensor& input, const RowBand& band, int overlap = kBandOverlap,
                                        float flat_tolerance = kFlatTolerance);
// The band's rows, the span's columns, of a [1, C, H, W] input.
Tensor band_of(const Tensor& input, const RowBand& band, const ColumnSpan& columns);

struct DetectionOptions {
  float pixel_threshold = 0.3f;   // a pixel is text above this probability
  // A region is kept when the mean probability of its own pixels reaches this. (Not its bounding
  // box's: a line's descenders make its box taller than the band the model is sure of, and a long
  // light-on-dark line full of g, p and y was lost whole at a box mean of 0.58.)
  float box_threshold = 0.6f;
  double unclip_ratio = 1.5;      // how far a region's box grows back to the whole text
  int smallest_side = 3;          // regions thinner than this are noise
  int largest_count = 1000;
};

struct ScoredBox {
  Box box;
  float score = 0;
};

// The text regions of a `width` × `height` probability map, each as the bounding box of a connected
// region (8-neighbours) of pixels above the pixel threshold, grown by area × ratio / perimeter on
// every side, in map pixels. Order: as found, top to bottom.
std::vector<ScoredBox> find_text_boxes(const float* probability, int width, int height,
                                       const DetectionOptions& options = {});

// A box of the map in the picture's pixels, clipped to it.
Box to_picture(const Box& box, const DetectionGeometry& geometry, int picture_width, int picture_height);

}  // namespace qw::engine
