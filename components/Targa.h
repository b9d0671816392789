#pragma once
// Reader of Truevision Targa pictures: colour-mapped, true-colour and
// greyscale, uncompressed or run-length encoded, with or without the
// version 2.0 footer (which it does not need). Qt-free, so it can be fuzzed
// alone. A damaged file is reported by an exception, never read past.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace orv::tga {

class TTargaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TTargaImage {
  int width = 0;
  int height = 0;
  bool hasAlpha = false;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first, left to right
};

// Largest picture read, in pixels: a damaged header must not allocate gigabytes.
inline constexpr uint64_t kMaxPixels = uint64_t(1) << 28;

TTargaImage Decode(const uint8_t* data, size_t size);

}  // namespace orv::tga
