/*
 * Presents a results table read-only in a Qt view. Rows are the table's records, which it numbers
 * from 1, and columns are its fields. Headers show each field's display label, or its name when
 * there is no label. Refresh must be called after the table changes, because the model keeps its
 * own row and column counts.
 */
#include "app/ResultsModel.h"

#include "app/QtPrompt.h"

namespace kestrelo::app {

int ResultsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : columns_;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= table_.RecordCount() ||
      index.column() >= table_.FieldCount()) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    // Records are numbered from 1, so view row 0 reads record 1.
    const Value v = table_.ValueAt(index.row() + 1, index.column());
    return Q(v.AsString());
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Vertical) return section + 1;
  if (section >= table_.FieldCount()) return {};
  const FieldDef& f = table_.Field(section);
  return Q(f.DisplayLabel.empty() ? f.Name : f.DisplayLabel);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ResultsModel::Refresh() {
  const int columns = table_.Active() ? table_.FieldCount() : 0;
  const int rows = table_.Active() ? table_.RecordCount() : 0;
  // A change in the number of columns, lost rows, or a table that is no longer active (both counts
  // become 0) resets the whole model.
  if (columns != columns_ || rows < rows_) {
    beginResetModel();
    rows_ = rows;
    columns_ = columns;
    endResetModel();
    return;
  }
  // Appended rows alone are announced as an insert. For example, growing from 5 rows to 7 inserts
  // rows 5 and 6.
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  }
  // Every cell is then reported as changed, so edited values in existing records are redrawn as
  // well.
  if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
}

}  // namespace kestrelo::app
