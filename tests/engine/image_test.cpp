// Pictures: cropping, resizing and turning, and decoding files, hostile ones included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/screen_picture.h"
#include "engine/image.h"

namespace qw::engine {
namespace {

TEST(ImageOperations, CropClipsResizeInterpolatesRotateTurnsRound) {
  Image image(3, 2);
  for (std::size_t i = 0; i < image.bgr.size(); ++i) image.bgr[i] = static_cast<std::uint8_t>(i);
  const Image corner = cropped(image, {2, 1, 5, 5});
  ASSERT_EQ(corner.width, 1);
  ASSERT_EQ(corner.height, 1);
  EXPECT_EQ(corner.pixel(0, 0)[0], image.pixel(2, 1)[0]);
  EXPECT_TRUE(cropped(image, {5, 5, 2, 2}).empty());
  const Image turned = rotated_180(image);
  EXPECT_EQ(turned.pixel(0, 0)[1], image.pixel(2, 1)[1]);
  EXPECT_EQ(turned.pixel(2, 1)[2], image.pixel(0, 0)[2]);

  Image ramp(2, 1);
  ramp.bgr = {0, 0, 0, 200, 200, 200};
  const Image wider = resized(ramp, 4, 1);
  EXPECT_EQ(wider.pixel(0, 0)[0], 0);
  EXPECT_EQ(wider.pixel(1, 0)[0], 50);
  EXPECT_EQ(wider.pixel(2, 0)[0], 150);
  EXPECT_EQ(wider.pixel(3, 0)[0], 200);
}

TEST(ImageOf, AScreenPictureGivesTheEngineThePixelsItsBmpFileWould) {
  Picture24 screen;
  screen.width = 5;  // rows padded to 16 bytes
  screen.height = 3;
  screen.pixels.resize(screen.stride() * screen.height, 0xEE);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width * 3; ++x) screen.pixels[y * screen.stride() + x] = static_cast<std::uint8_t>(y * 40 + x);
  }
  const Image pixels = image_of(screen);
  std::string error;
  const auto decoded = decode_picture(bmp_file_bytes(screen), error);
  ASSERT_TRUE(decoded) << error;
  EXPECT_EQ(pixels.width, decoded->width);
  EXPECT_EQ(pixels.height, decoded->height);
  EXPECT_EQ(pixels.bgr, decoded->bgr);
  EXPECT_TRUE(image_of(Picture24{}).empty());
}

// A 24-bit BMP file of `width` × `height` pixels, bottom row first, every pixel (b, g, r).
Bytes bmp_file(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  const int row = (width * 3 + 3) / 4 * 4;
  const std::uint32_t size = 54 + static_cast<std::uint32_t>(row * height);
  Bytes file(size, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = 54 + static_cast<std::size_t>(y) * row + x * 3;
      file[at] = b, file[at + 1] = g, file[at + 2] = r;
    }
  }
  return file;
}

// The same BMP stored top down: its header gives the height negative.
Bytes top_down(Bytes bmp) {
  std::uint32_t height = 0;
  for (int k = 0; k < 4; ++k) height |= static_cast<std::uint32_t>(bmp[22 + k]) << (8 * k);
  const std::uint32_t negative = ~height + 1;
  for (int k = 0; k < 4; ++k) bmp[22 + k] = static_cast<std::uint8_t>(negative >> (8 * k));
  return bmp;
}

TEST(DecodePicture, ReadsBgrPixelsAndRefusesWhatIsNoPicture) {
  std::string error;
  const auto picture = decode_picture(bmp_file(5, 3, 10, 20, 30), error);
  ASSERT_TRUE(picture) << error;
  EXPECT_EQ(picture->width, 5);
  EXPECT_EQ(picture->height, 3);
  EXPECT_EQ(picture->pixel(4, 2)[0], 10);
  EXPECT_EQ(picture->pixel(4, 2)[2], 30);

  const struct {
    Bytes file;
    const char* says;
  } refused[] = {
      {{}, "empty"},
      {Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, "no PNG"},
      {bmp_file(1, 1, 0, 0, 0), nullptr},
      {top_down(bmp_file(4, 3, 0, 0, 0)), nullptr},
  };
  for (const auto& c : refused) {
    error.clear();
    const auto decoded = decode_picture(c.file, error);
    if (c.says == nullptr) {
      EXPECT_TRUE(decoded);
      continue;
    }
    EXPECT_FALSE(decoded);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(DecodePicture, RefusesAHugePictureFromItsHeaderAlone) {
  Bytes header = bmp_file(1, 1, 0, 0, 0);
  header[18] = 0x00, header[19] = 0x50;  // 20480 pixels wide
  std::string error;
  EXPECT_FALSE(decode_picture(header, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// A PNG of one RGB pixel whose one IDAT chunk holds `compressed`, its length given as `claimed_length`
// (the CRCs are not checked by the decoder and left zero).
Bytes one_pixel_png(const Bytes& compressed, std::uint32_t claimed_length) {
  Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char* type, const Bytes& data, std::uint32_t length) {
    for (int k = 3; k >= 0; --k) file.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), 4, 0);
  };
  chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}, 13);
  chunk("IDAT", compressed, claimed_length);
  chunk("IEND", {}, 0);
  return file;
}

// A zlib stream of `size` zero bytes, made of the longest back-references a fixed-code block has:
// 13 bits for every 258 bytes.
Bytes zeros_compressed(std::size_t size) {
  Bytes stream{0x78, 0x01};
  std::uint32_t bits = 0;
  int bit_count = 0;
  const auto put = [&](std::uint32_t value, int count, bool code) {  // codes go most significant bit first
    for (int k = 0; k < count; ++k) {
      const int bit = code ? (value >> (count - 1 - k)) & 1 : (value >> k) & 1;
      bits |= static_cast<std::uint32_t>(bit) << bit_count;
      if (++bit_count == 8) stream.push_back(static_cast<std::uint8_t>(bits)), bits = 0, bit_count = 0;
    }
  };
  put(1, 1, false);       // the last block
  put(1, 2, false);       // fixed codes
  put(0x30, 8, true);     // the literal 0
  for (std::size_t written = 1; written + 258 <= size; written += 258) {
    put(0xC5, 8, true);   // length 258
    put(0, 5, true);      // distance 1
  }
  put(0, 7, true);        // end of block
  if (bit_count > 0) stream.push_back(static_cast<std::uint8_t>(bits));
  stream.insert(stream.end(), 4, 0);  // the checksum, not checked
  return stream;
}

TEST(DecodePicture, RefusesDataThatClaimsFarMoreMemoryThanItsPicture) {
  const Bytes small = zeros_compressed(259);
  const Bytes inflating = zeros_compressed(4 << 20);  // 4 MB for one pixel, from 26 KB
  const struct {
    const char* name;
    Bytes file;
    bool decodes;
  } cases[] = {
      {"one pixel", one_pixel_png(small, static_cast<std::uint32_t>(small.size())), true},
      {"a chunk claiming a gigabyte", one_pixel_png(small, 1u << 30), false},
      {"a stream inflating past the picture", one_pixel_png(inflating, static_cast<std::uint32_t>(inflating.size())), false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto decoded = decode_picture(c.file, error);
    EXPECT_EQ(decoded.has_value(), c.decodes) << c.name << ": " << error;
    if (!c.decodes) {
      EXPECT_NE(error.find("claims more memory"), std::string::npos) << c.name << ": " << error;
    }
  }
}

// An 8 × 8 grey JPEG's header followed by a Huffman table of 8 × 255 codes of 9 to 16 bits: valid
// code lengths, but far more codes than a table holds (256).
Bytes jpeg_with_oversized_huffman_table() {
  Bytes file{0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  constexpr int kCodes = 8 * 255;
  const int length = 2 + 1 + 16 + kCodes;
  file.insert(file.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), 0x00});
  for (int bits = 1; bits <= 16; ++bits) file.push_back(bits > 8 ? 255 : 0);
  for (int i = 0; i < kCodes; ++i) file.push_back(static_cast<std::uint8_t>(i));
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

TEST(DecodePicture, RefusesAHuffmanTableOfMoreCodesThanItHolds) {
  std::string error;
  EXPECT_FALSE(decode_picture(jpeg_with_oversized_huffman_table(), error));
  EXPECT_NE(error.find("bad DHT header"), std::string::npos) << error;
}

// An 8 × 8 grey JPEG whose scan uses a Huffman table the file never defines.
Bytes jpeg_without_huffman_tables() {
  Bytes file{0xFF, 0xD8, 0xFF, 0xDB, 0, 0x43, 0};
  file.insert(file.end(), 64, 1);
  file.insert(file.end(), {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0x3F, 0});
  file.insert(file.end(), 32, 0x5A);
  file.insert(file.end(), {0xFF, 0xD9});
  return file;
}

// What the decoder makes of a picture, as one comparable text.
std::string decoding_of(const Bytes& file) {
  std::string error;
  const auto picture = decode_picture(file, error);
  return picture ? std::string(picture->bgr.begin(), picture->bgr.end()) : error;
}

TEST(DecodePicture, NeverReadsMemoryItDidNotWrite) {
  // Memory that held something else just before the decoding: the decoder's state would be made of it
  // if it read any part before writing it (another client's picture, in the service).
  const auto after_memory_held = [](std::uint8_t fill) {
    std::vector<std::uint8_t*> blocks;
    for (std::size_t size = 1024; size <= 96 * 1024; size += 1024) {
      blocks.push_back(static_cast<std::uint8_t*>(std::malloc(size)));
      std::fill_n(blocks.back(), size, fill);
    }
    for (std::uint8_t* block : blocks) std::free(block);
    return decoding_of(jpeg_without_huffman_tables());
  };
  const std::string first = after_memory_held(0x00);
  for (const std::uint8_t fill : {0xBE, 0x11, 0xFF, 0x00}) EXPECT_EQ(after_memory_held(fill), first) << int{fill};
}

}  // namespace
}  // namespace qw::engine
