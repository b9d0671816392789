#pragma once
// The progress window: a small borderless, rounded, always-on-top window with
// a picture, a bold title, a prompt, one or two bars, the elapsed time and a
// close button for cancelling, shown while a record loop runs on the main
// thread. The component's owner form is disabled while the window runs.
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>

#include "components/BackMode.h"

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class TzProgress;

// Geometry of the window, worked out from the sizes of the two labels.
struct TzProgressLayout {
  int width = 0;
  int clientHeight = 0;
  int promptTop = 0;
  int topBarTop = 0;
  int mainBarTop = 0;
  int timeBoxTop = 0;
};
TzProgressLayout ComputeProgressLayout(QSize title, QSize prompt, int barCount);

// Minutes and seconds of an elapsed time as a long time format writes them:
// everything up to the first ':' (the hours) is dropped, and so is a blank
// and what follows it (a 12-hour suffix).
QString ElapsedText(int elapsedMsecs, const QString& longTimeFormat);

// A PCM WAVE file reduced to what playback needs.
struct WaveSound {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  QByteArray frames;  // interleaved samples, little-endian
};
// Reads a RIFF/WAVE image; nothing for anything but 8- or 16-bit PCM.
std::optional<WaveSound> ParseWave(const QByteArray& bytes);
// Plays a sound and returns when it has ended. Without an audio device the
// call is silent and returns false; it never reports an error.
bool PlayWaveSync(const WaveSound& sound);
// The finish sound compiled into the program ("SOUND_0").
QByteArray FinishSoundResource();

class TProgForm : public QWidget {
  Q_OBJECT
 public:
  explicit TProgForm(TzProgress* progress);
  ~TProgForm() override;

  void Setup();
  void Finish();
  void CancelClick();

  QLabel* TitleLabel() const { return title_; }
  QLabel* PromptLabel() const { return prompt_; }
  QLabel* Image() const { return image_; }
  QToolButton* CloseButton() const { return closeButton_; }
  QProgressBar* TopBar() const { return topBar_; }
  QProgressBar* MainBar() const { return mainBar_; }
  QWidget* TimeBox() const { return timeBox_; }
  QTimer* CloseTimer() const { return closeTimer_; }
  QString TimeText() const { return timeText_; }

  std::function<void(QObject*)> AfterClose;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend class TzProgress;
  void ApplyColor();
  // The bars keep the platform bar's rules: a maximum of 0 is an empty bar
  // (not a busy indicator) and a maximum lowered below the position leaves
  // the bar full. barMax and barValue are those logical values.
  void setBarMax(QProgressBar* bar, int max);
  void setBarValue(QProgressBar* bar, int value);
  static int barMax(const QProgressBar* bar);
  static int barValue(const QProgressBar* bar);
  void setTimeText(const QString& text);

  QPointer<TzProgress> progress_;
  QLabel* title_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLabel* image_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QProgressBar* topBar_ = nullptr;
  QProgressBar* mainBar_ = nullptr;
  QWidget* timeBox_ = nullptr;
  QTimer* closeTimer_ = nullptr;
  QTime startTime_;
  QString timeText_;
  bool finished_ = false;
};

class TzProgress : public QObject {
  Q_OBJECT
 public:
  // owner: the form the component lies on; it is disabled while the window runs.
  explicit TzProgress(QWidget* owner = nullptr);
  ~TzProgress() override;

  void Execute();
  bool IsShowing() const;
  void Close();
  // Writes the elapsed time into the time box; processMessages lets the
  // event loop run once afterwards (never from inside a paint).
  void UpdateElapsed(bool processMessages = true);

  bool Active() const { return active_; }
  bool Canceled() const { return canceled_; }
  TProgForm* ProgForm() const { return form_; }
  QWidget* Owner() const { return owner_; }

  int ProgressBarCount() const { return barCount_; }
  void setProgressBarCount(int v) { barCount_ = v <= 0 ? 1 : (v >= 3 ? 2 : v); }
  QString Prompt() const { return prompt_; }
  void setPrompt(const QString& v);
  QString Title() const { return title_; }
  void setTitle(const QString& v);
  bool AutoClose = true;
  QFont Font() const { return font_; }
  void setFont(const QFont& v) { font_ = v; }
  bool EnableCancel = true;
  int TopPosition() const { return topPosition_; }
  void setTopPosition(int v);
  int Position() const { return position_; }
  void setPosition(int v);
  int TopMax() const { return topMax_; }
  void setTopMax(int v);
  int Max() const { return max_; }
  void setMax(int v);
  int Step = 10;
  bool FinishSound = true;
  QPixmap Picture() const { return picture_; }
  void setPicture(const QPixmap& v);
  TBackMode BackMode = bmDefault;
  TColor StartColor = clSilver;
  TColor EndColor = clWhite;
  QImage& WallPaper();
  void setWallPaper(const QImage& v) { WallPaper() = v; }
  bool HasWallPaper() const { return wallPaper_.has_value(); }
  TColor Color = clInfoBk;

  std::function<void(QObject* sender)> AfterClose;
  // Asked before a cancel; set cancel to false to veto it.
  std::function<void(TzProgress* sender, bool& cancel)> OnCancel;
  // Fired once an accepted cancel shows its text.
  std::function<void(QObject* sender)> OnCanceled;
  // Fired when the window has been set up and shown.
  std::function<void(QObject* sender)> OnExecute;
  // Fired once the window is laid out and placed, before it is shown.
  std::function<void(QObject* sender)> OnShow;

 private:
  friend class TProgForm;
  bool running() const { return active_ && !canceled_ && form_; }

  QPointer<QWidget> owner_;
  TOwnerFocus ownerFocus_;
  QPointer<TProgForm> form_;
  bool active_ = false;
  bool canceled_ = false;
  bool destroying_ = false;
  int barCount_ = 1;
  QString prompt_, title_;
  QFont font_;
  int topPosition_ = 0, position_ = 0, topMax_ = 100, max_ = 100;
  QPixmap picture_;
  std::optional<QImage> wallPaper_;
};
