#pragma once

#include <QByteArray>
#include <QList>
#include <QTreeWidget>
#include <string>

#include "editor/QtText.h"

// The rows of the value list, as the listing builds them and the value
// commands read them.
//
// A row's caption shows the value name as text; the name's bytes are kept
// beside it, so that a name which is not valid UTF-8 still names its file.

inline constexpr int kValueNameRole = Qt::UserRole + 3;

inline void SetValueRowName(QTreeWidgetItem& row, const std::string& name) {
  row.setText(0, ToQString(name));
  row.setData(0, kValueNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

inline std::string ValueRowName(const QTreeWidgetItem& row) {
  const QByteArray name = row.data(0, kValueNameRole).toByteArray();
  return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

// The list's selected row, or none.
inline QTreeWidgetItem* SelectedValueRow(const QTreeWidget& list) {
  const QList<QTreeWidgetItem*> selected = list.selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}
