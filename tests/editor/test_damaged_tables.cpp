// Real tables with a few flipped bytes in their records and memo references:
// showing them, moving over every row and copying every cell never ends the
// program, and a damaged value is shown as its bytes or a mark.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

#include "editor/AppFiles.h"
#include "editor_fixture.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

// Flips `count` bytes of the data area (never the header), with a fixed seed.
void damage(const QString& path, int count, unsigned seed) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray b = f.readAll();
  const int headerSize = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
  ASSERT_GT(b.size(), headerSize + 1);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> at(headerSize, int(b.size()) - 2);
  std::uniform_int_distribution<int> value(0, 255);
  for (int i = 0; i < count; ++i) b[at(rng)] = char(value(rng));
  f.seek(0);
  f.write(b);
}

}  // namespace

TEST(DamagedTables, ShowMoveAndCopyEveryCell) {
  ORV_NEED_FIXTURES();
  orvtest::app();
  QTemporaryDir settings;
  orvtest::UsePrivateSettings(settings);
  const char* const tables[] = {"peer/ntx_test", "peer/cdx_test", "peer/vfp_test", "realworld/dbase_83",
                                "realworld/dbase_f5", "realworld/dbase_30", "realworld/cp1251",
                                "realworld/dbase_03_cyrillic"};
  for (const char* t : tables) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(t) + " seed " + std::to_string(seed));
      QTemporaryDir dir;
      const QFileInfo src(QStringLiteral(ORV_FIXTURES_DIR "/") + QString::fromUtf8(t) + ".dbf");
      for (const QString& e : {QStringLiteral(".dbf"), QStringLiteral(".dbt"), QStringLiteral(".fpt")}) {
        const QString from = src.absolutePath() + "/" + src.completeBaseName() + e;
        if (QFileInfo::exists(from)) {
          QFile::copy(from, dir.filePath("t" + e));
          QFile::setPermissions(dir.filePath("t" + e), QFile::ReadOwner | QFile::WriteOwner);
        }
      }
      damage(dir.filePath("t.dbf"), 40, seed);
      DialogRecorder rec(mrOk);
      CurrentFileName.clear();
      StartupDone = false;
      TForm1 f({dir.filePath("t.dbf")});
      f.show();
      if (!f.T1->Active()) continue;  // refused with a message: fine
      f.Grid->grab();  // paints every visible cell
      QAbstractItemModel* m = f.Grid->model();
      const int rows = std::min(m->rowCount(), 300);
      for (int r = 0; r < rows; ++r)
        for (int c = 1; c < m->columnCount(); ++c) m->data(m->index(r, c));
      // Walk the first rows and copy each cell as a user would.
      for (int r = 0; r < std::min(rows, 40); ++r) {
        f.Grid->setCurrentIndex(m->index(r, 1));
        for (int c = 1; c < m->columnCount(); ++c) {
          f.Grid->SetCol(c);
          f.action("aCopy")->trigger();
        }
      }
      EXPECT_FALSE(f.T1->ControlsDisabled());
    }
  }
}
