/*
 * Shows a frameless, always-on-top progress window (TProgForm) for a TzProgress component. Execute
 * creates the window, and Setup sizes it with ComputeProgressLayout, centres it over the active
 * window or primary screen, disables the owner and shows it without activation. The component's
 * setters push range, position, title, prompt and picture into the running window and refresh the
 * elapsed-time box. Finish is reached from Close, the close timer or the component's destructor.
 * It detaches the window, re-enables the owner, may play a WAV resource through ALSA, and closes
 * the window, which deletes itself. The window's destructor clears the component's link to it.
 */
#include "components/zProgress.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

// Registers the comps resource file so ":/sounds/..." paths resolve; called from a plain function
// outside any namespace.
static void initCompsResources() { Q_INIT_RESOURCE(comps); }

namespace {

// Pixel layout shared by the window's widgets and ComputeProgressLayout; changing a value moves
// both.
constexpr int kLabelLeft = 52;
constexpr int kLabelTop = 8;
constexpr int kBarWidth = 180;
constexpr int kBarHeight = 10;
constexpr int kButtonSize = 18;
constexpr int kTimeBoxHeight = 14;
const QColor kMaroon(128, 0, 0);
const char kCancelText[] = "Process canceled by user";

// Paints the form's timeText_ through a pointer, so setTimeText only updates the string and calls
// update(). The string belongs to the form, which owns this child.
class TimeBoxWidget : public QWidget {
 public:
  TimeBoxWidget(QWidget* parent, const QString* text) : QWidget(parent), text_(text) {
    QFont f = DefaultWindowFont();
    f.setBold(true);
    setFont(f);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(clInfoBk));
    // Text wider than the box is cut at its edge.
    p.setClipRect(rect());
    p.setPen(kMaroon);
    p.drawText(4, 2 + fontMetrics().ascent(), *text_);
  }

 private:
  const QString* text_;
};

// ALSA reports a missing device on stderr by default; a machine without
// sound simply stays silent.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// ---------------------------------------------------------------------------
// Pure helpers

TzProgressLayout ComputeProgressLayout(QSize title, QSize prompt, int barCount) {
  // Example with a 100x15 title, a 150x30 prompt and one bar: promptTop 26, width max(240, 252) =
  // 252, clientHeight 96, mainBarTop 71, timeBoxTop 67. With two bars, topBarTop is 66, mainBarTop
  // 76 and timeBoxTop 72, keeping the time box's bottom level with the main bar's.
  TzProgressLayout l;
  l.promptTop = kLabelTop + title.height() + 3;
  l.width = std::max(title.width(), prompt.width()) + kLabelLeft + 10 + kButtonSize + 10;
  l.width = std::max(l.width, kLabelLeft + kBarWidth + 20);
  l.clientHeight = l.promptTop + prompt.height() + 40;
  if (barCount == 2) {
    l.topBarTop = l.clientHeight - 30;
    l.mainBarTop = l.clientHeight - 20;
  } else {
    l.topBarTop = 0;
    l.mainBarTop = l.clientHeight - 25;
  }
  l.timeBoxTop = l.mainBarTop + kBarHeight - kTimeBoxHeight;
  return l;
}

// The elapsed time wraps at one day, and a negative value from a start before midnight gets a day
// added. Text before the first colon (the hours) and from the first blank on are dropped. Example:
// 125000 ms with format "h:mm:ss AP" gives "12:02:05 AM", then "02:05".
QString ElapsedText(int elapsedMsecs, const QString& longTimeFormat) {
  const int day = 24 * 60 * 60 * 1000;
  elapsedMsecs %= day;
  if (elapsedMsecs < 0) elapsedMsecs += day;  // across midnight
  QString s = QTime::fromMSecsSinceStartOfDay(elapsedMsecs).toString(longTimeFormat);
  const int colon = s.indexOf(QLatin1Char(':'));
  if (colon >= 0) s = s.mid(colon + 1);
  const int blank = s.indexOf(QLatin1Char(' '));
  if (blank >= 0) s = s.left(blank);
  return s;
}

// Reads a RIFF/WAVE file, multi-byte fields little-endian, walking chunks from offset 12, each
// with an 8-byte id/size header and a body padded to an even length. Example: a 3-byte chunk at 12
// puts the next at 24. Only PCM with 1 to 8 channels, 1000 to 192000 Hz and 8 or 16 bits passes. A
// later fmt or data chunk replaces an earlier one.
std::optional<WaveSound> ParseWave(const QByteArray& bytes) {
  auto u32 = [&](qsizetype at) {
    return quint32(quint8(bytes[at])) | (quint32(quint8(bytes[at + 1])) << 8) |
           (quint32(quint8(bytes[at + 2])) << 16) | (quint32(quint8(bytes[at + 3])) << 24);
  };
  auto u16 = [&](qsizetype at) { return quint16(quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8)); };
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
  WaveSound w;
  bool haveFormat = false, haveData = false;
  qsizetype at = 12;
  while (at + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(at, 4);
    const quint32 size = u32(at + 4);
    const qsizetype body = at + 8;
    // Compared in 64 bits so a size near 4 GiB cannot wrap; any chunk except data that runs past
    // the end rejects the file.
    if (quint64(size) > quint64(bytes.size() - body)) {
      // A truncated data chunk still plays what is there.
      if (id != "data") return std::nullopt;
    }
    const qsizetype len = std::min<qsizetype>(qsizetype(size), bytes.size() - body);
    if (id == "fmt ") {
      if (len < 16 || u16(body) != 1) return std::nullopt;  // PCM only
      w.channels = u16(body + 2);
      w.sampleRate = int(u32(body + 4));
      w.bitsPerSample = u16(body + 14);
      haveFormat = true;
    } else if (id == "data") {
      w.frames = bytes.mid(body, len);
      haveData = true;
    }
    at = body + len + (len & 1);
  }
  if (!haveFormat || !haveData) return std::nullopt;
  if (w.channels < 1 || w.channels > 8 || w.sampleRate < 1000 || w.sampleRate > 192000) return std::nullopt;
  if (w.bitsPerSample != 8 && w.bitsPerSample != 16) return std::nullopt;
  return w;
}

// Blocks until the sound has drained. The ALSA formats match WAV (8-bit unsigned, 16-bit signed
// little-endian); resampling is allowed and latency is 100000 microseconds. Any ALSA failure
// returns false.
bool PlayWaveSync(const WaveSound& sound) {
  snd_lib_error_set_handler(quietAlsa);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  const snd_pcm_format_t format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  bool ok = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(sound.channels),
                               unsigned(sound.sampleRate), 1, 100000) >= 0;
  if (ok) {
    const int frameBytes = sound.channels * sound.bitsPerSample / 8;
    const char* data = sound.frames.constData();
    // Integer division drops a trailing partial frame: stereo 16-bit means 4-byte frames, so 10
    // bytes play 2 frames.
    snd_pcm_uframes_t left = snd_pcm_uframes_t(sound.frames.size() / frameBytes);
    while (left > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, left);
      // A short write advances by what was written; a failed write gets one recovery attempt, and
      // a second failure stops playback.
      if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
      if (n < 0) {
        ok = false;
        break;
      }
      data += n * frameBytes;
      left -= snd_pcm_uframes_t(n);
    }
    if (ok) snd_pcm_drain(pcm);
  }
  snd_pcm_close(pcm);
  return ok;
}

QByteArray FinishSoundResource() {
  initCompsResources();
  QFile f(QStringLiteral(":/sounds/SOUND_0"));
  // An unreadable resource gives empty bytes, which ParseWave rejects as shorter than 12.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// ---------------------------------------------------------------------------
// The window

TProgForm::TProgForm(TzProgress* progress)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      progress_(progress) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // close() in Finish thereby frees the window.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, ColorToQColor(clInfoBk));
  setPalette(pal);
  setFont(DefaultWindowFont());

  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->move(kLabelLeft, kLabelTop);
  prompt_ = new QLabel(this);
  prompt_->setTextFormat(Qt::PlainText);
  image_ = new QLabel(this);
  image_->setAttribute(Qt::WA_TranslucentBackground);
  image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image_->setGeometry(10, 8, 105, 105);
  // Kept under the labels, which may overlap the picture area.
  image_->lower();

  closeButton_ = new QToolButton(this);
  closeButton_->setText(QStringLiteral("X"));
  closeButton_->setAutoRaise(true);
  closeButton_->setFocusPolicy(Qt::NoFocus);
  QFont bf = DefaultWindowFont();
  bf.setBold(true);
  closeButton_->setFont(bf);
  QPalette bp = closeButton_->palette();
  bp.setColor(QPalette::ButtonText, QColor(192, 192, 192));
  closeButton_->setPalette(bp);
  closeButton_->resize(kButtonSize, kButtonSize);
  connect(closeButton_, &QToolButton::clicked, this, &TProgForm::CancelClick);

  topBar_ = new QProgressBar(this);
  mainBar_ = new QProgressBar(this);
  for (QProgressBar* b : {topBar_, mainBar_}) {
    b->setTextVisible(false);
    b->setMinimum(0);
    b->setGeometry(kLabelLeft, 0, kBarWidth, kBarHeight);
  }

  timeBox_ = new TimeBoxWidget(this, &timeText_);
  timeBox_->setGeometry(7, 52, 41, kTimeBoxHeight);

  closeTimer_ = new QTimer(this);
  // 100 ms delay for auto-close; CancelClick stretches it to one second.
  closeTimer_->setInterval(100);
  connect(closeTimer_, &QTimer::timeout, this, &TProgForm::Finish);

  startTime_ = QTime::currentTime();
  QCoreApplication::processEvents();
}

// The component is reset only when this is its window or it holds none. The reset marks it
// inactive, drops the link and re-enables the owner.
TProgForm::~TProgForm() {
  if (qApp) qApp->removeEventFilter(this);
  if (progress_) {
    if (progress_->form_ == this || !progress_->form_) {
      progress_->active_ = false;
      progress_->form_ = nullptr;
      if (progress_->owner_) EnableOwner(progress_->owner_, true, progress_->ownerFocus_);
    }
  }
}

// The logical range lives in these properties because showBar may give the bar a different
// displayed range.
int TProgForm::barMax(const QProgressBar* bar) { return bar->property("orvMax").toInt(); }
int TProgForm::barValue(const QProgressBar* bar) { return bar->property("orvPos").toInt(); }

// Shows the logical range: Qt draws a busy indicator for an empty range and
// empties the bar when the maximum drops below the value.
static void showBar(QProgressBar* bar, int max, int pos) {
  // A range of 0 is shown as an empty 0..1 bar instead of a busy indicator.
  if (max <= 0) {
    bar->setRange(0, 1);
    bar->setValue(0);
  } else {
    bar->setRange(0, max);
    bar->setValue(pos);
  }
}

void TProgForm::setBarMax(QProgressBar* bar, int max) {
  // Negative maxima become 0 and the position is pulled down: position 80 with a new maximum 50
  // becomes 50.
  max = std::max(0, max);
  const int pos = std::min(barValue(bar), max);
  bar->setProperty("orvMax", max);
  bar->setProperty("orvPos", pos);
  showBar(bar, max, pos);
}

void TProgForm::setBarValue(QProgressBar* bar, int value) {
  // The bar holds its position inside its range, as a platform bar does.
  const int pos = std::clamp(value, 0, barMax(bar));
  bar->setProperty("orvPos", pos);
  showBar(bar, barMax(bar), pos);
}

void TProgForm::Setup() {
  TzProgress* p = progress_;
  if (!p) return;
  p->active_ = true;
  p->form_ = this;
  closeButton_->setVisible(p->EnableCancel);
  // Positions are zeroed before the ranges are set, so a reused bar starts empty.
  setBarValue(topBar_, 0);
  setBarValue(mainBar_, 0);
  setBarMax(topBar_, p->topMax_);
  setBarMax(mainBar_, p->max_);
  // Esc must reach the window although it never becomes the active one.
  qApp->installEventFilter(this);

  QFont tf = p->font_;
  tf.setBold(true);
  title_->setFont(tf);
  prompt_->setFont(p->font_);
  QString title = p->title_;
  if (title.isEmpty()) title = QApplication::applicationDisplayName();
  title_->setText(title);
  prompt_->setText(p->prompt_);
  title_->resize(TextBlockSize(title_->text(), title_->font()));
  prompt_->resize(TextBlockSize(prompt_->text(), prompt_->font()));
  image_->setPixmap(WindowPicture(p->picture_));

  // The labels must already have their final sizes, since the layout is computed from them.
  const TzProgressLayout l = ComputeProgressLayout(title_->size(), prompt_->size(), p->barCount_);
  prompt_->move(kLabelLeft, l.promptTop);
  resize(l.width, l.clientHeight);
  closeButton_->move(l.width - 5 - kButtonSize, 3);
  if (p->barCount_ == 2) {
    topBar_->move(kLabelLeft, l.topBarTop);
    topBar_->show();
  } else {
    topBar_->hide();
  }
  mainBar_->move(kLabelLeft, l.mainBarTop);
  timeBox_->move(7, l.timeBoxTop);

  // Centred over the active window, or else over the primary screen.
  QWidget* active = QApplication::activeWindow();
  if (active && active != this) {
    const QRect r = active->frameGeometry();
    move(r.left() + r.width() / 2 - width() / 2, r.top() + r.height() / 2 - height() / 2);
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    const QRect r = s->geometry();
    move(r.width() / 2 - width() / 2, r.height() / 2 - height() / 2);
  }
  if (p->OnShow) p->OnShow(this);
  // The mask is taken from the size as it is after OnShow.
  setMask(QRegion(RoundedWindowOutline(QSizeF(size())).toFillPolygon().toPolygon()));
  // The owner is disabled before showing and its focus saved for EnableOwner.
  if (p->owner_) p->ownerFocus_ = DisableOwner(p->owner_);
  show();
  if (p->OnExecute) p->OnExecute(this);
}

void TProgForm::Finish() {
  // Runs at most once, however many paths reach it.
  if (finished_) return;
  finished_ = true;
  if (qApp) qApp->removeEventFilter(this);
  closeTimer_->stop();
  TzProgress* p = progress_;
  // During the component's destruction, no events are processed and no sound plays.
  const bool destroying = !p || p->destroying_;
  const bool sound = p && p->FinishSound && !destroying;
  if (p) {
    p->active_ = false;
    if (p->form_ == this) p->form_ = nullptr;
  }
  hide();
  // Only once this window is gone can the owner take the activation back.
  if (p && p->owner_) EnableOwner(p->owner_, true, p->ownerFocus_);
  // Lets the owner repaint and reactivate before the blocking sound.
  if (!destroying) QCoreApplication::processEvents();
  if (sound) {
    if (auto w = ParseWave(FinishSoundResource())) PlayWaveSync(*w);
  }
  // Copied before close(); deletion is deferred, so this is still valid in the callback.
  auto after = AfterClose;
  close();  // deletes itself once pending events have been handled
  if (after) after(this);
}

// Ignored once cancelled; OnCancel can veto by clearing its flag. Otherwise the bars, prompt and
// time box give way to a centred message, the window finishes a second later, and the elapsed time
// stops updating.
void TProgForm::CancelClick() {
  TzProgress* p = progress_;
  if (!p || p->canceled_) return;
  if (p->OnCancel) {
    bool cancel = true;
    p->OnCancel(p, cancel);
    if (!cancel) return;
  }
  p->canceled_ = true;
  prompt_->hide();
  topBar_->hide();
  mainBar_->hide();
  timeBox_->hide();
  title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title_->setWordWrap(true);
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(14);
  f.setBold(true);
  title_->setFont(f);
  QPalette pal = title_->palette();
  pal.setColor(QPalette::WindowText, kMaroon);
  title_->setPalette(pal);
  title_->setText(QString::fromLatin1(kCancelText));
  // Example: title at x 52 in a 252-wide window gives left 62 and width 170, with the height from
  // wrapping.
  const int left = title_->x() + 10;
  const int w = std::max(1, width() - left - 20);
  title_->resize(w, title_->heightForWidth(w));
  title_->move(left, height() / 2 - title_->height() / 2);
  closeTimer_->setInterval(1000);
  closeTimer_->start();
  if (p->OnCanceled) p->OnCanceled(p);
}

void TProgForm::setTimeText(const QString& text) {
  // Written once per record; the box is drawn again only when a second passed.
  if (text == timeText_) return;
  timeText_ = text;
  timeBox_->update();
}

// Applies the component's Color to the window background, then raises the window again so it stays
// above others.
void TProgForm::ApplyColor() {
  if (progress_) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(progress_->Color));
    setPalette(pal);
  }
  raise();
}

void TProgForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ApplyColor();
}

// Gaining activation refreshes the elapsed time; losing it reapplies the colour and raises the
// window.
void TProgForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      if (progress_) progress_->UpdateElapsed(false);
    } else {
      ApplyColor();
    }
  }
}

bool TProgForm::eventFilter(QObject* watched, QEvent* e) {
  // The window shows without taking the activation and its owner is
  // disabled, so the keyboard stays with a window that ignores keys: Esc is
  // caught for the whole program while the window runs.
  if (e->type() == QEvent::KeyPress && !finished_) {
    auto* k = static_cast<QKeyEvent*>(e);
    const auto mods = k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Esc counts only without Shift, Ctrl or Alt, and only while the window shows its cancel
    // button; it is then consumed.
    if (k->key() == Qt::Key_Escape && mods == Qt::NoModifier && isVisible() && !closeButton_->isHidden()) {
      CancelClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TProgForm::keyPressEvent(QKeyEvent* e) {
  // Handles Esc when this window itself is active, where the application filter is not the only
  // route.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && closeButton_->isVisible() &&
      isActiveWindow()) {
    CancelClick();
    return;
  }
  QWidget::keyPressEvent(e);
}

// The background follows BackMode. The outline uses a size one pixel smaller so its 1-pixel pen
// stays inside the mask.
void TProgForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (progress_) {
    const QImage* wall = progress_->wallPaper_ ? &*progress_->wallPaper_ : nullptr;
    PaintBackMode(p, size(), progress_->BackMode, progress_->StartColor, progress_->EndColor, wall,
                  TBackWindow::Progress);
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(RoundedWindowOutline(QSizeF(width() - 1, height() - 1)));
  if (progress_) progress_->UpdateElapsed(false);
}

// ---------------------------------------------------------------------------
// The component

TzProgress::TzProgress(QWidget* owner) : QObject(owner), owner_(owner) {}

// Finish sees destroying_ and stays silent, then the window is deleted at once instead of waiting
// for deferred deletion.
TzProgress::~TzProgress() {
  // The window links back to us: finish it, silently, before we go.
  destroying_ = true;
  if (TProgForm* f = form_) {
    f->Finish();
    delete f;
  }
}

void TzProgress::Execute() {
  // A second Execute while a window exists only reshows it; positions and the cancel flag are
  // reset only for a new window.
  if (form_) {
    if (!form_->isVisible()) {
      form_->show();
      form_->repaint();
    }
    return;
  }
  auto* f = new TProgForm(this);
  position_ = 0;
  topPosition_ = 0;
  form_ = f;
  canceled_ = false;
  // AfterClose is copied when the window is created, so later changes to it do not reach that
  // window.
  f->AfterClose = AfterClose;
  f->Setup();
}

bool TzProgress::IsShowing() const { return form_ && form_->isVisible(); }

void TzProgress::Close() {
  // Ignored while the close timer runs, since its timeout calls Finish anyway.
  if (active_ && form_ && !form_->closeTimer_->isActive()) form_->Finish();
}

void TzProgress::UpdateElapsed(bool processMessages) {
  // Only in the default back mode, while active and not cancelled.
  if (BackMode != bmDefault || !active_ || canceled_ || !form_) return;
  const int ms = form_->startTime_.msecsTo(QTime::currentTime());
  form_->setTimeText(ElapsedText(ms, QLocale().timeFormat(QLocale::LongFormat)));
  if (processMessages) QCoreApplication::processEvents();
}

void TzProgress::setMax(int v) {
  // Stored even without a window; Setup applies the stored value.
  if (v == max_) return;
  max_ = v;
  if (running()) form_->setBarMax(form_->mainBar_, v);
}

void TzProgress::setTopMax(int v) {
  if (v == topMax_) return;
  topMax_ = v;
  if (running()) form_->setBarMax(form_->topBar_, v);
}

void TzProgress::setPosition(int v) {
  if (v == position_) return;
  position_ = v;
  if (running()) {
    QProgressBar* bar = form_->mainBar_;
    form_->setBarValue(bar, v);
    // With one bar, reaching the maximum starts auto-close. Example: maximum 100 and position 120
    // clamp to 100, so the window finishes 100 ms later, while position_ keeps 120.
    if (AutoClose && barCount_ == 1 && TProgForm::barValue(bar) == TProgForm::barMax(bar)) {
      if (!form_->closeTimer_->isActive()) form_->closeTimer_->start();
      return;
    }
  }
  UpdateElapsed();
}

void TzProgress::setTopPosition(int v) {
  if (v == topPosition_) return;
  topPosition_ = v;
  // With two bars, the top bar governs auto-close; a hidden top bar is not updated.
  if (running() && !form_->topBar_->isHidden()) {
    QProgressBar* bar = form_->topBar_;
    form_->setBarValue(bar, v);
    if (AutoClose && barCount_ == 2 && TProgForm::barValue(bar) == TProgForm::barMax(bar)) {
      if (!form_->closeTimer_->isActive()) form_->closeTimer_->start();
      return;
    }
  }
  UpdateElapsed();
}

void TzProgress::setPrompt(const QString& v) {
  if (v == prompt_) return;
  prompt_ = v;
  if (running()) {
    form_->prompt_->setText(v);
    // The label is resized, but the window keeps the size Setup gave it.
    form_->prompt_->resize(TextBlockSize(v, form_->prompt_->font()));
    form_->prompt_->repaint();
  }
}

void TzProgress::setTitle(const QString& v) {
  if (v == title_) return;
  title_ = v;
  if (running()) {
    form_->title_->setText(v);
    form_->title_->resize(TextBlockSize(v, form_->title_->font()));
    form_->title_->repaint();
  }
}

void TzProgress::setPicture(const QPixmap& v) {
  // Stored without comparison, so the same pixmap is set again.
  picture_ = v;
  if (running()) form_->image_->setPixmap(v);
}

QImage& TzProgress::WallPaper() {
  // Created empty on first access; until then paintEvent passes no wallpaper.
  if (!wallPaper_) wallPaper_.emplace();
  return *wallPaper_;
}
