/*
 * Checks how parameter values turn into slider texts, with small scripted collections standing for
 * a product. The int text tests build a collection, map its ids to indexes, size the tables, run
 * the builder and compare whole rows. A test context replaces labels and message boxes with plain
 * strings, so a chosen label or a reported failure can be compared like any text. The index map,
 * the flip table and the toolkit error type have tests of their own.
 */
#include <gtest/gtest.h>

#include "scripted_product.h"
#include "toolkit_call.h"
#include "value_texts.h"

namespace fitting {
namespace {

using testing::MakeParameters;
using testing::ScriptedParameter;

class ValueTextsTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(com::ThisModule().objects.load(), 0); }

  // A label shows up as L and its id, so "L200" in an expected row means that label 200 was asked
  // for. Messages collect in the fixture until a test clears them.
  ValueTextContext Context(int company, std::string separator = ".") {
    ValueTextContext c;
    c.companyId = company;
    c.userDecimalSeparator = std::move(separator);
    c.label = [](int id) { return "L" + std::to_string(id); };
    c.showMessage = [this](const std::string& m) { messages.push_back(m); };
    return c;
  }
  // The builders reject keys past the table size instead of growing the table, so sizing has to
  // come first.
  ValueTexts Sized() {
    ValueTexts t;
    SizeValueTexts(t, kPanelIntTextEntries, kPanelExtTextEntries);
    return t;
  }
  std::vector<std::string> messages;
};

TEST_F(ValueTextsTest, IndexMap) {
  ParamIndexRow map;
  BuildParamIndexMap(MakeParameters({}).Get(), map);
  EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](int v) { return v == -1; }));

  // The indexes are 0 to 3. The parameter with id -1 gets no entry but still takes up index 1, so
  // id 1000 maps to 2.
  BuildParamIndexMap(MakeParameters({{.id = 7}, {.id = -1}, {.id = 1000}, {.id = 7}}).Get(), map);
  EXPECT_EQ(map[7], 3);  // the later one wins
  EXPECT_EQ(map[1000], 2);
  EXPECT_EQ(map[0], -1);
  // Id 1001 is one past the last allowed. The throw comes after id 3 was stored, so a failed build
  // can leave a partly filled map.
  EXPECT_THROW(BuildParamIndexMap(MakeParameters({{.id = 3}, {.id = 1001}}).Get(), map), std::out_of_range);
  EXPECT_EQ(map[3], 0);
  EXPECT_THROW(BuildParamIndexMap(nullptr, map), ToolkitError);
}

TEST_F(ValueTextsTest, FlipTable) {
  // Companies 0 and 99 have no row of their own and share the default one. Id 240 is flipped for
  // 17 but not by default, and 284 lies just past the range that ends at 283.
  struct Case {
    int company, id;
    bool flipped;
  } cases[] = {{14, 5, true},  {14, 9, false}, {14, 200, true}, {17, 240, true}, {17, 268, true}, {23, 9, false},
               {23, 49, true}, {0, 9, true},   {0, 240, false}, {0, 321, false}, {99, 320, true}, {17, 284, false}};
  for (const Case& c : cases) EXPECT_EQ(ParamToBeFlipped(c.company, c.id), c.flipped) << c.company << "/" << c.id;
}

struct IntCase {
  const char* name;
  int company;
  std::string separator;
  ScriptedParameter param;
  int sliderMin, sliderMax;
  std::vector<std::string> texts;
};

TEST_F(ValueTextsTest, IntTexts) {
  const std::vector<double> ramp = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // In the first case id 10 is flipped, so position 0 reads value 10. For brand 14 the Min of 1
  // selects the value 5, which gives 5 - 5 = 0 and 5 - 2 = 3. Brand 17's shifted values keep the
  // dot although the user's separator is a comma. In the text list, "none" counts as on because it
  // contains ON, and "abc" has nothing a number text would keep. With max 3 below min 5 the row
  // still gets four empty texts.
  const IntCase cases[] = {
      {"flipped Min 0 Max 10",
       0,
       ".",
       {10, fList, 0, 10, ramp},
       0,
       10,
       {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}},
      {"user separator", 0, ",", {300, fList, 0, 2, {2.5, 3.0, 1.23456}}, 0, 2, {"2,5", "3", "1,23"}},
      {"half-up to 2 decimals", 0, ".", {300, fList, 0, 1, {0.125, -2.5}}, 0, 1, {"0.13", "-2.5"}},
      {"brand 17 plus 6", 17, ",", {90, fList, 0, 1, {2.5, -6}}, 0, 1, {"8.5", "0"}},
      {"brand 17 minus 6", 17, ",", {49, fList, 0, 0, {3.5}}, 0, 0, {"-2.5"}},
      {"brand 14 from Min", 14, ".", {67, fList, 1, 2, {9, 5, 2}}, 1, 2, {"", "0", "3"}},
      {"brand 6 switch", 6, ".", {322, fList, 0, 1, {0, 1}}, 0, 1, {"L200", "L201"}},
      {"brand 6 reversed number", 6, ".", {49, fList, 0, 2, {0, 0, 0}}, 0, 2, {"2", "1", "0"}},
      {"brand 6 labels", 6, ".", {240, fList, 0, 1, {0.5, 1}}, 0, 1, {"L915", "L916"}},
      {"single bit", 0, ".", {300, fSingleBit, 0, 1}, 0, 1, {"L200", "L201"}},
      {"text list",
       0,
       ",",
       {300, fTextList, 0, 5, {}, {"Off", "on/OFF", "Phone", "none", "1.5 kHz", "abc"}},
       0,
       5,
       {"L200", "L200", "L201", "L201", "1,5", ""}},
      {"max below min", 0, ".", {300, fList, 5, 3, ramp}, 5, 3, {"", "", "", ""}},
      {"from slider min", 0, ".", {300, fList, 2, 3, ramp}, 2, 3, {"", "", "2", "3"}},
  };
  for (const IntCase& c : cases) {
    messages.clear();
    // The extra parameter in front moves the tested one to index 1, so a builder that ignored its
    // index argument would fail here.
    auto params = MakeParameters({{.id = 1}, c.param});
    ParamIndexRow map;
    BuildParamIndexMap(params.Get(), map);
    ValueTexts texts = Sized();
    BuildIntParamValueTexts(Context(c.company, c.separator), params.Get(), map, texts, 1, c.param.id, c.sliderMin, 1,
                            c.sliderMax);
    EXPECT_EQ(texts.IntParamValueTexts[1][c.param.id], c.texts) << c.name;
    EXPECT_TRUE(messages.empty()) << c.name << ": " << messages.front();
    EXPECT_TRUE(texts.IntParamValueTexts[0][c.param.id].empty()) << c.name;
  }
}

TEST_F(ValueTextsTest, IntTextFailures) {
  // Halves from 0 to 59.5, more than the slider's 111 positions need, so the failure below comes
  // from the beta table's limit and not from a short list.
  std::vector<double> many(120);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = i / 2.0;
  auto params = MakeParameters({{.id = 94, .type = fList, .max = 110, .values = many}, {.id = 349, .max = 3}});
  ParamIndexRow map;
  BuildParamIndexMap(params.Get(), map);
  ValueTexts texts = Sized();
  const auto ctx = Context(0, ",");

  // Id 12 is not in the map: there is one message, and the row is left unsized.
  BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 12, 0, 0, 3);
  EXPECT_EQ(messages, std::vector<std::string>{"ERR:q910FL-1 - 12"});
  EXPECT_TRUE(texts.IntParamValueTexts[0][12].empty());

  messages.clear();
  // Position 101 is the first without a place in the beta table. The loop stops there, so position
  // 100 holds "50" in both tables and 102 is still empty.
  BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 94, 0, 0, 110);
  EXPECT_EQ(messages, std::vector<std::string>{"94, 101"});
  EXPECT_EQ(texts.BetaValueTexts[0][3], "1,5");
  EXPECT_EQ(texts.BetaValueTexts[0][100], "50");
  EXPECT_EQ(texts.IntParamValueTexts[0][94][100], "50");
  EXPECT_EQ(texts.IntParamValueTexts[0][94][102], "");

  // A value list shorter than the slider ends the loop with the id and position.
  messages.clear();
  BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 349, 0, 1, 3);
  EXPECT_EQ(messages, std::vector<std::string>{"349, 0"});

  // Ids past the end of the sized table reach the caller.
  map[400] = 0;
  EXPECT_THROW(BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 400, 0, 0, 3), std::out_of_range);
  SizeValueTexts(texts, kReportIntTextEntries, kReportExtTextEntries);  // the report's larger tables
  EXPECT_NO_THROW(BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 400, 0, 0, 3));
  EXPECT_EQ(texts.BetaValueTexts[0][3], "1,5");  // kept
  EXPECT_THROW(BuildIntParamValueTexts(ctx, params.Get(), map, texts, 0, 1001, 0, 0, 3), std::out_of_range);
  // A bad id, key or side throws before the loop's guard begins, so it reaches the caller and does
  // not become a message.
  EXPECT_THROW(BuildIntParamValueTexts(ctx, params.Get(), map, texts, 2, 94, 0, 0, 3), std::out_of_range);
}

TEST_F(ValueTextsTest, ExtTexts) {
  auto params = MakeParameters({{.type = fList, .max = 2, .values = {1.5, 2, 0.333}},
                                {.type = fSingleBit, .max = 1, .texts = {"No 1.5", "Yes"}},
                                {.type = fDiscrete, .max = 1}});
  ValueTexts texts = Sized();
  const auto ctx = Context(17, ",");
  BuildExtParamValueTexts(ctx, params.Get(), texts, 0, 3, 0, 0, 2);
  // List values keep their dot here even though the context's separator is a comma; texts from a
  // text list get the comma, as key 4 shows below.
  EXPECT_EQ(texts.ExtParamValueTexts[0][3], (std::vector<std::string>{"1.5", "2", "0.33"}));
  // Keys 15 and 4 read the same parameter. Key 15 shows the off and on labels in place of its
  // texts, while key 4 reduces "No 1.5" to "1,5" and "Yes" to nothing.
  BuildExtParamValueTexts(ctx, params.Get(), texts, 0, 15, 0, 1, 1);
  EXPECT_EQ(texts.ExtParamValueTexts[0][15], (std::vector<std::string>{"L200", "L201"}));
  BuildExtParamValueTexts(ctx, params.Get(), texts, 0, 4, 0, 1, 1);
  EXPECT_EQ(texts.ExtParamValueTexts[0][4], (std::vector<std::string>{"1,5", ""}));
  // No text list entries: ends quietly.
  BuildExtParamValueTexts(ctx, params.Get(), texts, 0, 5, 0, 2, 1);
  EXPECT_EQ(texts.ExtParamValueTexts[0][5], (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(messages.empty());
  EXPECT_THROW(BuildExtParamValueTexts(ctx, params.Get(), texts, 0, 35, 0, 0, 1), std::out_of_range);
}

TEST_F(ValueTextsTest, ToolkitErrorCarriesResultAndText) {
  // This sets the thread's error info, which Check takes over as the text of the exception.
  com::ReportErrorUtf8(E_FAIL, "Element not found.");
  try {
    Check(E_FAIL);
    FAIL();
  } catch (const ToolkitError& e) {
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(e.text(), "Element not found.");
  }
  // S_FALSE is a success code, so it must not throw.
  EXPECT_NO_THROW(Check(S_FALSE));
}

}  // namespace
}  // namespace fitting
