#include <gtest/gtest.h>

#include "engine/error.h"

TEST(EngineError, CarriesCodeAndRussianText) {
  try {
    throw dbf::EngineError(dbf::ErrLocked, "Не могу получить монопольный доступ к БД...");
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
    EXPECT_EQ(e.text(), "Не могу получить монопольный доступ к БД...");
  }
}
