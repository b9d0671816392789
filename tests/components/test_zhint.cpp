// The hint window: quarter placement, strip and arrow, measuring and the
// settings found on the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMainWindow>

#include "components/zHint.h"
#include "widget_app.h"

#include <functional>

namespace {

const QRect kScreen(0, 0, 1024, 768);

}  // namespace

// The quarter depends on where the point lies relative to the screen's centre (512, 384), with
// points on the middle lines counting to the right and bottom halves. In the top-left quarter, the
// 100 x 20 window starts 12 pixels right of and below the point (10 + 12 = 22). In the other
// quarters, the window's near corner stays 5 pixels away (900 - 5 = 895, 10 + 5 = 15). A point off
// the screen is treated as bottom right.
TEST(TzHintPlacement, Quarters) {
  struct Case {
    const char* what;
    QPoint p;
    THintQuarter q;
    THintRect rect;  // window 100 x 20
  } cases[] = {
      {"top left", {10, 10}, THintQuarter::TopLeft, {22, 22, 122, 42}},
      {"top right", {900, 10}, THintQuarter::TopRight, {795, 15, 895, 35}},
      {"bottom left", {10, 700}, THintQuarter::BottomLeft, {15, 675, 115, 695}},
      {"bottom right", {900, 700}, THintQuarter::BottomRight, {795, 675, 895, 695}},
      {"on the vertical middle: right half", {512, 10}, THintQuarter::TopRight, {407, 15, 507, 35}},
      {"on the horizontal middle: bottom half", {10, 384}, THintQuarter::BottomLeft, {15, 359, 115, 379}},
      {"just left and above the middle", {511, 383}, THintQuarter::TopLeft, {523, 395, 623, 415}},
      {"outside the screen", {-5, 10}, THintQuarter::BottomRight, {-110, -15, -10, 5}},
  };
  for (const Case& c : cases) {
    const THintPlacement pl = PlaceHint(c.p, kScreen, 100, 20);
    EXPECT_EQ(pl.quarter, c.q) << c.what;
    EXPECT_EQ(pl.window, c.rect) << c.what;
  }
  // A second screen to the right counts from its own corner.
  EXPECT_EQ(PlaceHint({1034, 10}, QRect(1024, 0, 1024, 768), 100, 20).quarter, THintQuarter::TopLeft);
}

// In a 120 x 30 window with a 1-pixel border, the 14-pixel strip sits on the cursor's side and the
// text takes the rest. The arrow starts 2 pixels inside the strip corner nearest the cursor: (3,
// 3) at top left and (116, 26) at bottom right. Its second point lies 6 pixels along the vertical
// edge and its fifth 6 pixels along the horizontal one.
TEST(TzHintPaint, StripAnchorAndArrow) {
  const int w = 120, h = 30;
  struct Case {
    THintQuarter q;
    THintRect strip, text;
    QPoint anchor, second, fifth;
  } cases[] = {
      {THintQuarter::TopLeft, {1, 1, 15, 29}, {15, 1, 119, 29}, {3, 3}, {3, 9}, {9, 3}},
      {THintQuarter::TopRight, {105, 1, 119, 29}, {1, 1, 105, 29}, {116, 3}, {116, 9}, {110, 3}},
      {THintQuarter::BottomLeft, {1, 1, 15, 29}, {15, 1, 119, 29}, {3, 26}, {3, 20}, {9, 26}},
      {THintQuarter::BottomRight, {105, 1, 119, 29}, {1, 1, 105, 29}, {116, 26}, {116, 20}, {110, 26}},
  };
  for (const Case& c : cases) {
    const THintPaintLayout l = HintPaintLayout(w, h, c.q);
    EXPECT_EQ(l.strip, c.strip) << int(c.q);
    EXPECT_EQ(l.strip.right - l.strip.left, 14);
    EXPECT_EQ(l.text, c.text) << int(c.q);
    EXPECT_EQ(l.anchor, c.anchor) << int(c.q);
    EXPECT_EQ(l.arrow[0], c.anchor);
    EXPECT_EQ(l.arrow[1], c.second) << int(c.q);
    EXPECT_EQ(l.arrow[4], c.fifth) << int(c.q);
    // The arrow stays inside its strip.
    for (QPoint p : l.arrow) {
      EXPECT_GE(p.x(), l.strip.left);
      EXPECT_LT(p.x(), l.strip.right);
      EXPECT_GE(p.y(), l.strip.top);
      EXPECT_LT(p.y(), l.strip.bottom);
    }
  }
}

TEST(TzHintWindow, MeasuresWithTheMainWindowsSettings) {
  app();
  QMainWindow main;
  // A non-hooking TzHint on the shown main window supplies the settings that FindSettings returns.
  // The hooking one below creates the shared hint window.
  TzHint* settings = new TzHint(&main, false);
  settings->MaxHintWidth = 400;
  settings->setColorBackground(0xFFFBF0);
  main.show();
  TzHint hook(nullptr, true);
  ASSERT_NE(TzHint::HintWindow(), nullptr);
  EXPECT_EQ(TzHintWindow::FindSettings(), settings);

  TzHintWindow* w = TzHint::HintWindow();
  const QFontMetrics fm(settings->Font);
  w->ActivateHint({0, 0}, QStringLiteral("A&B"), {10, 10}, kScreen);
  EXPECT_EQ(w->Settings(), settings);
  EXPECT_EQ(w->CursorQuarter(), THintQuarter::TopLeft);
  // "&" is measured as a character of its own.
  EXPECT_EQ(w->width(), fm.horizontalAdvance(QStringLiteral("A&B")) + 22);
  // The height is one line of the font plus 6, and the width is the text advance plus 22.
  EXPECT_EQ(w->height(), fm.height() + 6);
  // The window lands where PlaceHint puts it: the cursor at (10, 10) plus 12.
  EXPECT_EQ(w->pos(), QPoint(22, 22));

  // A long hint wraps at 378 pixels and stays within 400.
  const QString words = QStringLiteral("слово ").repeated(120);
  w->ActivateHint({0, 0}, words, {900, 700}, kScreen);
  // The wrap width of 378 is the 400 limit less the 22 pixels of frame and strip. In the
  // bottom-right quarter, the window's far corner stays 5 pixels from the cursor at (900, 700).
  EXPECT_LE(w->width(), 400);
  EXPECT_GT(w->height(), 3 * fm.height());
  EXPECT_EQ(w->geometry().right() + 1, 900 - 5);
  EXPECT_EQ(w->geometry().bottom() + 1, 700 - 5);

  // A single word wider than the limit widens the window.
  w->ActivateHint({0, 0}, QStringLiteral("Ш").repeated(200), {10, 10}, kScreen);
  EXPECT_GT(w->width(), 400);

  // Painting: border, strip on the cursor's side, text area.
  w->ActivateHint({0, 0}, QStringLiteral("Подсказка"), {10, 10}, kScreen);
  const QImage img = w->grab().toImage();
  // The border is black at (0, 0), and (10, h - 3) lies in the left strip. The background was set
  // as 0xFFFBF0 but shows with 0xF0 as red, so the integer is read with red in its low byte.
  EXPECT_EQ(img.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(img.pixelColor(10, img.height() - 3), QColor(0xFF, 0xD2, 0x53));
  EXPECT_EQ(img.pixelColor(img.width() - 3, img.height() - 2), QColor(0xF0, 0xFB, 0xFF));
}

// With no TzHint carrying settings, defaults apply: the width is at most 200 plus the 22 pixels.
// In the top-right quarter the strip is on the right, which is where x = width - 5 falls.
TEST(TzHintWindow, WithoutSettingsFallsBackToDefaults) {
  app();
  TzHint hook(nullptr, true);
  TzHintWindow* w = TzHint::HintWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(TzHintWindow::FindSettings(), nullptr);
  w->ActivateHint({0, 0}, QStringLiteral("Нет настроек"), {900, 10}, kScreen);
  EXPECT_EQ(w->CursorQuarter(), THintQuarter::TopRight);
  EXPECT_LE(w->width(), 200 + 22);
  const QImage img = w->grab().toImage();
  EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() / 2), QColor(0xFF, 0xD2, 0x53));
}

// A ToolTip help event on any widget reaches the hook, which passes the widget's tooltip to
// OnShowHint. The handler may rewrite the text and decide whether the window shows. With canShow
// false, the already visible window is hidden.
TEST(TzHint, ReplacesTooltipsAndAsksTheHandler) {
  app();
  TzHint hook(nullptr, true);
  QWidget target;
  target.setToolTip(QStringLiteral("Открыть таблицу"));
  target.show();
  QString seen;
  bool allow = true;
  hook.OnShowHint = [&](QString& text, bool& canShow, THintInfo& info) {
    seen = text;
    EXPECT_EQ(info.control, &target);
    text += QStringLiteral(" (F3)");
    canShow = allow;
  };
  QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
  QApplication::sendEvent(&target, &e);
  EXPECT_EQ(seen, QStringLiteral("Открыть таблицу"));
  ASSERT_NE(TzHint::HintWindow(), nullptr);
  EXPECT_TRUE(TzHint::HintWindow()->isVisible());
  EXPECT_EQ(TzHint::HintWindow()->Caption(), QStringLiteral("Открыть таблицу (F3)"));

  allow = false;
  QApplication::sendEvent(&target, &e);
  EXPECT_FALSE(TzHint::HintWindow()->isVisible());
}

// Leaving the scope destroys the hook, so the shared window goes and later tooltips no longer
// reach the old handler.
TEST(TzHint, DestroyingTheComponentRemovesTheHook) {
  app();
  int calls = 0;
  {
    TzHint hook(nullptr, true);
    hook.OnShowHint = [&](QString&, bool&, THintInfo&) { ++calls; };
  }
  EXPECT_EQ(TzHint::HintWindow(), nullptr);
  QWidget target;
  target.setToolTip(QStringLiteral("x"));
  QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), QPoint(100, 100));
  QApplication::sendEvent(&target, &e);
  EXPECT_EQ(calls, 0);
}

TEST(TzHint, HintTiming) {
  app();
  TzHint hook(nullptr, true);
  // The defaults, in milliseconds, are 500 before the first hint, 25 between hints and 5000 before
  // a hint hides itself. The hide pause is cut to 400 here.
  ASSERT_EQ(hook.HintPause, 500);
  ASSERT_EQ(hook.HintShortPause, 25);
  ASSERT_EQ(hook.HintHidePause, 5000);
  hook.HintHidePause = 400;
  QWidget form;
  QWidget* a = new QWidget(&form);
  QWidget* b = new QWidget(&form);
  QWidget* inner = new QWidget(b);  // no hint of its own: its parent's applies
  a->setToolTip(QStringLiteral("Первая"));
  b->setToolTip(QStringLiteral("Вторая"));
  // Away from the cursor, so only the events sent here move it.
  form.setGeometry(300, 300, 200, 100);
  a->setGeometry(0, 0, 100, 50);
  b->setGeometry(100, 0, 100, 50);
  form.show();
  QCoreApplication::processEvents();
  TzHintWindow* w = TzHint::HintWindow();
  auto send = [](QWidget* to, QEvent::Type type) {
    QEvent e(type);
    QApplication::sendEvent(to, &e);
  };
  // Polls the event loop in 5 ms slices until the condition holds or ms pass, and returns the time
  // spent, so delays can be measured.
  auto waitFor = [](const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return t.elapsed();
  };

  send(a, QEvent::Enter);
  QCoreApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  const qint64 first = waitFor([&] { return w->isVisible(); }, 2000);
  EXPECT_TRUE(w->isVisible());
  // Any wait of at least 400 ms passes this check, while the pause itself is 500.
  EXPECT_GE(first, 400);
  EXPECT_EQ(w->Caption(), QStringLiteral("Первая"));

  send(a, QEvent::Leave);
  // inner has no tooltip of its own, so b's text is the one expected.
  send(inner, QEvent::Enter);
  EXPECT_FALSE(w->isVisible());
  // Leaving hid the window, but the next hint comes after the short pause.
  const qint64 next = waitFor([&] { return w->isVisible(); }, 2000);
  EXPECT_LT(next, 300);
  EXPECT_EQ(w->Caption(), QStringLiteral("Вторая"));

  // The hint goes by itself after HintHidePause.
  waitFor([&] { return !w->isVisible(); }, 2000);
  EXPECT_FALSE(w->isVisible());
}
