// Text detection: the picture scaled and normalised for the detection model, and the model's text
// probability map turned into boxes (differentiable binarisation post-processing).
#pragma once

#include <vector>

#include "engine/image.h"
#include "engine/tensor.h"

namespace qw::engine {

struct DetectionSize {
  int width = 0;   // multiples of 32, as the model's down-sampling needs
  int height = 0;
};

// Screenshots are read at their own resolution: scaling a full-HD screen down to the customary
// 960-pixel side would halve its 12-pixel UI text, below what the models read. Only pictures beyond
// `largest_pixels` are scaled down (to that many pixels); each side is then rounded to a multiple of
// 32, at least 32.
DetectionSize detection_size(int width, int height, long long largest_pixels = 3'686'400 /* 2560 x 1440 */);

// The picture resized to `size`, as [1, 3, H, W]: x / 255, less the mean, over the deviation, per
// channel in BGR order.
Tensor detection_input(const Image& image, DetectionSize size);

struct DetectionOptions {
  float pixel_threshold = 0.3f;   // a pixel is text above this probability
  float box_threshold = 0.6f;     // a region is kept when its box's mean probability reaches this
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

// A box of the map scaled to the picture's pixels and clipped to it.
Box to_picture(const Box& box, DetectionSize map, int picture_width, int picture_height);

}  // namespace qw::engine
