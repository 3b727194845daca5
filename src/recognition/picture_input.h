// A picture as the recognition routes take it: a picture file's bytes (loaded, dropped, given to the
// console), or the pixels of a capture, which the offline engine reads as they are. The online routes
// send a file: for pixels it is made when a route first asks for it, once, on the asking thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/bytes.h"
#include "engine/image.h"

namespace qw {

class PictureInput {
 public:
  explicit PictureInput(std::shared_ptr<const Bytes> file) : file_(std::move(file)) {}
  // `make_file` turns the pixels into a picture file when an online route needs one.
  PictureInput(engine::Image pixels, std::function<Bytes()> make_file)
      : pixels_(std::move(pixels)), make_file_(std::move(make_file)) {}
  PictureInput(const PictureInput&) = delete;
  PictureInput& operator=(const PictureInput&) = delete;

  // The picture file: the bytes given, or the one made of the pixels.
  const Bytes& file() const {
    std::call_once(file_made_, [this] {
      if (!file_) file_ = std::make_shared<const Bytes>(make_file_ ? make_file_() : Bytes{});
    });
    return *file_;
  }
  // The pixels, when the picture came as pixels.
  const engine::Image* pixels() const { return pixels_ ? &*pixels_ : nullptr; }

 private:
  std::optional<engine::Image> pixels_;
  std::function<Bytes()> make_file_;
  mutable std::once_flag file_made_;
  mutable std::shared_ptr<const Bytes> file_;
};

}  // namespace qw
