/*
 * Shows chosen fields of a DataTable as grid columns and writes grid edits back through it. Grid
 * rows are 0-based and the table's record numbers 1-based, so row r is record r + 1 throughout. An
 * edit runs Convert, then the table's move / edit / set / post cycle. A refusal is reported
 * through the prompt, and an accepted one calls Edited and repaints the row. The Background,
 * Edited and Convert hooks are optional and are tested before use.
 */
#include "app/TableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "app/QtPrompt.h"

namespace kestrelo::app {

TableModel::TableModel(DataTable& table, std::vector<GridColumn> columns, Prompt& prompt,
                       QObject* parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns)), prompt_(prompt) {}

int TableModel::rowCount(const QModelIndex& parent) const {
  // An inactive table shows as empty rather than being read.
  return parent.isValid() || !table_.Active() ? 0 : table_.RecordCount();
}

int TableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const GridColumn& c = Column(index.column());
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    // A column whose field the table lacks shows blank instead of failing.
    if (!table_.HasField(c.Field)) return {};
    return Q(table_.ValueAt(index.row() + 1, c.Field).AsString());
  }
  if (role == Qt::ForegroundRole && c.Link) return QBrush(QColor(0, 0, 255));
  if (role == Qt::FontRole && c.Link) {
    QFont f;
    f.setUnderline(true);
    return f;
  }
  if (role == Qt::BackgroundRole && Background) return Background(index.row(), c);
  return {};
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, matching the record numbers.
  if (o == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  return Q(Column(section).Title);
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (Column(index.column()).Editable) f |= Qt::ItemIsEditable;
  return f;
}

bool TableModel::SetValue(int recNo, const std::string& field, const std::string& text) {
  try {
    // Convert runs before the table is touched, so text it rejects leaves the record unmoved and
    // unedited.
    const std::string stored = Convert ? Convert(field, text) : text;
    table_.MoveTo(recNo);
    table_.Edit();
    try {
      table_.SetString(field, stored);
      table_.Post();
    } catch (...) {
      // Cancel drops the half-done edit before the error is reported, so the table is not left in
      // edit state.
      table_.Cancel();
      throw;
    }
  } catch (const std::exception& e) {
    PromptRequest r;
    r.Text = e.what();
    r.Icon = PromptIcon::Error;
    prompt_.Tell(r);
    return false;
  }
  if (Edited) Edited(recNo, field);
  const int row = recNo - 1;
  // Repaints every column of the row, since Convert or the table may have changed more than the
  // cell typed in.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  return true;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  return SetValue(index.row() + 1, Column(index.column()).Field, U(value.toString()));
}

// A full reset, because rows may have been added, removed or reordered.
void TableModel::Refresh() {
  beginResetModel();
  endResetModel();
}

}  // namespace kestrelo::app
