#pragma once
// Background painting shared by the wait and progress windows, and the colour
// values the components keep in their settings.
#include <array>
#include <cstdint>
#include <utility>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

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

// Tahoma 11 pixels high, the wait and progress windows' own font.
QFont DefaultWindowFont();

// Outline of the wait and progress windows: their rectangle with rounded
// corners of 7 x 7 pixels (window region and the black frame alike).
QPainterPath RoundedWindowOutline(QSizeF size);

// The owner form of a wait or progress window is disabled while the window
// shows, and disabling a form takes the keyboard from the control that had
// it (and the activation from the form). DisableOwner disables `owner` and
// returns what had the keyboard; EnableOwner enables the owner again (or
// leaves it disabled, as it was before) and hands the keyboard back when
// nothing else took it meanwhile.
struct TOwnerFocus {
  QPointer<QWidget> control;  // the owner's control that had the keyboard
  bool active = false;        // the owner's window was the active one
};
TOwnerFocus DisableOwner(QWidget* owner);
void EnableOwner(QWidget* owner, bool enabled, const TOwnerFocus& focus);

// The size a label takes for text in font: the widest line by the line
// count (CR LF and LF both end a line; one line at least).
QSize TextBlockSize(const QString& text, const QFont& font);

// The picture a window shows: its own, else the application icon, else the
// system's information sign, 32 x 32.
QPixmap WindowPicture(const QPixmap& own);

// Paints the background of a window of the given size. A null or empty
// wallpaper paints nothing in bmWallPaper; bmDefault paints nothing at all
// (the window colour shows).
void PaintBackMode(QPainter& painter, QSize size, TBackMode mode, TColor startColor, TColor endColor,
                   const QImage* wallPaper, TBackWindow window);
