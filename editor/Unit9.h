// About box: product line with the version, contact lines, and readme.txt.
#pragma once
#include <QDialog>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTimer;
class TForm1;

// Shows its lines one after another, each fading in and out.
class TTextFade : public QWidget {
  Q_OBJECT
 public:
  explicit TTextFade(QWidget* parent = nullptr);
  QStringList Lines;
  void Start();
  void Stop();
  int CurrentLine() const { return line_; }
  QColor TextColor = Qt::blue;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void tick();
  QTimer* timer_;
  int line_ = 0;
  int phase_ = 0;  // 0..kSteps: in, hold, out
};

class TForm9 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm9(TForm1* main, QWidget* parent = nullptr);

  TTextFade* Head1;
  QPlainTextEdit* Head2;
  QPushButton* RbButton3;  // "Ok"

  void sohoBitBtn1Click();

 private:
  void FormCreate();
  TForm1* main_;
};
