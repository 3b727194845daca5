/*
 * Judges a picture from its header's size alone: no size or a side under one is unreadable, and a
 * side or area past the limits is a bad size.
 */
#include "service/picture_header.h"

#include "common/picture_size.h"

namespace qw {

PictureProblem check_picture_header(const Bytes& picture) {
  const auto size = picture_size_from_header(picture);
  if (!size || size->width <= 0 || size->height <= 0) return PictureProblem::unreadable;
  if (size->width > kLargestPictureSide || size->height > kLargestPictureSide ||
      static_cast<long long>(size->width) * size->height > kLargestPicturePixels) {
    return PictureProblem::bad_size;
  }
  return PictureProblem::none;
}

}  // namespace qw
