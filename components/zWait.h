#pragma once
// The wait window: a small borderless, rounded, always-on-top window with a
// bold title, a prompt and a picture, shown over a form while a long
// operation runs on the main thread. The component's owner form is disabled
// while the window is shown.
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "components/BackMode.h"

class QLabel;
class TzWait;

// Geometry of the window's content, worked out from the sizes of the picture
// (placed at 10, 5) and of the two labels. Kept apart from the widgets so the
// arithmetic can be checked on its own.
struct TzWaitLayout {
  int clientHeight = 0;
  int clientWidth = 0;
  int titleTop = 5;
  int promptTop = 0;
  int labelLeft = 0;
};

// promptTop is the prompt's top as laid out when the window was built (the
// title's top 5 + the empty title's height + 2).
TzWaitLayout ComputeWaitLayout(QSize image, QSize title, QSize prompt, int promptTop);

// Top-left corner that centres a window of the given size over rect (halves
// truncated toward zero; the window is not kept on the screen).
QPoint CentreOver(const QRect& rect, QSize size);

class TzWaitForm : public QWidget {
  Q_OBJECT
 public:
  explicit TzWaitForm(TzWait* wait);
  ~TzWaitForm() override;

  // Lays the window out, centres it over form, disables the owner and shows it.
  void Setup(QWidget* form);

  QLabel* TitleLabel() const { return title_; }
  QLabel* PromptLabel() const { return prompt_; }
  QLabel* Image() const { return image_; }
  bool SavedOwnerEnabled() const { return savedOwnerEnabled_; }

  void setTitleText(const QString& text);
  void setPromptText(const QString& text);
  void setPicture(const QPixmap& picture);

  // The text size a label takes with the given font (one line at least).
  static QSize LabelSize(const QString& text, const QFont& font);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  friend class TzWait;
  void ApplyColor();
  void sizeLabel(QLabel* label);

  QPointer<TzWait> wait_;
  QLabel* title_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLabel* image_ = nullptr;
  bool savedOwnerEnabled_ = true;
  TOwnerFocus savedFocus_;
};

class TzWait : public QObject {
  Q_OBJECT
 public:
  // owner: the form the component lies on; it is disabled while the window shows.
  explicit TzWait(QWidget* owner = nullptr);
  ~TzWait() override;

  // Shows the window centred over form (nil: the active window, then the main
  // window). Does nothing while already shown.
  void Show(QWidget* form = nullptr);
  void Hide();
  bool IsShown() const { return form_ != nullptr; }
  TzWaitForm* WaitForm() const { return form_; }
  QWidget* Owner() const { return owner_; }

  QString Title() const { return title_; }
  void setTitle(const QString& v);
  QString Prompt() const { return prompt_; }
  void setPrompt(const QString& v);
  QPixmap Picture() const { return picture_; }
  void setPicture(const QPixmap& v);
  // The prompt takes the whole font and FontColor; the title its family and size.
  QFont Font() const { return font_; }
  void setFont(const QFont& v) { font_ = v; }
  TColor FontColor() const { return fontColor_; }
  void setFontColor(TColor v) { fontColor_ = v; }
  TBackMode BackMode() const { return backMode_; }
  void setBackMode(TBackMode v) { backMode_ = v; }
  TColor StartColor() const { return startColor_; }
  void setStartColor(TColor v) { startColor_ = v; }
  TColor EndColor() const { return endColor_; }
  void setEndColor(TColor v) { endColor_ = v; }
  // Created on first use and kept for the component's life.
  QImage& WallPaper();
  void setWallPaper(const QImage& v);
  bool HasWallPaper() const { return wallPaper_.has_value(); }
  TColor Color() const { return color_; }
  void setColor(TColor v) { color_ = v; }

 private:
  friend class TzWaitForm;
  QPointer<QWidget> owner_;
  QPointer<TzWaitForm> form_;
  QString title_;
  QString prompt_;
  QPixmap picture_;
  QFont font_;
  TColor fontColor_ = clWindowText;
  TBackMode backMode_ = bmDefault;
  TColor startColor_ = clSilver;
  TColor endColor_ = clWhite;
  std::optional<QImage> wallPaper_;
  TColor color_ = clInfoBk;
  bool cursorSet_ = false;
};
