// Writes the sample table the editor opens when started without a file:
// a small Clipper table with Cyrillic text in code page 866, a memo field, one
// deleted record and an NTX index on the name.
//   mksample FOLDER   ->  FOLDER/sample.dbf, sample.dbt, sample.ntx
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

#include "platform/AdsTable.h"

// Builds the sample from a fixed list of seven rows. It first deletes any earlier sample files,
// then creates an empty NTX-type table in OEM. It reopens the table through a connection pointed
// at the folder and appends and posts each row. Finally it deletes record 5, adds the NAME index
// and closes. Any exception is reported, and everything written so far is removed.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // A missing folder argument returns 2, kept apart from the 1 returned when building fails.
  if (argc < 2) {
    std::fprintf(stderr, "usage: mksample FOLDER\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  const QString path = dir + QStringLiteral("/sample.dbf");
  // One lambda serves both cleanup points, so the start and the failure path always remove the
  // same three files.
  auto removeAll = [&dir] {
    for (const char* ext : {".dbf", ".dbt", ".ntx"}) QFile::remove(dir + QStringLiteral("/sample") + QLatin1String(ext));
  };
  // Clearing first keeps a leftover memo or index file from an earlier run from sitting beside the
  // new table.
  removeAll();

  struct Row {
    const char* name;
    const char* city;
    double sum;
    int y, m, d;
    bool active;
    const char* note;
  };
  const Row rows[] = {
      {"Иванов Иван", "Москва", 1520.50, 1998, 3, 12, true, "Постоянный клиент с 1998 года."},
      {"Петрова Анна", "Санкт-Петербург", 320.00, 2004, 11, 2, true, ""},
      {"Сидоров Павел", "Казань", -45.10, 2011, 7, 30, false, "Долг списан."},
      {"Кузнецова Мария", "Новосибирск", 9800.00, 2019, 1, 15, true,
       "Договор поставки № 17.\r\nОплата по счету ежемесячно."},
      {"Смирнов Олег", "Екатеринбург", 0.00, 2020, 5, 5, false, "Запись помечена к удалению."},
      {"Волкова Елена", "Самара", 275.25, 2023, 9, 1, true, ""},
      {"Ёлкин Юрий", "Омск", 12.00, 2024, 12, 24, true, "Ёлки зелёные."},
  };

  try {
    TAdsTable::AdsCreateTable(path, ttAdsNTX,
                              "NAME,CHARACTER,20,0;CITY,CHARACTER,16,0;SUMMA,NUMERIC,10,2;"
                              "BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;NOTES,MEMO,10,0",
                              0, OEM);
    TAdsConnection conn;
    conn.SetConnectPath(dir);
    TAdsTable t;
    t.SetAdsConnection(&conn);
    t.SetTableName(QStringLiteral("sample.dbf"));
    t.SetTableType(ttAdsNTX);
    // The open repeats the OEM char type used at creation, so the Unicode text given to SetText is
    // stored in code page 866.
    t.AdsTableOptions.AdsCharType = OEM;
    t.Open();
    for (const Row& r : rows) {
      t.Append();
      t.FieldByName("NAME")->SetText(QString::fromUtf8(r.name));
      t.FieldByName("CITY")->SetText(QString::fromUtf8(r.city));
      t.FieldByName("SUMMA")->SetAsFloat(r.sum);
      t.FieldByName("BDATE")->SetAsDateTime(QDateTime(QDate(r.y, r.m, r.d), QTime(0, 0)));
      t.FieldByName("ACTIVE")->SetAsBoolean(r.active);
      // Rows with an empty note leave the memo field unset.
      if (*r.note) t.FieldByName("NOTES")->SetText(QString::fromUtf8(r.note));
      t.Post();
    }
    // Record numbers count from 1: record 5 is the fifth row appended, the one whose note marks it
    // for deletion.
    t.SetRecNo(5);
    t.Delete();
    t.AddIndex(QStringLiteral("sample.ntx"), "NAME");
    t.Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksample: %s\n", e.what());
    // A half-written sample would look up to date to the next build.
    removeAll();
    return 1;
  }
  return 0;
}
