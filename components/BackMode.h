#pragma once
// Background painting shared by the wait and progress windows, and the colour
// values the components keep in their settings.
#include <array>
#include <cstdint>
#include <utility>

#include <QColor>
#include <QImage>
#include <QSize>

#include "components/ProgressCylColor.h"

class QPainter;

// Colours as the stored settings hold them (red in the low byte; a high byte
// of 0xFF marks a system colour): one type and one set of names for all the
// components, taken from the shared colour header.
using orv::TColor;
using orv::clBlack;
using orv::clMaroon;
using orv::clGreen;
using orv::clNavy;
using orv::clGray;
using orv::clSilver;
using orv::clRed;
using orv::clLime;
using orv::clYellow;
using orv::clBlue;
using orv::clWhite;
using orv::clWindow;
using orv::clHighlight;
using orv::clBtnFace;
using orv::clBtnShadow;
using orv::clBtnHighlight;
using orv::clInfoBk;

// System colours the shared header does not name.
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlightText = 0xFF00000E;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clBtnText = 0xFF000012;
constexpr TColor clInfoText = 0xFF000017;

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
