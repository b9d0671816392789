#pragma once
// Colour values as the forms and stored settings carry them: either an RGB
// colour (red in the low byte, then green, then blue) or a system colour
// (high byte 0xFF, low byte the index of the system colour).
#include <cstdint>

namespace orv {

using TColor = std::uint32_t;

constexpr TColor rgbColor(int r, int g, int b) {
  return TColor(r & 0xFF) | (TColor(g & 0xFF) << 8) | (TColor(b & 0xFF) << 16);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowFrame = 0xFF000006;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor cl3DDkShadow = 0xFF000015;
constexpr TColor cl3DLight = 0xFF000016;
constexpr TColor clInfoBk = 0xFF000018;

// The RGB value a colour stands for now; system colours resolve to the
// classic desktop scheme, so drawings come out the same on every machine.
TColor colorToRgb(TColor c);

inline int colorRed(TColor c) { return int(c & 0xFF); }
inline int colorGreen(TColor c) { return int((c >> 8) & 0xFF); }
inline int colorBlue(TColor c) { return int((c >> 16) & 0xFF); }

}  // namespace orv
