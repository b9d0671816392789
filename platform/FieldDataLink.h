#pragma once
// The link of a data-aware control to the table of a data source: it follows
// the source to another table, tells the control whenever the current record
// may have changed, and runs the control's hook each time the table starts a
// post. Shared by the picture link and the rich-text memo control.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TAdsTable;
class TDataSource;
class TField;

class TFieldDataLink : public QObject {
 public:
  // `recordChanged` also runs when another table is bound (or none).
  TFieldDataLink(std::function<void()> recordChanged, std::function<void()> beforePost);
  ~TFieldDataLink() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return source_; }
  TAdsTable* Table() const { return table_; }
  // The field of that name in the open table; nullptr when there is no open
  // table, no name or no such field.
  TField* Field(const QString& name) const;

 private:
  void bindTable(TAdsTable* table);

  std::function<void()> recordChanged_;
  std::function<void()> beforePost_;
  QPointer<TDataSource> source_;
  QPointer<TAdsTable> table_;
  int beforePostId_ = 0;
};
