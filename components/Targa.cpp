/*
 * Decodes a Targa picture held in memory into 0xAARRGGBB pixels. The 18-byte header is read and
 * checked first, then the optional colour map, then the pixel data, either raw or as run-length
 * packets. The pixels go into a buffer in stored order, which is then reordered so the top row
 * comes first and each row runs left to right. Each stage checks the bytes left before it reads,
 * and bad or short input raises TTargaError.
 */
#include "components/Targa.h"

#include <algorithm>

namespace orv::tga {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// 5 bits to 8, the low bits filled from the high ones.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }

// One pixel value of `bytes` bytes in Targa's little-endian B, G, R, A order.
uint32_t colourOf(const uint8_t* p, int bits, bool useAlpha) {
  // 15- and 16-bit values hold five bits each of red (bits 10 to 14), green and blue. The top bit
  // becomes one-bit alpha only for 16-bit values with alpha requested, so 15-bit 0x7C00 gives
  // opaque 0xFFFF0000. Unsupported sizes yield opaque black.
  switch (bits) {
    case 15:
    case 16: {
      const uint32_t v = le16(p);
      const uint32_t a = (bits == 16 && useAlpha) ? ((v & 0x8000) ? 255 : 0) : 255;
      return argb(a, expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31));
    }
    case 24:
      return argb(255, p[2], p[1], p[0]);
    case 32:
      return argb(useAlpha ? p[3] : 255, p[2], p[1], p[0]);
    default:
      return 0xFF000000;
  }
}

}  // namespace

TTargaImage Decode(const uint8_t* data, size_t size) {
  if (!data || size < 18) throw TTargaError("Файл Targa короче заголовка");
  const uint8_t idLength = data[0];
  const uint8_t mapType = data[1];
  const uint8_t imageType = data[2];
  const uint32_t mapFirst = le16(data + 3);
  const uint32_t mapLength = le16(data + 5);
  const int mapEntryBits = data[7];
  const int width = int(le16(data + 12));
  const int height = int(le16(data + 14));
  const int depth = data[16];
  const uint8_t descriptor = data[17];
  // The low four descriptor bits give the alpha bit count; bit 4 marks rows stored right to left,
  // and bit 5 marks rows stored top first.
  const int alphaBits = descriptor & 0x0F;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  const bool topDown = (descriptor & 0x20) != 0;

  const bool rle = imageType >= 9 && imageType <= 11;
  // Types 9 to 11 are the run-length forms of 1 to 3, so type 10 is true colour with rle set. Type
  // 0 and every other value are rejected.
  const int kind = rle ? imageType - 8 : imageType;  // 1 colour-mapped, 2 true colour, 3 greyscale
  if (kind < 1 || kind > 3) throw TTargaError("Неизвестный вид рисунка Targa");
  if (width <= 0 || height <= 0) throw TTargaError("Рисунок Targa без размеров");
  // The product is taken in 64 bits, so 65535 by 65535 cannot wrap; that product, about 4.3
  // billion pixels, exceeds kMaxPixels.
  if (uint64_t(width) * uint64_t(height) > kMaxPixels) throw TTargaError("Рисунок Targa слишком велик");

  switch (kind) {
    case 1:
      if (mapType != 1 || (depth != 8 && depth != 16)) throw TTargaError("Неверная палитра рисунка Targa");
      if (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
        throw TTargaError("Неверная палитра рисунка Targa");
      break;
    case 2:
      if (depth != 15 && depth != 16 && depth != 24 && depth != 32) throw TTargaError("Неверная глубина цвета Targa");
      break;
    case 3:
      if (depth != 8 && depth != 16) throw TTargaError("Неверная глубина серого Targa");
      break;
  }

  size_t pos = 18 + size_t(idLength);
  // The colour map: present whenever the header says so, used by colour-mapped pictures.
  std::vector<uint32_t> map;
  if (mapType == 1) {
    // Entry bits round up to whole bytes, so 15 bits take 2 and 24 take 3. A map the header
    // declares is skipped even when the picture does not use it, because the pixel data only
    // starts after it.
    const size_t entryBytes = size_t((mapEntryBits + 7) / 8);
    if (entryBytes == 0 || entryBytes > 4) throw TTargaError("Неверная палитра рисунка Targa");
    const size_t mapBytes = entryBytes * mapLength;
    // pos is checked against size first, so size - pos cannot wrap around.
    if (pos > size || size - pos < mapBytes) throw TTargaError("Палитра рисунка Targa обрезана");
    if (kind == 1) {
      map.reserve(mapLength);
      for (uint32_t i = 0; i < mapLength; ++i)
        map.push_back(colourOf(data + pos + i * entryBytes, mapEntryBits, mapEntryBits == 32 || alphaBits > 0));
    }
    pos += mapBytes;
  } else if (mapType > 1) {
    throw TTargaError("Неизвестный вид палитры Targa");
  }
  if (pos > size) throw TTargaError("Рисунок Targa обрезан");

  const size_t bpp = size_t((depth + 7) / 8);
  const uint64_t count = uint64_t(width) * uint64_t(height);
  const size_t left = size - pos;
  // Allocation follows what the file can hold: raw data needs every byte;
  // a run-length packet of at least two bytes gives at most 128 pixels.
  if (!rle && left / bpp < count) throw TTargaError("Рисунок Targa обрезан");
  // Example: 100 bytes left can yield at most 6400 pixels, so a header that asks for more fails
  // here before any allocation.
  if (rle && uint64_t(left) * 64 < count) throw TTargaError("Рисунок Targa обрезан");

  const bool useAlpha = alphaBits > 0;
  auto decodePixel = [&](const uint8_t* p) -> uint32_t {
    switch (kind) {
      case 1: {
        const uint32_t index = depth == 8 ? p[0] : le16(p);
        // An index outside the map shows black rather than failing the whole picture.
        return index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst] : 0xFF000000;
      }
      case 2:
        return colourOf(p, depth, useAlpha);
      default: {
        const uint32_t g = p[0];
        const uint32_t a = depth == 16 && useAlpha ? p[1] : 255;
        return argb(a, g, g, g);
      }
    }
  };

  TTargaImage img;
  img.width = width;
  img.height = height;
  // Alpha is reported only where the pixel format can carry it: colour-mapped pictures, 16- and
  // 32-bit true colour and 16-bit greyscale, in each case only when the descriptor declares alpha
  // bits.
  img.hasAlpha = useAlpha && (kind != 2 || depth == 32 || depth == 16) && (kind != 3 || depth == 16);
  std::vector<uint32_t> stored(static_cast<size_t>(count));
  if (!rle) {
    for (uint64_t i = 0; i < count; ++i) stored[size_t(i)] = decodePixel(data + pos + size_t(i) * bpp);
  } else {
    uint64_t i = 0;
    while (i < count) {
      if (pos >= size) throw TTargaError("Рисунок Targa обрезан");
      const uint8_t header = data[pos++];
      // The low seven bits plus one give 1 to 128 pixels, so header 0x85 is a repeat packet of 6.
      // The count is capped at the pixels still missing, so an overlong final packet never writes
      // past the buffer.
      const uint64_t n = std::min<uint64_t>((header & 0x7F) + 1, count - i);
      if (header & 0x80) {
        if (size - pos < bpp) throw TTargaError("Рисунок Targa обрезан");
        const uint32_t v = decodePixel(data + pos);
        pos += bpp;
        std::fill_n(stored.begin() + ptrdiff_t(i), size_t(n), v);
      } else {
        if ((size - pos) / bpp < n) throw TTargaError("Рисунок Targa обрезан");
        for (uint64_t k = 0; k < n; ++k, pos += bpp) stored[size_t(i + k)] = decodePixel(data + pos);
      }
      i += n;
    }
  }

  // Stored rows run bottom-up unless the descriptor says otherwise.
  img.pixels.resize(size_t(count));
  for (int y = 0; y < height; ++y) {
    // Without the top-down bit, stored row 0 is the bottom row: with height 4, output row 0 takes
    // stored row 3.
    const int srcRow = topDown ? y : height - 1 - y;
    const uint32_t* src = stored.data() + size_t(srcRow) * size_t(width);
    uint32_t* dst = img.pixels.data() + size_t(y) * size_t(width);
    if (rightToLeft) std::reverse_copy(src, src + width, dst);
    else std::copy(src, src + width, dst);
  }
  return img;
}

}  // namespace orv::tga
