#include "platform/DBRichEdit.h"

#include <QFile>
#include <QPrinter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>
#include <stdexcept>

#include "components/WholeFile.h"
#include "engine/fileio.h"
#include "platform/AdsTable.h"
#include "platform/Rtf.h"

namespace {

QString fromU32(const std::u32string& s) {
  // A '\n' inside one span would otherwise start a new block, so it becomes a line separator that
  // stays within the paragraph.
  QString out = QString::fromUcs4(s.data(), qsizetype(s.size()));
  // A line break inside a paragraph is the editor's line separator.
  out.replace(QChar('\n'), QChar(QChar::LineSeparator));
  return out;
}

std::u32string toU32(QString s) {
  // Turns line separators back into '\n', so a break within a paragraph is stored as it was read.
  s.replace(QChar(QChar::LineSeparator), QChar('\n'));
  const QList<uint> ucs = s.toUcs4();
  return std::u32string(ucs.begin(), ucs.end());
}

// Memo text keeps the DOS line ends; the editor works with '\n'.
QString fromMemoLines(QString s) {
  // Only "\r\n" pairs become '\n'; a lone '\r' is left as it is.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}
QString toMemoLines(QString s) {
  // Each '\n' becomes "\r\n", so text loaded through fromMemoLines is stored with its DOS line
  // ends.
  s.replace(QChar('\n'), QStringLiteral("\r\n"));
  return s;
}

}  // namespace

TDBRichEdit::TDBRichEdit(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);  // pasted text is text; formats come from RTF only
  // This signal also fires for changes made by the code; userChanged uses loading_ to tell those
  // apart from the user's.
  connect(document(), &QTextDocument::contentsChanged, this, [this] { userChanged(); });
}

TDBRichEdit::~TDBRichEdit() = default;

void TDBRichEdit::SetDataSource(TDataSource* source) { link_.SetDataSource(source); }

void TDBRichEdit::SetDataField(const QString& name) {
  // Setting the same name again does nothing; a new name reloads the editor at once.
  if (name == fieldName_) return;
  fieldName_ = name;
  LoadFromField();
}

TField* TDBRichEdit::Field() const { return link_.Field(fieldName_); }

void TDBRichEdit::SetMemoReadOnly(bool on) {
  // Besides blocking typing, memoReadOnly_ makes ensureEditing refuse, so LoadFromFile and
  // ClearMemo throw.
  memoReadOnly_ = on;
  setReadOnly(on);
}

void TDBRichEdit::SetPlainText(bool on) {
  if (on == plainText_) return;
  // The edits made in one mode go into the field before it is shown in the
  // other, so switching never drops them.
  if (modified_) {
    // When the field throws, the exception is swallowed and the editor keeps its mode and its
    // pending edit.
    try {
      UpdateRecord();
    } catch (...) {
      return;  // the field refused the text: stay in the mode that shows it
    }
  }
  plainText_ = on;
  LoadFromField();
}

void TDBRichEdit::LoadFromField() {
  loading_ = true;
  try {
    TField* f = Field();
    // With RecNo 0 outside an insert, the editor shows empty. Bytes that look like RTF are parsed;
    // anything else is shown as text.
    if (!f || (link_.Table() && link_.Table()->RecNo() == 0 && link_.Table()->State() != dsInsert)) {
      clear();
    } else if (plainText_) {
      setPlainText(fromMemoLines(f->Text()));
    } else {
      const dbf::ByteString bytes = f->AsBytes();
      if (orv::rtf::LooksLikeRtf(bytes)) {
        clear();
        ToDocument(orv::rtf::Read(bytes), document());
      } else {
        setPlainText(fromMemoLines(f->Text()));  // a memo that is not RTF shows as its text
      }
    }
  } catch (...) {
    clear();  // a field that cannot be read shows empty and stays unchanged
  }
  // This runs on every outcome, failure included, so a load is never posted back as an edit.
  document()->setModified(false);
  modified_ = false;
  loading_ = false;
}

void TDBRichEdit::userChanged() {
  // Only the first change of an edit does any work. Once modified_ is set, later keystrokes return
  // here.
  if (loading_ || modified_) return;
  if (!ensureEditing()) {
    LoadFromField();  // the record cannot be edited: the change is undone
    return;
  }
  modified_ = true;
}

bool TDBRichEdit::ensureEditing() {
  // Returns true when the table is already editing or inserting, or when Edit() succeeds. Returns
  // false when there is no field, the memo is read-only or Edit() throws.
  TField* f = Field();
  if (!f || memoReadOnly_) return false;
  if (link_.Table()->State() == dsEdit || link_.Table()->State() == dsInsert) return true;
  try {
    link_.Table()->Edit();
  } catch (...) {
    return false;
  }
  return true;
}

dbf::ByteString TDBRichEdit::contentBytes() const {
  if (plainText_) return {};
  const std::string rtf = orv::rtf::Write(FromDocument(document()));
  return dbf::ByteString(rtf);
}

void TDBRichEdit::UpdateRecord() {
  // writing_ is set around the field write, and the flags are cleared only after the write
  // succeeds, so a refused value stays pending and the exception reaches the caller.
  if (!modified_) return;
  TField* f = Field();
  if (!f) return;
  writing_ = true;
  try {
    if (plainText_) f->SetText(toMemoLines(toPlainText()));
    else f->SetAsBytes(contentBytes());
  } catch (...) {
    writing_ = false;
    throw;
  }
  writing_ = false;
  modified_ = false;
  document()->setModified(false);
}

void TDBRichEdit::LoadFromFile(const QString& path) {
  // The failure names the file and the reason in the user's words.
  const std::string whole = dbf::fileio::readFile(QFile::encodeName(path).toStdString());
  const QByteArray bytes(whole.data(), qsizetype(whole.size()));
  if (!ensureEditing()) throw std::runtime_error("Запись не может быть изменена");
  loading_ = true;
  if (!plainText_ && orv::rtf::LooksLikeRtf(std::string_view(bytes.constData(), size_t(bytes.size())))) {
    clear();
    ToDocument(orv::rtf::Read(std::string_view(bytes.constData(), size_t(bytes.size()))), document());
  } else {
    // Text that is not valid UTF-8 is decoded again as windows-1251, or as Latin-1 when that codec
    // is unavailable.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
      QStringDecoder cp1251("windows-1251");
      text = cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
    }
    setPlainText(fromMemoLines(text));
  }
  loading_ = false;
  // Set by hand because loading_ kept userChanged from marking these changes.
  modified_ = true;
}

bool TDBRichEdit::SaveToFile(const QString& path) const {
  QByteArray bytes;
  if (plainText_) {
    bytes = toPlainText().toUtf8();
  } else {
    TField* f = Field();
    dbf::ByteString stored;
    if (!modified_ && f) {
      try {
        stored = f->AsBytes();
      } catch (...) {
        stored.clear();
      }
    }
    // An unmodified field that already holds RTF is written byte for byte, which keeps formatting
    // the document model may not carry. Otherwise the document is encoded again.
    if (!modified_ && orv::rtf::LooksLikeRtf(stored)) {
      bytes = QByteArray(stored.data(), qsizetype(stored.size()));
    } else {
      const std::string rtf = orv::rtf::Write(FromDocument(document()));
      bytes = QByteArray(rtf.data(), qsizetype(rtf.size()));
    }
  }
  return orv::WriteWholeFile(path, bytes);
}

void TDBRichEdit::ClearMemo() {
  if (!ensureEditing()) throw std::runtime_error("Запись не может быть изменена");
  clear();
  // Clearing an empty document may not emit contentsChanged, so the flag is set here.
  modified_ = true;  // an empty memo is an edit too, also when it was empty
}

void TDBRichEdit::Print(QPrinter* printer) const { document()->print(printer); }

void TDBRichEdit::ToDocument(const orv::rtf::TDocument& rtf, QTextDocument* doc) {
  doc->clear();
  QTextCursor cursor(doc);
  bool first = true;
  for (const auto& p : rtf.paragraphs) {
    QTextBlockFormat bf;
    switch (p.align) {
      case orv::rtf::TAlign::Left: bf.setAlignment(Qt::AlignLeft); break;
      case orv::rtf::TAlign::Center: bf.setAlignment(Qt::AlignHCenter); break;
      case orv::rtf::TAlign::Right: bf.setAlignment(Qt::AlignRight); break;
      case orv::rtf::TAlign::Justify: bf.setAlignment(Qt::AlignJustify); break;
    }
    // The first paragraph reuses the document's initial block, so no empty block is left at the
    // start.
    if (first) cursor.setBlockFormat(bf);
    else cursor.insertBlock(bf);
    first = false;
    for (const auto& s : p.spans) {
      QTextCharFormat cf;
      cf.setFontWeight(s.format.bold ? QFont::Bold : QFont::Normal);
      cf.setFontItalic(s.format.italic);
      cf.setFontUnderline(s.format.underline);
      cf.setFontStrikeOut(s.format.strike);
      // For example, 24 half points give 12 points.
      cf.setFontPointSize(s.format.halfPoints / 2.0);
      // Index 0 and indexes out of range leave the default text colour.
      if (s.format.color > 0 && size_t(s.format.color) < rtf.colors.size()) {
        const auto& c = rtf.colors[size_t(s.format.color)];
        cf.setForeground(QColor(c.r, c.g, c.b));
      }
      cursor.insertText(fromU32(s.text), cf);
    }
  }
}

orv::rtf::TDocument TDBRichEdit::FromDocument(const QTextDocument* doc) {
  orv::rtf::TDocument out;
  // Entry 0 is a placeholder so that colour index 0 means the default colour. colorIndex searches
  // from 1 and reuses entries, so two red spans both get index 1.
  out.colors.push_back({});
  auto colorIndex = [&out](const QColor& c) {
    const orv::rtf::TColor rc{uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())};
    for (size_t i = 1; i < out.colors.size(); ++i)
      if (out.colors[i] == rc) return int(i);
    out.colors.push_back(rc);
    return int(out.colors.size() - 1);
  };
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    orv::rtf::TParagraph p;
    const Qt::Alignment a = b.blockFormat().alignment();
    // Left alignment is kept whenever none of the centre, right or justify bits is set.
    if (a & Qt::AlignHCenter) p.align = orv::rtf::TAlign::Center;
    else if (a & Qt::AlignRight) p.align = orv::rtf::TAlign::Right;
    else if (a & Qt::AlignJustify) p.align = orv::rtf::TAlign::Justify;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (!frag.isValid() || frag.text().isEmpty()) continue;
      const QTextCharFormat cf = frag.charFormat();
      orv::rtf::TCharFormat f;
      f.bold = cf.fontWeight() >= QFont::DemiBold;
      f.italic = cf.fontItalic();
      f.underline = cf.fontUnderline();
      f.strike = cf.fontStrikeOut();
      if (cf.fontPointSize() > 0) f.halfPoints = int(std::lround(cf.fontPointSize() * 2));
      if (cf.hasProperty(QTextFormat::ForegroundBrush) && cf.foreground().style() != Qt::NoBrush)
        f.color = colorIndex(cf.foreground().color());
      const std::u32string text = toU32(frag.text());
      // Adjacent fragments with equal formats are merged into one span.
      if (!p.spans.empty() && p.spans.back().format == f) p.spans.back().text += text;
      else p.spans.push_back({text, f});
    }
    out.paragraphs.push_back(std::move(p));
  }
  return out;
}
