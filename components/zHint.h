#pragma once
// The hint window: replaces the application's tooltips by a framed text area
// with a narrow coloured strip on the side facing the mouse cursor, an arrow
// in it pointing at the cursor, placed diagonally away from the cursor
// toward the middle of the screen. Colours, font and width limit come from
// the first TzHint of the main window, looked up for every hint.
#include <QFont>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

#include "components/BackMode.h"

enum class THintQuarter { TopLeft, TopRight, BottomLeft, BottomRight };

// Rectangles as (left, top, right, bottom), the right and bottom edges
// excluded.
struct THintRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const THintRect&) const = default;
};

struct THintPlacement {
  THintQuarter quarter = THintQuarter::BottomRight;
  int gap = 5;
  THintRect window;
};
// Quarter of the cursor on the screen and the window's rectangle for a
// window of size w x h.
THintPlacement PlaceHint(QPoint cursor, const QRect& screen, int w, int h);

struct THintPaintLayout {
  THintRect strip, text;
  QPoint anchor;
  std::array<QPoint, 18> arrow;
};
// Strip, text area and arrow of a window of size w x h.
THintPaintLayout HintPaintLayout(int w, int h, THintQuarter quarter);

// What a handler of OnShowHint may change besides the text and the flag.
struct THintInfo {
  QWidget* control = nullptr;
  QPoint cursorPos;
  int hideTimeout = 5000;  // HintHidePause of the installing component
};

class TzHint;

// A control whose hint depends on where the mouse is over it (the status
// bar's panels). The hint window asks it instead of reading its tooltip.
class THintSource {
 public:
  virtual ~THintSource() = default;
  virtual QString HintAt(QPoint local) const = 0;
};

class TzHintWindow : public QWidget {
  Q_OBJECT
 public:
  TzHintWindow();

  // Sizes, places and shows the window for a text; origin only seeds the
  // measuring rectangle.
  void ActivateHint(QPoint origin, const QString& text, QPoint cursor, const QRect& screen);
  static TzHint* FindSettings();

  TzHint* Settings() const { return settings_; }
  THintQuarter CursorQuarter() const { return quarter_; }
  QString Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<TzHint> settings_;
  THintQuarter quarter_ = THintQuarter::BottomRight;
  QString caption_;
};

class TzHint : public QObject {
  Q_OBJECT
 public:
  // Installs the hint window for the whole application (unless
  // installHook is false, which only makes a settings holder).
  explicit TzHint(QObject* owner = nullptr, bool installHook = true);
  ~TzHint() override;

  enum ColorIndex { ciBackground = 0, ciBorder = 1, ciArrowBackground = 2, ciArrow = 3 };
  TColor ColorBackground() const { return colors_[0]; }
  TColor ColorBorder() const { return colors_[1]; }
  TColor ColorArrowBackground() const { return colors_[2]; }
  TColor ColorArrow() const { return colors_[3]; }
  void setColor(int index, TColor v) {
    if (index >= 0 && index < 4) colors_[size_t(index)] = v;
  }
  void setColorBackground(TColor v) { setColor(ciBackground, v); }
  void setColorBorder(TColor v) { setColor(ciBorder, v); }
  void setColorArrowBackground(TColor v) { setColor(ciArrowBackground, v); }
  void setColorArrow(TColor v) { setColor(ciArrow, v); }
  int MaxHintWidth = 200;
  QFont Font;
  TColor FontColor = clWindowText;
  std::function<void(QString& hintText, bool& canShow, THintInfo& info)> OnShowHint;

  // The application's hint timing, in milliseconds: the wait before a hint,
  // the wait when moving from one hinted control to the next while a hint
  // shows, and how long a hint stays.
  int HintPause = 500;
  int HintShortPause = 25;
  int HintHidePause = 5000;

  // The application's hint window while the hook is installed.
  static TzHintWindow* HintWindow();
  // Runs the hint as the application would for a tooltip request over
  // control at the global cursor position; false when refused.
  bool ShowHintFor(QWidget* control, const QString& text, QPoint globalCursor);
  // The installed component, or null.
  static TzHint* Installed();
  // A hint source tells that the part under the mouse changed: the next
  // part's hint follows as when moving from one control to the next.
  void HintAreaChanged(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hoverOver(QWidget* widget);
  void cancelHint();

  QString hintTextOf(QWidget* control, QPoint globalCursor) const;

  bool hooked_ = false;
  // A hint was shown and not cancelled: moving on to the next hinted
  // control brings its hint after the short pause, even though leaving the
  // last one hid the window.
  bool hintActive_ = false;
  QElapsedTimer leftAt_;
  QPointer<QWidget> target_;
  QTimer showTimer_;
  std::array<TColor, 4> colors_{clWhite, clBlack, 0x0053D2FF, clBlack};
  QTimer hideTimer_;
};
