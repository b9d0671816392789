/*
 * Shows the wait window over a form while the main thread is busy. TzWait keeps the settings. Show
 * creates a TzWaitForm, whose Setup disables the owner, lays the labels out with
 * ComputeWaitLayout, and centres, clips and shows the window. Setters pass their changes on to a
 * shown form, and Hide and the destructor restore the owner and the cursor.
 */
#include "components/zWait.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {

void setLabelColour(QLabel* label, const QColor& c) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, c);
  label->setPalette(pal);
}

QWidget* mainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

}  // namespace

TzWaitLayout ComputeWaitLayout(QSize image, QSize title, QSize prompt, int promptTop) {
  TzWaitLayout l;
  l.titleTop = 5;
  l.promptTop = promptTop;
  l.clientHeight = 5 + image.height() + 5;
  // When the prompt under the title reaches lower than the picture, the window grows to hold it
  // and both labels keep their tops; otherwise title and prompt are centred as one block beside
  // the picture.
  if (l.clientHeight < promptTop + prompt.height() + 5) {
    l.clientHeight = promptTop + prompt.height() + 5;
  } else {
    // Example: picture 64x64, title 100x16, prompt 150x16, promptTop 23: height 74 is not below
    // 44, so titleTop = 37 - 23/2 = 37 - 11 = 26 and promptTop = 26 + 16 + 2 = 44.
    l.titleTop = l.clientHeight / 2 - (5 + title.height() + 2) / 2;
    l.promptTop = l.titleTop + title.height() + 2;
  }
  l.labelLeft = 10 + image.width() + 10;
  l.clientWidth = std::max(l.labelLeft + title.width(), l.labelLeft + prompt.width()) + 10;
  return l;
}

QPoint CentreOver(const QRect& r, QSize size) {
  // Right and bottom one past the rectangle, as the window rectangle counts them.
  const int w = r.width();
  const int h = r.height();
  // Example: over a rectangle at 0,0 of 800x600, a 244x74 window goes to (400 - 122, 300 - 37) =
  // (278, 263).
  return QPoint(r.left() + w / 2 - size.width() / 2, r.top() + h / 2 - size.height() / 2);
}

// ---------------------------------------------------------------------------

TzWaitForm::TzWaitForm(TzWait* wait)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      wait_(wait) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFont(DefaultWindowFont());
  setAutoFillBackground(true);

  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  QFont bold = font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->move(0, 5);
  sizeLabel(title_);

  prompt_ = new QLabel(this);
  prompt_->setTextFormat(Qt::PlainText);
  // This top (5 plus the empty title's height plus 2) is what Setup hands ComputeWaitLayout as
  // promptTop, since nothing moves the prompt before then.
  prompt_->move(0, title_->y() + title_->height() + 2);
  sizeLabel(prompt_);

  image_ = new QLabel(this);
  image_->setAttribute(Qt::WA_TranslucentBackground);
  image_->move(10, 5);
  image_->resize(0, 0);
}

TzWaitForm::~TzWaitForm() = default;

QSize TzWaitForm::LabelSize(const QString& text, const QFont& font) { return TextBlockSize(text, font); }

void TzWaitForm::sizeLabel(QLabel* label) { label->resize(LabelSize(label->text(), label->font())); }

void TzWaitForm::setTitleText(const QString& text) {
  title_->setText(text);
  sizeLabel(title_);
  // repaint draws at once instead of waiting for the event loop, which the caller's work may not
  // return to for a while.
  title_->repaint();
}

void TzWaitForm::setPromptText(const QString& text) {
  prompt_->setText(text);
  sizeLabel(prompt_);
  prompt_->repaint();
}

void TzWaitForm::setPicture(const QPixmap& picture) {
  const QPixmap pm = WindowPicture(picture);
  image_->setPixmap(pm);
  image_->resize(pm.size() / pm.devicePixelRatio());
}

void TzWaitForm::Setup(QWidget* form) {
  TzWait* w = wait_;
  if (!w) return;
  // Title: family and size of Font, bold, the window font's other attributes.
  QFont tf = font();
  tf.setFamily(w->font_.family());
  // pixelSize is not positive for a font sized in points, so the point size is copied instead.
  if (w->font_.pixelSize() > 0)
    tf.setPixelSize(w->font_.pixelSize());
  else
    tf.setPointSizeF(w->font_.pointSizeF());
  tf.setBold(true);
  title_->setFont(tf);
  prompt_->setFont(w->font_);
  setLabelColour(prompt_, ColorToQColor(w->fontColor_));

  setTitleText(w->title_);
  setPromptText(w->prompt_);
  setPicture(w->picture_);

  // The setters only resize labels; the window's size and the label positions are set here alone,
  // so text changed on a shown window keeps this size.
  const TzWaitLayout l = ComputeWaitLayout(image_->size(), title_->size(), prompt_->size(), prompt_->y());
  title_->move(l.labelLeft, l.titleTop);
  prompt_->move(l.labelLeft, l.promptTop);
  resize(l.clientWidth, l.clientHeight);

  // Centred over the given form's window, else the active window, else the first visible main
  // window; with none of these the window is not moved.
  QWidget* centre = form ? form->window() : nullptr;
  if (!centre) centre = QApplication::activeWindow();
  if (!centre) centre = mainWindow();
  if (centre) move(CentreOver(centre->frameGeometry(), size()));

  setMask(QRegion(RoundedWindowOutline(QSizeF(size())).toFillPolygon().toPolygon()));
  update();

  if (QWidget* owner = w->owner_) {
    // Saved before disabling, so that Hide or the destructor can hand EnableOwner the owner's
    // earlier state.
    savedOwnerEnabled_ = !owner->testAttribute(Qt::WA_Disabled);
    savedFocus_ = DisableOwner(owner);
  }
  show();
  repaint();
}

void TzWaitForm::ApplyColor() {
  if (wait_) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(wait_->color_));
    setPalette(pal);
  }
  raise();
}

void TzWaitForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ApplyColor();
}

void TzWaitForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange) ApplyColor();
  // A wait window never stays minimised while the work goes on.
  if (e->type() == QEvent::WindowStateChange && isMinimized()) showNormal();
}

void TzWaitForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (wait_) {
    const QImage* wall = wait_->wallPaper_ ? &*wait_->wallPaper_ : nullptr;
    PaintBackMode(p, size(), wait_->backMode_, wait_->startColor_, wait_->endColor_, wall, TBackWindow::Wait);
  }
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  // The outline is one pixel smaller than the widget, so the 1-pixel pen stays inside it.
  p.drawPath(RoundedWindowOutline(QSizeF(width() - 1, height() - 1)));
}

// ---------------------------------------------------------------------------

TzWait::TzWait(QWidget* owner) : QObject(owner), owner_(owner), font_(DefaultWindowFont()) {}

TzWait::~TzWait() {
  // A form still shown at destruction is handled as Hide handles it, but deleted at once rather
  // than deferred.
  if (form_) {
    EnableOwner(owner_, form_->savedOwnerEnabled_, form_->savedFocus_);
    delete form_.data();
  }
  if (cursorSet_) QApplication::restoreOverrideCursor();
}

void TzWait::Show(QWidget* form) {
  if (form_) return;
  form_ = new TzWaitForm(this);
  form_->Setup(form);
  if (!cursorSet_) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursorSet_ = true;
  }
  // Let the window paint before the caller's loop starts.
  QCoreApplication::processEvents();
}

void TzWait::Hide() {
  if (!form_) return;
  TzWaitForm* f = form_;
  // Cleared first, so IsShown is false and the setters stop touching the form while it is torn
  // down.
  form_ = nullptr;
  f->hide();
  // Only once this window is gone can the owner take the activation back.
  EnableOwner(owner_, f->savedOwnerEnabled_, f->savedFocus_);
  // Deferred to the event loop; form_ is already null, so the destructor will not delete it a
  // second time.
  f->deleteLater();
  if (cursorSet_) {
    QApplication::restoreOverrideCursor();
    cursorSet_ = false;
  }
}

void TzWait::setTitle(const QString& v) {
  if (v == title_) return;
  title_ = v;
  if (form_) form_->setTitleText(v);
}

void TzWait::setPrompt(const QString& v) {
  if (v == prompt_) return;
  prompt_ = v;
  if (form_) form_->setPromptText(v);
}

void TzWait::setPicture(const QPixmap& v) {
  picture_ = v;
  if (form_) form_->setPicture(v);
}

QImage& TzWait::WallPaper() {
  // The first call makes an empty image, so HasWallPaper stays true afterwards and paintEvent
  // passes it on.
  if (!wallPaper_) wallPaper_.emplace();
  return *wallPaper_;
}

void TzWait::setWallPaper(const QImage& v) { WallPaper() = v; }
