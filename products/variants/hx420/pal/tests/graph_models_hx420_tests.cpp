// The system response and polar plot models.
#include <cmath>

#include "hx420_test_support.h"

namespace hx420::test {
namespace {

class GraphModelsHx420 : public PalTest {
 protected:
  // A prepared model of the type over the record the change leaves.
  std::unique_ptr<CGraphModelHx420> Prepared(int type, void (*change)(PalParamsHx420&) = nullptr) {
    std::unique_ptr<CGraphModelHx420> model;
    EXPECT_EQ(pal_->CreateGraphModel(type, &model), S_OK);
    PalParamsHx420* record = nullptr;
    EXPECT_EQ(model->Setup(&record), S_OK);
    if (change) change(*record);
    EXPECT_EQ(model->Prepare(), S_OK) << ErrorText();
    return model;
  }
  static double Point(CGraphModelHx420& m, double level, double f, int chan = 0) {
    double v = 0;
    EXPECT_EQ(m.CalcPoint(level, f, chan, &v), S_OK) << ErrorText();
    return v;
  }
};

TEST_F(GraphModelsHx420, PolarPlot) {
  auto omni = Prepared(2);
  for (double theta : {0.0, 1.0, 3.14}) EXPECT_EQ(Point(*omni, theta, 2000), 0.0);
  auto directional = Prepared(2, [](PalParamsHx420& r) {
    r.micAttenuation = 1;
    r.delayB = 20;
  });
  EXPECT_GT(Point(*directional, 0.0, 2000), Point(*directional, 3.14, 2000));
}

TEST_F(GraphModelsHx420, SystemResponseBandsAndLimits) {
  auto base = Prepared(0);
  // 1000 Hz is band 2's nominal frequency: its own gain alone.
  auto own = Prepared(0, [](PalParamsHx420& r) { r.bandGain[2] = -5; });
  auto neighbours = Prepared(0, [](PalParamsHx420& r) { r.bandGain[1] = r.bandGain[3] = -20; });
  EXPECT_NEAR(Point(*own, -80, 1000) - Point(*base, -80, 1000), -6.0, 1e-9);
  EXPECT_NEAR(Point(*neighbours, -80, 1000), Point(*base, -80, 1000), 1e-9);
  // Above 8000 Hz no band gain applies.
  auto top = Prepared(0, [](PalParamsHx420& r) { r.bandGain[16] = -20; });
  EXPECT_NEAR(Point(*top, -80, 9000), Point(*base, -80, 9000), 1e-9);
  EXPECT_LT(Point(*top, -80, 8000), Point(*base, -80, 8000) - 10);
  // Beyond saturation (-3 dB at the converter) every level gives the same point.
  EXPECT_EQ(Point(*base, 200, 1000), Point(*base, 300, 1000));
  EXPECT_LT(Point(*base, -80, 1000), Point(*base, -60, 1000));
  // The same frequency twice gives the same point from the kept record.
  EXPECT_EQ(Point(*base, 50, 1500), Point(*base, 50, 1500));
}

TEST_F(GraphModelsHx420, OutputReference) {
  pal_->State().calibrationB = 10.0f;
  auto ten = Prepared(0);
  pal_->State().calibrationB = 20.0f;
  auto twenty = Prepared(0);
  EXPECT_NEAR(Point(*twenty, -80, 1000) - Point(*ten, -80, 1000), 10.0, 1e-5);
  EXPECT_EQ(Point(*twenty, -80, 1000, 1), Point(*ten, -80, 1000, 1)) << "chan 1 takes 2.607 dB";
  double v = 0;
  EXPECT_EQ(ten->CalcPointByFreqIndex(50, 100000, 0, &v), MakeHResult(0x800405EC));
  EXPECT_EQ(ErrorText(), "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [QV]");
}

}  // namespace
}  // namespace hx420::test
