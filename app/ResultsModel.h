#pragma once
// The results grid's view of the results table: read-only, in the table's
// visible order, refreshed whenever a row has been written or replaced.
#include <QAbstractTableModel>

#include "common/DataTable.h"

namespace kestrelo::app {

class ResultsModel final : public QAbstractTableModel {
 public:
  explicit ResultsModel(const DataTable& table, QObject* parent = nullptr)
      : QAbstractTableModel(parent), table_(table) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Call after the table changed (UI thread): new rows are inserted, the
  // others repainted; new fields reset the whole grid.
  void Refresh();

 private:
  const DataTable& table_;
  int rows_ = 0;
  int columns_ = 0;
};

}  // namespace kestrelo::app
