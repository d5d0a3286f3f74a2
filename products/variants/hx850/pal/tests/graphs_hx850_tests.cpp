// Graph models: their creation and errors, the frequency records and tables,
// the system response's ends, the polar and noise curves and the band tables.
#include <cmath>

#include "internal/graphs_hx850.h"
#include "layer_fixture_hx850.h"

namespace hx850::test {
namespace {

// Evaluates the graph models and the layer's lookup helpers at chosen points and compares them
// with closed-form values or limits. SetUp starts each test with hybrid 35 and no transducer
// tables; a test then sets rate, tables or reference levels on the layer before it asks for a
// model. Prepared creates the model, fills its setup record, applies the edit and calls Prepare,
// after which Point reads single values. The frequency, table and band tests also query the layer
// directly.
class GraphsTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    pal_->SetHybridValue(kHybrid35);
    pal_->SetTransducerTables(nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // A prepared model of the type over Fitting() with `edit` applied.
  template <class Edit>
  std::unique_ptr<CGraphModelHx850> Prepared(int type, Edit edit) {
    std::unique_ptr<CGraphModelHx850> model;
    // The ASSERT macros of GoogleTest need a function returning void, so this helper and Point
    // record failures with EXPECT.
    EXPECT_EQ(pal_->CreateGraphModel(type, &model), S_OK);
    *model->Setup() = Fitting();
    // The edit goes after the whole-record assignment, which would overwrite it, and before
    // Prepare, which must see the edited values.
    edit(*model->Setup());
    EXPECT_EQ(model->Prepare(), S_OK) << Reported();
    return model;
  }
  std::unique_ptr<CGraphModelHx850> Prepared(int type) {
    return Prepared(type, [](PalParamsHx850&) {});
  }
  // For the two polar types the level argument carries the angle in radians, with 0 in front.
  double Point(CGraphModelHx850& m, double level, double f, int curve = 0) {
    double v = 0.0;
    EXPECT_EQ(m.CalcPoint(level, f, curve, &v), S_OK) << Reported();
    return v;
  }
};

TEST_F(GraphsTest, GraphTypes) {
  std::unique_ptr<CGraphModelHx850> model;
  for (int type : {0, 2, 3, 4}) EXPECT_EQ(pal_->CreateGraphModel(type, &model), S_OK) << type;
  // Type 1 is refused with a message of its own, while 5, past the last type, gets the general
  // one.
  EXPECT_EQ(pal_->CreateGraphModel(1, &model), kDeviceError);
  EXPECT_EQ(Reported(), "Crossover graphs are not supported. [BXNL]");
  EXPECT_EQ(pal_->CreateGraphModel(5, &model), kDeviceError);
  EXPECT_EQ(Reported(), "Bad graph number. [BXNL]");
}

TEST_F(GraphsTest, FrequencyIndexMustLieInTheList) {
  const double f[] = {100, 1000, 8000};
  pal_->SetGraphFrequencies(3, f);
  auto model = Prepared(kSystemGraphHx850);
  double v = 0.0;
  // Three frequencies give the indices 0 to 2, so 2 is the last good one and both 3 and -1 are
  // range errors.
  EXPECT_EQ(model->CalcPointByFreqIndex(60, 2, 0, &v), S_OK);
  EXPECT_EQ(model->CalcPointByFreqIndex(60, 3, 0, &v), kRangeError);
  EXPECT_EQ(Reported(),
            "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [BXNL]");
  EXPECT_EQ(model->CalcPointByFreqIndex(60, -1, 0, &v), kRangeError);
}

TEST_F(GraphsTest, TheNyquistFrequencyAt16kHzIsComputedAs7999) {
  const double f[] = {8000};
  pal_->State().SampleRateIndex = 0;
  pal_->SetGraphFrequencies(1, f);
  EXPECT_EQ(pal_->GraphFrequency(0).Frequency, 7999.0);
  pal_->State().SampleRateIndex = 1;
  // The list is set again after the rate changes, so that the record under test is made at the new
  // rate.
  pal_->SetGraphFrequencies(1, f);
  EXPECT_EQ(pal_->GraphFrequency(0).Frequency, 8000.0);
  EXPECT_NEAR(pal_->GraphFrequency(0).CosW, 0.0, 1e-12);  // a quarter of 32 kHz
}

TEST_F(GraphsTest, GraphFrequenciesFromASafeArray) {
  SAFEARRAY* none = nullptr;
  // A null array is accepted without error even though three entries are asked for.
  EXPECT_EQ(pal_->SetGraphFrequenciesSafe(&none, 3), S_OK);
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, 2);
  double* data = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  data[0] = 250, data[1] = 500;
  SafeArrayUnaccessData(array);
  // The array holds two values, so asking for three is refused; a count of -1 takes the length
  // from the array itself.
  EXPECT_EQ(pal_->SetGraphFrequenciesSafe(&array, 3), kBadArgument);
  EXPECT_EQ(Reported(), "The array must be as large as specified.");
  ASSERT_EQ(pal_->SetGraphFrequenciesSafe(&array, -1), S_OK);
  EXPECT_EQ(pal_->GraphFrequencyCount(), 2);
  EXPECT_EQ(pal_->GraphFrequency(1).Frequency, 500);
  SafeArrayDestroy(array);
}

TEST_F(GraphsTest, WithoutATable2TheLayerBuildsOneAroundTable0) {
  // A table starts with its number of points, followed by pairs of frequency and value.
  const double t0[] = {3, 100, 2, 1000, 5, 10000, 8};
  ASSERT_EQ(pal_->SetFrequencyTables(t0, nullptr, nullptr), S_OK);
  EXPECT_TRUE(pal_->DefaultTable2());
  const double* t2 = pal_->Table(2);
  ASSERT_EQ(t2[0], 3);
  EXPECT_EQ(t2[1], 62.5);
  // The built table spans 62.5 Hz to 16 kHz and runs from 24 below to 24 above 5, the value table
  // 0 has at 1000 Hz.
  EXPECT_EQ(t2[2], 5 - 24.0);
  EXPECT_EQ(t2[4], 5);
  EXPECT_EQ(t2[5], 16000);
  EXPECT_EQ(t2[6], 5 + 24.0);
  double v = 0.0;
  // Table 3 is not set here, and a missing table gives the same range error as a frequency outside
  // a table.
  EXPECT_EQ(pal_->TransducerLookup(1000, nullptr, 3, &v), kRangeError);
  EXPECT_EQ(Reported(), "The frequency specified was out of the range of one of the transducer look-up tables. [BXNL]");
}

TEST_F(GraphsTest, Curve1EndsOnTheFixedOutputReference) {
  pal_->State().ReferenceLevelB = 10;
  auto model = Prepared(kSystemGraphHx850);
  EXPECT_EQ(static_cast<CSystemGraphModelHx850&>(*model).OutputOffset(), 10);
  for (double f : {250.0, 1000.0, 4000.0}) {
    // Curve 0 uses the reference of 10 set above and curve 1 the fixed 2.607, so they lie 7.393 dB
    // apart whatever the frequency.
    const double other = Point(*model, 20, f, 0), fixed = Point(*model, 20, f, 1);
    EXPECT_NEAR(other - fixed, 10 - 2.607, 1e-9) << f;
  }
}

TEST_F(GraphsTest, MoreInputGivesMoreOutputUntilTheLimit) {
  // Without transducer tables levels are relative to the input's full scale.
  auto model = Prepared(kSystemGraphHx850);
  // Both levels lie under the lower threshold of -60 dB, where the gain is constant, so 10 dB more
  // input must give 10 dB more output.
  const double quiet = Point(*model, -100, 1000), loud = Point(*model, -90, 1000);
  EXPECT_NEAR(loud - quiet, 10, 1e-6);                          // below the lower threshold: linear
  EXPECT_EQ(Point(*model, 0, 1000), Point(*model, -20, 1000));  // the input stage clips
  // The output limit holds at any input.
  const PalParamsHx850& r = *model->Setup();
  // Dividing by the square root of two turns the peak value of a sine into its RMS value before
  // the conversion to decibels.
  const double limit = 20 * std::log10(r.FrontEndFraction / 1.414213562) + 2.607;
  EXPECT_LE(Point(*model, 120, 1000), limit + 1e-9);
}

TEST_F(GraphsTest, TheOutputCeilingLimitsEveryPoint) {
  const double t3[] = {2, 50, 100, 16000, 100};
  const double t4[] = {3, 50, 90, 1000, 80, 16000, 95};
  pal_->SetTransducerTables(nullptr, nullptr, nullptr, t3, t4);
  auto model = Prepared(kSystemGraphHx850);
  for (double f : {100.0, 500.0, 1000.0, 3000.0, 7000.0}) {
    double ceiling = 0.0;
    // The ceiling comes from the layer's own lookup, since most of these frequencies fall between
    // the points of table 4.
    pal_->TransducerLookup(f, nullptr, 4, &ceiling);
    EXPECT_LE(Point(*model, 80, f), ceiling) << f;
  }
  // At 1000 Hz the ceiling is a table point, 80, and the input is loud enough to reach it, so the
  // result is exact.
  EXPECT_EQ(Point(*model, 80, 1000), 80.0);
}

TEST_F(GraphsTest, NoOutputReadsAsMinus120Decibels) {
  // At 0 Hz a directional front end cancels the input completely.
  auto model = Prepared(kSystemGraphHx850, [](PalParamsHx850& r) { r.FrontEndMode = 2; });
  const double v = Point(*model, 60, 0.0);
  // The -120 dB floor is applied before the output offset is added, so the reading is their sum.
  EXPECT_NEAR(v, -120 + static_cast<CSystemGraphModelHx850&>(*model).OutputOffset(), 1e-9);
}

TEST_F(GraphsTest, RepeatedPointsAtOneFrequencyComputeItOnce) {
  const double t3[] = {2, 50, 3, 16000, 3};
  pal_->SetTransducerTables(nullptr, nullptr, nullptr, t3, nullptr);
  auto model = Prepared(kSystemGraphHx850);
  auto& common = static_cast<CGraphModelCommonHx850&>(*model);
  for (double level : {40.0, 50.0, 60.0}) Point(*model, level, 1500);
  // Only the level changes between the three points, so the work that depends on frequency is done
  // once and kept in the model's own record, the table 3 value included. A new frequency, 1600 Hz,
  // replaces it.
  EXPECT_EQ(common.FrequencyComputations(), 1);
  EXPECT_TRUE(common.OwnRecord().Cached[3]);
  Point(*model, 40, 1600);
  EXPECT_EQ(common.FrequencyComputations(), 2);
}

TEST_F(GraphsTest, PolarAndNoiseCurves) {
  auto polar = Prepared(kPolarGraphHx850);
  EXPECT_EQ(Point(*polar, 0.0, 1000), 0.0);
  auto directional = Prepared(kPolarGraphHx850, [](PalParamsHx850& r) {
    r.FrontEndMode = 2;
    r.DirectionalDelay = 29;
  });
  // A cardioid: full pick-up in front, far less behind.
  EXPECT_GT(Point(*directional, 0.0, 1000), 10 * Point(*directional, 3.14159265358979, 1000));

  auto live = Prepared(kLivePolarGraphHx850, [](PalParamsHx850& r) { r.FrontEndMode = 2; });
  // The live curve stays at 0 in mode 2 and only has a shape in mode 15.
  EXPECT_EQ(Point(*live, 0.5, 1000), 0.0);
  auto liveOn = Prepared(kLivePolarGraphHx850, [](PalParamsHx850& r) { r.FrontEndMode = 15; });
  EXPECT_EQ(Point(*liveOn, 3.14159265358979, 1000), 0.000001);  // sin 0 behind, without a weight
  EXPECT_GT(Point(*liveOn, 0.0, 1000), 0.1);

  auto noise = Prepared(kNoiseGraphHx850, [](PalParamsHx850& r) { r.NoiseLevelDb = -12; });
  EXPECT_EQ(Point(*noise, 0, 2000), -12);
  auto shaped = Prepared(kNoiseGraphHx850, [](PalParamsHx850& r) { r.NoiseSection[0] = {1, 0.5, 0, 0, 0, 0}; });
  // With 0.5 as the only coefficient left beside the leading 1, the section is a flat gain of
  // -6.02 dB, and the expected value is 13.98 dB.
  EXPECT_NEAR(Point(*shaped, 0, 2000), 20 * std::log10(0.5) + 20, 1e-9);
}

TEST_F(GraphsTest, SmoothingAConstantGivesSlightlyMore) {
  // Bands 0 and 64 are the ends of the 65, where neighbours are missing on one side, yet the
  // weights must still sum to 1.0002. For 3.0 that is 3.0006, and the tolerance is tight enough to
  // tell it from 3.0.
  for (int k : {0, 1, 10, 64}) EXPECT_NEAR(SmoothAcrossBands([](int) { return 3.0; }, k, 65), 1.0002 * 3.0, 1e-4) << k;
}

TEST_F(GraphsTest, TheBandShapeRisesToItsCentreAndMirrors) {
  const double* s = BandShapeTable();
  EXPECT_EQ(s[0], 0.00001);
  EXPECT_EQ(s[11], 0.398335829);
  EXPECT_EQ(s[25], 1.0);
  // The table has 51 entries with the peak at 25; the rise must be strict, and entry 50 - i equals
  // entry i.
  for (int i = 1; i <= 25; ++i) EXPECT_GT(s[i], s[i - 1]) << i;
  for (int i = 0; i < 25; ++i) EXPECT_EQ(s[50 - i], s[i]) << i;
}

TEST_F(GraphsTest, BandsAndGroups) {
  // Bands are 125 Hz wide and centred on multiples of 125, so 1000 Hz is band 8 and a shared edge
  // such as 62.5 belongs to the lower band. A centre counts as upper half, except that band 0
  // starts at 0 Hz and switches between 20 and 40. Frequencies outside the range are held at the
  // first or last band, 64 or 128 depending on the rate.
  const struct {
    int index;
    double f;
    int band;
    bool upper;
  } bands[] = {
      {1, 20, 0, false},
      {1, 40, 0, true},
      {1, 1000, 8, true},
      {1, 990, 8, false},
      {1, 16000, 128, true},
      {1, 17000, 128, true},
      {0, 8000, 64, true},
      {0, 9000, 64, true},
      // On and just past the band edges, and below the first.
      {1, 62.5, 0, true},
      {1, 62.5001, 1, false},
      {1, 187.5, 1, true},
      {0, 7937.5, 63, true},
      {0, 7937.6, 64, false},
      {1, 0, 0, false},
      {1, -5, 0, false},
  };
  for (const auto& b : bands) {
    pal_->State().SampleRateIndex = b.index;
    bool upper = false;
    int band = -1;
    pal_->FindBand(b.f, &upper, &band);
    EXPECT_EQ(band, b.band) << b.f;
    EXPECT_EQ(upper, b.upper) << b.f;
  }
  PalParamsHx850 r = Fitting();
  pal_->State().SampleRateIndex = 1;
  pal_->ConfigureGains(true, r);  // sets the group count
  EXPECT_EQ(pal_->GroupCount(), 16);
  int group = -1;
  pal_->BandToGroup(30, &group);
  // The groups are not equally wide: an even split of 129 bands into 16 would put band 30 in group
  // 3, not 8.
  EXPECT_EQ(group, 8);
  pal_->BandToGroup(128, &group);
  EXPECT_EQ(group, 15);
}

}  // namespace
}  // namespace hx850::test
