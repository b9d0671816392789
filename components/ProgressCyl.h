#pragma once
// The cylinder progress bar as a widget: it owns a ProgressCylModel, passes
// size and mouse events to it and copies the model's finished image to the
// screen in one operation.
#include <QWidget>

#include "components/ProgressCylModel.h"

namespace orv {

class TProgressCyl : public QWidget {
  Q_OBJECT
 public:
  explicit TProgressCyl(QWidget* parent = nullptr);

  ProgressCylModel& model() { return model_; }
  const ProgressCylModel& model() const { return model_; }

  // The calls the dialogs make.
  int Position() const { return model_.Position(); }
  void setPosition(int v) { model_.setPosition(v); }
  int Max() const { return model_.Max(); }
  void setMax(int v) { model_.setMax(v); }
  int Min() const { return model_.Min(); }
  void setMin(int v) { model_.setMin(v); }
  void StepBy(int n) { model_.StepBy(n); }
  void setProEffect(TProEffect e) { model_.setProEffect(e); }
  void setText(const QString& t) { model_.setText(t); }
  void setTextDone(const QString& t) { model_.setTextDone(t); }

  QSize sizeHint() const override { return QSize(150, 22); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  ProgressCylModel model_;
};

}  // namespace orv
