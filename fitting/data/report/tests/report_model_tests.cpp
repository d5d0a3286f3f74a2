/*
 * Checks the report's data before anything is drawn: the fixed row tables and their lookups first,
 * then the model built from scripted session state. The model tests put products, memory counts
 * and working values into st, build, and read the result as captions, enabled flags and cell
 * texts. A cell is read by a name made of column, row and side, so C1102L is column 1, row 102,
 * left. Values fills a side with one number, so single WorkParams entries are set after it. The
 * last tests cover input that leaves cells empty or makes the build throw.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "report_fixture.h"
#include "report_rows.h"

namespace fitting::report::testing {
namespace {

TEST(ReportRows, TablesAndKinds) {
  // The sizes agree with the id list below: 114 rows less the 14 ids dropped for six channels
  // leave 100.
  EXPECT_EQ(ReportRowsHX860Ch8().size(), 114u);
  EXPECT_EQ(ReportRowsHX860Ch6().size(), 100u);
  EXPECT_EQ(ReportRowsHX910().size(), 103u);
  auto has = [](std::span<const ReportRow> rows, int id) {
    return std::ranges::any_of(rows, [id](const ReportRow& r) { return r.paramId == id; });
  };
  // Six channels: the third and fourth of each four-channel group are gone.
  for (int id : {262, 263, 278, 279, 282, 283, 266, 267, 270, 271, 306, 307, 318, 319}) {
    EXPECT_TRUE(has(ReportRowsHX860Ch8(), id)) << id;
    EXPECT_FALSE(has(ReportRowsHX860Ch6(), id)) << id;
  }
  EXPECT_TRUE(has(ReportRowsHX860Ch6(), 261));

  // Label 572 occurs twice, as a plain value row on HX860 and as an ext row on HX910, so the label
  // alone does not settle the kind.
  struct Case {
    ReportRow row;
    ProductFamily family;
    RowKind kind;
  } cases[] = {
      {{48, 114}, ProductFamily::kHX860, RowKind::kSpecial}, {{322, 575}, ProductFamily::kHX910, RowKind::kSpecial},
      {{22, 395}, ProductFamily::kHX860, RowKind::kExt},     {{24, 573}, ProductFamily::kHX910, RowKind::kExt},
      {{333, 572}, ProductFamily::kHX860, RowKind::kValue},  {{4, 572}, ProductFamily::kHX910, RowKind::kExt},
      {{49, 106}, ProductFamily::kHX860, RowKind::kValue},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.row, c.family), c.kind) << c.row.paramId << "/" << c.row.label;

  EXPECT_EQ(InputModeItem("directional"), 2);
  EXPECT_EQ(InputModeItem("2 mic omni"), 18);
  // The match is exact: a capital letter or a trailing blank is enough to give no item.
  EXPECT_EQ(InputModeItem("Directional"), std::nullopt);
  EXPECT_EQ(InputModeItem("directional "), std::nullopt);
  EXPECT_EQ(FamilyOfCircuit(29), ProductFamily::kHX860);
  EXPECT_EQ(FamilyOfCircuit(50), ProductFamily::kHX910);
  EXPECT_EQ(FamilyOfCircuit(30), ProductFamily::kOther);
}

// Ext parameters: a ramp list per ext number, 12.5 at value 1 of number 22.
std::vector<ScriptedParameter> ExtParameters(int count) {
  // Ids equal positions, so exts[22] is ext number 22. The count must be at least 23 for the
  // replacements to stay inside the vector; the callers pass 26.
  std::vector<ScriptedParameter> exts;
  for (int e = 0; e < count; ++e) exts.push_back({.id = e, .type = fList, .min = 0, .max = 3, .values = {0, 1, 2, 3}});
  exts[22].values = {0, 12.5, 3.0, 0.125};
  exts[4] = {.id = 4, .type = fDiscrete, .min = 0, .max = 2, .texts = {"a", "b", "c"}};
  exts[20] = {.id = 20, .type = fTextList, .min = 0, .max = 3, .texts = {"Mic on", "on w/ beep", "off", "12 dB"}};
  return exts;
}

using ReportModelTest = ReportTest;

TEST_F(ReportModelTest, WithoutDevicesOnlyTheClientAndAudiograms) {
  // -20 and -66 print nothing while -19 does, and a text is cut to five characters, so 123456
  // becomes 12345.
  st.SessionImage.Audiogram[0][0] = {-20, -19, 105, 123456, -66, 0, 10, 20, 30, 40, 50};
  st.SessionImage.Audiogram[1][1][4] = 35;
  st.UclValues = {110, 95};
  const ReportModel m = Build();
  EXPECT_FALSE(m.page2);
  EXPECT_EQ(m.client.name, "Berger, Anna ");  // no middle initial: ends in a blank
  EXPECT_EQ(m.client.city, "Linz");
  EXPECT_EQ(m.client.sessionDate, "12.03.2026");
  EXPECT_EQ(m.Field("Aud0L"), "");
  EXPECT_FALSE(m.sides[0].audiogram[0][0]);
  EXPECT_EQ(m.Field("Aud1L"), "-19");
  EXPECT_EQ(m.sides[0].audiogram[0][1], -19);
  EXPECT_EQ(m.Field("Aud2L"), "105");
  EXPECT_EQ(m.Field("Aud3L"), "12345");
  EXPECT_EQ(m.Field("Aud4L"), "");
  EXPECT_EQ(m.Field("AudB4R"), "35");
  EXPECT_EQ(m.sides[1].ucl, "95");
  for (const ReportSide& s : m.sides) {
    EXPECT_TRUE(std::none_of(s.rowLabels.begin() + 1, s.rowLabels.end(), [](auto& l) { return l.enabled; }));
    EXPECT_TRUE(std::none_of(s.memoryHeaders.begin(), s.memoryHeaders.end(), [](auto& l) { return l.enabled; }));
  }
}

TEST_F(ReportModelTest, OneSideFillsItsRowsAndPageTwo) {
  Side(0, 12, 3, MakeProduct(ParametersFor(ReportRowsHX860Ch8()), ExtParameters(26), 8));
  st.SerialNoL = "123456";
  Values(0, 2);
  const int modeIndex = 10;  // ParamID 48 is the 11th distinct id of the table
  // Memory index 1 is column 2: there the mode row gets value 1, while the other columns keep the
  // 2 from Values.
  st.WorkParams[0][1][modeIndex] = 1;
  const ReportModel m = Build();
  // If ParamID 48 had another index, the value above would belong to a different row and the mode
  // checks below would mean nothing, so the test stops here.
  ASSERT_EQ(st.ParamIndexMap[0][48], modeIndex);
  EXPECT_TRUE(m.page2);
  const ReportSide& left = m.sides[0];
  const ReportSide& right = m.sides[1];
  EXPECT_EQ(left.deviceLabel, "Orvia 860 123456");
  EXPECT_EQ(left.rowLabels[1].caption, "L106");
  EXPECT_EQ(left.rowLabels[114].caption, "L583");
  EXPECT_TRUE(left.rowLabels[114].enabled);
  EXPECT_FALSE(left.rowLabels[115].enabled);
  // Memory count 3: columns 1-3 on both pages.
  for (int i : {1, 2, 3, 5, 6, 7, 0, 9}) EXPECT_TRUE(left.memoryHeaders[i].enabled) << i;
  // Headers 1 to 4 are the memory columns of page one and 5 to 8 those of page two, so a fourth
  // memory would enable 4 and 8.
  for (int i : {4, 8}) EXPECT_FALSE(left.memoryHeaders[i].enabled) << i;
  EXPECT_EQ(left.memoryHeaders[1].caption, "L167\n\r");
  EXPECT_EQ(left.memoryHeaders[6].caption, "L303");
  EXPECT_EQ(*left.memoryHeaders[0].fill, 0xF0C0A0u);
  EXPECT_EQ(m.Field("C11L"), "29");  // ParamID 49's list entry 2
  EXPECT_EQ(m.Field("C31L"), "29");
  EXPECT_EQ(m.Field("C41L"), "");
  EXPECT_EQ(m.Field("C111L"), "---");       // "Directional" is no mode name
  EXPECT_EQ(m.Field("C211L"), "Directio");  // "directional": the item's name, cut to 8
  // The right side has no device: no rows and no page-2 headers.
  EXPECT_FALSE(right.rowLabels[kFirstPage2Row].enabled);
  for (int i = 0; i < kMemoryHeaders; ++i) EXPECT_FALSE(right.memoryHeaders[i].enabled) << i;
}

TEST_F(ReportModelTest, RowsMoveUpWhenTheProductLacksAParameter) {
  auto params = ParametersFor(ReportRowsHX860Ch6());
  // The row table still lists ParamID 200; the product lacks it. Its row is skipped and later rows
  // close the gap, so 100 table rows give 99 captions, while the enabled count still follows the
  // table.
  std::erase_if(params, [](const ScriptedParameter& p) { return p.id == 200; });
  Side(1, 12, 2, MakeProduct(params, ExtParameters(26), 6));
  Values(1, 2);
  Side(0, 12, 4, MakeProduct(ParametersFor(ReportRowsHX860Ch8()), ExtParameters(26), 8));
  Values(0, 1);
  const ReportModel m = Build();
  const ReportSide& right = m.sides[1];
  EXPECT_EQ(right.rowLabels[3].caption, "L109");  // row 4 (ParamID 203) at position 3
  EXPECT_EQ(m.Field("C13R"), "L202");             // label 200 + v
  EXPECT_EQ(m.Field("C23R"), "L202");
  EXPECT_EQ(m.Field("C33R"), "");  // two memories: two columns
  EXPECT_TRUE(right.rowLabels[100].enabled);
  EXPECT_EQ(right.rowLabels[100].caption, "");  // the last position stays empty
  EXPECT_NE(right.rowLabels[99].caption, "");
  EXPECT_FALSE(right.rowLabels[101].enabled);
  EXPECT_FALSE(right.memoryHeaders[3].enabled);
  // Four memories on the other side: columns 1 to 4.
  EXPECT_EQ(m.Field("C41L"), "19");
  EXPECT_TRUE(m.sides[0].memoryHeaders[4].enabled);
  EXPECT_TRUE(m.sides[0].memoryHeaders[8].enabled);
}

TEST_F(ReportModelTest, ExtRowsReadTheirSlotAndBelongToTheSide) {
  // HX860: the row for ext 25 needs an int parameter with id 25.
  auto ints = ParametersFor(ReportRowsHX860Ch8());
  std::erase_if(ints, [](const ScriptedParameter& p) { return p.id == 25; });
  Side(0, 12, 3, MakeProduct(ints, ExtParameters(26), 8));
  st.UserDecimalSeparator = ",";
  // -1 marks a slot without an ext parameter, so slot 5 is the single one in use on this side.
  st.ExtParamSlots[0].fill(-1);
  st.ExtParamSlots[0][5] = 22;
  // With eight channels the ext values start at index 200, so slot 5 is at 205. The number in the
  // slot picks the parameter and its texts: entry 1 of number 22 is 12.5.
  st.WorkParams[0][0][200 + 5] = 1;
  // HX910 with 9 channels: the ext values follow the int parameters.
  const auto ints910 = ParametersFor(ReportRowsHX910());
  Side(1, 52, 2, MakeProduct(ints910, ExtParameters(26), 9));
  st.ExtParamSlots[1].fill(-1);
  st.ExtParamSlots[1][0] = 20;
  st.ExtParamSlots[1][2] = 4;
  st.ExtParamSlots[1][7] = 22;
  const int n = static_cast<int>(ints910.size());
  st.WorkParams[1][0][n + 0] = 1;
  st.WorkParams[1][0][n + 2] = 2;
  st.WorkParams[1][0][n + 7] = -99;
  // Reading from base 200 would find this 1 and print 12.5 in C1100R, which is expected to be
  // empty.
  st.WorkParams[1][0][200 + 7] = 1;  // not where a 9-channel product keeps it
  const ReportModel m = Build();

  const ReportSide& left = m.sides[0];
  EXPECT_EQ(left.rowLabels[101].caption, "L572");  // a value row on HX860
  EXPECT_EQ(left.rowLabels[102].caption, "L395");
  EXPECT_EQ(m.Field("C1102L"), "12.5");  // ext texts keep '.'
  // An ext value belongs to the whole side, so column 1 shows it and the further memory columns
  // show label 397.
  EXPECT_EQ(m.Field("C2102L"), "L397");
  EXPECT_EQ(m.Field("C3102L"), "L397");
  EXPECT_EQ(left.rowLabels[104].caption, "L573");
  EXPECT_EQ(m.Field("C1104L"), "");                // ext 24 has no slot
  EXPECT_EQ(left.rowLabels[105].caption, "L575");  // the row of ext 25 is left out
  EXPECT_EQ(left.rowLabels[114].caption, "");

  const ReportSide& right = m.sides[1];
  EXPECT_EQ(right.rowLabels[100].caption, "L396");  // ext 22, always printed
  EXPECT_EQ(m.Field("C1100R"), "");                 // its slot holds -99
  EXPECT_EQ(right.rowLabels[101].caption, "L572");  // ext 4 on the label-text row
  EXPECT_EQ(m.Field("C1101R"), "L202");
  EXPECT_EQ(m.Field("C2101R"), "L397");
  EXPECT_EQ(m.Field("C1102R"), "");  // ext 19: no slot holds it
  EXPECT_EQ(right.rowLabels[103].caption, "L394");
  EXPECT_EQ(m.Field("C1103R"), "L202");  // ext 20, value 1: "on w/ beep"
  EXPECT_FALSE(right.rowLabels[104].enabled);
}

// One cell text case. The parameter is the product's sole one, so its working value is at index 0
// and its text in row 1.
struct TextCase {
  const char* name;
  ScriptedParameter param;  // ParamID 49: the first row
  int value;
  std::string text;
};

// Numbers are rounded to at most two decimals, trailing zeros go, and the user's separator is
// used: 0.125 gives 0,13 and 3.0 gives 3. Texts with on or off become labels, and 12 dB keeps its
// number. A single bit and values outside min to max or equal to -99 print nothing.
TEST_F(ReportModelTest, CellTexts) {
  const TextCase cases[] = {
      {"half", {.id = 49, .type = fList, .max = 2, .values = {12.5, 3.0, 0.125}}, 0, "12,5"},
      {"whole", {.id = 49, .type = fList, .max = 2, .values = {12.5, 3.0, 0.125}}, 1, "3"},
      {"two decimals", {.id = 49, .type = fData, .max = 2, .values = {12.5, 3.0, 0.125}}, 2, "0,13"},
      {"on", {.id = 49, .type = fTextList, .max = 3, .texts = {"Mic on", "on w/ beep", "off", "12 dB"}}, 0, "L201"},
      {"on with",
       {.id = 49, .type = fTextList, .max = 3, .texts = {"Mic on", "on w/ beep", "off", "12 dB"}},
       1,
       "L202"},
      {"off", {.id = 49, .type = fTextList, .max = 3, .texts = {"Mic on", "on w/ beep", "off", "12 dB"}}, 2, "L200"},
      {"number", {.id = 49, .type = fTextList, .max = 3, .texts = {"Mic on", "on w/ beep", "off", "12 dB"}}, 3, "12"},
      {"single bit", {.id = 49, .type = fSingleBit, .max = 1}, 1, ""},
      {"below min", {.id = 49, .type = fList, .min = 1, .max = 2, .values = {1, 2, 3}}, 0, ""},
      {"above max", {.id = 49, .type = fList, .max = 2, .values = {1, 2, 3}}, 3, ""},
      {"no value", {.id = 49, .type = fList, .max = 2, .values = {1, 2, 3}}, -99, ""},
  };
  st.UserDecimalSeparator = ",";
  for (const TextCase& c : cases) {
    Side(0, 12, 1, MakeProduct({c.param}, {}, 8));
    st.WorkParams[0][0][0] = c.value;
    const ReportModel m = Build();
    EXPECT_EQ(m.Field("C11L"), c.text) << c.name;
    st.SideProducts[0].Reset();
  }
}

TEST_F(ReportModelTest, OpenCasesEndWithAReport) {
  // -99 in every memory: no cell text on any kind of row.
  auto ints = ParametersFor(ReportRowsHX860Ch8());
  // A maximum of 200 needs 201 entries, because values run from 0 to the maximum.
  ints[0].max = 200;
  ints[0].values.resize(201, 1.0);
  Side(0, 12, 6, MakeProduct(ints, ExtParameters(26), 8));
  Values(0, -99);
  st.ExtParamSlots[0].fill(-1);
  st.ExtParamSlots[0][1] = 22;
  st.WorkParams[0][0][201] = -99;
  // Seven channels: memory headers only, and one plain message.
  Side(1, 12, 2, MakeProduct(ParametersFor(ReportRowsHX860Ch8()), {}, 7));
  auto sources = Sources();
  ReportModel m;
  ReportSettingsTable table(sources, m);
  // One side is filled directly because the texts per row are read from the table object here, not
  // from the model.
  table.FillReportSide(0);
  EXPECT_EQ(table.ReportValueTexts.size(), 115u);
  EXPECT_EQ(table.ReportValueTexts[1].size(), 201u);  // Max 200: all 201 values
  EXPECT_EQ(table.ReportValueTexts[1][200], "1");

  m = BuildReport(sources);
  const ReportSide& left = m.sides[0];
  for (int mem = 1; mem <= 4; ++mem)
    for (int r = 1; r <= kCellRows; ++r)
      if (mem == 1 || r < 102 || r > 105) {  // ext rows print label 397 beyond column 1
        // -99 in the first column empties the ext rows too; in columns 2 to 4 they are left out
        // because label 397 stands there whatever the value.
        EXPECT_EQ(left.cells[mem][r], "") << mem << "/" << r;
      }
  EXPECT_EQ(m.Field("C1102L"), "");
  EXPECT_EQ(m.Field("C4102L"), "L397");  // six memories print columns 1 to 4
  EXPECT_TRUE(left.memoryHeaders[4].enabled);

  const ReportSide& right = m.sides[1];
  EXPECT_TRUE(right.memoryHeaders[1].enabled);
  EXPECT_TRUE(right.memoryHeaders[2].enabled);
  EXPECT_FALSE(right.memoryHeaders[3].enabled);
  EXPECT_FALSE(right.memoryHeaders[5].enabled);  // no rows, so no page-2 headers
  EXPECT_TRUE(std::none_of(right.rowLabels.begin() + 1, right.rowLabels.end(), [](auto& l) { return l.enabled; }));
  // The direct fill above was for the left side, so the one message comes from the right side in
  // BuildReport.
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_NE(plain[0].find("7 channels"), std::string::npos);
  EXPECT_NE(plain[0].find("Right"), std::string::npos);
}

TEST_F(ReportModelTest, ClientScreenSetsUpSimulationAndToolkitErrorsReachTheCaller) {
  std::vector<int> simulated;
  auto sources = Sources();
  sources.screenState = 0;
  sources.doSimStuff = [&](int side) { simulated.push_back(side); };
  BuildReport(sources);
  // In screen state 0 the simulation is run for both sides, left first, although neither has a
  // device.
  EXPECT_EQ(simulated, (std::vector<int>{0, 1}));

  sources.screenState = 3;
  simulated.clear();
  Side(0, 12, 1, MakeProduct({}, {}, 8, /*failing=*/true));
  // The product's error passes through BuildReport; turning it into a message is left to the
  // caller.
  EXPECT_THROW(BuildReport(sources), ToolkitError);
  EXPECT_TRUE(simulated.empty());
  // This takes away the product but leaves the device codes that Side stored, and that mismatch
  // makes the build throw.
  st.SideProducts[0].Reset();
  EXPECT_THROW(BuildReport(sources), ToolkitError);  // device codes without a product
}

}  // namespace
}  // namespace fitting::report::testing
