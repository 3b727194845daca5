// Pictures of the screen as PNG files, through the system's imaging component (WIC). The capture is
// sent as PNG: lossless like the BMP it replaces, and a screen of text shrinks to a small fraction of
// it, so a large selection still fits the recognition request.
#pragma once

#include "common/bytes.h"
#include "common/screen_picture.h"

namespace qw::app {

// An 8-bit RGB, non-interlaced PNG file of `picture`; empty bytes for an empty picture or when the
// encoder fails. Needs COM on the calling thread (the UI thread has it).
Bytes encode_png(const Picture24& picture);

// Which row filter the encoder uses (WICPngFilterOption values). Only the benchmark asks for
// another than the program's choice, to measure the choice.
Bytes encode_png_with_filter(const Picture24& picture, int filter_option);

}  // namespace qw::app
