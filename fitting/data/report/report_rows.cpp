/*
 * Builds the row tables at compile time and answers how a row is to be read. The eight-channel
 * table is written out by hand; the six-channel and HX910 tables are cut from it by 1-based row
 * number, so a row inserted or moved there shifts both. A caller picks the family by circuit code,
 * takes that family's span and asks KindOf for each row, since the same id can mean an int
 * parameter or an ext parameter.
 */
#include "report_rows.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace fitting::report {

namespace {

// A block of rows whose parameter id and label step together.
struct Run {
  // Both ends are included: {260, 263, 79} gives the rows (260, 79), (261, 80), (262, 81) and
  // (263, 82).
  int firstId, lastId, firstLabel;
};
struct Pair {
  int id, label;
};

// The sizes must match what the builders write. One row too many stops compilation, because a
// constant expression may not write past the array; one too few leaves a zero row at the end,
// which the assertions below catch.
constexpr std::size_t kCh8Rows = 114;
constexpr std::size_t kCh6Rows = 100;
constexpr std::size_t kHX910Rows = 103;

constexpr std::array<ReportRow, kCh8Rows> MakeCh8() {
  std::array<ReportRow, kCh8Rows> rows{};
  std::size_t n = 0;
  auto pairs = [&](std::initializer_list<Pair> list) {
    for (const Pair& p : list) rows[n++] = {p.id, p.label};
  };
  auto run = [&](Run r) {
    for (int id = r.firstId; id <= r.lastId; ++id) rows[n++] = {id, r.firstLabel + id - r.firstId};
  };
  pairs({{49, 106}, {67, 107}, {200, 108}, {203, 109}, {228, 110}, {231, 109}, {240, 111}});
  pairs({{327, 92}, {328, 91}, {241, 112}, {48, 114}});
  run({90, 98, 308});
  pairs({{99, 520}, {100, 317}, {101, 521}, {102, 318}, {103, 522}, {104, 523}, {105, 319}});
  run({1, 3, 121});
  run({260, 263, 79});
  run({17, 20, 320});
  run({276, 279, 524});
  run({21, 24, 324});
  run({280, 283, 528});
  run({5, 8, 332});
  run({264, 267, 536});
  run({9, 12, 328});
  run({268, 271, 532});
  run({73, 76, 336});
  run({304, 307, 540});
  run({85, 88, 340});
  run({316, 319, 544});
  run({204, 206, 344});
  run({208, 210, 347});
  run({212, 214, 350});
  run({216, 218, 353});
  run({220, 222, 356});
  run({224, 226, 359});
  pairs({{333, 572}, {22, 395}, {23, 394}, {24, 573}, {25, 396}, {322, 575}, {322, 576}, {322, 577}});
  pairs({{321, 578}, {320, 579}});
  run({323, 326, 580});
  return rows;
}
constexpr auto kCh8 = MakeCh8();

// Six channels lack the third and fourth row of each four-channel group.
constexpr bool IsChannel7Or8Row(std::size_t rowNumber) {
  // The first of each pair to drop, counted from 1. Rows 31 to 34 are ids 260 to 263, so 33 drops
  // 262 and 263. Seven pairs take 14 rows from 114 and leave 100.
  constexpr std::size_t kFirsts[] = {33, 41, 49, 57, 65, 73, 81};
  for (std::size_t f : kFirsts)
    if (rowNumber == f || rowNumber == f + 1) return true;
  return false;
}

constexpr std::array<ReportRow, kCh6Rows> MakeCh6() {
  std::array<ReportRow, kCh6Rows> rows{};
  std::size_t n = 0;
  for (std::size_t t = 1; t <= kCh8Rows; ++t)
    if (!IsChannel7Or8Row(t)) rows[n++] = kCh8[t - 1];
  return rows;
}

constexpr std::array<ReportRow, kHX910Rows> MakeHX910() {
  std::array<ReportRow, kHX910Rows> rows{};
  std::size_t n = 0;
  // 34 shared rows, 8 of its own, 57 shared rows and 4 ext rows make 103. The shared part stops at
  // row 91, id 214.
  for (std::size_t t = 1; t <= 34; ++t) rows[n++] = kCh8[t - 1];
  for (int id = 13; id <= 16; ++id) rows[n++] = {id, 1022 + id - 13};
  for (int id = 272; id <= 275; ++id) rows[n++] = {id, 1026 + id - 272};
  for (std::size_t t = 35; t <= 91; ++t) rows[n++] = kCh8[t - 1];
  for (ReportRow r : {ReportRow{22, 396}, ReportRow{4, 572}, ReportRow{19, 395}, ReportRow{20, 394}}) rows[n++] = r;
  return rows;
}

constexpr auto kCh6 = MakeCh6();
constexpr auto kHX910 = MakeHX910();
static_assert(kCh8[113].paramId == 326 && kCh8[113].label == 583);
static_assert(kCh6[99].paramId == 326 && kCh6[32].paramId == 17);
static_assert(kHX910[41].paramId == 275 && kHX910[42].paramId == 17 && kHX910[102].label == 394);

struct InputMode {
  std::string_view text;
  int item;
};
constexpr InputMode kInputModes[] = {{"1 mic omni", 1},    {"directional", 2},       {"adaptive directional", 3},
                                     {"telecoil only", 4}, {"mic plus telecoil", 5}, {"dai mode", 7},
                                     {"mic plus dai", 8},  {"auto adm", 10},         {"iAmbitDetect", 11},
                                     {"2 mic omni", 18}};

}  // namespace

// Codes outside both ranges, such as 30 to 49, give kOther.
ProductFamily FamilyOfCircuit(int circuitCode) {
  if (circuitCode >= 10 && circuitCode <= 29) return ProductFamily::kHX860;
  if (circuitCode >= 50 && circuitCode <= 59) return ProductFamily::kHX910;
  return ProductFamily::kOther;
}

std::span<const ReportRow> ReportRowsHX860Ch8() { return kCh8; }
std::span<const ReportRow> ReportRowsHX860Ch6() { return kCh6; }
std::span<const ReportRow> ReportRowsHX910() { return kHX910; }

// The special ids win over the label. After them the label decides, not the id: id 22 is a value
// with label 325 but an ext row with label 395.
RowKind KindOf(const ReportRow& row, ProductFamily family) {
  constexpr int kSpecialIds[] = {48, 203, 231, 241, 321, 322};
  if (std::ranges::find(kSpecialIds, row.paramId) != std::end(kSpecialIds)) return RowKind::kSpecial;
  switch (row.label) {
    case 394:
    case 395:
    case 396:
    case 573: return RowKind::kExt;
    case 572: return family == ProductFamily::kHX910 ? RowKind::kExt : RowKind::kValue;
    default: return RowKind::kValue;
  }
}

std::optional<int> InputModeItem(std::string_view textListEntry) {
  for (const InputMode& m : kInputModes)
    if (m.text == textListEntry) return m.item;
  return std::nullopt;
}

}  // namespace fitting::report
