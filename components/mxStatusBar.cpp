/*
 * Builds a status bar out of panels. TmxStatusBar paints and hit-tests them, TmxStatusPanels owns
 * them and drives the bar's layout, and each TmxStatusPanel holds text, style and a
 * TmxProgressBar. A setter change goes through the collection to UpdatePanels or UpdatePanel,
 * which mark panels dirty and schedule a repaint of their part; paintEvent clears the marks and
 * draws. Clock panels share one timer the collection creates and deletes, and lock-key panels
 * share a process-wide list fed by an application event filter. Date and time texts come from a
 * letter-code format interpreter with Russian names, and the clock and lock-key reader can be
 * replaced.
 */
#include "components/mxStatusBar.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in a file-level function, which
// the bar's constructor calls before loading the LED bitmaps.
static void initStatusBarResources() { Q_INIT_RESOURCE(mxStatusBar); }

namespace {

// ---- date and time texts ---------------------------------------------------

const char* const kMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Used for full month names whenever the format contains a day letter anywhere, so "d mmmm" gives
// the genitive form.
const char* const kMonthGenitive[12] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                        "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
const char* const kShortMonthNames[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                          "июл", "авг", "сен", "окт", "ноя", "дек"};
// Monday first, indexed by QDate::dayOfWeek() - 1, since Qt numbers Monday as 1.
const char* const kDayNames[7] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};
const char* const kShortDayNames[7] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};

// Expanded by "ddddd" and by "c"; kShortTimeFormat below is expanded by a single "t".
const QString kShortDateFormat = QStringLiteral("dd.mm.yyyy");
const QString kShortTimeFormat = QStringLiteral("h:nn");

// Zero-pads to at least width digits: pad(7, 2) is "07", while a longer number is not cut.
QString pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

bool isSpecifier(QChar c) {
  const QChar l = c.toLower();
  return l == u'd' || l == u'm' || l == u'y' || l == u'h' || l == u'n' || l == u's' || l == u'z' || l == u't' ||
         l == u'c' || l == u'a';
}

// The next format letter after position i, skipping literals; 0 when none.
QChar nextSpecifier(const QString& f, qsizetype i) {
  while (i < f.size()) {
    const QChar c = f[i];
    // A quoted literal is skipped whole; an unterminated quote ends the search with no letter
    // found.
    if (c == u'"' || c == u'\'') {
      const qsizetype end = f.indexOf(c, i + 1);
      if (end < 0) return QChar();
      i = end + 1;
      continue;
    }
    if (isSpecifier(c)) return c.toLower();
    ++i;
  }
  return QChar();
}

void formatInto(QString& out, const QString& f, const QDateTime& when, int depth);

// Appends the text for format f to out, reading it left to right. A nested format expanded through
// "ddddd", "dddddd", "t", "tt" or "c" raises depth, and expansion stops past two nested levels, so
// no format can recurse without end.
void formatInto(QString& out, const QString& f, const QDateTime& when, int depth) {
  if (depth > 2) return;
  const QDate d = when.date();
  const QTime t = when.time();
  // A 12-hour marker anywhere in the format switches every hour in it, including hours before the
  // marker: 13:05 with "h:nn am/pm" gives "1:05 pm".
  const bool twelve = f.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                      f.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                      f.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
  const bool genitive = f.contains(QLatin1Char('d'), Qt::CaseInsensitive);
  bool afterHour = false;
  qsizetype i = 0;
  while (i < f.size()) {
    const QChar c = f[i];
    // Quoted text is copied without its quotes; an unterminated quote copies up to the end of the
    // format.
    if (c == u'"' || c == u'\'') {
      qsizetype end = f.indexOf(c, i + 1);
      if (end < 0) end = f.size();
      out += f.mid(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    const QChar l = c.toLower();
    // Only the full markers am/pm, a/p and ampm are replaced; any other "a" is copied as it
    // stands.
    if (l == u'a') {
      if (f.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
        out += t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
        i += 5;
      } else if (f.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
        out += t.hour() < 12 ? QStringLiteral("a") : QStringLiteral("p");
        i += 3;
      } else if (f.mid(i, 4).compare(QLatin1String("ampm"), Qt::CaseInsensitive) == 0) {
        out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (!isSpecifier(c) || l == u'a') {
      // The slash stands for the date separator and always prints as a full stop.
      if (c == u'/')
        out += QLatin1Char('.');
      else
        out += c;
      ++i;
      continue;
    }
    // Counts the run of the same letter regardless of case; take() consumes at most its limit, and
    // the rest of the run starts a new field. Seven "d" letters give the long date followed by the
    // day number.
    qsizetype run = 1;
    while (i + run < f.size() && f[i + run].toLower() == l) ++run;
    auto take = [&](qsizetype most) {
      const qsizetype n = std::min(run, most);
      i += n;
      return static_cast<int>(n);
    };
    switch (l.unicode()) {
      case u'd': {
        // One to six letters: day, padded day, short weekday, full weekday, short date, long date.
        const int n = take(6);
        if (n == 1) out += QString::number(d.day());
        else if (n == 2) out += pad(d.day(), 2);
        else if (n == 3) out += QString::fromUtf8(kShortDayNames[d.dayOfWeek() - 1]);
        else if (n == 4) out += QString::fromUtf8(kDayNames[d.dayOfWeek() - 1]);
        else if (n == 5) formatInto(out, kShortDateFormat, when, depth + 1);
        else formatInto(out, mxLongDateFormat(), when, depth + 1);
        afterHour = false;
        break;
      }
      case u'm': {
        const int n = take(4);
        // "m" or "mm" means minutes after an hour field, since only other fields clear afterHour,
        // or when the next field is seconds. So "h:mm" and "mm:ss" show minutes, while
        // "dd.mm.yyyy" shows the month.
        const bool minutes = n <= 2 && (afterHour || nextSpecifier(f, i) == u's');
        if (minutes) out += n == 1 ? QString::number(t.minute()) : pad(t.minute(), 2);
        else if (n == 1) out += QString::number(d.month());
        else if (n == 2) out += pad(d.month(), 2);
        else if (n == 3) out += QString::fromUtf8(kShortMonthNames[d.month() - 1]);
        else out += QString::fromUtf8(genitive ? kMonthGenitive[d.month() - 1] : kMonthNames[d.month() - 1]);
        afterHour = false;
        break;
      }
      case u'y': {
        const int n = take(4);
        // One or two letters give the year's last two digits, padded; three or four give four
        // digits.
        out += n <= 2 ? pad(d.year() % 100, 2) : pad(d.year(), 4);
        afterHour = false;
        break;
      }
      case u'h': {
        const int n = take(2);
        int h = t.hour();
        // Hours 0 and 12 print as 12 and hour 13 as 1 when the format carries a 12-hour marker.
        if (twelve) h = h % 12 == 0 ? 12 : h % 12;
        out += n == 1 ? QString::number(h) : pad(h, 2);
        afterHour = true;
        break;
      }
      case u'n': {
        const int n = take(2);
        out += n == 1 ? QString::number(t.minute()) : pad(t.minute(), 2);
        afterHour = false;
        break;
      }
      case u's': {
        const int n = take(2);
        out += n == 1 ? QString::number(t.second()) : pad(t.second(), 2);
        afterHour = false;
        break;
      }
      case u'z': {
        const int n = take(3);
        // One or two letters print milliseconds unpadded; three pad them to three digits.
        out += n < 3 ? QString::number(t.msec()) : pad(t.msec(), 3);
        afterHour = false;
        break;
      }
      case u't': {
        const int n = take(2);
        formatInto(out, n == 1 ? kShortTimeFormat : mxLongTimeFormat(), when, depth + 1);
        afterHour = false;
        break;
      }
      case u'c': {
        // The date and time are joined by one space; the whole letter is consumed on its own, so
        // "cc" prints the pair twice.
        take(1);
        formatInto(out, kShortDateFormat, when, depth + 1);
        out += QLatin1Char(' ');
        formatInto(out, mxLongTimeFormat(), when, depth + 1);
        afterHour = false;
        break;
      }
      default:
        out += c;
        ++i;
    }
  }
}

// A function-local static: empty until mxSetClock sets it, and mxNow then falls back to the system
// time.
std::function<QDateTime()>& clockFn() {
  static std::function<QDateTime()> fn;
  return fn;
}

// ---- lock keys ---------------------------------------------------------------

bool insertToggled = false;

// Looks in the kernel's LED class for any device whose directory name ends in "::" plus suffix,
// and reports the key as on when any such brightness reads above zero. A missing or unreadable
// file counts as off.
bool ledOn(const char* suffix) {
  const QDir dir(QStringLiteral("/sys/class/leds"));
  const QStringList names = dir.entryList(QStringList() << QStringLiteral("*::") + QLatin1String(suffix),
                                          QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& n : names) {
    QFile f(dir.filePath(n) + QStringLiteral("/brightness"));
    if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0) return true;
  }
  return false;
}

// Insert has no keyboard LED, so its state is a flag the key watcher flips on each fresh press.
bool defaultLockKeyState(int vk) {
  switch (vk) {
    case VK_CAPITAL: return ledOn("capslock");
    case VK_NUMLOCK: return ledOn("numlock");
    case VK_SCROLL: return ledOn("scrolllock");
    case VK_INSERT: return insertToggled;
    default: return false;
  }
}

std::function<bool(int)>& lockReader() {
  static std::function<bool(int)> fn;
  return fn;
}

// One list for the whole process, shared by every bar; each panel appears at most once, and the
// watcher exists only while the list is not empty.
std::vector<TmxStatusPanel*>& lockKeyList() {
  static std::vector<TmxStatusPanel*> list;
  return list;
}

bool isLockKeyStyle(TStatusPanelStyle s) {
  return s == psInsert || s == psCapsLock || s == psNumLock || s == psScrollLock;
}

bool isClockStyle(TStatusPanelStyle s) { return s == psDate || s == psDateTime || s == psTime; }

// Watches the key presses of the whole application for the toggle keys, in
// place of a system keyboard hook; never consumes a key.
class LockKeyWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    // Widgets see every key event; the window that hands it to them is
    // passed over.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // A key event no widget takes goes on to the parent of its receiver and
    // is offered here again. The address alone does not tell: the next key
    // event is often built at the same place as the last one.
    const bool propagated =
        e == last_ && lastReceiver_ && widget != lastReceiver_ && widget->isAncestorOf(lastReceiver_);
    // Remembers this event and receiver so the next call can recognise the same event passed on to
    // a parent.
    last_ = e;
    lastReceiver_ = widget;
    if (propagated) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    int vk = 0;
    switch (k->key()) {
      case Qt::Key_CapsLock: vk = VK_CAPITAL; break;
      case Qt::Key_Insert: vk = VK_INSERT; break;
      case Qt::Key_NumLock: vk = VK_NUMLOCK; break;
      case Qt::Key_ScrollLock: vk = VK_SCROLL; break;
      default: return false;
    }
    const bool release = e->type() == QEvent::KeyRelease;
    // Only a fresh press flips Insert; auto-repeat and release leave the flag alone.
    if (vk == VK_INSERT && !release && !k->isAutoRepeat()) insertToggled = !insertToggled;
    LockKeyHookProc(vk, k->isAutoRepeat(), release);
    // Returning false lets the key go on to its receiver, since the watcher only observes.
    return false;
  }

 private:
  const QEvent* last_ = nullptr;
  QPointer<QWidget> lastReceiver_;
};

// The single installed watcher, or null while no lock-key panel is registered.
LockKeyWatcher* lockKeyHook = nullptr;

// ---- drawing helpers ---------------------------------------------------------

int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Takes right and bottom edges rather than sizes, with width and height never negative: box(10, 2,
// 5, 19) has width 0.
QRect box(int l, int t, int r, int b) { return QRect(l, t, std::max(0, r - l), std::max(0, b - t)); }

// Keeps the last path part with its separator and drops characters from the end of the head until
// head, dots and tail fit. Text without a separator is elided in the middle, and when not even the
// tail fits, dots plus tail are cut at the right.
QString pathEllipsis(const QString& s, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(s) <= width) return s;
  const qsizetype sep = std::max(s.lastIndexOf(QLatin1Char('\\')), s.lastIndexOf(QLatin1Char('/')));
  if (sep < 0) return fm.elidedText(s, Qt::ElideMiddle, width);
  const QString tail = s.mid(sep);
  QString head = s.left(sep);
  const QString dots = QStringLiteral("...");
  while (!head.isEmpty() && fm.horizontalAdvance(head + dots + tail) > width) head.chop(1);
  if (head.isEmpty()) return fm.elidedText(dots + tail, Qt::ElideRight, width);
  return head + dots + tail;
}

// Right-to-left panel handling applies only when the system locale reads right to left.
bool middleEastLocale() { return QLocale::system().textDirection() == Qt::RightToLeft; }

}  // namespace

QString mxFormatDateTime(const QString& format, const QDateTime& when) {
  QString out;
  formatInto(out, format, when, 0);
  return out;
}

// The quoted part of the long date is printed literally after the year.
QString mxLongDateFormat() { return QStringLiteral("d mmmm yyyy 'г.'"); }
QString mxLongTimeFormat() { return QStringLiteral("h:nn:ss"); }

void mxSetClock(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }
QDateTime mxNow() { return clockFn() ? clockFn()() : QDateTime::currentDateTime(); }

void mxSetLockKeyReader(std::function<bool(int)> reader) { lockReader() = std::move(reader); }
bool mxLockKeyToggled(int vk) { return lockReader() ? lockReader()(vk) : defaultLockKeyState(vk); }

// Auto-repeat and release are ignored, so each press repaints the matching panels once.
void LockKeyHookProc(int vk, bool autoRepeat, bool release) {
  if (autoRepeat || release) return;
  TStatusPanelStyle style;
  switch (vk) {
    case VK_INSERT: style = psInsert; break;
    case VK_CAPITAL: style = psCapsLock; break;
    case VK_NUMLOCK: style = psNumLock; break;
    case VK_SCROLL: style = psScrollLock; break;
    default: return;
  }
  // A copy: a redraw must not see the list change under it.
  const std::vector<TmxStatusPanel*> panels = lockKeyList();
  for (TmxStatusPanel* p : panels) {
    if (p->Style() == style) p->HandOver();
  }
}

bool LockKeyHookInstalled() { return lockKeyHook != nullptr; }
const std::vector<TmxStatusPanel*>& LockKeyPanels() { return lockKeyList(); }

// ---- TmxProgressBar ------------------------------------------------------------

void TmxProgressBar::setMin(int v) {
  if (v == min_) return;
  min_ = v;
  Changed();
}

void TmxProgressBar::setMax(int v) {
  if (v == max_) return;
  max_ = v;
  // Lowering the maximum below the position pulls the position down with it; setMin moves no
  // position.
  if (max_ < position_) position_ = max_;
  Changed();
}

void TmxProgressBar::setPosition(int v) {
  // A value outside min..max is ignored rather than clamped: with range 0..100, 150 leaves the
  // position unchanged.
  if (v == position_ || v < min_ || v > max_) return;
  position_ = v;
  Changed();
}

void TmxProgressBar::setSmooth(bool v) {
  if (v == smooth_) return;
  smooth_ = v;
  Changed();
}

void TmxProgressBar::setProgressColor(TColor v) {
  if (v == progressColor_) return;
  progressColor_ = v;
  Changed();
}

void TmxProgressBar::setTextColor(TColor v) {
  if (v == textColor_) return;
  textColor_ = v;
  Changed();
}

void TmxProgressBar::setBoxCount(int v) {
  if (v == boxCount_) return;
  // A count outside 0..50 is not stored, yet Changed still runs.
  if (v >= 0 && v <= 50) boxCount_ = v;
  Changed();
}

void TmxProgressBar::setColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  Changed();
}

void TmxProgressBar::setShowStatus(bool v) {
  if (v == showStatus_) return;
  showStatus_ = v;
  Changed();
}

// Hands the owning panel over so its part is repainted with the new progress values.
void TmxProgressBar::Changed() {
  if (panel_) panel_->HandOver();
}

// ---- TmxStatusPanel --------------------------------------------------------------

TmxStatusPanel::TmxStatusPanel(TmxStatusPanels* collection) : collection_(collection) {
  dateFormat_ = mxLongDateFormat();
  timeFormat_ = mxLongTimeFormat();
  progressBar_ = std::make_unique<TmxProgressBar>(this);
}

// Leaves the collection's timer and lock-key lists and clears the bar's mouse-panel pointer, so
// none of them keeps a pointer to a destroyed panel.
TmxStatusPanel::~TmxStatusPanel() {
  if (collection_) {
    collection_->RemoveTimedPanel(this);
    collection_->RemoveLockKeyPanel(this);
    if (collection_->StatusBar()) collection_->StatusBar()->panelGone(this);
  }
}

// Unlike changed(), this marks the panel dirty and asks for its part's repaint through the
// hand-over path.
void TmxStatusPanel::HandOver() {
  dirty_ = true;
  if (collection_ && collection_->StatusBar()) collection_->StatusBar()->UpdatePanel(Index(), true);
}

// -1 for a panel outside any collection, and for a panel its collection no longer lists.
int TmxStatusPanel::Index() const { return collection_ ? collection_->IndexOfPanel(this) : -1; }

// all recomputes the part layout of the whole bar, as a width change needs; otherwise only this
// panel's part is marked.
void TmxStatusPanel::changed(bool all) {
  if (collection_) collection_->Update(all ? nullptr : this);
}

void TmxStatusPanel::setText(const QString& v) {
  if (v == text_) return;
  text_ = v;
  changed();
}

void TmxStatusPanel::setWidth(int v) {
  // An LED panel is at least 40 pixels wide, room for the 32-pixel bitmap: setWidth(20) stores 40.
  if (style_ == psLed && v < 40) v = 40;
  if (v == width_) return;
  width_ = v;
  changed(true);
}

void TmxStatusPanel::setAlignment(TmxAlignment v) {
  if (v == alignment_) return;
  alignment_ = v;
  changed();
}

void TmxStatusPanel::setBevel(TStatusPanelBevel v) {
  if (v == bevel_) return;
  bevel_ = v;
  changed();
}

void TmxStatusPanel::setBiDiMode(TmxBiDiMode v) {
  if (v == biDiMode_) return;
  biDiMode_ = v;
  // An explicit mode stops the panel following the bar.
  parentBiDiMode_ = false;
  changed();
}

void TmxStatusPanel::setParentBiDiMode(bool v) {
  if (v == parentBiDiMode_) return;
  parentBiDiMode_ = v;
  ParentBiDiModeChanged();
}

// Takes the bar's mode through setBiDiMode, which clears parentBiDiMode_, so the flag is set again
// afterwards.
void TmxStatusPanel::ParentBiDiModeChanged() {
  if (!parentBiDiMode_ || !collection_ || !collection_->StatusBar()) return;
  setBiDiMode(collection_->StatusBar()->BiDiMode());
  parentBiDiMode_ = true;
}

// Leaving and rejoining both lists lets membership follow the new style; the Add calls ignore
// styles that need neither the timer nor the key watcher.
void TmxStatusPanel::setStyle(TStatusPanelStyle v) {
  if (v == style_) return;
  if (collection_) {
    collection_->RemoveTimedPanel(this);
    collection_->RemoveLockKeyPanel(this);
  }
  style_ = v;
  if (collection_) {
    collection_->AddTimedPanel(this);
    collection_->AddLockKeyPanel(this);
  }
  changed();
}

void TmxStatusPanel::setEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  changed();
}

void TmxStatusPanel::setColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  changed();
}

void TmxStatusPanel::setFont(const QFont& v) {
  font_ = v;
  changed();
}

void TmxStatusPanel::setFontColor(TColor v) {
  if (v == fontColor_) return;
  fontColor_ = v;
  changed();
}

void TmxStatusPanel::setHint(const QString& v) {
  if (v == hint_) return;
  hint_ = v;
  changed();
}

void TmxStatusPanel::setImageIndex(int v) {
  if (v == imageIndex_) return;
  imageIndex_ = v;
  changed();
}

void TmxStatusPanel::setPopupMenu(QMenu* v) {
  if (v == popupMenu_) return;
  popupMenu_ = v;  // a guarded pointer: a destroyed menu drops out by itself
  changed();
}

void TmxStatusPanel::setDateFormat(const QString& v) {
  if (v == dateFormat_) return;
  dateFormat_ = v;
  // A format change goes through HandOver, like a clock tick, and not through changed().
  HandOver();
}

void TmxStatusPanel::setTimeFormat(const QString& v) {
  if (v == timeFormat_) return;
  timeFormat_ = v;
  HandOver();
}

void TmxStatusPanel::setLedStatus(TmxLedStatus v) {
  if (v == ledStatus_) return;
  ledStatus_ = v;
  changed();
}

void TmxStatusPanel::setProgressBar(const TmxProgressBar& v) {
  progressBar_->setPosition(v.Position());
  progressBar_->setProgressColor(v.ProgressColor());
  progressBar_->setBoxCount(v.BoxCount());
  progressBar_->setColor(v.Color());
  progressBar_->setMin(v.Min());
  progressBar_->setMax(v.Max());
  if (style_ == psProgress) dirty_ = true;
  if (collection_ && collection_->StatusBar()) collection_->StatusBar()->UpdatePanel(Index(), true);
}

// The first nine settings go through their setters and notify the bar as they change; the rest are
// copied silently.
void TmxStatusPanel::Assign(const TmxStatusPanel& s) {
  if (&s == this) return;
  setText(s.text_);
  setWidth(s.width_);
  setAlignment(s.alignment_);
  setBevel(s.bevel_);
  setStyle(s.style_);
  setColor(s.color_);
  setImageIndex(s.imageIndex_);
  setHint(s.hint_);
  setPopupMenu(s.popupMenu_);
  font_ = s.font_;
  fontColor_ = s.fontColor_;
  hintType_ = s.hintType_;
  timeFormat_ = s.timeFormat_;
  dateFormat_ = s.dateFormat_;
  enabled_ = s.enabled_;
  ledStatus_ = s.ledStatus_;
}

QString TmxStatusPanel::GetDisplayName() const {
  return text_.isEmpty() ? QStringLiteral("TmxStatusPanel") : text_;
}

// Reading turns right to left unless the panel is set to left to right; alignment flips only for
// an explicit right-to-left mode. Both need a right-to-left system locale.
bool TmxStatusPanel::UseRightToLeftReading() const { return middleEastLocale() && biDiMode_ != bdLeftToRight; }
bool TmxStatusPanel::UseRightToLeftAlignment() const { return middleEastLocale() && biDiMode_ == bdRightToLeft; }

void TmxStatusPanel::MouseMove(Qt::KeyboardModifiers shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

// ---- TmxStatusPanels ---------------------------------------------------------------

TmxStatusPanels::TmxStatusPanels(TmxStatusBar* bar) : QObject(nullptr), bar_(bar) {}

TmxStatusPanels::~TmxStatusPanels() {
  // destroying_ keeps Update from reaching the bar while the panels go.
  destroying_ = true;
  // Panels unregister themselves first; a timer still present goes afterwards.
  while (!items_.empty()) items_.pop_back();
  delete timer_;
  timer_ = nullptr;
}

// Returns null for any index outside the list.
TmxStatusPanel* TmxStatusPanels::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

// The layout is updated before the new panel takes the bar's reading mode.
TmxStatusPanel* TmxStatusPanels::Add() {
  items_.push_back(std::make_unique<TmxStatusPanel>(this));
  TmxStatusPanel* p = items_.back().get();
  Update(nullptr);
  p->ParentBiDiModeChanged();
  return p;
}

void TmxStatusPanels::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  std::unique_ptr<TmxStatusPanel> gone = std::move(items_[static_cast<std::size_t>(index)]);
  // The panel unregisters itself while still counted, then leaves the list.
  gone.reset();
  items_.erase(items_.begin() + index);
  Update(nullptr);
}

// Panels go last first, each destroyed before its slot leaves the vector, and the layout is
// recomputed once at the end.
void TmxStatusPanels::Clear() {
  while (!items_.empty()) {
    items_.back().reset();
    items_.pop_back();
  }
  Update(nullptr);
}

int TmxStatusPanels::IndexOfPanel(const TmxStatusPanel* panel) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == panel) return static_cast<int>(i);
  return -1;
}

// Copies are built by Add() followed by the panel's Assign, so each one notifies the bar as its
// settings change.
void TmxStatusPanels::Assign(const TmxStatusPanels& source) {
  if (&source == this) return;
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add()->Assign(*source.Items(i));
}

// A null item recomputes the whole layout and marks every panel; otherwise only that panel's part
// is marked. Neither repaints at once.
void TmxStatusPanels::Update(TmxStatusPanel* item) {
  if (destroying_ || !bar_) return;
  if (!item)
    bar_->UpdatePanels(true, false);
  else
    bar_->UpdatePanel(IndexOfPanel(item), false);
}

// Only lock-key styles join, and a duplicate is ignored; the first panel installs the watcher on
// the application, which must exist by then.
void TmxStatusPanels::AddLockKeyPanel(TmxStatusPanel* panel) {
  if (!panel || !isLockKeyStyle(panel->Style())) return;
  auto& list = lockKeyList();
  if (std::find(list.begin(), list.end(), panel) != list.end()) return;
  if (!lockKeyHook && qApp) {
    lockKeyHook = new LockKeyWatcher;
    qApp->installEventFilter(lockKeyHook);
  }
  list.push_back(panel);
}

// Removing the last panel uninstalls and deletes the watcher, and the next registration creates a
// new one.
void TmxStatusPanels::RemoveLockKeyPanel(TmxStatusPanel* panel) {
  auto& list = lockKeyList();
  const auto it = std::find(list.begin(), list.end(), panel);
  if (it == list.end()) return;
  list.erase(it);
  if (list.empty() && lockKeyHook) {
    if (qApp) qApp->removeEventFilter(lockKeyHook);
    delete lockKeyHook;
    lockKeyHook = nullptr;
  }
}

// The timer is created for the first clock panel, parented to the bar, at one second. Each
// addition sets the interval to the smallest of the current one and each panel's need: 100000 ms
// for a date panel, 1000 otherwise.
void TmxStatusPanels::AddTimedPanel(TmxStatusPanel* panel) {
  if (!panel || !isClockStyle(panel->Style())) return;
  if (!timer_) {
    timer_ = new QTimer(bar_);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TmxStatusPanels::PanelTimerTick);
    // Seeding the date means the first tick does not count today as a change.
    lastDate_ = mxNow().date();
  }
  if (std::find(timedPanels_.begin(), timedPanels_.end(), panel) != timedPanels_.end()) return;
  timedPanels_.push_back(panel);
  int interval = timer_->interval();
  for (TmxStatusPanel* p : timedPanels_) interval = std::min(interval, p->Style() == psDate ? 100000 : 1000);
  timer_->setInterval(interval);
  timer_->start();
}

void TmxStatusPanels::RemoveTimedPanel(TmxStatusPanel* panel) {
  const auto it = std::find(timedPanels_.begin(), timedPanels_.end(), panel);
  if (it == timedPanels_.end()) return;
  timedPanels_.erase(it);
  // The last clock panel to leave takes the timer with it.
  if (timedPanels_.empty()) {
    delete timer_;
    timer_ = nullptr;
    return;
  }
  // Date panels alone need a tick only now and then; any time panel left
  // keeps the one-second tick.
  const bool datesOnly = std::all_of(timedPanels_.begin(), timedPanels_.end(),
                                     [](const TmxStatusPanel* p) { return p->Style() == psDate; });
  timer_->setInterval(datesOnly ? 100000 : 1000);
  timer_->start();
}

// Date panels are handed over only when the day has changed; time and date-time panels on every
// tick. The loop runs over a copy, so a change to the list during a hand-over cannot disturb it.
void TmxStatusPanels::PanelTimerTick() {
  const QDate today = mxNow().date();
  const bool dateChanged = today != lastDate_;
  if (dateChanged) lastDate_ = today;
  const std::vector<TmxStatusPanel*> panels = timedPanels_;
  for (TmxStatusPanel* p : panels) {
    if (p->Style() != psDate || dateChanged) p->HandOver();
  }
}

// ---- TmxStatusBar -------------------------------------------------------------------

namespace {

QPixmap drawnLed(bool busy) {
  // Used only when the bitmaps cannot be loaded.
  QPixmap pm(32, 15);
  pm.fill(QColor(192, 192, 192));
  QPainter p(&pm);
  p.setPen(QColor(64, 64, 64));
  p.setBrush(busy ? QColor(128, 128, 128) : QColor(64, 224, 64));
  p.drawEllipse(QPoint(8, 7), 6, 6);
  p.setBrush(busy ? QColor(224, 64, 64) : QColor(128, 128, 128));
  p.drawEllipse(QPoint(23, 7), 6, 6);
  return pm;
}

}  // namespace

// The fixed 19-pixel height is the layout every part rectangle assumes, and mouse tracking lets
// panels get move events without a pressed button. Status messages are routed through ExecuteHint.
TmxStatusBar::TmxStatusBar(QWidget* parent) : QStatusBar(parent) {
  initStatusBarResources();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFixedHeight(19);
  panels_ = std::make_unique<TmxStatusPanels>(this);
  if (!ledFree_.load(QStringLiteral(":/mxStatusBar/ZIPFREE"), "BMP")) ledFree_ = drawnLed(false);
  if (!ledBusy_.load(QStringLiteral(":/mxStatusBar/ZIPBUSY"), "BMP")) ledBusy_ = drawnLed(true);
  SyncToSystemFont();
  placeSizeGrip();
  connect(this, &QStatusBar::messageChanged, this, [this](const QString& text) { ExecuteHint(text); });
}

// The mouse pointer is cleared first, and panels are destroyed while the bar still exists, because
// each panel's destructor calls back into it.
TmxStatusBar::~TmxStatusBar() {
  mousePanel_ = nullptr;
  panels_.reset();
}

// The high byte is the major number and the low byte the minor: 0x0203 gives "2.3".
QString TmxStatusBar::Version() const {
  return QStringLiteral("%1.%2").arg(versionNumber_ >> 8).arg(versionNumber_ & 0xFF);
}

void TmxStatusBar::setSimplePanel(bool v) {
  if (v == simplePanel_) return;
  simplePanel_ = v;
  update();
}

void TmxStatusBar::setSimpleText(const QString& v) {
  if (v == simpleText_) return;
  simpleText_ = v;
  if (simplePanel_) update();
}

void TmxStatusBar::setSizeGrip(bool v) {
  if (v == sizeGrip_) return;
  sizeGrip_ = v;
  placeSizeGrip();
}

// The grip shows only when the option is on and the bar sits in a resizable window, one whose
// minimum and maximum sizes differ.
void TmxStatusBar::placeSizeGrip() {
  QWidget* w = window();
  const bool sizeable = w && w != this && w->minimumSize() != w->maximumSize();
  setSizeGripEnabled(sizeGrip_ && sizeable);
}

// Stores the hint, then returns false when auto-hinting is off or an OnHint handler took it;
// otherwise the text goes to the simple part or, with panels, to the first panel.
bool TmxStatusBar::ExecuteHint(const QString& hint) {
  applicationHint_ = hint;
  if (!autoHint_ || DoHint()) return false;
  if (simplePanel_ || panels_->Count() == 0)
    setSimpleText(hint);
  else
    panels_->Items(0)->setText(hint);
  return true;
}

// Reverses the panel order, then gives the former first width to the last panel and whatever the
// others leave to the first. Example: bar width 300 and widths 100, 50 and 80 give widths 150, 50
// and 100.
void TmxStatusBar::FlipChildren() {
  const int n = panels_->Count();
  if (simplePanel_ || n == 0) return;
  int others = 0;
  for (int i = 0; i < n - 1; ++i) others += panels_->Items(i)->Width();
  const int w = width() - others;
  const int first = panels_->Items(0)->Width();
  // A collection without a bar, so building the copy notifies nothing.
  TmxStatusPanels copy(nullptr);
  copy.Assign(*panels_);
  for (int i = 0; i < n; ++i) panels_->Items(i)->Assign(*copy.Items(n - 1 - i));
  if (n > 1) {
    panels_->Items(n - 1)->setWidth(first);
    panels_->Items(0)->setWidth(w);
  }
  UpdatePanels(true, true);
}

void TmxStatusBar::setUseSystemFont(bool v) {
  if (v == useSystemFont_) return;
  useSystemFont_ = v;
  if (v) SyncToSystemFont();
  update();
}

// The bar takes the tooltip font; panels still on the bar's previous font follow it, while panels
// with a font of their own keep it.
void TmxStatusBar::SyncToSystemFont() {
  if (!useSystemFont_) return;
  const QFont kept = font();
  const QFont hint = QToolTip::font();
  setFont(hint);
  if (!panels_) return;
  for (int i = 0; i < panels_->Count(); ++i) {
    TmxStatusPanel* p = panels_->Items(i);
    if (p->Font() == kept) p->setFont(hint);
  }
}

void TmxStatusBar::setImages(const std::vector<QPixmap>& images) {
  images_ = images;
  update();
}

void TmxStatusBar::setColor(TColor v) {
  if (v == color_) return;
  color_ = v;
  update();
}

void TmxStatusBar::setFontColor(TColor v) {
  if (v == fontColor_) return;
  fontColor_ = v;
  update();
}

void TmxStatusBar::setBiDiMode(TmxBiDiMode v) {
  if (v == biDiMode_) return;
  biDiMode_ = v;
  for (int i = 0; i < panels_->Count(); ++i) panels_->Items(i)->ParentBiDiModeChanged();
  UpdatePanels(true, true);
}

// edges_ holds each part's right edge as a running width sum, and the last is -1, meaning the
// bar's right edge: widths 100, 50 and 80 give 100, 150 and -1. At most 128 parts are laid out.
void TmxStatusBar::UpdatePanels(bool updateRects, bool repaint) {
  int n = panels_->Count();
  if (updateRects) {
    n = std::min(n, 128);
    edges_.clear();
    int sum = 0;
    for (int i = 0; i < n; ++i) {
      sum += panels_->Items(i)->Width();
      edges_.push_back(i == n - 1 ? -1 : sum);
    }
    update();
  }
  for (int i = 0; i < n; ++i) UpdatePanel(i, repaint);
}

// Without repaint, the panel is marked and its part scheduled. With repaint, only a marked panel
// is unmarked, counted as handed over and scheduled.
void TmxStatusBar::UpdatePanel(int index, bool repaint) {
  TmxStatusPanel* p = panels_ ? panels_->Items(index) : nullptr;
  if (!p) return;
  if (!repaint) {
    p->dirty_ = true;
    update(PartRect(index));
  } else if (p->dirty_) {
    p->dirty_ = false;
    ++p->handOverCount_;
    update(PartRect(index));
  }
}

// Each part starts two pixels after the previous edge, and all start at y = 2. With edges 100, 150
// and -1 on a 400-wide bar, part 1 spans 102 to 150 and part 2 spans 152 to 400. Without edges,
// only index 0 exists, covering the bar.
QRect TmxStatusBar::PartRect(int index) const {
  const int n = static_cast<int>(edges_.size());
  if (n == 0) return index == 0 ? box(0, 2, width(), height()) : QRect();
  if (index < 0 || index >= n) return QRect();
  const int left = index == 0 ? 0 : edges_[static_cast<std::size_t>(index - 1)] + 2;
  const int e = edges_[static_cast<std::size_t>(index)];
  const int right = e < 0 ? width() : e;
  return box(left, 2, right, height());
}

// A bevelled panel draws one pixel inside its part, so it does not paint over its frame.
QRect TmxStatusBar::PanelDrawRect(int index) const {
  const QRect r = PartRect(index);
  const TmxStatusPanel* p = panels_->Items(index);
  if (p && p->Bevel() == pbNone) return r;
  return r.adjusted(1, 1, -1, -1);
}

TmxStatusPanel* TmxStatusBar::GetPanelAt(QPoint pt) const {
  for (int i = 0; i < panels_->Count(); ++i)
    if (PartRect(i).contains(pt)) return panels_->Items(i);
  return nullptr;
}

// The x offset of the mouse panel, the sum of the widths before it, which the mouse events
// subtract to make positions panel-relative.
int TmxStatusBar::GetPanelLeft() const {
  if (!mousePanel_) return 0;
  int sum = 0;
  for (int i = 0; i < panels_->Count() && panels_->Items(i) != mousePanel_; ++i) sum += panels_->Items(i)->Width();
  return sum;
}

bool TmxStatusBar::DoHint() {
  if (!OnHint) return false;
  OnHint(this);
  return true;
}

namespace {
// A panel without its own hint, or no panel, falls back to the bar's tooltip; otherwise the hint
// type chooses the hint, the panel text or the bar's tooltip.
QString hintOfPanel(const TmxStatusPanel* panel, const QString& barHint) {
  if (!panel || panel->Hint().isEmpty()) return barHint;
  switch (panel->HintType()) {
    case htParentHint: return barHint;
    case htSelfHint: return panel->Hint();
    case htTextHint: return panel->Text();
  }
  return barHint;
}
}  // namespace

QString TmxStatusBar::PanelHintText() const { return hintOfPanel(mousePanel_, toolTip()); }

QString TmxStatusBar::HintAt(QPoint local) const {
  return hintOfPanel(GetPanelAt(local), toolTip());
}

void TmxStatusBar::panelGone(TmxStatusPanel* panel) {
  if (mousePanel_ == panel) mousePanel_ = nullptr;
}

void TmxStatusBar::paintEvent(QPaintEvent* e) {
  // Hand every marked panel over, then draw the parts.
  for (int i = 0; i < panels_->Count() && i < 128; ++i) {
    TmxStatusPanel* p = panels_->Items(i);
    if (p->dirty_) {
      p->dirty_ = false;
      ++p->handOverCount_;
    }
  }
  QPainter painter(this);
  const QColor back = ColorToQColor(color_);
  painter.fillRect(rect(), back);
  const QColor shadow = ColorToQColor(clBtnShadow);
  const QColor light = ColorToQColor(clBtnHighlight);
  // A lowered bevel is dark at top and left and light at bottom and right; a raised one is the
  // reverse.
  auto bevel = [&](const QRect& r, TStatusPanelBevel b) {
    if (b == pbNone || r.isEmpty()) return;
    const QColor tl = b == pbLowered ? shadow : light;
    const QColor br = b == pbLowered ? light : shadow;
    painter.setPen(tl);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
    painter.setPen(br);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
  };
  if (simplePanel_ || edges_.empty()) {
    // One plain part: the simple text, or nothing for a bar without panels.
    const QRect r = box(0, 2, width(), height());
    // A bar with no panels still shows one lowered, empty frame.
    if (!simplePanel_) bevel(r, pbLowered);
    if (simplePanel_ && !simpleText_.isEmpty()) {
      painter.setFont(font());
      painter.setPen(ColorToQColor(fontColor_));
      painter.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, simpleText_);
    }
    return;
  }
  for (int i = 0; i < static_cast<int>(edges_.size()); ++i) {
    const QRect part = PartRect(i);
    if (!part.intersects(e->rect())) continue;
    TmxStatusPanel* p = panels_->Items(i);
    bevel(part, p->Bevel());
    painter.save();
    painter.setFont(font());
    // Brush and pen are set for DrawPanel; the save and restore keep one panel's painter state
    // from reaching the next.
    painter.setBrush(back);
    painter.setPen(Qt::NoPen);
    DrawPanel(painter, p, PanelDrawRect(i));
    painter.restore();
  }
}

void TmxStatusBar::resizeEvent(QResizeEvent* e) {
  QStatusBar::resizeEvent(e);
  placeSizeGrip();
  update();
}

void TmxStatusBar::DrawPanel(QPainter& painter, TmxStatusPanel* panel, const QRect& rect) {
  if (!panel) return;
  painter.save();
  switch (panel->Style()) {
    case psLed: {
      const QPixmap& pm = panel->LedStatus() == lsFree ? ledFree_ : ledBusy_;
      // The LED is centred assuming a 32 by 16 bitmap: a part 60 wide puts it 14 pixels in.
      const int x = rect.left() + (rect.width() - 32) / 2;
      const int y = rect.top() + (rect.height() - 16) / 2;
      painter.drawPixmap(x, y, pm);
      break;
    }
    case psProgress:
      drawProgressPanel(painter, panel, rect);
      break;
    case psOwnerDraw:
      // The owner's drawing runs inside a paint event: a failure in it
      // leaves the panel blank instead of reaching the event loop.
      if (OnDrawPanel) {
        try {
          OnDrawPanel(this, panel, painter, rect);
        } catch (...) {
        }
      }
      break;
    default:
      drawTextPanel(painter, panel, rect);
  }
  painter.restore();
}

void TmxStatusBar::drawTextPanel(QPainter& p, TmxStatusPanel* panel, QRect rc) {
  TmxAlignment a = panel->Alignment();
  const bool rtl = panel->UseRightToLeftAlignment();
  // Right-to-left alignment swaps left and right justification; centred text stays centred but
  // puts its image on the right.
  if (rtl && a != taCenter) a = a == taLeftJustify ? taRightJustify : taLeftJustify;
  const bool imageRight = a == taRightJustify || (a == taCenter && rtl);
  const int idx = panel->ImageIndex();
  const bool hasImage = idx >= 0 && idx < static_cast<int>(images_.size());
  // Every image is laid out with the first image's size.
  const int iw = hasImage ? images_.front().width() : 0;
  const int ih = hasImage ? images_.front().height() : 0;

  QString s;
  const QDateTime now = mxNow();
  auto orLong = [](const QString& f, const QString& def) { return f.isEmpty() ? def : f; };
  switch (panel->Style()) {
    case psInsert: s = QStringLiteral("INS"); break;
    case psCapsLock: s = QStringLiteral("CAPS"); break;
    case psNumLock: s = QStringLiteral("NUM"); break;
    case psScrollLock: s = QStringLiteral("SCROLL"); break;
    // An empty panel format falls back to the long date or long time format.
    case psDate: s = mxFormatDateTime(orLong(panel->DateFormat(), mxLongDateFormat()), now); break;
    case psDateTime:
      s = mxFormatDateTime(orLong(panel->DateFormat(), mxLongDateFormat()) + QLatin1Char(' ') +
                               orLong(panel->TimeFormat(), mxLongTimeFormat()),
                           now);
      break;
    case psTime: s = mxFormatDateTime(orLong(panel->TimeFormat(), mxLongTimeFormat()), now); break;
    default: s = panel->Text();
  }

  int flags = Qt::TextSingleLine | Qt::AlignTop;
  int l = rc.left() + 1, t = rc.top(), r = rc.left() + rc.width() - 1, b = rc.top() + rc.height();
  int irLeft = l;
  const QFontMetrics barFm(font());
  switch (a) {
    case taLeftJustify:
      irLeft = l + 1;
      flags |= Qt::AlignLeft;
      break;
    case taRightJustify:
      irLeft = r - iw;
      flags |= Qt::AlignRight;
      break;
    case taCenter:
      // Image and text together are centred: l = 0, r = 100, a 40-wide text and a 16-wide image
      // put the image at 22.
      irLeft = l + (r - l - (barFm.horizontalAdvance(s) + iw)) / 2;
      flags |= Qt::AlignHCenter;
      break;
  }
  p.fillRect(box(l, t, r, b), ColorToQColor(panel->Color()));
  if (iw > 0) {
    const int irTop = t + (b - t - ih) / 2;
    p.drawPixmap(irLeft, irTop, images_[static_cast<std::size_t>(idx)]);
    // The text area gives up the image's width plus two pixels on the side the image occupies.
    if (imageRight)
      r -= iw + 2;
    else if (irLeft < l)
      l = irLeft + iw;
    else
      l += iw + 2;
  }
  // With the system font on, the bar's font and font colour override the panel's own.
  const QFont f = useSystemFont_ ? font() : panel->Font();
  const QColor fc = ColorToQColor(useSystemFont_ ? fontColor_ : panel->FontColor());
  p.setFont(f);
  const QFontMetrics fm(f);
  if (imageRight) l -= fm.horizontalAdvance(s);
  t += (b - t - fm.height()) / 2;
  const QRect tr = box(l, t, r, b);
  // The ellipsis styles shorten the text to the text rectangle's width before drawing.
  if (panel->Style() == psEndEllipsis) s = fm.elidedText(s, Qt::ElideRight, tr.width());
  if (panel->Style() == psPathEllipsis) s = pathEllipsis(s, fm, tr.width());
  p.setClipRect(box(rc.left() + 1, rc.top(), rc.left() + rc.width() - 1, rc.top() + rc.height()), Qt::IntersectClip);
  const bool embossable =
      panel->Style() == psEndEllipsis || panel->Style() == psPathEllipsis || panel->Style() == psText;
  // Disabled text panels are drawn embossed: white shifted one pixel down and right, then grey on
  // top.
  if (!panel->Enabled() && embossable) {
    p.setPen(ColorToQColor(clWhite));
    p.drawText(tr.translated(1, 1), flags, s);
    p.setPen(ColorToQColor(clGrayText));
    p.drawText(tr, flags, s);
    return;
  }
  QColor colour = fc;
  int vk = 0;
  switch (panel->Style()) {
    case psInsert: vk = VK_INSERT; break;
    case psCapsLock: vk = VK_CAPITAL; break;
    case psNumLock: vk = VK_NUMLOCK; break;
    case psScrollLock: vk = VK_SCROLL; break;
    default: break;
  }
  // A lock-key panel shows grey while its key is off.
  if (vk && !mxLockKeyToggled(vk)) colour = ColorToQColor(clGrayText);
  p.setPen(colour);
  p.drawText(tr, flags, s);
}

// Smooth bars fill Position times (Width - 6) over the range, so Position 50, range 100 and Width
// 106 fill 50 pixels. Box bars light round(fraction times BoxCount) boxes, rounding halves to
// even, plus one at the maximum; each box is Width over BoxCount wide less two. With Width 100, 10
// boxes and Position 45 of 100, k = round(4.5) = 4, with boxes 8 wide every 10 pixels.
void TmxStatusBar::drawProgressPanel(QPainter& c, TmxStatusPanel* panel, const QRect& rc) {
  const TmxProgressBar* pb = panel->ProgressBar();
  // Boxes that run past the part are cut off at its edge.
  c.save();
  c.setClipRect(rc, Qt::IntersectClip);
  const int rl = rc.left(), rt = rc.top(), rr = rc.left() + rc.width();
  c.fillRect(rc, ColorToQColor(pb->Color()));
  const QColor fill = ColorToQColor(pb->ProgressColor());
  const int range = pb->Max() - pb->Min();
  const int barH = height() - 6;
  // The bar spans Position / (Max - Min) of the panel; with Max = Min there is
  // nothing to measure and nothing is filled.
  const double fraction = range != 0 ? static_cast<double>(pb->Position()) / range : 0.0;
  int bl = rl + 1, bt = rt + 1, bw = 0;
  if (pb->Smooth()) {
    bw = range != 0 ? roundEven(static_cast<double>(pb->Position()) * (panel->Width() - 6) / range) : 0;
    if (bw > 0) c.fillRect(box(bl, bt, bl + bw, bt + barH), fill);
  } else if (pb->BoxCount() > 0) {
    int k = range != 0 ? roundEven(fraction * 100 * pb->BoxCount() * 0.01) : 0;
    if (range != 0 && pb->Position() == pb->Max()) ++k;
    const int step = roundEven(static_cast<double>(panel->Width()) / pb->BoxCount());
    bw = step - 2;
    for (int i = 1; i <= k; ++i) {
      c.fillRect(box(bl, bt, bl + bw, bt + barH), fill);
      if (i < k) bl += step;
    }
  }
  // br is the right edge of the bar or the last box, where the covered text ends.
  const int br = bl + bw;
  if (pb->ShowStatus()) {
    int flags = Qt::TextSingleLine | Qt::AlignVCenter;
    if (panel->Alignment() == taRightJustify) flags |= Qt::AlignRight;
    else if (panel->Alignment() == taCenter) flags |= Qt::AlignHCenter;
    else flags |= Qt::AlignLeft;
    // The percentage uses the same fraction and round-half-to-even rounding.
    const QString s = QString::number(roundEven(fraction * 100)) + QLatin1Char('%');
    c.setFont(useSystemFont_ ? font() : panel->Font());
    // The text in the text colour where the bar covers it, in the font
    // colour beside it.
    const QRect covered = box(rl + 1, bt, br, bt + barH).intersected(rc);
    const QRect uncovered = box(br + 1, bt, rr - 1, bt + barH).intersected(rc);
    if (!covered.isEmpty()) {
      c.save();
      c.setClipRect(covered);
      c.setPen(ColorToQColor(pb->TextColor()));
      c.drawText(rc, flags, s);
      c.restore();
    }
    if (!uncovered.isEmpty()) {
      c.save();
      c.setClipRect(uncovered);
      c.setPen(ColorToQColor(useSystemFont_ ? fontColor_ : panel->FontColor()));
      c.drawText(rc, flags, s);
      c.restore();
    }
  }
  c.restore();
}

// The panel under the cursor is tracked on every move, and the panel's handler gets x relative to
// its start.
void TmxStatusBar::mouseMoveEvent(QMouseEvent* e) {
  TmxStatusPanel* before = mousePanel_;
  mousePanel_ = GetPanelAt(e->position().toPoint());
  if (mousePanel_ != before) {
    // With the hint window installed, the next panel's hint comes through
    // it as for the next control; else the platform's tooltip goes.
    if (TzHint* hint = TzHint::Installed()) hint->HintAreaChanged(this);
    else QToolTip::hideText();
  }
  QStatusBar::mouseMoveEvent(e);
  if (mousePanel_) mousePanel_->MouseMove(e->modifiers(), e->position().toPoint().x() - GetPanelLeft(),
                                          e->position().toPoint().y());
}

void TmxStatusBar::mousePressEvent(QMouseEvent* e) {
  mousePanel_ = GetPanelAt(e->position().toPoint());
  pressed_ = true;
  QStatusBar::mousePressEvent(e);
  if (mousePanel_ && mousePanel_->OnMouseDown)
    mousePanel_->OnMouseDown(mousePanel_, e->button(), e->modifiers(), e->position().toPoint().x() - GetPanelLeft(),
                             e->position().toPoint().y());
}

void TmxStatusBar::mouseReleaseEvent(QMouseEvent* e) {
  QStatusBar::mouseReleaseEvent(e);
  if (mousePanel_ && mousePanel_->OnMouseUp)
    mousePanel_->OnMouseUp(mousePanel_, e->button(), e->modifiers(), e->position().toPoint().x() - GetPanelLeft(),
                           e->position().toPoint().y());
  // A click needs the press and the release on the bar with the left button; pressed_ is cleared
  // on every release.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  if (!click) return;
  // A disabled panel gets no click, but the bar's own handler always runs.
  if (mousePanel_ && mousePanel_->Enabled() && mousePanel_->OnClick) mousePanel_->OnClick(mousePanel_);
  if (OnClick) OnClick(this);
}

void TmxStatusBar::mouseDoubleClickEvent(QMouseEvent* e) {
  mousePanel_ = GetPanelAt(e->position().toPoint());
  QStatusBar::mouseDoubleClickEvent(e);
  if (e->button() != Qt::LeftButton) return;
  if (mousePanel_ && mousePanel_->Enabled() && mousePanel_->OnDblClick) mousePanel_->OnDblClick(mousePanel_);
  if (OnDblClick) OnDblClick(this);
}

// A panel's menu takes precedence over the bar's and follows the panel's reading mode; with no
// menu the event is ignored, so it can go to the parent.
void TmxStatusBar::contextMenuEvent(QContextMenuEvent* e) {
  TmxStatusPanel* p = GetPanelAt(e->pos());
  QMenu* menu = p && p->PopupMenu() ? p->PopupMenu() : popupMenu_.data();
  if (!menu) {
    e->ignore();
    return;
  }
  if (p && menu == p->PopupMenu())
    menu->setLayoutDirection(p->BiDiMode() == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
  menu->popup(e->globalPos());
}

bool TmxStatusBar::event(QEvent* e) {
  // Tooltips are always handled here. The tooltip is tied to the panel's part rectangle, so Qt
  // hides it once the cursor leaves that part.
  if (e->type() == QEvent::ToolTip) {
    auto* h = static_cast<QHelpEvent*>(e);
    mousePanel_ = GetPanelAt(h->pos());
    const QString text = PanelHintText();
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(h->globalPos(), text, this, PartRect(mousePanel_ ? mousePanel_->Index() : 0));
    return true;
  }
  if (e->type() == QEvent::ApplicationFontChange || e->type() == QEvent::FontChange) {
    if (e->type() == QEvent::ApplicationFontChange) SyncToSystemFont();
  }
  // A new parent may be a different window, so the grip is checked again.
  if (e->type() == QEvent::ParentChange) placeSizeGrip();
  return QStatusBar::event(e);
}
