/*
 * Replaces the application's tooltips with a hint window drawn here. A TzHint built with the hook
 * becomes the single hook owner. It installs itself as an application-wide event filter and
 * creates the one shared TzHintWindow; a later hooked TzHint takes over from the earlier one.
 * Enter events start a single-shot show timer, which uses the long pause normally and the short
 * pause right after a hint. On timeout the hint text is read from a THintSource or the tooltip,
 * filtered through OnShowHint in ShowHintFor, and handed to ActivateHint, which measures the text
 * and places the window with PlaceHint. paintEvent then draws it with HintPaintLayout, using
 * colours, font and width read from the first TzHint under a main window, or defaults. Clicks,
 * keys, wheel and window deactivation cancel the hint, and the hide timer removes it after the
 * hide timeout.
 */
#include "components/zHint.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMainWindow>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace {

// The one hint window shared by every TzHint; a QPointer, so it reads null once the widget has
// been deleted.
QPointer<TzHintWindow>& hintWindow() {
  static QPointer<TzHintWindow> w;
  return w;
}

// The TzHint whose event filter is installed; each newly hooked component replaces the previous
// one here.
QPointer<TzHint>& hookOwner() {
  static QPointer<TzHint> h;
  return h;
}

// The values a hint is measured and painted with: the settings component's,
// or its defaults when the main window holds none.
struct HintValues {
  TColor background = clWhite, border = clBlack, arrowBackground = 0x0053D2FF, arrow = clBlack;
  int maxWidth = 200;
  QFont font;
  TColor fontColor = clWindowText;
};

// A null component gives the struct's defaults plus the application font; otherwise every field is
// copied from the component as it is now.
HintValues valuesOf(const TzHint* s) {
  HintValues v;
  if (!s) {
    v.font = QApplication::font();
    return v;
  }
  v.background = s->ColorBackground();
  v.border = s->ColorBorder();
  v.arrowBackground = s->ColorArrowBackground();
  v.arrow = s->ColorArrow();
  v.maxWidth = s->MaxHintWidth;
  v.font = s->Font;
  v.fontColor = s->FontColor;
  return v;
}

// THintRect excludes its right and bottom edges and QRect's corner form includes them, hence the
// -1: {10,20,110,60} becomes a 100x40 QRect from (10,20) to (109,59).
QRect toQRect(const THintRect& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

// Offsets from the arrow's anchor, drawn as one polyline; HintPaintLayout flips their signs per
// axis so the arrow turns toward the cursor's corner.
constexpr int kArrow[18][2] = {{0, 0}, {0, 6}, {1, 6}, {1, 0}, {6, 0}, {6, 1}, {2, 1}, {2, 4}, {5, 7},
                               {6, 7}, {3, 4}, {3, 3}, {6, 6}, {7, 6}, {3, 2}, {4, 2}, {7, 5}, {7, 6}};

}  // namespace

// A cursor outside the screen's halves falls to BottomRight, and the window extends diagonally
// away from the cursor. Example on a 1920x1080 screen at (0,0) with a 150x40 window: cursor
// (100,100) is TopLeft with gap 12, giving {112,112,262,152}; cursor (1800,1000) is BottomRight
// with gap 5, giving {1645,955,1795,995}.
THintPlacement PlaceHint(QPoint p, const QRect& screen, int w, int h) {
  THintPlacement pl;
  const int x = p.x() - screen.left(), y = p.y() - screen.top();
  const int W = screen.width(), H = screen.height();
  const int hw = W / 2, hh = H / 2;
  if (x >= 0 && x < hw && y >= 0 && y < hh) pl.quarter = THintQuarter::TopLeft;
  else if (x >= hw && x < W && y >= 0 && y < hh) pl.quarter = THintQuarter::TopRight;
  else if (x >= 0 && x < hw && y >= hh && y < H) pl.quarter = THintQuarter::BottomLeft;
  else pl.quarter = THintQuarter::BottomRight;
  const int g = pl.quarter == THintQuarter::TopLeft ? 12 : 5;
  pl.gap = g;
  switch (pl.quarter) {
    case THintQuarter::TopLeft: pl.window = {p.x() + g, p.y() + g, p.x() + g + w, p.y() + g + h}; break;
    case THintQuarter::TopRight: pl.window = {p.x() - g - w, p.y() + g, p.x() - g, p.y() + g + h}; break;
    case THintQuarter::BottomLeft: pl.window = {p.x() + g, p.y() - g - h, p.x() + g + w, p.y() - g}; break;
    case THintQuarter::BottomRight: pl.window = {p.x() - g - w, p.y() - g - h, p.x() - g, p.y() - g}; break;
  }
  return pl;
}

// The strip is 14 pixels wide inside the 1-pixel border, on the cursor's side. The anchor sits
// near the strip's corner nearest the cursor. Example w=100, h=40, BottomRight: strip
// {85,1,99,39}, text {1,1,85,39}, anchor (96,36), and both offset signs are negative.
THintPaintLayout HintPaintLayout(int w, int h, THintQuarter q) {
  THintPaintLayout l;
  const bool left = q == THintQuarter::TopLeft || q == THintQuarter::BottomLeft;
  const bool top = q == THintQuarter::TopLeft || q == THintQuarter::TopRight;
  if (left) {
    l.strip = {1, 1, 15, h - 1};
    l.text = {15, 1, w - 1, h - 1};
  } else {
    l.strip = {w - 15, 1, w - 1, h - 1};
    l.text = {1, 1, w - 15, h - 1};
  }
  l.anchor = QPoint(left ? l.strip.left + 2 : l.strip.right - 3, top ? l.strip.top + 2 : l.strip.bottom - 3);
  const int sx = left ? 1 : -1, sy = top ? 1 : -1;
  for (int i = 0; i < 18; ++i) l.arrow[size_t(i)] = l.anchor + QPoint(sx * kArrow[i][0], sy * kArrow[i][1]);
  return l;
}

// ---------------------------------------------------------------------------

TzHintWindow::TzHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  // The window never takes activation, so the control under the cursor keeps focus; paintEvent
  // covers every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The first main window found wins unless a later one is visible while it is not; null here makes
// hints use the defaults.
TzHint* TzHintWindow::FindSettings() {
  QMainWindow* main = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<QMainWindow*>(w)) {
      if (!main || (m->isVisible() && !main->isVisible())) main = m;
    }
  }
  if (!main) return nullptr;
  const QList<TzHint*> found = main->findChildren<TzHint*>();
  return found.isEmpty() ? nullptr : found.first();
}

void TzHintWindow::ActivateHint(QPoint origin, const QString& text, QPoint cursor, const QRect& screen) {
  caption_ = text;
  // Looked up on every activation and kept for paintEvent, so changed settings apply to the next
  // hint.
  settings_ = FindSettings();
  const HintValues v = valuesOf(settings_);
  setFont(v.font);
  // Word-wrapped at the width limit, "&" taken literally; a single word
  // wider than the limit widens the rectangle.
  const int limit = std::max(1, v.maxWidth - 22);
  // The 22 pixels hold the strip, border and text margins. The height limit is effectively
  // unbounded, so wrapping alone sets the height. Example: width limit 200 gives 178; text
  // measuring 150x30 gives a 172x36 window.
  const QRect r = QFontMetrics(v.font).boundingRect(QRect(origin.x(), origin.y(), limit, 1 << 20),
                                                    Qt::TextWordWrap, text);
  const int w = r.width() + 22, h = r.height() + 6;
  // Placement uses the cursor itself; origin only seeded the measuring rectangle.
  const THintPlacement pl = PlaceHint(cursor, screen, w, h);
  quarter_ = pl.quarter;
  setGeometry(toQRect(pl.window));
  show();
  raise();
  // Repaints even when the new geometry equals the old, so a changed caption shows.
  update();
}

void TzHintWindow::paintEvent(QPaintEvent*) {
  // Read again at paint time, and a deleted settings component falls back to defaults.
  const HintValues v = valuesOf(settings_);
  const int w = width(), h = height();
  const THintPaintLayout l = HintPaintLayout(w, h, quarter_);
  QPainter p(this);
  p.fillRect(toQRect(l.strip), ColorToQColor(v.arrowBackground));
  p.fillRect(toQRect(l.text), ColorToQColor(v.background));
  p.setPen(QPen(ColorToQColor(v.border), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, w - 1, h - 1);
  p.setPen(QPen(ColorToQColor(v.arrow), 1));
  p.drawPolyline(l.arrow.data(), int(l.arrow.size()));
  const QRect textRect = toQRect({l.text.left + 3, l.text.top + 1, l.text.right - 3, l.text.bottom - 1});
  p.setFont(v.font);
  p.setPen(ColorToQColor(v.fontColor));
  p.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, caption_);
}

// ---------------------------------------------------------------------------

TzHint::TzHint(QObject* owner, bool installHook) : QObject(owner) {
  Font = QApplication::font();
  hideTimer_.setSingleShot(true);
  showTimer_.setSingleShot(true);
  // Cursor position and text are read when the pause ends, so a hint source answers for the part
  // under the mouse then; empty text shows nothing.
  connect(&showTimer_, &QTimer::timeout, this, [this] {
    if (!target_) return;
    const QPoint at = QCursor::pos();
    const QString text = hintTextOf(target_, at);
    if (!text.isEmpty()) ShowHintFor(target_, text, at);
  });
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    // Ending the active state here means the next hinted control waits the full pause.
    hintActive_ = false;
    if (TzHintWindow* w = hintWindow()) w->hide();
  });
  // Only one component hooks at a time: the old owner's filter is removed and it is marked
  // unhooked, so its destructor skips the removal. The existing shared window is reused.
  if (installHook && qApp) {
    if (TzHint* old = hookOwner()) {
      qApp->removeEventFilter(old);
      old->hooked_ = false;
    }
    hookOwner() = this;
    qApp->installEventFilter(this);
    hooked_ = true;
    if (!hintWindow()) hintWindow() = new TzHintWindow();
  }
}

TzHint::~TzHint() {
  // The hook must never call into a component that is gone.
  if (hooked_ && qApp) qApp->removeEventFilter(this);
  // Only the hook owner deletes the shared window, and it clears the pointer first so nothing
  // reaches a dying widget.
  if (hookOwner() == this) {
    hookOwner() = nullptr;
    if (TzHintWindow* w = hintWindow()) {
      hintWindow() = nullptr;
      delete w;
    }
  }
}

TzHintWindow* TzHint::HintWindow() { return hintWindow(); }

bool TzHint::ShowHintFor(QWidget* control, const QString& text, QPoint globalCursor) {
  QString hint = text;
  bool canShow = true;
  THintInfo info;
  info.hideTimeout = HintHidePause;
  info.control = control;
  info.cursorPos = globalCursor;
  // The handler may rewrite the text, refuse with canShow, or change the hide timeout; refusal or
  // empty text hides any shown hint.
  if (OnShowHint) OnShowHint(hint, canShow, info);
  TzHintWindow* w = hintWindow();
  if (!canShow || hint.isEmpty() || !w) {
    if (w) w->hide();
    return false;
  }
  QScreen* screen = QGuiApplication::screenAt(globalCursor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Without any screen, a fixed 1024x768 area is assumed for placement.
  const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  QToolTip::hideText();
  w->ActivateHint(globalCursor + QPoint(0, 16), hint, globalCursor, geometry);
  hintActive_ = true;
  // A timeout of 0 or less leaves the hint up until something cancels it; starting again restarts
  // a running timer.
  if (info.hideTimeout > 0) hideTimer_.start(info.hideTimeout);
  return true;
}

TzHint* TzHint::Installed() { return hookOwner(); }

QString TzHint::hintTextOf(QWidget* control, QPoint globalCursor) const {
  if (!control) return {};
  // A hint source gets the cursor in its own coordinates; other controls give their tooltip; null
  // gives empty text.
  if (const auto* source = dynamic_cast<const THintSource*>(control))
    return source->HintAt(control->mapFromGlobal(globalCursor));
  return control->toolTip();
}

// Ignored unless control is the current target. A hint that was visible or active makes the next
// part follow after the short pause.
void TzHint::HintAreaChanged(QWidget* control) {
  if (!control || control != target_) return;
  TzHintWindow* w = hintWindow();
  const bool showing = (w && w->isVisible()) || hintActive_;
  if (w) w->hide();
  hideTimer_.stop();
  showTimer_.start(showing ? HintShortPause : HintPause);
}

// The control whose hint applies at a widget: itself or its nearest
// ancestor with a hint text (or a hint source, whose text depends on the
// place).
static QWidget* hintedControl(QWidget* w) {
  // The walk stops at a window boundary, so a hint never comes from another window; null means
  // nothing hinted up to there.
  while (w && w->toolTip().isEmpty() && !dynamic_cast<THintSource*>(w)) {
    if (w->isWindow()) return nullptr;
    w = w->parentWidget();
  }
  return w;
}

void TzHint::hoverOver(QWidget* widget) {
  QWidget* control = hintedControl(widget);
  // Moving among children of the same hinted control does not restart the timer.
  if (control == target_) return;
  TzHintWindow* w = hintWindow();
  // Moving on while a hint shows (or has just been left) brings the next one
  // almost at once.
  const bool showing =
      (w && w->isVisible()) || (hintActive_ && leftAt_.isValid() && leftAt_.elapsed() < HintHidePause);
  target_ = control;
  if (!control) {
    // An unhinted widget ends the active state entirely.
    cancelHint();
    return;
  }
  showTimer_.start(showing ? HintShortPause : HintPause);
}

void TzHint::cancelHint() {
  hintActive_ = false;
  showTimer_.stop();
  hideTimer_.stop();
  if (TzHintWindow* w = hintWindow()) w->hide();
}

bool TzHint::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::ToolTip: {
      // Our own timing decides; the platform's tooltip never shows.
      if (!widget || !hintedControl(widget)) break;
      // While the show timer runs, it decides; otherwise a platform tooltip request shows the hint
      // at once. Either way the event is consumed.
      if (!showTimer_.isActive()) {
        auto* help = static_cast<QHelpEvent*>(event);
        QWidget* control = hintedControl(widget);
        target_ = control;
        const QString text = hintTextOf(control, help->globalPos());
        if (text.isEmpty()) {
          if (TzHintWindow* w = hintWindow()) w->hide();
        } else {
          ShowHintFor(control, text, help->globalPos());
        }
      }
      return true;
    }
    case QEvent::Enter:
      // Entering the hint window itself does not retarget.
      if (widget && widget != hintWindow()) hoverOver(widget);
      break;
    case QEvent::Leave:
      // Only leaving the current target matters.
      if (widget && widget == target_) {
        // The window goes, but the hint stays active for the next control.
        const bool active = hintActive_ || (hintWindow() && hintWindow()->isVisible());
        target_ = nullptr;
        cancelHint();
        // cancelHint cleared the active state, so it is restored. leftAt_ starts the window within
        // which hoverOver uses the short pause.
        hintActive_ = active;
        leftAt_.start();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
      // Any click, key, wheel or deactivation outside the hint window also ends the active state.
      if (widget != hintWindow()) cancelHint();
      break;
    default:
      break;
  }
  // Every other event, and these after handling, passes on unchanged.
  return QObject::eventFilter(watched, event);
}
