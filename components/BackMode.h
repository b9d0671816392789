#pragma once
// Background painting shared by the wait and progress windows, and the colour
// values the components keep in their settings.
#include <array>
#include <cstdint>
#include <utility>

#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

// A colour as the stored settings hold it: red in bits 0-7, green in 8-15,
// blue in 16-23. A high byte of 0xFF marks a system colour whose low byte is
// the system colour's number; ColorToQColor resolves it through the palette.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor clInfoText = 0xFF000017;
constexpr TColor clInfoBk = 0xFF000018;

// The colour on screen; system colours come from the application palette.
QColor ColorToQColor(TColor c);
// The plain RGB value of a screen colour (never a system colour).
TColor QColorToColor(const QColor& c);
// The colour made of the three low bytes only, as the gradient takes it:
// a system colour constant is not resolved (clBtnFace gives RGB(15, 0, 0)).
QColor ColorLowBytes(TColor c);

enum TBackMode {
  bmDefault,
  bmWallPaper,
  bmGradientVert,
  bmGradientHorz,
  bmGradientDblVert,
  bmGradientDblHorz,
};

// Which way the "Vert" modes run: the wait window paints their bands from top
// to bottom, the progress window from left to right; the "Horz" modes run the
// other way in each.
enum class TBackWindow { Wait, Progress };

using TGradientTable = std::array<QRgb, 100>;

// 100 colours from StartColor towards EndColor (EndColor itself is reached
// only when both are equal).
TGradientTable BuildGradientTable(TColor startColor, TColor endColor);

// a * b / c rounded to the nearest integer, halves away from zero; 0 for c = 0.
int MulDiv(int a, int b, int c);

// Extent [first, second) of band k (0..99) along an axis of the given length.
std::pair<int, int> GradientBand(int k, int extent);

// Colour table entry that fills band k in a single or a double gradient.
int GradientEntryForBand(int k, bool doubleGradient);

// Paints the background of a window of the given size. A null or empty
// wallpaper paints nothing in bmWallPaper; bmDefault paints nothing at all
// (the window colour shows).
void PaintBackMode(QPainter& painter, QSize size, TBackMode mode, TColor startColor, TColor endColor,
                   const QImage* wallPaper, TBackWindow window);
