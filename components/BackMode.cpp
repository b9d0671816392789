/*
 * Turns stored colour values into screen colours and paints the backgrounds of the wait and
 * progress windows, either tiled wallpaper or a gradient of 100 bands. PaintBackMode builds one
 * colour table with BuildGradientTable. For each band it takes the pixel span from GradientBand,
 * which rounds through MulDiv, and the table entry from GradientEntryForBand. DisableOwner and
 * EnableOwner work as a pair: the TOwnerFocus that the first returns is what the second restores
 * the keyboard and activation from. The other helpers give the font, the outline, text sizes and
 * the window picture.
 */
#include "components/BackMode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QWidget>

namespace {

// Without an application palette (plain code without a GUI application
// object) system colours take the classic desktop scheme.
QColor classicSystemColor(int index) {
  // Only the low byte of the index is kept, marked with the 0xFF high byte before it goes to
  // orv::colorToRgb; ColorLowBytes then takes the three low bytes of the result.
  return ColorLowBytes(orv::colorToRgb(0xFF000000u | static_cast<TColor>(index & 0xFF)));
}

QColor systemColor(int index) {
  // Without a GUI application object there is no palette to read, so every index takes the classic
  // value.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return classicSystemColor(index);
  const QPalette pal = QGuiApplication::palette();
  // Only the eleven indices below are read from the palette; every other index takes the classic
  // value even when an application exists.
  switch (index) {
    case 5: return pal.color(QPalette::Base);
    case 8: return pal.color(QPalette::Text);
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);
    case 16: return pal.color(QPalette::Dark);
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 20: return pal.color(QPalette::Light);
    case 23: return pal.color(QPalette::ToolTipText);
    case 24: return pal.color(QPalette::ToolTipBase);
    default: return classicSystemColor(index);
  }
}

}  // namespace

QColor ColorToQColor(TColor c) {
  // A high byte of 0xFF marks a system colour whose low byte is the index, so clWindowText
  // (0xFF000008) reads the palette's Text; any other high byte is dropped by ColorLowBytes.
  if ((c >> 24) == 0xFF) return systemColor(static_cast<int>(c & 0xFF));
  return ColorLowBytes(c);
}

TColor QColorToColor(const QColor& c) {
  // Alpha is dropped and the high byte stays zero, so the result never reads as a system colour.
  return static_cast<TColor>(c.red()) | (static_cast<TColor>(c.green()) << 8) |
         (static_cast<TColor>(c.blue()) << 16);
}

QColor ColorLowBytes(TColor c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

TGradientTable BuildGradientTable(TColor startColor, TColor endColor) {
  TGradientTable t{};
  const int s[3] = {static_cast<int>(startColor & 0xFF), static_cast<int>((startColor >> 8) & 0xFF),
                    static_cast<int>((startColor >> 16) & 0xFF)};
  const int e[3] = {static_cast<int>(endColor & 0xFF), static_cast<int>((endColor >> 8) & 0xFF),
                    static_cast<int>((endColor >> 16) & 0xFF)};
  // Entry i lies i hundredths of the way from start to end: with a channel going from 0 to 255,
  // entry 0 is 0 and entry 99 is trunc(2.55 * 99) = 252.
  for (int i = 0; i < 100; ++i) {
    int ch[3];
    for (int c = 0; c < 3; ++c) {
      const double v = static_cast<double>(e[c] - s[c]) / 100.0 * i + s[c];
      ch[c] = static_cast<int>(std::trunc(v)) & 0xFF;
    }
    t[static_cast<std::size_t>(i)] = qRgb(ch[0], ch[1], ch[2]);
  }
  return t;
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  // The product is formed in 64 bits, so a * b cannot overflow int before the division.
  const long long num = static_cast<long long>(a) * b;
  long long q = num / c;
  const long long r = num % c;
  // Round half away from zero.
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((num < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int>(q);
}

std::pair<int, int> GradientBand(int k, int extent) {
  // Neighbouring bands share a boundary, and band 99 ends at extent, so the bands cover the axis
  // without gaps. On 150 pixels band 0 is [0, 2) and band 1 is [2, 3); on 50 pixels band 1 is [1,
  // 1) and stays empty.
  return {MulDiv(k, extent, 100), MulDiv(k + 1, extent, 100)};
}

int GradientEntryForBand(int k, bool doubleGradient) {
  if (!doubleGradient) return k;
  // Bands 0 to 49 take the odd entries 1 to 99 and bands 50 to 99 the even entries 98 down to 0,
  // so the colour runs to the end colour mid-axis and back.
  return k < 50 ? 2 * k + 1 : 198 - 2 * k;
}

QFont DefaultWindowFont() {
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  return f;
}

TOwnerFocus DisableOwner(QWidget* owner) {
  TOwnerFocus saved;
  if (!owner) return saved;
  QWidget* focus = owner->window()->focusWidget();
  // The focus is remembered only when it lies in the owner or below it.
  if (focus && (focus == owner || owner->isAncestorOf(focus))) saved.control = focus;
  saved.active = owner->window()->isActiveWindow();
  // Focus and activation are read before disabling, which takes them away.
  owner->setEnabled(false);
  return saved;
}

void EnableOwner(QWidget* owner, bool enabled, const TOwnerFocus& focus) {
  if (!owner) return;
  owner->setEnabled(enabled);
  if (!enabled) return;
  QWidget* window = owner->window();
  // The form was active when the window came: it is made active again unless
  // another window of the program took over meanwhile (a wait or progress
  // window that does not accept the focus holds the activation by mistake).
  QWidget* now = QApplication::activeWindow();
  if (focus.active && now != window && window->isVisible() &&
      (!now || (now->windowFlags() & Qt::WindowDoesNotAcceptFocus) || !now->isVisible()))
    window->activateWindow();
  QWidget* control = focus.control;
  // When the window already has a focus widget, something else took the keyboard meanwhile and is
  // left alone; a control deleted meanwhile reads as null through the QPointer.
  if (!control || window->focusWidget()) return;
  if (control->isVisible() && control->isEnabled() && control->focusPolicy() != Qt::NoFocus) control->setFocus();
}

QPainterPath RoundedWindowOutline(QSizeF size) {
  QPainterPath path;
  // A radius of 3.5 pixels on each corner.
  path.addRoundedRect(QRectF(QPointF(0, 0), size), 3.5, 3.5);
  return path;
}

QSize TextBlockSize(const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  QString t = text;
  // CR LF becomes LF first, so a CR neither adds a line nor widens the measured text.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // split keeps empty parts, so empty text still counts as one line of zero width, and a trailing
  // LF adds a line to the height.
  const QStringList lines = t.split(QLatin1Char('\n'));
  int w = 0;
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  return QSize(w, fm.height() * static_cast<int>(lines.size()));
}

QPixmap WindowPicture(const QPixmap& own) {
  if (!own.isNull()) return own;
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
  return icon.pixmap(32, 32);
}

void PaintBackMode(QPainter& painter, QSize size, TBackMode mode, TColor startColor, TColor endColor,
                   const QImage* wallPaper, TBackWindow window) {
  const int w = size.width();
  const int h = size.height();
  // An empty size paints nothing, which also keeps the band and tile loops off a zero axis.
  if (w <= 0 || h <= 0) return;
  switch (mode) {
    case bmDefault:
      return;
    case bmWallPaper: {
      if (!wallPaper || wallPaper->isNull()) return;
      const int bw = wallPaper->width();
      const int bh = wallPaper->height();
      // A bitmap without size has nothing to tile.
      if (bw <= 0 || bh <= 0) return;
      // The loop bound w / bw + 1 is inclusive, so w = 100 with bw = 30 draws columns at 0, 30,
      // 60, 90 and 120, one tile past the edge.
      for (int c = 0; c <= w / bw + 1; ++c)
        for (int r = 0; r <= h / bh + 1; ++r) painter.drawImage(c * bw, r * bh, *wallPaper);
      return;
    }
    case bmGradientVert:
    case bmGradientHorz:
    case bmGradientDblVert:
    case bmGradientDblHorz: {
      const bool dbl = mode == bmGradientDblVert || mode == bmGradientDblHorz;
      const bool vertMode = mode == bmGradientVert || mode == bmGradientDblVert;
      // The wait window runs the Vert modes top to bottom, while the progress window runs the Horz
      // modes top to bottom.
      const bool topToBottom = (window == TBackWindow::Wait) ? vertMode : !vertMode;
      const TGradientTable t = BuildGradientTable(startColor, endColor);
      const int extent = topToBottom ? h : w;
      for (int k = 0; k < 100; ++k) {
        const auto [from, to] = GradientBand(k, extent);
        // Bands that round to zero pixels on a short axis are skipped.
        if (to <= from) continue;
        const QColor col = QColor::fromRgb(t[static_cast<std::size_t>(GradientEntryForBand(k, dbl))]);
        if (topToBottom)
          painter.fillRect(0, from, w, to - from, col);
        else
          painter.fillRect(from, 0, to - from, h, col);
      }
      return;
    }
  }
}
