/*
 * Runs the engine's Cyrillic code-page guess over a prefix of the text, keeps the guessed page as
 * Source and whether it was decided, and maps each of the four pages to its display name.
 */
#include "components/CyrCoder.h"

#include <algorithm>

#include "engine/codepage.h"

// DetectCodePage casts the engine's page straight to TCodePage, so both numberings must agree;
// otherwise the build fails here.
static_assert(int(dbf::CyrillicPage::Win1251) == cpWIN_01251 && int(dbf::CyrillicPage::Koi8) == cpKOI_21866 &&
              int(dbf::CyrillicPage::Dos866) == cpDOS_00866 && int(dbf::CyrillicPage::Iso88595) == cpISO_28595);

TCyrCoder::TCyrCoder(QObject* owner) : QObject(owner) {}

TCyrCoder::~TCyrCoder() = default;

bool TCyrCoder::DetectCodePage(dbf::ByteView text) {
  // The engine's detector: the one every reader of tables decides with.
  const std::size_t limit = static_cast<std::size_t>(std::max(0, maxDetectLength_));
  const dbf::CyrillicGuess guess = dbf::guessCyrillicPage(text, limit);
  source_ = static_cast<TCodePage>(guess.page);
  // On a tie the guess is not decided, yet Source still takes the page the engine returned.
  decided_ = guess.decided();
  return true;
}

QString TCyrCoder::CodePageName(int value) {
  switch (value) {
    case cpWIN_01251: return QStringLiteral("WIN-01251");
    case cpKOI_21866: return QStringLiteral("KOI-21866");
    case cpDOS_00866: return QStringLiteral("DOS-00866");
    case cpISO_28595: return QStringLiteral("ISO-28595");
    default: return QString();
  }
}
