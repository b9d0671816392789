#include "editor/Unit9.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include "components/zAppVersInfo.h"
#include "editor/ReadmeText.h"
#include "editor/Unit1.h"

namespace {
constexpr int kFadeSteps = 20;  // steps of fading in, and again of fading out
constexpr int kHoldSteps = 40;
}  // namespace

TTextFade::TTextFade(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, &TTextFade::tick);
}

void TTextFade::Start() {
  line_ = 0;
  phase_ = 0;
  timer_->start();
  update();
}

void TTextFade::Stop() { timer_->stop(); }

void TTextFade::tick() {
  if (Lines.isEmpty()) return;
  if (++phase_ > 2 * kFadeSteps + kHoldSteps) {
    phase_ = 0;
    line_ = (line_ + 1) % int(Lines.size());
  }
  update();
}

void TTextFade::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (Lines.isEmpty()) return;
  int alpha = 255;
  if (phase_ < kFadeSteps) alpha = 255 * phase_ / kFadeSteps;
  else if (phase_ > kFadeSteps + kHoldSteps) alpha = 255 * (2 * kFadeSteps + kHoldSteps - phase_) / kFadeSteps;
  QColor c = TextColor;
  c.setAlpha(std::clamp(alpha, 0, 255));
  p.setPen(c);
  p.setFont(font());
  p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, Lines.at(line_));
}

TForm9::TForm9(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form9"));
  setWindowTitle(QStringLiteral("О программе ..."));
  setFixedSize(460, 360);
  auto* lay = new QVBoxLayout(this);
  Head1 = new TTextFade(this);
  Head1->setObjectName(QStringLiteral("Head1"));
  Head1->setFixedHeight(81);
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(19);
  Head1->setFont(f);
  lay->addWidget(Head1);
  Head2 = new QPlainTextEdit(this);
  Head2->setObjectName(QStringLiteral("Head2"));
  Head2->setReadOnly(true);
  // The text is wrapped to the box, at word ends: a line longer than the
  // box would be cut in the middle of a word, and the box is small.
  Head2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Head2->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Head2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Head2->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lay->addWidget(Head2, 1);
  RbButton3 = new QPushButton(QStringLiteral("Ok"), this);
  RbButton3->setObjectName(QStringLiteral("RbButton3"));
  RbButton3->setToolTip(QStringLiteral("Закрыть окно"));
  lay->addWidget(RbButton3, 0, Qt::AlignHCenter);
  connect(RbButton3, &QPushButton::clicked, this, &TForm9::sohoBitBtn1Click);
  Head1->Lines = {QStringLiteral("Редактор DBF-таблиц"), QStringLiteral("Вопросы и пожелания:"),
                  QStringLiteral("orventa@korvinel.ru")};
  FormCreate();
}

void TForm9::FormCreate() {
  const QString version = main_ && main_->ElVersionInfo1 ? main_->ElVersionInfo1->ProductVersion() : QString();
  Head1->Lines.insert(0, QStringLiteral("Орвента ") + version);
  Head1->Start();
  // No readme beside the program leaves the text empty, without a message.
  QFile readme(QDir(ExeDir).filePath(QStringLiteral("readme.txt")));
  if (readme.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = readme.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
      QStringDecoder cp1251("windows-1251");
      text = cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
    }
    // The readme keeps its lines short for a text editor; here each
    // paragraph is one line that the box wraps to its own width.
    Head2->setPlainText(QString::fromStdString(orv::JoinWrappedLines(text.toStdString())));
  }
}

void TForm9::sohoBitBtn1Click() { accept(); }
