#pragma once
// Guesses which of four Cyrillic single-byte code pages a piece of text is
// written in, from how many of its high bytes are lower- and upper-case
// letters of each page. It detects only; it converts nothing.
#include <QObject>
#include <QString>

#include "engine/bytes.h"

enum TCodePage { cpWIN_01251, cpKOI_21866, cpDOS_00866, cpISO_28595 };

class TCyrCoder : public QObject {
  Q_OBJECT
 public:
  explicit TCyrCoder(QObject* owner = nullptr);
  ~TCyrCoder() override;

  // Examines at most MaxDetectLength bytes of text, sets Source to the
  // detected page and returns true (it always does).
  bool DetectCodePage(dbf::ByteView text);
  // False when the last text read as well in another page as in Source (a
  // tie for the most letters, or no letter at all): Source is then only the
  // first of those pages, and a caller with other evidence should use it.
  bool Decided() const { return decided_; }
  // "WIN-01251", "KOI-21866", "DOS-00866", "ISO-28595"; empty for any other value.
  static QString CodePageName(int value);

  bool AutoConvert() const { return autoConvert_; }
  void setAutoConvert(bool v) { autoConvert_ = v; }
  bool AutoDetectEncoding() const { return autoDetectEncoding_; }
  void setAutoDetectEncoding(bool v) { autoDetectEncoding_ = v; }
  TCodePage Source() const { return source_; }
  void setSource(TCodePage v) { source_ = v; }
  TCodePage Target() const { return target_; }
  void setTarget(TCodePage v) { target_ = v; }
  int MaxDetectLength() const { return maxDetectLength_; }
  void setMaxDetectLength(int v) { maxDetectLength_ = v; }

 private:
  bool autoConvert_ = false;
  bool autoDetectEncoding_ = true;
  TCodePage source_ = cpWIN_01251;
  TCodePage target_ = cpKOI_21866;
  int maxDetectLength_ = 1024;
  bool decided_ = false;
};
