/*
 * Checks the fit that brand 17 takes from a patient's bone thresholds instead of a search against
 * targets. The step arithmetic is tested first on a bare `FittingState`. `AudiogramFitTest` then
 * scripts an HX910 product, fills a side's bone row through `Bone`, runs the fit and reads the
 * product's values back. The variants cover a deaf side, a targets-only fit, the target hook,
 * program 0 and an empty audiogram. Side 0 carries the product throughout, and most cases also
 * check that one undo step was pushed for it.
 */
#include "autofit_fixture.h"

namespace fitting::autofit::testing {
namespace {

TEST(AudiogramEqStep, StepsFromBoneThresholds) {
  struct Case {
    int threshold, step;
  };
  // The rows for 10, 23 and 40 agree with 8 + RoundHalfEven(-0.2 * threshold): 23 gives -4.6,
  // rounded to -5, so step 3. Thresholds 0 and -5 do not follow that line, and 100 ends at 0
  // instead of going negative.
  for (const Case c : {Case{10, 6}, Case{40, 0}, Case{23, 3}, Case{0, 6}, Case{-5, 9}, Case{100, 0}}) {
    FittingState s;
    s.SessionImage.Audiogram[1][1].fill(c.threshold);
    Autofit fit(s, {});
    EXPECT_EQ(fit.AudiogramEqStep(1, 2000), c.step) << c.threshold;
  }
  // 125-500 Hz take the 500 Hz threshold; grid points between audiometric
  // ones are interpolated.
  FittingState s;
  auto& bone = s.SessionImage.Audiogram[0][1];
  bone.fill(kNoAudiogramValue);
  // Differs from the 500 Hz entry so that a lookup at 125 Hz reading this one would miss the
  // expected 6, which comes from the 10 below.
  bone[0] = 60;
  bone[2] = 10;
  bone[6] = 20;  // 2000 Hz
  bone[7] = 40;  // 3000 Hz
  Autofit fit(s, {});
  EXPECT_EQ(fit.AudiogramEqStep(0, 125), 6);
  // 2500 Hz lies midway between 20 and 40, so the threshold is 30 and the step 8 - 6 = 2.
  EXPECT_EQ(fit.AudiogramEqStep(0, 2500), 8 + RoundHalfEven(-0.2 * 30));
  EXPECT_EQ(Autofit::NearestGridIndex(125), 1);
  EXPECT_EQ(Autofit::NearestGridIndex(2250), 7) << "a tie keeps the lower index";
  EXPECT_EQ(Autofit::NearestGridIndex(9000), 19);
}

class AudiogramFitTest : public AutofitTest {
 protected:
  // The base fills side 0's targets. Emptying all the audiogram rows afterwards means a test has
  // thresholds only where it sets them.
  void SetUp() override {
    AutofitTest::SetUp();
    state_.CompanyIdNo = 17;
    fit_.AutofitActive = true;
    state_.QuickFitPrograms[0][0] = 2;
    for (auto& side : state_.SessionImage.Audiogram)
      for (auto& row : side) row.fill(kNoAudiogramValue);
  }
  ScriptedProduct& UseHX910() {
    // Current values, defaults and maxima differ, so an assertion can tell which of them the fit
    // wrote. The order counts too: the program 0 test addresses the first two entries by position.
    std::vector<ScriptedParam> ints = {P("WidebandGain", 49, 30, 4), P("LLGAIN1", 13, 30, 0), P("HLGAIN1", 17, 30, 0),
                                       P("EQ2Centre", 204, 9, 0, 3), P("EQ7Q", 226, 9, 0, 5)};
    ScriptedParam mode = P("FEMode", 48, 3, 0);
    mode.texts = {"1 mic omni", "adaptive directional", "2 mic omni", "dai mode"};
    ints.push_back(mode);
    for (int k = 1; k <= 16; ++k) {
      ints.push_back(P("band" + std::to_string(k), 89 + k, 24, 12));
      // Above zero, so a band put at its Min can be told from one put at step 0.
      ints.back().min = 2;
    }
    return Use(ints, 4, {P("ExtVC", -1, 1), P("LowBatMode", -1, 1), P("StartUpIndicatorEn", -1, 1)});
  }
  void Bone(int side, int threshold) { state_.SessionImage.Audiogram[side][1].fill(threshold); }
};

TEST_F(AudiogramFitTest, BrandSeventeenFitsFromTheBoneRow) {
  UseHX910();
  Bone(0, 23);
  state_.ParamIndexMap[0].fill(0);  // never built
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->points, 0) << "no search";
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(product_->Value("band" + std::to_string(k)), 3);
  // 23 dB HL gives step 3: the bands take the step itself, while the gain goes that far below its
  // Max, 30 - 3.
  EXPECT_EQ(product_->Value("WidebandGain"), 27);
  EXPECT_EQ(product_->Value("EQ2Centre"), 3);
  EXPECT_EQ(product_->Value("EQ7Q"), 5);
  EXPECT_EQ(product_->Value("FEMode"), 2) << "the memory's program";
  for (const char* ext : {"ExtVC", "LowBatMode", "StartUpIndicatorEn"}) EXPECT_EQ(product_->Value(ext), 1) << ext;
  EXPECT_EQ(undoSteps, std::vector<int>{0});

  // Single-sided deafness: the other side's row decides, and every band goes to its Min.
  UseHX910();
  Bone(0, -66);
  Bone(1, 23);
  state_.SessionImage.ClientFlags = 8;
  fit_.AutofitHX910(0);
  // Side 1's 23 alone would give step 3, so 2 shows the Min was used.
  for (int k = 1; k <= 16; ++k) EXPECT_EQ(product_->Value("band" + std::to_string(k)), 2);
}

TEST_F(AudiogramFitTest, TargetOnlyFitChangesFittingParametersOnly) {
  UseHX910();
  fit_.TargetOnlyFit = true;
  fit_.AutofitHX910FromAudiogram(0);
  EXPECT_EQ(product_->Value("band1"), 12) << "no audiogram: nothing changes";
  EXPECT_TRUE(undoSteps.empty());

  Bone(0, 40);
  fit_.AutofitHX910FromAudiogram(0);
  EXPECT_EQ(product_->Value("band1"), 0) << "step 0 for 40 dB HL";
  // Still the starting values; the full fit would have put these at 1 and 2.
  EXPECT_EQ(product_->Value("ExtVC"), 0);
  EXPECT_EQ(product_->Value("FEMode"), 0);
  EXPECT_EQ(undoSteps, std::vector<int>{0});
}

TEST_F(AudiogramFitTest, TargetHookFitsOnACopyOfTheValues) {
  UseHX910();
  Bone(0, 10);
  fit_.InstallTargetHook();
  ProductResponse* response = state_.ProductResponseOf(0);
  ASSERT_NE(response, nullptr);
  // A threshold of 10 gives step 6, so the penalty vanishes only if the response is computed with
  // the fitted band. At the product's own 12 the first row would read 0.7 * 6 = 4.2 dB too high.
  best = {{"band1", 6}};
  TargetRows rows{};
  TargetShown shown{};
  TargetsFromProductGraph(*response, rows, shown);
  EXPECT_DOUBLE_EQ(rows[0][0], rowTarget[0]) << "the response after the fit";
  EXPECT_EQ(product_->Value("band1"), 12) << "the product keeps its values";
  EXPECT_EQ(product_->Value("ExtVC"), 0);
  EXPECT_FALSE(fit_.TargetOnlyFit);
  EXPECT_EQ(state_.ProductResponseOf(1), nullptr) << "a side without a product";
}

TEST_F(AudiogramFitTest, ProgramZeroLoadsTheMicrophoneAndReceiverValues) {
  auto& product = UseHX910();
  state_.QuickFitPrograms[0][0] = 0;
  state_.WorkParams[0][0].fill(kNoParamValue);
  AutofitHost host = Host();
  // Each row pairs a parameter position with its value as text: position 0 is WidebandGain, 1 is
  // LLGAIN1.
  host.micRecRows = [](int) { return std::vector<MicRecRow>{{0, "9"}, {1, "7"}}; };
  Autofit fit(state_, host);
  fit.AutofitActive = true;
  fit.AutofitHX910(0);
  EXPECT_EQ(state_.WorkParams[0][0][0], 9);
  EXPECT_EQ(product.Value("WidebandGain"), 9) << "then put into the product";
  EXPECT_EQ(product.Value("LLGAIN1"), 7);
  EXPECT_EQ(undoSteps, std::vector<int>{0});
}

TEST_F(AudiogramFitTest, NoAudiogramStartsFromTheProgram) {
  UseHX910();
  fit_.AutofitHX910(0);
  EXPECT_EQ(product_->Value("FEMode"), 2);
  // The script starts the gain at 4 and the bands at 12, so 27 and 6 were written by the fit.
  EXPECT_EQ(product_->Value("WidebandGain"), 27);
  EXPECT_EQ(product_->Value("band5"), 6);
  EXPECT_EQ(product_->Value("ExtVC"), 1);
  EXPECT_EQ(state_.WorkParams[0][0][0], 27) << "the product's values into the working table";
  EXPECT_EQ(undoSteps, std::vector<int>{0});
}

TEST(DeviceUsesAltInputMode, ByTheCircuitsDetail) {
  FittingState s;
  s.SessionImage.DeviceCodes[1][2] = 55;
  AutofitHost host;
  // Answers 101 only for side 1's circuit code and detail type 18; side 0 gets -1 and so reports
  // false.
  host.circuitDetail = [](int circuit, int type) { return circuit == 55 && type == 18 ? 101 : -1; };
  Autofit fit(s, host);
  EXPECT_TRUE(fit.DeviceUsesAltInputMode(1));
  EXPECT_FALSE(fit.DeviceUsesAltInputMode(0));
}

}  // namespace
}  // namespace fitting::autofit::testing
