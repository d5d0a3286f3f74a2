/*
 * Builds the data set for two products by copying the shared tables and changing a few entries.
 * Parameter rows get new initial values, one equaliser centre is dropped from a value list and
 * from the matching code table, and the transducer curves are shifted. The results live in
 * function-local statics, because the data set holds plain pointers into them. VeltaroLibrary2Data
 * ties the pieces together and returns the same object on each call.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "data_set_veltaro2.h"

namespace veltaro2 {
namespace {

using model::kInternalParamCount;
using model::ParamDef;
using Rows = std::array<ParamDef, kInternalParamCount>;

// The shared equaliser-3 centres hold 1060 Hz (code 38) at index 4; this set
// leaves it out of the first product's list and codes.
constexpr int k1060Index = 4;
constexpr int kEq3CentreList = 19;
// The full list is appended behind the shared ones, so this number equals its position only while
// kProductValuesCount is 43.
constexpr int kSharedEq3CentreList = 43;

// Works on a copy, so the shared table is untouched. The index must be below count. Later entries
// move down by one: without index 4, the old entry 5 becomes entry 4.
std::vector<double> Without(const double* values, int count, int index) {
  std::vector<double> out(values, values + count);
  out.erase(out.begin() + index);
  return out;
}

// One entry of defs points into the buffer of eq3Centres, so the two must stay together. Moving a
// Lists keeps that buffer; a copy would still point at the old one.
struct Lists {
  std::vector<double> eq3Centres;
  std::vector<model::ValueListDef> defs;
};

const Lists& ValueLists() {
  static const Lists lists = [] {
    Lists l;
    const model::ValueListDef& shared = model::kProductValuesDefs[kEq3CentreList];
    // Must be filled before its data pointer is stored in defs, and not resized afterwards.
    l.eq3Centres = Without(shared.Values, shared.Count, k1060Index);
    l.defs.assign(model::kProductValuesDefs, model::kProductValuesDefs + model::kProductValuesCount);
    l.defs[kEq3CentreList] = {kEq3CentreList, int(l.eq3Centres.size()), l.eq3Centres.data()};
    l.defs.push_back({kSharedEq3CentreList, shared.Count, shared.Values});
    return l;
  }();
  return lists;
}

// Returns a reference into rows, so that callers edit the row in place. The name must exist, since
// the search result is dereferenced without a test.
ParamDef& Row(Rows& rows, std::u16string_view name) {
  return *std::find_if(rows.begin(), rows.end(), [&](const ParamDef& r) { return name == r.Name; });
}

void SetGainInitials(Rows& rows, LONG initial) {
  for (ParamDef& r : rows)
    if (std::u16string_view(r.Name).starts_with(u"LLGAIN")) r.Initial = initial;
}

Rows FirstRows() {
  Rows rows;
  std::copy_n(model::kInternalParams1, kInternalParamCount, rows.begin());
  SetGainInitials(rows, 25);
  Row(rows, u"AGCO").Initial = 13;
  Row(rows, u"EQ1Centre").Initial = 7;
  Row(rows, u"EQ2Centre").Initial = 13;
  Row(rows, u"EQ2Depth").Initial = 17;
  Row(rows, u"EQ2Q").Initial = 19;
  ParamDef& eq3 = Row(rows, u"EQ3Centre");
  // Max is the last index of the shortened list, which has 28 centres.
  eq3.Max = 27;
  eq3.Initial = 15;
  return rows;
}

Rows SecondRows() {
  Rows rows;
  std::copy_n(model::kInternalParams2, kInternalParamCount, rows.begin());
  SetGainInitials(rows, 25);
  // List 19 now holds the shortened centres, so this product is pointed to the appended full list.
  Row(rows, u"EQ3Centre").ValueList = kSharedEq3CentreList;
  return rows;
}

struct Point {
  double frequency, level;
};
// Where the shared curves are known to more points than they were written
// with (they interpolate between their measured rows), the measured values.
constexpr Point kMeasuredOutput[] = {{100, 98}, {200, 102}, {300, 105}, {8000, 90}};
constexpr Point kMeasuredCeiling[] = {{100, 96}, {200, 99}, {300, 110}, {8000, 96.51662013}};

// A shared curve moved by `offset` dB, without its 6400 Hz point.
template <std::size_t N>
std::vector<double> Curve(const double* shared, const Point (&measured)[N], double offset) {
  // The braces make one element, the place for the point count; parentheses would make an empty
  // vector.
  std::vector<double> out{0};
  // A curve is its point count followed by frequency and level pairs, so point i sits at 1 + 2i
  // and 2 + 2i.
  for (int i = 0; i < int(shared[0]); ++i) {
    const double f = shared[1 + 2 * i];
    double level = shared[2 + 2 * i];
    for (const Point& m : measured)
      if (m.frequency == f) level = m.level;
    if (f == 6400) continue;
    out.push_back(f);
    // The offset applies to measured levels too: 98 at 100 Hz becomes 86 with -12.
    out.push_back(level + offset);
  }
  out[0] = double((out.size() - 1) / 2);
  return out;
}

struct Tables {
  Rows rows1 = FirstRows(), rows2 = SecondRows();
  std::vector<double> output1 = Curve(model::kOutputCurve1, kMeasuredOutput, -12);
  std::vector<double> output2 = Curve(model::kOutputCurve1, kMeasuredOutput, -2);
  std::vector<double> ceiling = Curve(model::kOutputCeilingCurve1, kMeasuredCeiling, -2);
  // Drops the same index as the centre list, so that a list index still selects its own code.
  std::vector<double> eq3Codes = Without(model::conv::kEq3Centre, int(std::size(model::conv::kEq3Centre)), k1060Index);
};

}  // namespace

const model::DataSet& VeltaroLibrary2Data() {
  static const Tables t;
  static const model::DataSet data{
      .Name = u"VeltaroLibrary2",
      .Version = u"1.3.0.14 [2016-12-08 11:21:08]",
      .ManId = 0,
      .LibraryId = 1031,
      .Clsid = CLSID_VeltaroLibrary2,
      .ProductValues = ValueLists().defs.data(),
      .ProductValueCount = int(ValueLists().defs.size()),
      .ProductTexts = model::kProductTextsDefs,
      .ProductTextCount = model::kProductTextsCount,
      .Products = {{u"Orvia_345",
                    u"Orvia345",
                    127.0,
                    61.0,
                    t.rows1.data(),
                    model::kInputCurve,
                    t.output1.data(),
                    t.ceiling.data(),
                    {{t.eq3Codes.data(), int(t.eq3Codes.size())}}},
                   {u"Orvia2_3", u"Orvia2_3", 127.0, 71.0, t.rows2.data(), model::kInputCurve, t.output2.data(),
                    t.ceiling.data(), model::kSharedCodeTables}},
  };
  return data;
}

}  // namespace veltaro2
