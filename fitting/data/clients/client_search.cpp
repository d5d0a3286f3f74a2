#include "client_search.h"

#include <utility>

namespace fitting::clients {

store::Dataset::Filter StartsWithFilter(std::string field, const QString& typed) {
  const QString prefix = typed.trimmed();
  return [field = std::move(field), prefix](const store::RecordView& row) {
    const std::string value = row.Get(field).AsString();
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))
        .startsWith(prefix, Qt::CaseInsensitive);
  };
}

namespace {

std::string AscendingIndex(const std::string& field) {
  if (field == "phonenumber") return "phoneA";
  if (field == "accountno") return "accountA";
  return field + "A";
}

}  // namespace

bool FindClientStartingWith(store::Dataset& clients, store::Dataset& finder, const std::string& field,
                            const QString& typed) {
  finder.SetIndexName(AscendingIndex(field));
  finder.SetFilter(StartsWithFilter(field, typed));
  finder.First();
  const bool found = !finder.IsEmpty();
  const store::Value id = found ? finder.Get("clientidno") : store::Value();
  finder.ClearFilter();
  if (!found) return false;
  clients.Locate("clientidno", {id});
  return true;
}

std::string SortIndexAfterTitleClick(std::string_view current, std::string_view field) {
  struct Column {
    std::string_view field, descending, ascending;
  };
  static constexpr Column kColumns[] = {{"lastname", "lastnameD", "lastnameA"},
                                        {"firstname", "firstnameD", "firstnameA"},
                                        {"phonenumber", "phoneD", "phoneA"},
                                        {"accountno", "accountD", "accountA"}};
  for (const Column& c : kColumns)
    if (c.field == field) return std::string(current == c.descending ? c.ascending : c.descending);
  return "lastnameA";
}

QString TreeSerialText(const QString& serial) {
  if (serial.contains('-') || serial.size() < 2) return serial;
  return serial.left(2) + '-' + serial.mid(2);
}

}  // namespace fitting::clients
