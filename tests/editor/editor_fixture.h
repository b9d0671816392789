#pragma once
// What every test of the main window and its dialogs starts from: one
// application object, settings and registry files of its own in a temporary
// folder (never the user's), a write test answered from a list of files to
// treat as read-only, and no file name or start-up state left by the test
// before.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <type_traits>
#include <vector>

#include "dbf_builder.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit19.h"
#include "platform/AdsTable.h"

namespace orvtest {

inline QApplication* app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return a;
}

// Points settings and the registry stand-in at `dir`, so a test neither reads
// nor changes what the user has.
inline void UsePrivateSettings(const QTemporaryDir& dir) {
  orv::SetSettingsDirOverride(dir.path());
  qputenv("ORVENTA_REGISTRY_FILE", QFile::encodeName(dir.filePath("registry.ini")));
}

// Runs the event loop until `done` holds or five seconds have passed (longer
// work under the sanitizers still ends well within that).
inline bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Answers the modal dialogs in the order they come, one script each; a
// dialog that comes with no script left is rejected.
class Dialogs {
 public:
  using Script = std::function<int(QDialog&)>;
  Dialogs() {
    orv::SetModalHook([this](QDialog& d) {
      if (scripts.empty()) return int(QDialog::Rejected);
      Script s = std::move(scripts.front());
      scripts.pop_front();
      return s(d);
    });
  }
  ~Dialogs() { orv::SetModalHook({}); }
  Dialogs(const Dialogs&) = delete;
  Dialogs& operator=(const Dialogs&) = delete;
  // The next dialog must be a Form: `f` answers it, with the dialog's result
  // it returns, or with the result the dialog itself came to when `f`
  // returns nothing.
  template <class Form, class F>
  void then(F f) {
    scripts.push_back([f](QDialog& d) mutable {
      auto* form = dynamic_cast<Form*>(&d);
      EXPECT_NE(form, nullptr) << "another dialog came: " << d.metaObject()->className();
      if (!form) return int(QDialog::Rejected);
      if constexpr (std::is_void_v<std::invoke_result_t<F&, Form&>>) {
        f(*form);
        return d.result();
      } else {
        return int(f(*form));
      }
    });
  }
  std::deque<Script> scripts;
};

// Record numbers in the order the grid shows them.
inline std::vector<uint32_t> viewOrder(TForm1& f) {
  std::vector<uint32_t> order;
  for (uint64_t r = 0; r < f.T1->RowCount(); ++r) order.push_back(f.T1->RecordAtRow(r));
  return order;
}

// Sorts through the sort dialog by the fields at these places of its list.
inline void sortBy(TForm1& f, std::vector<int> items, bool descending = false) {
  Dialogs d;
  d.then<TForm19>([&](TForm19& s) {
    for (int i : items) s.Polebd->item(i)->setSelected(true);
    s.btnFindClick();
    s.prizSort->setChecked(descending);
    s.RbButton5Click();
  });
  f.action("sortAsc")->trigger();
  QApplication::processEvents();
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(settings.isValid());
    UsePrivateSettings(settings);
    orv::SetWriteProbe([this](const QString& p) { return !readOnly.contains(p); });
    CurrentFileName.clear();
    StartupDone = false;
  }
  void TearDown() override {
    orv::SetModalHook({});
    orv::SetWriteProbe({});
    orv::SetSettingsDirOverride(QString());
  }

  // Writes `bytes` as the file `name` in the data folder.
  QString tableFile(const char* name, const QByteArray& bytes) {
    const QString p = data.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(testdbf::write(p, bytes));
    return p;
  }
  QString table(const char* name, const testdbf::Layout& layout) { return tableFile(name, testdbf::build(layout)); }
  // ID N(5), NAME C(20): ALPHA, BETA, GAMMA.
  QString plainTable(const char* name) {
    testdbf::Layout s;
    s.fields = {{"ID", 'N', 5}, {"NAME", 'C', 20}};
    s.records = {"    1ALPHA", "    2BETA", "    3GAMMA"};
    return table(name, s);
  }

  QTemporaryDir settings;
  QTemporaryDir data;
  QStringList readOnly;  // files the write test calls read-only
};

}  // namespace orvtest
