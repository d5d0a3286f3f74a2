// The fitting wizard's grids: one column "Name" over a table of the data
// module, read again when its range changes.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "store/dataset.h"

namespace fitting::panels {

// Copies the names of a table into a list and serves the view from that copy, so painting leaves
// the table's cursor alone and later table changes show only after another Refresh.
class WizardGridModel : public QAbstractTableModel {
 public:
  explicit WizardGridModel(QObject* parent) : QAbstractTableModel(parent) {}
  void Refresh(store::Dataset* table) {
    // The reset makes attached views drop their current row and selection; a null table then
    // leaves the grid empty.
    beginResetModel();
    names_.clear();
    if (table) {
      // The walk moves the table's own cursor, so its position is kept for the return.
      const int at = table->RecNo();
      for (table->First(); !table->Eof(); table->Next())
        names_.push_back(QString::fromStdString(table->Get("Name").AsString()));
      if (at > 0) table->MoveTo(at);
    }
    endResetModel();
  }
  // Rows have no children, so a valid parent gets 0.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : names_.size(); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.row() >= names_.size()) return {};
    return names_[index.row()];
  }
  QVariant headerData(int, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant("Name") : QVariant();
  }

 private:
  QStringList names_;
};

}  // namespace fitting::panels
