// What the settings table of the report prints per product family: the rows
// (parameter id and caption label) in print order, the kind of each row and
// the input-mode names of the label-114 rows.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace fitting::report {

struct ReportRow {
  int paramId;  // on an ext row the ext-parameter number
  int label;
};

enum class ProductFamily { kOther, kHX860, kHX910 };
enum class RowKind { kValue, kSpecial, kExt };

// By the side's circuit code.
ProductFamily FamilyOfCircuit(int circuitCode);

std::span<const ReportRow> ReportRowsHX860Ch8();
std::span<const ReportRow> ReportRowsHX860Ch6();
std::span<const ReportRow> ReportRowsHX910();

RowKind KindOf(const ReportRow& row, ProductFamily family);

// The input-mode item id (item type 5) of a mode's text-list entry, compared
// exactly; none for any other text.
std::optional<int> InputModeItem(std::string_view textListEntry);
inline constexpr int kInputModeItemType = 5;

}  // namespace fitting::report
