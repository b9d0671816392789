// The progress window: its states, timers, bars, cancel and layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include "components/zProgress.h"
#include "widget_app.h"

namespace {

// Runs the event loop for ms milliseconds so that timers in the code under test can fire.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// owner is declared first, so it is built before the component that uses it and destroyed after
// it. The sound is off so that each close returns at once, and AfterClose records how often it ran
// and with which sender.
struct Fixture {
  QWidget owner;
  TzProgress p{&owner};
  int afterClose = 0;
  QObject* afterSender = nullptr;
  Fixture() {
    p.FinishSound = false;
    p.AfterClose = [this](QObject* s) {
      ++afterClose;
      afterSender = s;
    };
    owner.show();
  }
};

}  // namespace

TEST(TzProgressLayout, WorkedExample) {
  // The second size's height enters clientHeight as 24 + 13 + 40 = 77. The time box sits 4 pixels
  // above the main bar (52 - 4 = 48).
  const TzProgressLayout one = ComputeProgressLayout(QSize(60, 13), QSize(80, 13), 1);
  EXPECT_EQ(one.promptTop, 24);
  EXPECT_EQ(one.clientHeight, 77);
  EXPECT_EQ(one.mainBarTop, 52);
  EXPECT_EQ(one.timeBoxTop, 48);
  EXPECT_EQ(one.width, 252);  // short texts give the minimum width

  // A first width of 300 widens the window to 390. With two bars, clientHeight is 90, the top bar
  // sits 30 and the main bar 20 above the bottom, and the time box is again 4 pixels above the
  // main bar (70 - 4 = 66).
  const TzProgressLayout two = ComputeProgressLayout(QSize(300, 13), QSize(80, 26), 2);
  EXPECT_EQ(two.width, 390);
  EXPECT_EQ(two.clientHeight, 24 + 26 + 40);
  EXPECT_EQ(two.topBarTop, 90 - 30);
  EXPECT_EQ(two.mainBarTop, 90 - 20);
  EXPECT_EQ(two.timeBoxTop, 70 + 10 - 14);
}

TEST(TzProgressElapsed, DropsHoursAndSuffix) {
  struct Case {
    int ms;
    const char* format;
    const char* text;
  } cases[] = {
      {123000, "HH:mm:ss", "02:03"},
      {3600000 + 123000, "HH:mm:ss", "02:03"},  // after an hour it starts again
      {123000, "h:mm:ss AP", "02:03"},
      {-1000, "HH:mm:ss", "59:59"},  // across midnight
      {0, "HH:mm:ss", "00:00"},
  };
  // Only minutes and seconds are kept, whatever the format. For example, 3,723,000 ms is 1:02:03
  // and shows as 02:03. An AM/PM suffix is dropped, and -1000 ms wraps to the last second of the
  // day, 59:59.
  for (const Case& c : cases) EXPECT_EQ(ElapsedText(c.ms, c.format), c.text) << c.ms << " " << c.format;
}

TEST(TzProgressSound, ResourceIsTheShortMonoWave) {
  const auto w = ParseWave(FinishSoundResource());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->channels, 1);
  EXPECT_EQ(w->sampleRate, 22050);
  EXPECT_EQ(w->bitsPerSample, 16);
  // frames holds bytes, so 3178 sixteen-bit mono samples make 6356.
  EXPECT_EQ(w->frames.size(), 3178 * 2);
}

TEST(TzProgressSound, DamagedWavesAreRefused) {
  QByteArray good = FinishSoundResource();
  QByteArray notPcm = good;
  // Byte 20 is the format tag, and bytes 16 to 17 are the low half of the fmt chunk's size. The
  // remaining cases are an empty array, a bare RIFF tag, a header with no chunks and a 40-byte
  // prefix without the samples.
  notPcm[20] = 3;  // format tag: float
  QByteArray hugeFmt = good;
  hugeFmt[16] = char(0xFF);  // fmt chunk claims more bytes than the file holds
  hugeFmt[17] = char(0xFF);
  const QByteArray cases[] = {QByteArray(), QByteArray("RIFF"), QByteArray("RIFF\0\0\0\0WAVE", 12), notPcm,
                              hugeFmt, good.left(40)};
  for (const QByteArray& c : cases) EXPECT_FALSE(ParseWave(c).has_value()) << c.size();
  // A data chunk cut short still plays what is there.
  const auto cut = ParseWave(good.left(good.size() - 100));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->frames.size(), 3178 * 2 - 100);
}

TEST(TzProgressSound, PlaysOrStaysSilentWithoutAnError) {
  const auto w = ParseWave(FinishSoundResource());
  ASSERT_TRUE(w.has_value());
  QElapsedTimer t;
  t.start();
  // The call must return within 5 seconds whether or not sound can be played.
  PlayWaveSync(*w);
  EXPECT_LT(t.elapsed(), 5000);
}

TEST(TzProgress, BarCountIsHeldToOneOrTwo) {
  app();
  TzProgress p;
  // Counts at or below 1 become 1, and counts of 2 and more become 2.
  const std::pair<int, int> cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {3, 2}, {5, 2}};
  for (auto [in, out] : cases) {
    p.setProgressBarCount(in);
    EXPECT_EQ(p.ProgressBarCount(), out) << in;
  }
}

TEST(TzProgress, ExecuteShowsAndDisablesTheOwner) {
  app();
  Fixture f;
  f.p.setPosition(30);
  f.p.setTitle(QString());
  // Execute shows the window, disables the owner and restarts Position at 0, dropping the 30 set
  // before. An empty title falls back to the application's name, and with one bar the top bar is
  // hidden.
  f.p.Execute();
  ASSERT_TRUE(f.p.Active());
  EXPECT_TRUE(f.p.IsShowing());
  EXPECT_FALSE(f.owner.isEnabled());
  EXPECT_EQ(f.p.Position(), 0);
  TProgForm* w = f.p.ProgForm();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->TitleLabel()->text(), QStringLiteral("Орвента"));  // empty title: the application's
  EXPECT_TRUE(w->TopBar()->isHidden());
  EXPECT_FALSE(w->CloseButton()->isHidden());
  EXPECT_GE(w->width(), 252);

  // A second Execute keeps the running window and its texts.
  f.p.setTitle(QStringLiteral("Другое"));
  EXPECT_EQ(w->TitleLabel()->text(), QStringLiteral("Другое"));  // the setter reaches it
  f.p.Execute();
  EXPECT_EQ(f.p.ProgForm(), w);

  // Close re-enables the owner, calls AfterClose once with the window as sender, and forgets the
  // window.
  f.p.Close();
  EXPECT_FALSE(f.p.Active());
  EXPECT_TRUE(f.owner.isEnabled());
  EXPECT_EQ(f.afterClose, 1);
  EXPECT_EQ(f.afterSender, w);
  EXPECT_EQ(f.p.ProgForm(), nullptr);
}

// Disabling the owner takes the keyboard from its control: closing the
// window gives it back, with the owner active again.
TEST(TzProgress, CloseGivesTheKeyboardBackToTheOwnersControl) {
  app();
  Fixture f;
  auto* edit = new QLineEdit(&f.owner);
  edit->show();
  QApplication::setActiveWindow(&f.owner);
  edit->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  f.p.Execute();
  EXPECT_NE(QApplication::focusWidget(), edit);
  f.p.Close();
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &f.owner);
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST(TzProgress, OneBarClosesItselfShortlyAfterItIsFull) {
  app();
  Fixture f;
  f.p.setMax(10);
  f.p.Execute();
  TProgForm* w = f.p.ProgForm();
  f.p.setPosition(5);
  EXPECT_FALSE(w->CloseTimer()->isActive());
  // A full bar starts a 100 ms close timer. Close is ignored while that timer runs, and the timer
  // closes the window itself.
  f.p.setPosition(50);  // beyond the maximum counts as full
  EXPECT_EQ(w->MainBar()->value(), 10);
  EXPECT_TRUE(w->CloseTimer()->isActive());
  EXPECT_EQ(w->CloseTimer()->interval(), 100);
  f.p.Close();  // the timer is running: nothing happens
  EXPECT_TRUE(f.p.Active());
  EXPECT_EQ(f.afterClose, 0);
  pump(300);
  EXPECT_FALSE(f.p.Active());
  EXPECT_EQ(f.afterClose, 1);
  EXPECT_TRUE(f.owner.isEnabled());
}

TEST(TzProgress, TwoBarsCloseOnlyOnTheTopBar) {
  app();
  Fixture f;
  f.p.setProgressBarCount(2);
  f.p.setTopMax(3);
  f.p.Execute();
  TProgForm* w = f.p.ProgForm();
  EXPECT_FALSE(w->TopBar()->isHidden());
  EXPECT_EQ(w->MainBar()->y() - w->TopBar()->y(), 10);  // the bars touch
  f.p.setPosition(100);
  EXPECT_FALSE(w->CloseTimer()->isActive());
  // With two bars, only the top bar filling (3 of 3) starts the close timer. A full main bar does
  // not.
  f.p.setTopPosition(3);
  EXPECT_TRUE(w->CloseTimer()->isActive());
  pump(300);
  EXPECT_FALSE(f.p.Active());
}

TEST(TzProgress, WithoutAutoCloseTheCallerCloses) {
  app();
  Fixture f;
  f.p.AutoClose = false;
  f.p.Execute();
  TProgForm* w = f.p.ProgForm();
  // Without AutoClose, a full bar starts no timer, and the window stays until Close.
  f.p.setPosition(100);
  EXPECT_FALSE(w->CloseTimer()->isActive());
  pump(150);
  EXPECT_TRUE(f.p.Active());
  f.p.Close();
  EXPECT_FALSE(f.p.Active());
  EXPECT_EQ(f.afterClose, 1);
}

TEST(TzProgress, CancelCanBeVetoed) {
  app();
  Fixture f;
  bool allow = false;
  int asked = 0, cancelled = 0;
  // OnCancel is called with cancel already true, and setting it false vetoes the cancel. The veto
  // leaves the prompt, the bar and the timer as they were.
  f.p.OnCancel = [&](TzProgress* s, bool& cancel) {
    EXPECT_EQ(s, &f.p);
    EXPECT_TRUE(cancel);
    ++asked;
    cancel = allow;
  };
  f.p.OnCanceled = [&](QObject*) { ++cancelled; };
  f.p.setPrompt(QStringLiteral("Запись"));
  f.p.Execute();
  TProgForm* w = f.p.ProgForm();
  f.p.setPosition(40);
  w->CloseButton()->click();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(f.p.Canceled());
  EXPECT_FALSE(w->PromptLabel()->isHidden());
  EXPECT_EQ(w->MainBar()->value(), 40);
  EXPECT_FALSE(w->CloseTimer()->isActive());

  allow = true;
  // Once the cancel is allowed, OnCanceled runs once and the title shows the cancel message at x
  // 62. The prompt, bar and time box hide, and a 1000 ms close timer starts, which pump(1300)
  // outlasts.
  w->CloseButton()->click();
  EXPECT_TRUE(f.p.Canceled());
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(w->TitleLabel()->text(), QStringLiteral("Process canceled by user"));
  EXPECT_TRUE(w->PromptLabel()->isHidden());
  EXPECT_TRUE(w->MainBar()->isHidden());
  EXPECT_TRUE(w->TimeBox()->isHidden());
  EXPECT_EQ(w->TitleLabel()->x(), 62);
  EXPECT_EQ(w->CloseTimer()->interval(), 1000);
  EXPECT_TRUE(w->CloseTimer()->isActive());

  // While cancelled the setters only store, and Close does nothing.
  f.p.setPosition(70);
  EXPECT_EQ(f.p.Position(), 70);
  EXPECT_EQ(w->MainBar()->value(), 40);
  f.p.Close();
  EXPECT_TRUE(f.p.Active());
  pump(1300);
  EXPECT_FALSE(f.p.Active());
  EXPECT_EQ(f.afterClose, 1);

  // A new run starts uncancelled.
  f.p.Execute();
  EXPECT_FALSE(f.p.Canceled());
  f.p.Close();
}

TEST(TzProgress, EscCancelsThoughTheWindowIsNeverActive) {
  app();
  auto esc = [](QWidget* to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, mods);
    QApplication::sendEvent(to, &e);
  };
  {
    Fixture f;
    f.p.Execute();
    TProgForm* w = f.p.ProgForm();
    ASSERT_FALSE(w->isActiveWindow());
    // The keyboard stays with the disabled owner; Esc still cancels.
    esc(&f.owner, Qt::ControlModifier);
    EXPECT_FALSE(f.p.Canceled());
    esc(&f.owner);
    EXPECT_TRUE(f.p.Canceled());
    EXPECT_TRUE(w->CloseTimer()->isActive());
    pump(1300);
    EXPECT_FALSE(f.p.Active());
    // Once the window is gone Esc is the program's again.
    QWidget other;
    bool seen = false;
    struct Watch : QObject {
      bool* seen;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) *seen = true;
        return false;
      }
    } watch;
    watch.seen = &seen;
    // The key must reach the other widget's own filter, so nothing left by the closed window
    // swallows it.
    other.installEventFilter(&watch);
    esc(&other);
    EXPECT_TRUE(seen);
  }
  {
    Fixture f;
    // With EnableCancel off, the close button is hidden and Esc does nothing.
    f.p.EnableCancel = false;
    f.p.Execute();
    EXPECT_TRUE(f.p.ProgForm()->CloseButton()->isHidden());
    esc(&f.owner);
    EXPECT_FALSE(f.p.Canceled());
    f.p.Close();
  }
}

TEST(TzProgress, BarsFollowThePlatformRangeRules) {
  app();
  Fixture f;
  f.p.AutoClose = false;
  f.p.setMax(0);
  f.p.Execute();
  QProgressBar* bar = f.p.ProgForm()->MainBar();
  // A maximum of 0: an empty bar, never Qt's busy indicator (an empty range).
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), bar->minimum());
  f.p.setMax(10);
  f.p.setPosition(8);
  EXPECT_EQ(bar->value(), 8);
  // Lowering the maximum below the position leaves the bar full.
  f.p.setMax(5);
  EXPECT_EQ(bar->maximum(), 5);
  EXPECT_EQ(bar->value(), 5);
  f.p.setMax(0);
  EXPECT_LT(bar->minimum(), bar->maximum());
  EXPECT_EQ(bar->value(), bar->minimum());
  f.p.Close();
  // With AutoClose, reaching a lowered maximum closes as reaching any maximum does.
  Fixture g;
  g.p.setMax(10);
  g.p.Execute();
  g.p.setPosition(4);
  // The maximum is lowered to 3, below position 4, and then position 6 passes it. The close timer
  // must start as it does for any full bar.
  g.p.setMax(3);
  g.p.setPosition(6);
  EXPECT_TRUE(g.p.ProgForm()->CloseTimer()->isActive());
  pump(300);
  EXPECT_FALSE(g.p.Active());
}

TEST(TzProgress, ElapsedTimeOnlyInDefaultBackground) {
  app();
  Fixture f;
  // With a gradient background no elapsed time is shown. With the default one it reads 00:00 right
  // after starting.
  f.p.BackMode = bmGradientVert;
  f.p.Execute();
  f.p.setPosition(3);
  EXPECT_TRUE(f.p.ProgForm()->TimeText().isEmpty());
  f.p.Close();

  f.p.BackMode = bmDefault;
  f.p.Execute();
  f.p.setPosition(3);
  EXPECT_EQ(f.p.ProgForm()->TimeText(), QStringLiteral("00:00"));
  f.p.Close();
}

TEST(TzProgress, SameRepositionDoesNothing) {
  app();
  Fixture f;
  f.p.Execute();
  f.p.setPosition(5);
  TProgForm* w = f.p.ProgForm();
  // Setting the same position again must leave the bar alone, so the value 1 written directly
  // survives.
  w->MainBar()->setValue(1);  // would be overwritten by a real update
  f.p.setPosition(5);
  EXPECT_EQ(w->MainBar()->value(), 1);
  f.p.Close();
}

TEST(TzProgress, FinishWithSoundStillCloses) {
  app();
  Fixture f;
  f.p.FinishSound = true;
  f.p.Execute();
  // With the sound on, Close still finishes at once: the component is inactive and AfterClose has
  // run once.
  f.p.Close();
  EXPECT_FALSE(f.p.Active());
  EXPECT_EQ(f.afterClose, 1);
}

TEST(TzProgress, DestroyingTheComponentFinishesItsWindow) {
  app();
  QWidget owner;
  int after = 0;
  {
    TzProgress p(&owner);
    p.FinishSound = true;  // not played while the component goes
    p.AfterClose = [&](QObject*) { ++after; };
    p.Execute();
    // While the window runs the owner is disabled. Leaving the scope must re-enable it and call
    // AfterClose.
    EXPECT_FALSE(owner.isEnabled());
  }
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_EQ(after, 1);
  // Lets events left by the destroyed component run while owner still exists.
  pump(50);
}
