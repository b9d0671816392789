#pragma once
// Status bar whose parts are all drawn by the component: lock-key states,
// clock, text with or without an ellipsis, an LED picture, a progress bar, or
// whatever the owner draws. A change of a panel (Text, LedStatus, ...) marks
// it and invalidates its part; the bar draws it at its next paint, so callers
// never repaint by hand:
//
//   bar->Panels()->Items(3)->setText(" DOS-кодировка");
//   bar->Panels()->Items(4)->setLedStatus(lsBusy);
#include <QDateTime>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "components/BackMode.h"
#include "components/zHint.h"

#include <QMenu>
class QTimer;
class TmxStatusBar;
class TmxStatusPanel;
class TmxStatusPanels;

enum TStatusPanelStyle {
  psInsert,
  psCapsLock,
  psDate,
  psDateTime,
  psEndEllipsis,
  psPathEllipsis,
  psText,
  psTime,
  psNumLock,
  psScrollLock,
  psLed,
  psProgress,
  psOwnerDraw,
};

enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };
enum TmxLedStatus { lsBusy, lsFree };
enum TmxHintType { htParentHint, htSelfHint, htTextHint };
enum TmxAlignment { taLeftJustify, taRightJustify, taCenter };
enum TmxBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// Virtual key numbers of the four toggle keys.
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;

// Text of a date-time by the classic format letters (d, dd, ddd, dddd, ddddd,
// dddddd, m.., yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, c, am/pm, a/p,
// ampm, / and :) with literals in single or double quotes; m and mm right
// after an hour (or right before seconds) are minutes.
QString mxFormatDateTime(const QString& format, const QDateTime& when);
// The long date and time formats of the system (Russian conventions).
QString mxLongDateFormat();
QString mxLongTimeFormat();

// The current local time the clock panels show; replaceable for tests.
void mxSetClock(std::function<QDateTime()> clock);
QDateTime mxNow();

// Toggle state of a lock key (VK_CAPITAL, VK_INSERT, VK_NUMLOCK, VK_SCROLL) as
// drawing reads it. By default Caps, Num and Scroll Lock come from the
// keyboard LEDs the kernel exposes (/sys/class/leds/*::capslock and so on;
// off when none is readable) and Insert from the Insert presses this program
// has seen. Replaceable for tests.
void mxSetLockKeyReader(std::function<bool(int vk)> reader);
bool mxLockKeyToggled(int vk);

// Settings of a psProgress panel.
class TmxProgressBar {
 public:
  explicit TmxProgressBar(TmxStatusPanel* panel) : panel_(panel) {}

  TmxStatusPanel* Panel() const { return panel_; }
  int Min() const { return min_; }
  void setMin(int v);
  int Max() const { return max_; }
  // A Max below Position moves Position down to it.
  void setMax(int v);
  int Position() const { return position_; }
  // Stored only when within Min..Max; anything else is ignored without a redraw.
  void setPosition(int v);
  bool Smooth() const { return smooth_; }
  void setSmooth(bool v);
  TColor ProgressColor() const { return progressColor_; }
  void setProgressColor(TColor v);
  TColor TextColor() const { return textColor_; }
  void setTextColor(TColor v);
  // At most 50; a larger value is not stored but still redraws.
  int BoxCount() const { return boxCount_; }
  void setBoxCount(int v);
  TColor Color() const { return color_; }
  void setColor(TColor v);
  bool ShowStatus() const { return showStatus_; }
  void setShowStatus(bool v);

  // Hands the owning panel to the bar at once.
  virtual void Changed();
  virtual ~TmxProgressBar() = default;

 private:
  TmxStatusPanel* panel_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  bool smooth_ = false;
  TColor progressColor_ = clHighlight;
  TColor textColor_ = clHighlightText;
  int boxCount_ = 10;
  TColor color_ = clBtnFace;
  bool showStatus_ = true;
};

class TmxStatusPanel {
 public:
  explicit TmxStatusPanel(TmxStatusPanels* collection);
  ~TmxStatusPanel();
  TmxStatusPanel(const TmxStatusPanel&) = delete;
  TmxStatusPanel& operator=(const TmxStatusPanel&) = delete;

  // Takes the settings of another panel (not BiDiMode, Tag, progress settings
  // or events).
  void Assign(const TmxStatusPanel& source);
  // Text, or the class name when Text is empty.
  QString GetDisplayName() const;
  int Index() const;
  TmxStatusPanels* Collection() const { return collection_; }

  const QString& Text() const { return text_; }
  void setText(const QString& v);
  int Width() const { return width_; }
  // A psLed panel is at least 40 wide.
  void setWidth(int v);
  TmxAlignment Alignment() const { return alignment_; }
  void setAlignment(TmxAlignment v);
  TStatusPanelBevel Bevel() const { return bevel_; }
  void setBevel(TStatusPanelBevel v);
  TmxBiDiMode BiDiMode() const { return biDiMode_; }
  void setBiDiMode(TmxBiDiMode v);
  bool ParentBiDiMode() const { return parentBiDiMode_; }
  void setParentBiDiMode(bool v);
  TStatusPanelStyle Style() const { return style_; }
  void setStyle(TStatusPanelStyle v);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool v);
  TColor Color() const { return color_; }
  void setColor(TColor v);
  const QFont& Font() const { return font_; }
  void setFont(const QFont& v);
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor v);
  const QString& Hint() const { return hint_; }
  void setHint(const QString& v);
  int ImageIndex() const { return imageIndex_; }
  void setImageIndex(int v);
  QMenu* PopupMenu() const { return popupMenu_; }
  void setPopupMenu(QMenu* v);
  const QString& DateFormat() const { return dateFormat_; }
  void setDateFormat(const QString& v);
  const QString& TimeFormat() const { return timeFormat_; }
  void setTimeFormat(const QString& v);
  TmxHintType HintType() const { return hintType_; }
  void setHintType(TmxHintType v) { hintType_ = v; }
  TmxLedStatus LedStatus() const { return ledStatus_; }
  void setLedStatus(TmxLedStatus v);
  TmxProgressBar* ProgressBar() const { return progressBar_.get(); }
  // Copies Position, ProgressColor, BoxCount, Color, Min and Max.
  void setProgressBar(const TmxProgressBar& v);
  int Tag() const { return tag_; }
  void setTag(int v) { tag_ = v; }

  bool UseRightToLeftReading() const;
  bool UseRightToLeftAlignment() const;

  // Changed since it was last handed to the bar's drawing.
  bool Dirty() const { return dirty_; }
  void setDirty(bool v) { dirty_ = v; }
  // How many times the panel has been handed over for drawing.
  int HandOverCount() const { return handOverCount_; }
  // Marks the panel and hands it to its bar's drawing at once (a change the
  // bar must show now: a lock key, a clock tick, progress settings).
  void HandOver();

  std::function<void(TmxStatusPanel*)> OnClick;
  std::function<void(TmxStatusPanel*)> OnDblClick;
  std::function<void(TmxStatusPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseDown;
  std::function<void(TmxStatusPanel*, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;
  std::function<void(TmxStatusPanel*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)> OnMouseUp;

  void MouseMove(Qt::KeyboardModifiers shift, int x, int y);

 private:
  friend class TmxStatusBar;
  friend class TmxStatusPanels;
  void changed(bool all = false);
  void ParentBiDiModeChanged();

  TmxStatusPanels* collection_;
  QString text_;
  int width_ = 50;
  TmxAlignment alignment_ = taLeftJustify;
  TStatusPanelBevel bevel_ = pbLowered;
  TmxBiDiMode biDiMode_ = bdLeftToRight;
  bool parentBiDiMode_ = true;
  TStatusPanelStyle style_ = psText;
  bool dirty_ = false;
  int tag_ = 0;
  TColor color_ = clBtnFace;
  TmxHintType hintType_ = htSelfHint;
  QString hint_;
  int imageIndex_ = -1;
  QPointer<QMenu> popupMenu_;
  std::unique_ptr<TmxProgressBar> progressBar_;
  QFont font_;
  TColor fontColor_ = clWindowText;
  QString timeFormat_;
  QString dateFormat_;
  bool enabled_ = true;
  TmxLedStatus ledStatus_ = lsFree;
  int handOverCount_ = 0;
};

class TmxStatusPanels : public QObject {
  Q_OBJECT
 public:
  explicit TmxStatusPanels(TmxStatusBar* bar);
  ~TmxStatusPanels() override;

  TmxStatusBar* StatusBar() const { return bar_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // 0-based; nullptr outside the range.
  TmxStatusPanel* Items(int index) const;
  TmxStatusPanel* Add();
  void Delete(int index);
  void Clear();
  int IndexOfPanel(const TmxStatusPanel* panel) const;
  // Empties this collection and adds one panel per source panel.
  void Assign(const TmxStatusPanels& source);

  // Change notification: no item lays out all parts, an item redraws it.
  void Update(TmxStatusPanel* item);

  // Registration with the shared lock-key watcher and this bar's clock.
  void AddLockKeyPanel(TmxStatusPanel* panel);
  void RemoveLockKeyPanel(TmxStatusPanel* panel);
  void AddTimedPanel(TmxStatusPanel* panel);
  void RemoveTimedPanel(TmxStatusPanel* panel);

  QTimer* Timer() const { return timer_; }
  const std::vector<TmxStatusPanel*>& TimedPanels() const { return timedPanels_; }
  QDate LastDate() const { return lastDate_; }
  // The clock's tick: date panels only when the date changed, the others always.
  void PanelTimerTick();

 private:
  TmxStatusBar* bar_;
  std::vector<std::unique_ptr<TmxStatusPanel>> items_;
  std::vector<TmxStatusPanel*> timedPanels_;
  QTimer* timer_ = nullptr;
  QDate lastDate_;
  bool destroying_ = false;
  friend class TmxStatusPanel;
};

// The lock-key watcher shared by every bar: reacts to the first key-down of
// the four toggle keys (not to repeats or releases) by handing the matching
// panels of every bar over for drawing. Installed only while a lock-key
// panel exists.
void LockKeyHookProc(int virtualKey, bool autoRepeat, bool release);
bool LockKeyHookInstalled();
const std::vector<TmxStatusPanel*>& LockKeyPanels();

// A QStatusBar, so that a main window takes it with setStatusBar(); it draws
// every part itself and shows no QStatusBar messages of its own.
class TmxStatusBar : public QStatusBar, public THintSource {
  Q_OBJECT
 public:
  explicit TmxStatusBar(QWidget* parent = nullptr);
  ~TmxStatusBar() override;
  // The hint of the panel at a point of the bar (the hint window asks it).
  QString HintAt(QPoint local) const override;

  TmxStatusPanels* Panels() const { return panels_.get(); }
  void setPanels(const TmxStatusPanels& source) { panels_->Assign(source); }

  bool SimplePanel() const { return simplePanel_; }
  void setSimplePanel(bool v);
  const QString& SimpleText() const { return simpleText_; }
  void setSimpleText(const QString& v);
  bool SizeGrip() const { return sizeGrip_; }
  void setSizeGrip(bool v);
  bool UseSystemFont() const { return useSystemFont_; }
  void setUseSystemFont(bool v);
  bool AutoHint() const { return autoHint_; }
  void setAutoHint(bool v) { autoHint_ = v; }
  // Pictures of text panels by ImageIndex (a copy is kept).
  const std::vector<QPixmap>& Images() const { return images_; }
  void setImages(const std::vector<QPixmap>& images);
  QString Version() const;
  void setVersion(const QString&) {}
  TColor Color() const { return color_; }
  void setColor(TColor v);
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor v);
  QMenu* PopupMenu() const { return popupMenu_; }
  void setPopupMenu(QMenu* m) { popupMenu_ = m; }
  TmxBiDiMode BiDiMode() const { return biDiMode_; }
  void setBiDiMode(TmxBiDiMode v);

  std::function<void(TmxStatusBar*, TmxStatusPanel*, QPainter&, const QRect&)> OnDrawPanel;
  std::function<void(TmxStatusBar*)> OnHint;
  std::function<void(TmxStatusBar*)> OnClick;
  std::function<void(TmxStatusBar*)> OnDblClick;

  // Repaint false marks the panel and invalidates its part; true hands a
  // marked panel over for drawing at once.
  void UpdatePanel(int index, bool repaint);
  void UpdatePanels(bool updateRects, bool repaint);
  // Right edges of the parts as laid out (-1: up to the bar's right edge).
  const std::vector<int>& PartEdges() const { return edges_; }
  // Rectangle of part i, and the rectangle its panel is drawn into.
  QRect PartRect(int index) const;
  QRect PanelDrawRect(int index) const;
  TmxStatusPanel* GetPanelAt(QPoint p) const;
  TmxStatusPanel* MousePanel() const { return mousePanel_; }
  int GetPanelLeft() const;
  bool DoHint();
  // Hint text shown for the panel under the mouse.
  QString PanelHintText() const;
  void SyncToSystemFont();
  // An application hint (the status tip the main window hands to its bar):
  // with AutoHint and no OnHint it goes into the simple part or panel 0.
  // Returns true when the bar took it.
  bool ExecuteHint(const QString& hint);
  const QString& ApplicationHint() const { return applicationHint_; }
  // Mirrors the panels for right-to-left layouts: panel i takes the settings
  // of panel N-1-i; the first gets what the bar's width leaves over.
  void FlipChildren();

  // Draws one panel within rect on the painter (font = bar's font, brush =
  // bar's colour on entry).
  void DrawPanel(QPainter& painter, TmxStatusPanel* panel, const QRect& rect);

  const QPixmap& LedFreeBitmap() const { return ledFree_; }
  const QPixmap& LedBusyBitmap() const { return ledBusy_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  bool event(QEvent* e) override;

 private:
  friend class TmxStatusPanels;
  friend class TmxStatusPanel;
  void drawTextPanel(QPainter& p, TmxStatusPanel* panel, QRect r);
  void drawProgressPanel(QPainter& p, TmxStatusPanel* panel, const QRect& r);
  void placeSizeGrip();
  void panelGone(TmxStatusPanel* panel);

  std::unique_ptr<TmxStatusPanels> panels_;
  QString simpleText_;
  bool simplePanel_ = false;
  bool sizeGrip_ = true;
  bool useSystemFont_ = true;
  bool autoHint_ = false;
  TmxStatusPanel* mousePanel_ = nullptr;
  std::vector<QPixmap> images_;
  QPixmap ledFree_;
  QPixmap ledBusy_;
  int versionNumber_ = 0x010C;
  TColor color_ = clBtnFace;
  TColor fontColor_ = clWindowText;
  TmxBiDiMode biDiMode_ = bdLeftToRight;
  QPointer<QMenu> popupMenu_;
  std::vector<int> edges_;
  QString applicationHint_;
  bool pressed_ = false;
};
