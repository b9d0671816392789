#pragma once
// A test of the table component in a temporary folder: the application, the
// data-set settings, a connection to the folder and a table on it, not yet
// opened.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

#include "platform/AdsTable.h"
#include "qt_app.h"

class AdsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApp();
    settings = std::make_unique<TAdsSettings>();
    conn.SetConnectPath(dir.path());
    t.SetAdsConnection(&conn);
  }

  QTemporaryDir dir;
  std::unique_ptr<TAdsSettings> settings;
  TAdsConnection conn;
  TAdsTable t;
};
