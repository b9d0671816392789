#pragma once
// Form-state store: keeps named properties of a form's controls and the
// window placement in one section of an ini file. When active it restores
// them the first time its form is shown (before the form's own show handler
// runs) and writes them when the form is hidden on close (a closed main
// window or a dialog ending its exec()).
//
// A stored property is named "Control.Property": the control is found among
// the form's children by object name (or is the form itself), the property is
//   Items      QComboBox / QListWidget item texts
//   ItemIndex  QComboBox current index / QListWidget current row
//   Checked    QAction / QAbstractButton check state
//   Position   QSplitter: size of the first pane
//   Left, Top, Width, Height   widget geometry
//   Text       QLineEdit / QAbstractButton / QLabel text
//   anything else: the Qt property of that name with a lower-case first letter.
// Properties without a Qt counterpart are registered with registerProp.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QWidget;
class TIniFile;

class TFormStorage : public QObject {
  Q_OBJECT
 public:
  // The store watches `form` and is owned by it.
  explicit TFormStorage(QWidget* form);
  ~TFormStorage() override;

  QString IniFileName;
  QString IniSection;
  QStringList StoredProps;
  bool StoreWindowPlacement = true;
  bool UseRegistry = false;  // kept for the form settings; storage is always the ini file

  bool Active() const { return active_; }
  void SetActive(bool on) { active_ = on; }

  // A property the default resolver does not know. get gives its text; set
  // takes the stored text. For lists use registerListProp.
  void registerProp(const QString& name, std::function<QString()> get, std::function<void(const QString&)> set);
  void registerListProp(const QString& name, std::function<QStringList()> get, std::function<void(const QStringList&)> set);

  // Explicit restore / save (what showing and closing the form do when active).
  void RestoreFormPlacement();
  void SaveFormPlacement();
  bool Restored() const { return restored_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Custom {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
    std::function<QStringList()> getList;
    std::function<void(const QStringList&)> setList;
  };
  void restoreProp(TIniFile& ini, const QString& prop);
  void saveProp(TIniFile& ini, const QString& prop);
  QString placementKey(const char* what) const;

  QWidget* form_;
  bool active_ = false;
  bool restored_ = false;
  bool shownOnce_ = false;
  std::map<QString, Custom> custom_;
};
