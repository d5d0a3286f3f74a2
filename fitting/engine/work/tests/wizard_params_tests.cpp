// The wizard's parameter rows put into a product: on a scripted product for
// the cases a real one cannot show, and the brand's authored rows on the
// product library's own products.
#include "simulated_sides.h"
//
#include "scripted_platform_product.h"
#include "wizard_params.h"

namespace fitting::work {
namespace {

using fitting::testing::ScriptedProduct;

// One wizard row. With isDelta 1, val is added to the present value; with 0 it replaces it. A
// paramindex from 500 up selects an input mode, as 500 plus the mode's code, and val is 0 in those
// rows here.
struct Row {
  int paramindex, val, isDelta;
};

// Runs ApplyWizardParams on side 1 with a scripted product whose positions 0, 1 and 2 are Gain,
// Comp and Mode.
class WizardParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& ints = *product_->ints;
    ints.Add("Gain", 0, 10, 5);
    ints.Add("Comp", 0, 10, 1);
    ints.Add("Mode", 0, 5, 0).texts = {"1 mic omni", "2 mic omni", "directional", "2 mic omni", "dai mode", "auto adm"};
    state_.SideProducts[1] = com::ComPtr<IDispatch>(static_cast<IProduct*>(product_.Get()));
    state_.ProductFormCode[1] = 52;
    // Position 2 is Mode, the third parameter added above; mode rows write there.
    state_.InputModeParamIndex[1] = 2;
    rows_.CreateDataSet();
  }
  void Apply(const std::vector<Row>& rows, bool modesOnly = false) {
    rows_.EmptyDataSet();
    for (const Row& r : rows) {
      rows_.Insert();
      // The company, category and item fields are the same in every row, and circcode equals the
      // side's form code 52.
      for (auto [field, value] : {std::pair{"COMPANYIDNO", 17},
                                  {"catcode", 1},
                                  {"itemcode", 1},
                                  {"detailcode", 1},
                                  {"circcode", 52},
                                  {"paramindex", r.paramindex},
                                  {"val", r.val},
                                  {"isDelta", r.isDelta}})
        rows_.Set(field, value);
      rows_.Post();
    }
    ApplyWizardParams(state_, rows_, 1, modesOnly, &ui_);
  }
  LONG Value(int i) { return product_->ints->items[std::size_t(i)]->value; }
  void SetValue(int i, LONG v) { product_->ints->items[std::size_t(i)]->value = v; }

  com::ComPtr<ScriptedProduct> product_ = com::Make<ScriptedProduct>();
  FittingState state_;
  store::Tdm dm_;
  // A reference into dm_, so dm_ has to be declared first.
  store::Dataset& rows_ = dm_.Table("fwqelparams_");
  device::testing::ScriptedUi ui_;
};

TEST_F(WizardParamsTest, ParameterRowsStepOrSetWithinTheLimits) {
  struct Case {
    const char* what;
    LONG start;
    Row row;
    LONG expected;
  };
  const Case cases[] = {
      {"a step up ends at Max", 9, {0, 3, 1}, 10},
      {"a step down ends at Min", 1, {0, -3, 1}, 0},
      {"a step inside the limits", 5, {0, 2, 1}, 7},
      {"an absolute value", 5, {0, 4, 0}, 4},
  };
  for (const Case& c : cases) {
    SetValue(0, c.start);
    Apply({c.row});
    EXPECT_EQ(Value(0), c.expected) << c.what;
  }
  EXPECT_TRUE(ui_.plains.empty());

  // 9 lies within Gain's limits of 0 to 10, so it is the product's own refusal that is met here:
  // it is reported by name and value, and the earlier 5 stays.
  product_->ints->items[0]->refuses = [](LONG v) { return v > 8; };
  SetValue(0, 5);
  Apply({{0, 9, 0}});
  EXPECT_EQ(ui_.plains, std::vector<std::string>{"failed setting Gain to 9"});
  EXPECT_EQ(Value(0), 5);
}

TEST_F(WizardParamsTest, AValueTheGraphRefusesStepsBackTowardTheEarlierOne) {
  auto& graph = *product_->graphs->graph;
  // The graph fails for any Gain above 6. The row asks for 5 + 4 = 9, and the value ends on 6, the
  // closest to 9 that the graph accepts.
  graph.prepare = [&] { return Value(0) > 6 ? E_FAIL : S_OK; };
  SetValue(0, 5);
  Apply({{0, 4, 1}});
  EXPECT_EQ(Value(0), 6);

  // A product that refuses every value: the row ends on the value before it.
  graph.prepare = [] { return E_FAIL; };
  // The targets are 8, 9, 0 and 1, so the value has to find its way back to 5 from above and from
  // below, for steps and for absolute values.
  for (Row row : {Row{0, 3, 1}, Row{0, 9, 0}, Row{0, 0, 0}, Row{0, -4, 1}}) {
    SetValue(0, 5);
    graph.prepares = 0;
    Apply({row});
    EXPECT_EQ(Value(0), 5) << row.val;
    // Bounds the attempts, so a graph that always fails cannot keep the search going.
    EXPECT_LE(graph.prepares, 12);
  }
  EXPECT_EQ(ui_.plains.front(), "bad data going into DCD");
}

TEST_F(WizardParamsTest, InputModeRowsPickTheModeByItsText) {
  struct Case {
    int code;
    LONG position;
  };
  // Code 18's text stands twice: the later position wins; code 5 has no text.
  for (Case c : {Case{18, 3}, Case{5, 0}, Case{7, 4}, Case{10, 5}, Case{1, 0}}) {
    // Position 2 is no case's expected result, so a row that did nothing would be noticed, also
    // where 0 is expected.
    SetValue(2, 2);
    Apply({{500 + c.code, 0, 0}});
    EXPECT_EQ(Value(2), c.position) << c.code;
  }

  // With modesOnly the parameter rows are left out.
  SetValue(0, 5);
  // 518 is code 18, so the mode moves to position 3 while the Gain row before it is passed over.
  Apply({{0, 1, 0}, {518, 0, 0}}, true);
  EXPECT_EQ(Value(0), 5);
  EXPECT_EQ(Value(2), 3);

  // A product without an input-mode parameter skips mode rows.
  state_.InputModeParamIndex[1] = -1;
  SetValue(2, 2);
  Apply({{518, 0, 0}});
  EXPECT_EQ(Value(2), 2);
}

TEST_F(WizardParamsTest, Form253AndRowsBeyondTheModes) {
  // Form 253 takes no rows at all: the value stays at 5 and the graph is never prepared.
  state_.ProductFormCode[1] = 253;
  Apply({{0, 1, 0}, {518, 0, 0}});
  EXPECT_EQ(Value(0), 5);
  EXPECT_EQ(product_->graphs->graph->prepares, 0);

  state_.ProductFormCode[1] = 52;
  try {
    // 526 is beyond the mode rows and throws. The row before it has already been applied and is
    // not undone, as the last check shows.
    Apply({{0, 2, 0}, {526, 0, 0}});
    ADD_FAILURE() << "no error";
  } catch (const std::out_of_range& e) {
    EXPECT_NE(std::string(e.what()).find("paramindex 526"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Value(0), 2);
}

// The authored rows on the products they were written for.
class AuthoredWizardTest : public device::testing::SimulatedSidesTest {};

// Compares each authored row with the parameter name at its position in the real product, so a
// shifted index is caught even where the position exists.
TEST_F(AuthoredWizardTest, EveryRowNamesAParameterOfItsCircuitAndApplies) {
  device::DeviceLink link(state_, Host());
  // -1 reads both sides, as the next check confirms; circuits 52 and 53 are then looked up on
  // sides 0 and 1.
  link.ReadDevices(-1);
  ASSERT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 2}));
  dm_.LoadTable("fwqelparams_");
  auto& rows = dm_.Table("fwqelparams_");
  int checked = 0;
  for (rows.First(); !rows.Eof(); rows.Next(), ++checked) {
    const int circuit = static_cast<int>(rows.Get("circcode").AsInt());
    const int index = static_cast<int>(rows.Get("paramindex").AsInt());
    ASSERT_TRUE(circuit == 52 || circuit == 53) << circuit;
    auto product = state_.SideProducts[circuit - 52].As<IProduct>();
    // Below 500 the index is the position itself. Mode rows have no position of their own and use
    // that of parameter id 48.
    const int position = index < 500 ? index : state_.ParamIndexMap[circuit - 52][48];
    ASSERT_GE(position, 0) << index;
    com::ComPtr<IParameters> ints;
    product->get_IntParameters(ints.Out());
    com::Variant key = com::Variant::I4(position);
    com::ComPtr<IParameter> item;
    ASSERT_EQ(ints->get_Item(&key, item.Out()), S_OK) << circuit << " " << index;
    com::BStr name;
    item->get_Name(name.Out());
    EXPECT_EQ(com::ToUtf8(name.Get()), rows.Get("paramname").AsString()) << circuit << " " << index;
  }
  // An empty table would pass the loop without checking anything.
  EXPECT_GT(checked, 0);

  // A category without items: its noise reduction and its adaptive
  // directional mode ("paramindex" 503) on the right side.
  rows.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;circcode;paramindex");
  // The range fixes the first five of the six index fields, so rows with any paramindex stay in
  // it.
  rows.SetRange({17, 2, -1, -1, 53});
  // Mode rows are skipped while this index is -1, so it is set from the map before applying.
  state_.InputModeParamIndex[1] = state_.ParamIndexMap[1][48];
  ApplyWizardParams(state_, rows, 1, false, &ui_);
  auto product = state_.SideProducts[1].As<IProduct>();
  com::ComPtr<IParameters> ints;
  product->get_IntParameters(ints.Out());
  for (auto [position, value] : {std::pair{154, 3}, {state_.InputModeParamIndex[1], 8}}) {
    com::Variant key = com::Variant::I4(position);
    com::ComPtr<IParameter> item;
    ints->get_Item(&key, item.Out());
    // Starts at -1, which is neither expected value, so a failed read cannot pass as a match.
    LONG v = -1;
    item->get_Value(&v);
    EXPECT_EQ(v, value) << position;
  }
  EXPECT_TRUE(ui_.plains.empty());
}

}  // namespace
}  // namespace fitting::work
