// The wizard's rows for a choice, on the brand's reference tables as the
// build made them, and one autofit run on corrected targets.
#include <gtest/gtest.h>

#include "audiogram_chart.h"
#include "wizard_tables.h"

namespace fitting::wizard {
namespace {

// Stands in for the fitting screen: it serves the curves a test sets and copies the targets at the
// moment of the fit, because ApplyWizardTargets has put the old ones back by the time the test can
// look.
class Screen : public ui::IFittingScreen {
 public:
  // Indexed by level: 0 soft, 1 medium, 2 loud.
  std::array<std::vector<ui::CurvePoint>, 3> curves;
  std::vector<TargetRows> fitted;  // the side's targets at each fit
  FittingState* state = nullptr;
  int fits = 0, argument = 0;
  void UpdateUndoButton() override {}
  bool ShowAutofitTarget(int, int) override { return true; }
  int ChartSet() override { return 0; }
  std::vector<ui::CurvePoint> TargetCurve(int, int level) override { return curves.at(level); }
  void FitToTargets(int a) override {
    argument = a;
    fitted.push_back(state->Targets[state->CurrentSide]);
    state->Targets[state->CurrentSide][1][0] = 99;  // whatever the fit does
  }
};

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dm_.InstallDataPath = QEL_INSTALL_DATA_DIR;
    for (const char* t : {"fitwizcat_", "fwitem_", "fwitmdetail_", "fwqelparams_", "fwtargmod_"}) dm_.LoadTable(t);
    state_.CompanyIdNo = 17;
    // Different forms on the two sides let a test tell from a row's circcode which side was used
    // for the filter.
    state_.ProductFormCode = {52, 53};
    screen_.state = &state_;
  }
  // Positions the three level tables as the wizard page does; 0 leaves a
  // level at its first row.
  void Choose(int category, int item, int detail) {
    // The order matters: the item table must be limited and positioned before the details, whose
    // range is built from the item row it stands on. A failed ASSERT here leaves only this helper,
    // not the calling test.
    auto& cats = dm_.Table("fitwizcat_");
    ASSERT_TRUE(cats.Locate("COMPANYIDNO;Code", {17, category}));
    auto& items = dm_.Table("fwitem_");
    items.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;CatCode;ItemCode");
    items.SetRange({17, 1, category});
    if (item) {
      ASSERT_TRUE(items.Locate("ItemCode", {item}));
    }
    auto& details = dm_.Table("fwitmdetail_");
    details.SetIndexFieldNames("COMPANYIDNO;LANGIDNO;catcode;itemcode;detailcode");
    // Without items there is no row to read a code from, so -1 takes its place in the range.
    details.SetRange({17, 1, category, items.IsEmpty() ? -1 : static_cast<int>(items.Get("ItemCode").AsInt())});
    if (detail) {
      ASSERT_TRUE(details.Locate("detailcode", {detail}));
    }
  }
  // "item/detail:paramindex" of each selected parameter row.
  std::vector<std::string> ParamRows() {
    // Walks the table through whatever range is set, so it shows what FilterWizardParams left
    // visible. The cursor ends behind the last row.
    std::vector<std::string> rows;
    auto& p = dm_.Table("fwqelparams_");
    for (p.First(); !p.Eof(); p.Next())
      rows.push_back(std::to_string(p.Get("itemcode").AsInt()) + "/" + std::to_string(p.Get("detailcode").AsInt()) +
                     ":" + std::to_string(p.Get("paramindex").AsInt()));
    return rows;
  }
  // The same for the corrections, with targetcode in the last place.
  std::vector<std::string> ModRows() {
    std::vector<std::string> rows;
    auto& m = dm_.Table("fwtargmod_");
    for (m.First(); !m.Eof(); m.Next())
      rows.push_back(std::to_string(m.Get("itemcode").AsInt()) + "/" + std::to_string(m.Get("detailcode").AsInt()) +
                     ":" + std::to_string(m.Get("targetcode").AsInt()));
    return rows;
  }
  // A flat curve per level at the side's chart positions: 10, 20, 30 dB.
  void ShowCurves(const std::array<int, kFrequencyCount>& frequencies) {
    for (int level = 0; level < 3; ++level) {
      screen_.curves[level].clear();
      // The x value comes from the same FreqToOctave conversion that ApplyWizardTargets uses, so
      // the points fall within its matching tolerance.
      for (int f : frequencies) screen_.curves[level].push_back({FreqToOctave(f), 10.0 * (level + 1)});
    }
  }

  store::Tdm dm_;
  FittingState state_;
  Screen screen_;
  // Declared last because it is built from the three members above and keeps referring to them.
  FittingWizard wizard_{dm_, state_, &screen_};
};

// An empty level is keyed -1 in the parameter rows but 0 in the corrections. Category 2 has no
// items, so the first case expects "-1/-1" in one list and "0/0" in the other.
TEST_F(WizardTest, TheChoiceSelectsItsRowsWithTheEmptyLevelConventions) {
  struct Case {
    const char* what;
    int side, category, item, detail;
    std::vector<std::string> params, mods;
  };
  const Case cases[] = {
      {"a category without items", 0, 2, 0, 0, {"-1/-1:154", "-1/-1:503"}, {"0/0:65"}},
      {"an item without details", 0, 1, 2, 0, {"-1:137"}, {"0:65"}},
      {"an item and a detail", 1, 1, 1, 2, {"1/2:9", "1/2:154"}, {"1/2:65"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.CurrentSide = static_cast<uint8_t>(c.side);
    Choose(c.category, c.item, c.detail);
    wizard_.FilterWizardParams();
    // For item 2 the item part is cut off before comparing, so "2/-1:137" becomes "-1:137".
    auto params = ParamRows(), mods = ModRows();
    // The item of a row without details is the chosen one.
    for (auto* rows : {&params, &mods})
      for (auto& r : *rows)
        if (c.item == 2) r = r.substr(r.find('/') + 1);
    EXPECT_EQ(params, c.params);
    EXPECT_EQ(mods, c.mods);
    // Side 0 must see only circuit 52 and side 1 only 53, which shows that the range covers the
    // circuit too.
    auto& p = dm_.Table("fwqelparams_");
    for (p.First(); !p.Eof(); p.Next()) EXPECT_EQ(p.Get("circcode").AsInt(), 52 + c.side);
  }
}

// The chosen item has a correction of -3 at each position for the medium level alone, so 20
// becomes 17 while 10 and 30 reach the fit unchanged.
TEST_F(WizardTest, AMediumCorrectionFitsOnceAndTheTargetsComeBack) {
  state_.CurrentSide = 1;
  // The loud curve overwrites this value with 30 during the run, so finding -7 again afterwards
  // shows that the targets were restored.
  state_.Targets[1][2][4] = -7;
  const auto before = state_.Targets;
  ShowCurves(AudiometricFrequencies);
  Choose(1, 2, 0);
  wizard_.ApplyWizardTargets();
  ASSERT_EQ(screen_.fitted.size(), 1u);
  EXPECT_EQ(screen_.argument, 1);
  const TargetRows& fitted = screen_.fitted[0];
  for (int f = 0; f < kFrequencyCount; ++f) {
    EXPECT_EQ(fitted[0][f], 10);
    EXPECT_EQ(fitted[1][f], 20 - 3);
    EXPECT_EQ(fitted[2][f], 30);
  }
  EXPECT_TRUE(wizard_.WizardTargetsChanged);
  EXPECT_EQ(state_.Targets, before);
  // The range is gone after the run.
  EXPECT_EQ(dm_.Table("fwtargmod_").RecordCount(), 4);
}

TEST_F(WizardTest, ZeroCorrectionsStillFitAndForm253HasItsOwnPositions) {
  // A category whose one correction row is all zeros.
  auto& cats = dm_.Table("fitwizcat_");
  // The new category gets no items, so CurrentChoice falls back to 0 for item and detail, which is
  // how the correction row below is keyed.
  cats.Insert();
  cats.Set("COMPANYIDNO", 17);
  cats.Set("LANGIDNO", 1);
  cats.Set("Code", 3);
  cats.Post();
  auto& mods = dm_.Table("fwtargmod_");
  mods.Insert();
  for (auto [field, value] :
       {std::pair{"COMPANYIDNO", 17}, {"catcode", 3}, {"itemcode", 0}, {"detailcode", 0}, {"targetcode", 65}})
    mods.Set(field, value);
  for (int f = 0; f < kFrequencyCount; ++f) mods.Set("c" + std::to_string(f), 0.0);
  mods.Post();

  // Form 253 makes ApplyWizardTargets look up Form253Frequencies, the positions the curves are
  // placed at here.
  state_.ProductFormCode[0] = 253;
  ShowCurves(Form253Frequencies);
  screen_.curves[2].clear();  // no loud curve: that row stays as it was
  state_.Targets[0][2].fill(-4);
  Choose(3, 0, 0);
  wizard_.ApplyWizardTargets();
  ASSERT_EQ(screen_.fitted.size(), 1u);
  // The flag reports a correction other than 0, not that a row was found or a fit was made.
  EXPECT_FALSE(wizard_.WizardTargetsChanged);
  for (int f = 0; f < kFrequencyCount; ++f) {
    EXPECT_EQ(screen_.fitted[0][0][f], 10) << f;
    EXPECT_EQ(screen_.fitted[0][1][f], 20) << f;
    EXPECT_EQ(screen_.fitted[0][2][f], -4) << f;
  }
}

}  // namespace
}  // namespace fitting::wizard
