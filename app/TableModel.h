#pragma once
// A grid's view of an exam table: chosen fields in a chosen order, some of
// them editable. An edit goes through the table's edit / post cycle; what the
// table refuses is shown through the prompt and the value stays.
#include <QAbstractTableModel>
#include <functional>
#include <string>
#include <vector>

#include "common/DataTable.h"
#include "common/Prompt.h"

namespace kestrelo::app {

struct GridColumn {
  std::string Field;
  std::string Title;
  bool Editable = false;
  bool Link = false;  // drawn blue and underlined
};

class TableModel final : public QAbstractTableModel {
 public:
  TableModel(DataTable& table, std::vector<GridColumn> columns, Prompt& prompt,
             QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // Writes a value into a row (1-based record number) as an edit would.
  bool SetValue(int recNo, const std::string& field, const std::string& text);
  // After the table changed behind the model's back.
  void Refresh();
  const GridColumn& Column(int c) const { return columns_[static_cast<std::size_t>(c)]; }
  // Background of a row, or none; for the key grid's tinting.
  std::function<QVariant(int row, const GridColumn& column)> Background;
  // Called with the changed row after every accepted edit.
  std::function<void(int recNo, const std::string& field)> Edited;
  // Turns typed text into what is stored (the key's answers are normalised).
  std::function<std::string(const std::string& field, const std::string& text)> Convert;

 private:
  DataTable& table_;
  std::vector<GridColumn> columns_;
  Prompt& prompt_;
};

}  // namespace kestrelo::app
