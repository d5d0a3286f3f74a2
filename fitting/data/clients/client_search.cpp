/*
 * Finds clients by the start of a field and picks the sort index after a title click. Typed text
 * is trimmed, then sought in a sorted index when that index's case folding covers its letters, or
 * tested row by row through a filter when it does not. The search runs on a second cursor, and
 * only a hit moves the caller's cursor, by client number.
 */
#include "client_search.h"

#include <utility>

namespace fitting::clients {

store::Dataset::Filter StartsWithFilter(std::string field, const QString& typed) {
  const QString prefix = typed.trimmed();
  // Field and prefix are captured by value, so the filter can outlive this call. An empty prefix
  // lets every row through.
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

// The table's case-blind order folds ASCII and Latin-1 letters; a text made
// of those finds its rows by seeking that order. Any other letter is compared
// as Qt folds it, row by row.
bool SeekableText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    // The letter é is C3 A9 and passes; ł starts with C5, so its text is searched row by row.
    if (c != 0xC3 || i + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[++i]);
    if (next == 0xBF) return false;  // its capital lies outside Latin-1
  }
  return true;
}

}  // namespace

bool FindClientStartingWith(store::Dataset& clients, store::Dataset& finder, const std::string& field,
                            const QString& typed) {
  const std::string index = AscendingIndex(field);
  if (finder.IndexName() != index) finder.SetIndexName(index);
  const std::string prefix = typed.trimmed().toStdString();
  store::Value id;
  if (prefix.empty()) {
    finder.First();
    if (!finder.IsEmpty()) id = finder.Get("clientidno");
  } else if (SeekableText(prefix)) {
    finder.FindNearest({prefix});
    // The seek stops at the nearest row at or after the prefix, so typing "sm" may land on "Snow";
    // the row counts only if it really starts with the text.
    if (!finder.Eof() && store::StartsWith(finder.Get(field).AsString(), prefix, true)) id = finder.Get("clientidno");
  } else {
    finder.SetFilter(StartsWithFilter(field, typed));
    finder.First();
    if (!finder.IsEmpty()) id = finder.Get("clientidno");
    // The filter must not stay on the finder, or the next search would see only these rows.
    finder.ClearFilter();
  }
  if (id.IsNull()) return false;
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
  // A click on a new column sorts descending first: lastnameA with a click on firstname gives
  // firstnameD, and a second click gives firstnameA.
  for (const Column& c : kColumns)
    if (c.field == field) return std::string(current == c.descending ? c.ascending : c.descending);
  return "lastnameA";
}

QString TreeSerialText(const QString& serial) {
  if (serial.contains('-') || serial.size() < 2) return serial;
  return serial.left(2) + '-' + serial.mid(2);
}

}  // namespace fitting::clients
