// The Targa reader: every kind of file (colour-mapped, true colour, grey,
// run-length encoded, either row order, with and without the footer), damaged
// files refused, and the picture control showing what the plugin could not.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

#include <string>
#include <vector>

#include "components/EDBImage.h"
#include "components/Targa.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Defaults describe the plain case: an uncompressed true-colour (type 2), 24-bit, 2 x 2 picture
// with no colour map and descriptor 0, which the tests read as rows stored bottom-up. Each case
// overrides only the fields it needs.
struct Header {
  uint8_t type = 2, mapType = 0;
  uint16_t mapFirst = 0, mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 2, height = 2;
  uint8_t depth = 24, descriptor = 0;
};

// Lays out the 18-byte header with each 16-bit field low byte first, then the id field, the colour
// map and the pixel data in that order. With footer set, it appends 8 zero bytes and the signature
// including its closing NUL, which sizeof counts, for 26 bytes in all. The id length is stored in
// one byte, so ids must stay under 256 characters.
Bytes targa(const Header& h, const Bytes& map, const Bytes& data, bool footer = false, const std::string& id = {}) {
  Bytes b = {uint8_t(id.size()), h.mapType, h.type,
             uint8_t(h.mapFirst), uint8_t(h.mapFirst >> 8), uint8_t(h.mapLength), uint8_t(h.mapLength >> 8),
             h.mapBits, 0, 0, 0, 0,
             uint8_t(h.width), uint8_t(h.width >> 8), uint8_t(h.height), uint8_t(h.height >> 8),
             h.depth, h.descriptor};
  for (char c : id) b.push_back(uint8_t(c));  // GCC 12 misreads an insert here as out of bounds
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), data.begin(), data.end());
  if (footer) {
    const Bytes f(8, 0);
    b.insert(b.end(), f.begin(), f.end());
    const char sig[] = "TRUEVISION-XFILE.";
    b.insert(b.end(), sig, sig + sizeof sig);
  }
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 2 x 2 picture every case holds: red, green over blue, white.
const std::vector<uint32_t> kPicture = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
// Pixels as stored, B G R (A).
const Bytes R24 = {0, 0, 255}, G24 = {0, 255, 0}, B24 = {255, 0, 0}, W24 = {255, 255, 255};
const Bytes R32 = {0, 0, 255, 255}, G32 = {0, 255, 0, 255}, B32 = {255, 0, 0, 255}, W32 = {255, 255, 255, 255};
// These are little-endian 15-bit words with 5 bits per channel and the top bit clear. R16 is
// 0x7C00, with red filling bits 10 to 14. W16 is 0x7FFF, with all three channels full.
const Bytes R16 = {0x00, 0x7C}, G16 = {0xE0, 0x03}, B16 = {0x1F, 0x00}, W16 = {0xFF, 0x7F};

}  // namespace

TEST(Targa, EveryKindOfFileGivesThePicture) {
  // The top bit makes the first stored row the top of the picture, and the rtl bit stores each row
  // from its right edge. An 8 in the low bits, as in top | 8, marks 8 alpha bits.
  const uint8_t top = 0x20, rtl = 0x10;
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"true colour, bottom-up, no footer", targa({}, {}, cat({B24, W24, R24, G24}))},
      {"true colour with footer", targa({}, {}, cat({B24, W24, R24, G24}), true)},
      {"32 bits with alpha, top-down", targa({.depth = 32, .descriptor = uint8_t(top | 8)}, {}, cat({R32, G32, B32, W32}))},
      {"15-bit colours, top-down", targa({.depth = 16, .descriptor = top}, {}, cat({R16, G16, B16, W16}))},
      {"right to left", targa({.descriptor = uint8_t(top | rtl)}, {}, cat({G24, R24, W24, B24}))},
      // A raw packet crossing rows, then a run.
      {"run-length true colour", targa({.type = 10, .descriptor = top}, {}, cat({{0x02}, R24, G24, B24, {0x80}, W24}))},
      {"run-length bottom-up, runs only",
       targa({.type = 10, .width = 2, .height = 2}, {}, cat({{0x00}, B24, {0x80}, W24, {0x00}, R24, {0x00}, G24}))},
      // Map entries 2..5 after a three-byte id field.
      {"colour-mapped",
       targa({.type = 1, .mapType = 1, .mapFirst = 2, .mapLength = 4, .mapBits = 24, .depth = 8, .descriptor = top},
             cat({R24, G24, B24, W24}), {2, 3, 4, 5}, false, "abc")},
      {"run-length colour-mapped",
       targa({.type = 9, .mapType = 1, .mapFirst = 2, .mapLength = 4, .mapBits = 24, .depth = 8, .descriptor = top},
             cat({R24, G24, B24, W24}), {0x80, 2, 0x02, 3, 4, 5})},
      {"colour-mapped, 16-bit map",
       targa({.type = 1, .mapType = 1, .mapLength = 4, .mapBits = 16, .depth = 8, .descriptor = top},
             cat({R16, G16, B16, W16}), {0, 1, 2, 3})},
      // A true-colour picture may carry a colour map it does not use.
      {"unused map skipped", targa({.mapType = 1, .mapLength = 1, .mapBits = 24, .descriptor = top}, W24,
                                   cat({R24, G24, B24, W24}))},
  };
  // Every case must give the same picture, so bottom-up files store the lower row first (B, W,
  // then R, G). In run-length data, a packet byte with the high bit clear carries count + 1 raw
  // pixels, and one with it set repeats the next pixel count + 1 times. So 0x02 gives R, G and B
  // across the row break, and 0x80 gives one W. Colour-map indices count from mapFirst, so with
  // mapFirst 2, index 2 names the first stored entry.
  for (const auto& c : cases) {
    orv::tga::TTargaImage img;
    ASSERT_NO_THROW(img = orv::tga::Decode(c.file.data(), c.file.size())) << c.what;
    EXPECT_EQ(img.width, 2) << c.what;
    EXPECT_EQ(img.height, 2) << c.what;
    EXPECT_EQ(img.pixels, kPicture) << c.what;
  }
}

TEST(Targa, GreyscaleAndAlpha) {
  // Each grey byte is copied into red, green and blue with full alpha, so 0x80 becomes 0xFF808080.
  auto grey = targa({.type = 3, .width = 3, .height = 1, .depth = 8}, {}, {0x00, 0x80, 0xFF});
  auto img = orv::tga::Decode(grey.data(), grey.size());
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF}));
  EXPECT_FALSE(img.hasAlpha);
  // Type 11 is run-length grey. At 16 bits each pixel is a grey byte then an alpha byte, and the
  // alpha is kept because the descriptor declares 8 alpha bits. Packet 0x82 repeats the pixel 3
  // times, giving 0x7F404040 for each.
  grey = targa({.type = 11, .width = 3, .height = 1, .depth = 16, .descriptor = 8}, {}, {0x82, 0x40, 0x7F});
  img = orv::tga::Decode(grey.data(), grey.size());
  EXPECT_EQ(img.pixels, (std::vector<uint32_t>(3, 0x7F404040)));
  EXPECT_TRUE(img.hasAlpha);
  // Without alpha bits in the descriptor the fourth byte is no transparency.
  const auto opaque = targa({.width = 1, .height = 1, .depth = 32}, {}, {1, 2, 3, 0});
  // Bytes 1, 2 and 3 are blue, green and red, giving 0x030201, and the zero fourth byte becomes
  // opaque 0xFF.
  EXPECT_EQ(orv::tga::Decode(opaque.data(), opaque.size()).pixels[0], 0xFF030201u);
}

// Each file must end in TTargaError. The 17-byte header is one byte short of 18. Run packet 0x83
// asks for four copies of a pixel that has only one of its three bytes. The huge cases claim 65535
// x 65535 pixels while holding only a few bytes.
TEST(Targa, DamagedFilesAreRefused) {
  const Bytes body = cat({B24, W24, R24, G24});
  Bytes truncated = targa({}, {}, body);
  truncated.pop_back();
  Bytes hugeDims = targa({.width = 65535, .height = 65535}, {}, body);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"short header", Bytes(17, 0)},
      {"truncated data", truncated},
      {"truncated run-length data", targa({.type = 10}, {}, cat({{0x02}, R24, G24, B24}))},
      {"run packet without its pixel", targa({.type = 10}, {}, {0x83, 0})},
      {"unknown type", targa({.type = 4}, {}, body)},
      {"zero width", targa({.width = 0}, {}, body)},
      {"bad depth", targa({.depth = 12}, {}, body)},
      {"huge size, tiny file", hugeDims},
      {"huge run-length size", targa({.type = 10, .width = 65535, .height = 65535}, {}, {0xFF, 1, 2, 3})},
      {"colour-mapped without a map", targa({.type = 1, .depth = 8}, {}, {0, 0, 0, 0})},
      {"map cut short", targa({.type = 1, .mapType = 1, .mapLength = 200, .mapBits = 24, .depth = 8}, W24, {})},
      {"id field past the end", [] {
         Bytes b = targa({}, {}, {});
         b[0] = 200;
         return b;
       }()},
  };
  for (const auto& c : cases)
    EXPECT_THROW(orv::tga::Decode(c.file.data(), c.file.size()), orv::tga::TTargaError) << c.what;
  // A null pointer with zero length is refused the same way.
  EXPECT_THROW(orv::tga::Decode(nullptr, 0), orv::tga::TTargaError);
}

// The picture control recognises the format from the bytes and decodes the top-down run-length
// file, so pixel (0, 0) is red and (1, 1) is white. Save must hand back exactly the bytes it was
// given. A 20-byte prefix (the header plus two data bytes) fails as the control's own
// TGraphicError.
TEST(Targa, PictureControlShowsCompressedTargaAndStoresItUnchanged) {
  const Bytes file = targa({.type = 10, .descriptor = 0x20}, {}, cat({{0x02}, R24, G24, B24, {0x80}, W24}));
  const QByteArray bytes(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
  ASSERT_EQ(SniffFormatList(bytes), TGraphicKind::Targa);
  const TGraphic g = DecodeGraphic(TGraphicKind::Targa, bytes);
  EXPECT_EQ(g.image.size(), QSize(2, 2));
  EXPECT_EQ(g.image.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(g.image.pixel(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(g.Save(), bytes);
  EXPECT_THROW(DecodeGraphic(TGraphicKind::Targa, bytes.left(20)), TGraphicError);
}
