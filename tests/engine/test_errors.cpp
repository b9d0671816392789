#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/error.h"
#include "engine/fileio.h"

TEST(EngineError, CarriesCodeAndRussianText) {
  try {
    throw dbf::EngineError(dbf::ErrLocked, "Не могу получить монопольный доступ к БД...");
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
    EXPECT_EQ(e.text(), "Не могу получить монопольный доступ к БД...");
  }
}

// Every error number the system knows reaches the user in Russian words,
// never as a bare number or the system's English text.
TEST(SystemText, EveryKnownErrorNumberHasRussianWords) {
  for (int err = 1; err < 200; ++err) {
    const std::string system = std::strerror(err);
    if (system.rfind("Unknown error", 0) == 0) continue;
    const std::string text = dbf::fileio::systemText(err);
    EXPECT_EQ(text.find("неизвестная"), std::string::npos) << err << " " << system;
    EXPECT_NE(text.find("\xD0"), std::string::npos) << err << " " << text;  // Cyrillic letters
  }
  EXPECT_EQ(dbf::fileio::systemText(ENAMETOOLONG), "слишком длинное имя файла");
  EXPECT_EQ(dbf::fileio::systemText(ENOSPC), "нет места на диске");
  EXPECT_EQ(dbf::fileio::systemText(9999), "неизвестная системная ошибка (код 9999)");
}
