#include "components/ProgressCyl.h"

#include <QEvent>
#include <QPainter>

namespace orv {

TProgressCyl::TProgressCyl(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(150, 22);
  model_.setSize(width(), height());
  // A change must show at once: the dialogs advance the bar in a loop that
  // does not return to the event loop between records.
  model_.onRefresh = [this] {
    if (isVisible()) repaint();
  };
  model_.onVisibleChanged = [this](bool v) {
    if (parentWidget()) setVisible(v);
  };
}

void TProgressCyl::paintEvent(QPaintEvent*) {
  model_.Paint();
  QPainter p(this);
  p.drawImage(0, 0, model_.offscreenImage());
}

void TProgressCyl::resizeEvent(QResizeEvent*) { model_.setSize(width(), height()); }

void TProgressCyl::enterEvent(QEnterEvent*) {
  if (model_.OnMouseEnter) model_.OnMouseEnter();
  update();
}

void TProgressCyl::leaveEvent(QEvent*) {
  if (model_.OnMouseLeave) model_.OnMouseLeave();
  update();
}

}  // namespace orv
