/*
 * Saves and restores named control properties and the window geometry of one form in an ini
 * section. The event filter ties this to the form's life: while active, the first Show calls
 * RestoreFormPlacement, and a non-spontaneous Hide after a restore calls SaveFormPlacement. Each
 * stored name is served first by a registered getter and setter or list pair. Otherwise it is
 * split at its last dot into a control's object name and a property, which restoreProp and
 * saveProp map to widget calls or a Qt property. Lists are held as a count key plus numbered item
 * keys.
 */
#include "platform/FormStorage.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QVariant>
#include <QWidget>

#include "platform/IniFile.h"

namespace {

// Lists: "<prop>.Count" then "<prop>.Item0".. in the section.
void writeList(TIniFile& ini, const QString& section, const QString& key, const QStringList& items) {
  // Remove entries of a longer list stored before.
  int old = ini.ReadInteger(section, key + QStringLiteral(".Count"), 0);
  // Example: 5 items stored before and 3 now, so Item3 and Item4 are deleted and no stale item
  // outlives the new count.
  for (int i = items.size(); i < old; ++i) ini.DeleteKey(section, key + QStringLiteral(".Item") + QString::number(i));
  ini.WriteInteger(section, key + QStringLiteral(".Count"), static_cast<int>(items.size()));
  for (int i = 0; i < items.size(); ++i) ini.WriteString(section, key + QStringLiteral(".Item") + QString::number(i), items[i]);
}

bool readList(const TIniFile& ini, const QString& section, const QString& key, QStringList& out) {
  // A missing Count means nothing was stored: out is untouched and false tells the caller to leave
  // the control alone, while a stored count of 0 yields an empty list.
  if (!ini.ValueExists(section, key + QStringLiteral(".Count"))) return false;
  int n = ini.ReadInteger(section, key + QStringLiteral(".Count"), 0);
  out.clear();
  // A missing item key reads as an empty string, so the list keeps its stored length.
  for (int i = 0; i < n; ++i) out << ini.ReadString(section, key + QStringLiteral(".Item") + QString::number(i), QString());
  return true;
}

// A stored property the store has no rule for is the Qt property of the
// same name with a lower-case first letter ("Caption" -> "caption").
QByteArray qtPropertyName(const QString& name) {
  QByteArray qtName = name.toLatin1();
  // Only the first character is lowered; an empty name stays empty and matches no property.
  if (!qtName.isEmpty()) qtName[0] = static_cast<char>(QChar::toLower(static_cast<char32_t>(qtName[0])));
  return qtName;
}

QObject* findControl(QWidget* form, const QString& name) {
  // The form's own name addresses the form itself; otherwise the first descendant with that object
  // name is used.
  if (form->objectName() == name) return form;
  return form->findChild<QObject*>(name);
}

}  // namespace

// The store is a child of the form, so it is deleted with it.
TFormStorage::TFormStorage(QWidget* form) : QObject(form), form_(form) { form_->installEventFilter(this); }

TFormStorage::~TFormStorage() = default;

void TFormStorage::registerProp(const QString& name, std::function<QString()> get, std::function<void(const QString&)> set) {
  Custom c;
  c.get = std::move(get);
  c.set = std::move(set);
  // Registering a name again replaces the earlier entry, including a switch between plain and list
  // forms.
  custom_[name] = std::move(c);
}

void TFormStorage::registerListProp(const QString& name, std::function<QStringList()> get,
                                    std::function<void(const QStringList&)> set) {
  Custom c;
  c.getList = std::move(get);
  c.setList = std::move(set);
  custom_[name] = std::move(c);
}

bool TFormStorage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_ && active_) {
    // shownOnce_ limits the restore to the first show, so hiding and showing again keeps the
    // user's changes.
    if (event->type() == QEvent::Show && !shownOnce_) {
      shownOnce_ = true;
      try {
        RestoreFormPlacement();
      } catch (...) {
        // Unreadable settings leave the form as designed.
      }
    } else if (event->type() == QEvent::Hide && !event->spontaneous() && restored_) {
      try {
        SaveFormPlacement();
      } catch (...) {
        // Settings that cannot be written are not worth stopping the close for.
      }
    }
  }
  // The event is never consumed, so the form still handles Show and Hide itself.
  return QObject::eventFilter(watched, event);
}

QString TFormStorage::placementKey(const char* what) const {
  // Example: a form named MainForm stores "MainForm.Width"; an unnamed one uses "Form.Width".
  QString form = form_->objectName().isEmpty() ? QStringLiteral("Form") : form_->objectName();
  return form + QLatin1Char('.') + QLatin1String(what);
}

void TFormStorage::RestoreFormPlacement() {
  // Set before the file-name check, so a form without a file still counts as restored.
  restored_ = true;
  if (IniFileName.isEmpty()) return;
  TIniFile ini(IniFileName);
  // A stored Width marks stored placement; the other keys fall back to the form's current values.
  if (StoreWindowPlacement && ini.ValueExists(IniSection, placementKey("Width"))) {
    int l = ini.ReadInteger(IniSection, placementKey("Left"), form_->x());
    int t = ini.ReadInteger(IniSection, placementKey("Top"), form_->y());
    int w = ini.ReadInteger(IniSection, placementKey("Width"), form_->width());
    int h = ini.ReadInteger(IniSection, placementKey("Height"), form_->height());
    int state = ini.ReadInteger(IniSection, placementKey("State"), 0);
    // A zero or negative size skips both the resize and the move.
    if (w > 0 && h > 0) {
      form_->resize(w, h);
      form_->move(l, t);
    }
    // 2 is the value SaveFormPlacement writes for a maximized form; any other value leaves the
    // window state alone.
    if (state == 2) form_->setWindowState(form_->windowState() | Qt::WindowMaximized);
  }
  for (const QString& p : StoredProps) restoreProp(ini, p);
}

void TFormStorage::SaveFormPlacement() {
  if (IniFileName.isEmpty()) return;
  TIniFile ini(IniFileName);
  ini.beginUpdate();
  if (StoreWindowPlacement) {
    // Position of the frame (what move() takes back) and size of the client
    // area (what resize() takes); the normal ones for a maximized window, so
    // it comes back to its old size when restored.
    const QPoint frameOffset = form_->geometry().topLeft() - form_->frameGeometry().topLeft();
    QRect normal = form_->isMaximized() ? form_->normalGeometry() : form_->geometry();
    // normalGeometry can be invalid for a form never shown normal, in which case the current
    // geometry is used.
    if (!normal.isValid()) normal = form_->geometry();
    const QPoint topLeft = normal.topLeft() - frameOffset;
    ini.WriteInteger(IniSection, placementKey("Left"), topLeft.x());
    ini.WriteInteger(IniSection, placementKey("Top"), topLeft.y());
    ini.WriteInteger(IniSection, placementKey("Width"), normal.width());
    ini.WriteInteger(IniSection, placementKey("Height"), normal.height());
    ini.WriteInteger(IniSection, placementKey("State"), form_->isMaximized() ? 2 : 0);
  }
  for (const QString& p : StoredProps) saveProp(ini, p);
  ini.endUpdate();
}

void TFormStorage::restoreProp(TIniFile& ini, const QString& prop) {
  // Registered names take precedence over the dot resolver and need no dot.
  auto c = custom_.find(prop);
  if (c != custom_.end()) {
    // A list setter reads the count/items form; a plain setter is called only when the key exists.
    if (c->second.setList) {
      QStringList items;
      if (readList(ini, IniSection, prop, items)) c->second.setList(items);
    } else if (c->second.set && ini.ValueExists(IniSection, prop)) {
      c->second.set(ini.ReadString(IniSection, prop, QString()));
    }
    return;
  }
  int dot = prop.lastIndexOf(QLatin1Char('.'));
  // No dot, or a dot in front, leaves the name unresolved; "a.b.Text" names control "a.b".
  if (dot <= 0) return;
  QObject* obj = findControl(form_, prop.left(dot));
  if (!obj) return;
  const QString name = prop.mid(dot + 1);
  if (name == QLatin1String("Items")) {
    QStringList items;
    if (!readList(ini, IniSection, prop, items)) return;
    if (auto* cb = qobject_cast<QComboBox*>(obj)) {
      // The typed text of an editable combo is kept, since clear() would empty it.
      QString text = cb->currentText();
      cb->clear();
      cb->addItems(items);
      if (cb->isEditable()) cb->setEditText(text);
    } else if (auto* lw = qobject_cast<QListWidget*>(obj)) {
      lw->clear();
      lw->addItems(items);
    }
    return;
  }
  // A missing key leaves the control as designed.
  if (!ini.ValueExists(IniSection, prop)) return;
  const QString value = ini.ReadString(IniSection, prop, QString());
  bool ok = false;
  const int n = value.toInt(&ok);
  auto* w = qobject_cast<QWidget*>(obj);
  if (name == QLatin1String("ItemIndex") && ok) {
    // An index past the combo's items selects nothing; a list row is passed as stored.
    if (auto* cb = qobject_cast<QComboBox*>(obj)) cb->setCurrentIndex(n < cb->count() ? n : -1);
    else if (auto* lw = qobject_cast<QListWidget*>(obj)) lw->setCurrentRow(n);
  } else if (name == QLatin1String("Checked")) {
    // "1" or "true" in any case checks; any other text unchecks.
    bool on = value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (auto* a = qobject_cast<QAction*>(obj)) a->setChecked(on);
    else if (auto* b = qobject_cast<QAbstractButton*>(obj)) b->setChecked(on);
  } else if (name == QLatin1String("Position") && ok) {
    if (auto* s = qobject_cast<QSplitter*>(obj)) {
      QList<int> sizes = s->sizes();
      if (sizes.size() >= 2) {
        // Example: panes of 300 and 500 with 200 stored become 200 and 600, keeping the total;
        // panes not yet laid out (total 0) become 200 and 200, and any further panes keep their
        // sizes.
        int total = sizes[0] + sizes[1];
        if (total <= 0) total = n * 2;
        sizes[1] = std::max(0, total - n);
        sizes[0] = n;
        s->setSizes(sizes);
      }
    }
  } else if (w && ok && name == QLatin1String("Left")) {
    // Each geometry key changes one coordinate and keeps the other.
    w->move(n, w->y());
  } else if (w && ok && name == QLatin1String("Top")) {
    w->move(w->x(), n);
  } else if (w && ok && name == QLatin1String("Width")) {
    w->resize(n, w->height());
  } else if (w && ok && name == QLatin1String("Height")) {
    w->resize(w->width(), n);
  } else if (name == QLatin1String("Text")) {
    if (auto* e = qobject_cast<QLineEdit*>(obj)) e->setText(value);
    else if (auto* b = qobject_cast<QAbstractButton*>(obj)) b->setText(value);
    else if (auto* l = qobject_cast<QLabel*>(obj)) l->setText(value);
  } else {
    const QByteArray qtName = qtPropertyName(name);
    // Only a property the object already has is set, with the stored text left to Qt's conversion.
    if (obj->property(qtName.constData()).isValid()) obj->setProperty(qtName.constData(), value);
  }
}

void TFormStorage::saveProp(TIniFile& ini, const QString& prop) {
  auto c = custom_.find(prop);
  if (c != custom_.end()) {
    // A list getter wins over a plain getter when both are present.
    if (c->second.getList) writeList(ini, IniSection, prop, c->second.getList());
    else if (c->second.get) ini.WriteString(IniSection, prop, c->second.get());
    return;
  }
  int dot = prop.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return;
  QObject* obj = findControl(form_, prop.left(dot));
  if (!obj) return;
  const QString name = prop.mid(dot + 1);
  auto* w = qobject_cast<QWidget*>(obj);
  if (name == QLatin1String("Items")) {
    QStringList items;
    if (auto* cb = qobject_cast<QComboBox*>(obj)) {
      for (int i = 0; i < cb->count(); ++i) items << cb->itemText(i);
    } else if (auto* lw = qobject_cast<QListWidget*>(obj)) {
      for (int i = 0; i < lw->count(); ++i) items << lw->item(i)->text();
    } else {
      // Items on any other control type writes nothing.
      return;
    }
    writeList(ini, IniSection, prop, items);
  } else if (name == QLatin1String("ItemIndex")) {
    if (auto* cb = qobject_cast<QComboBox*>(obj)) ini.WriteInteger(IniSection, prop, cb->currentIndex());
    else if (auto* lw = qobject_cast<QListWidget*>(obj)) ini.WriteInteger(IniSection, prop, lw->currentRow());
  } else if (name == QLatin1String("Checked")) {
    if (auto* a = qobject_cast<QAction*>(obj)) ini.WriteBool(IniSection, prop, a->isChecked());
    else if (auto* b = qobject_cast<QAbstractButton*>(obj)) ini.WriteBool(IniSection, prop, b->isChecked());
  } else if (name == QLatin1String("Position")) {
    // Only the first pane's size is stored; restoreProp derives the second from the total.
    if (auto* s = qobject_cast<QSplitter*>(obj); s && !s->sizes().isEmpty()) ini.WriteInteger(IniSection, prop, s->sizes()[0]);
  } else if (w && name == QLatin1String("Left")) {
    ini.WriteInteger(IniSection, prop, w->x());
  } else if (w && name == QLatin1String("Top")) {
    ini.WriteInteger(IniSection, prop, w->y());
  } else if (w && name == QLatin1String("Width")) {
    ini.WriteInteger(IniSection, prop, w->width());
  } else if (w && name == QLatin1String("Height")) {
    ini.WriteInteger(IniSection, prop, w->height());
  } else if (name == QLatin1String("Text")) {
    if (auto* e = qobject_cast<QLineEdit*>(obj)) ini.WriteString(IniSection, prop, e->text());
    else if (auto* b = qobject_cast<QAbstractButton*>(obj)) ini.WriteString(IniSection, prop, b->text());
    else if (auto* l = qobject_cast<QLabel*>(obj)) ini.WriteString(IniSection, prop, l->text());
  } else {
    // A property value with no text form is written as an empty string.
    const QVariant v = obj->property(qtPropertyName(name).constData());
    if (v.isValid()) ini.WriteString(IniSection, prop, v.toString());
  }
}
