// The four graph models over their common base, and the filter-bank tables
// they share with the channel levels.
#pragma once

#include "../pal_object_hx850.h"

namespace hx850 {

inline constexpr int kBandShapePoints = 51;
// One analysis band's magnitude from -125 to +125 Hz around its centre in
// 5-Hz steps.
const double* BandShapeTable();

// The centre value plus the weighted neighbours at distance 1..3; `value(k)`
// gives band k's value, and a missing neighbour is replaced by the one on the
// other side.
template <class F>
double SmoothAcrossBands(F value, int k, int bandCount) {
  constexpr double kWeights[4] = {0.0, 0.81643866627066, 0.4242774566474, 0.11306018668805};
  double sum = value(k);
  for (int d = 1; d <= 3; ++d) {
    const bool below = k - d >= 0, above = k + d < bandCount;
    if (below && above)
      sum += kWeights[d] * (value(k + d) + value(k - d));
    else if (above)
      sum += kWeights[d] * 2.0 * value(k + d);
    else if (below)
      sum += kWeights[d] * 2.0 * value(k - d);
  }
  return sum * 0.2697734833;
}

// The channel I/O curve on the scaled device levels (the chip's own view) or
// on the unscaled thresholds (a broadband level).
double ChannelIoGain(double level, const ChannelRecordHx850& ch);
double WidebandIoGain(double level, const ChannelRecordHx850& ch);

class CGraphModelCommonHx850 : public CGraphModelHx850 {
 public:
  explicit CGraphModelCommonHx850(CPalHx850& pal);
  PalParamsHx850* Setup() override { return &record_; }
  HRESULT CalcPoint(double level, double frequency, int curve, double* value) override;
  HRESULT CalcPointByFreqIndex(double level, int index, int curve, double* value) override;
  virtual HRESULT PointAt(double level, GraphFrequencyRecord& point, int curve, double* value) = 0;

  const GraphFrequencyRecord& OwnRecord() const { return own_; }
  // How often the own record's trigonometry was computed.
  int FrequencyComputations() const { return computations_; }

 protected:
  HRESULT PrepareRecord();

  CPalHx850& pal_;
  PalParamsHx850 record_{};
  GraphFrequencyRecord own_{};
  int computations_ = 0;
};

class CSystemGraphModelHx850 final : public CGraphModelCommonHx850 {
 public:
  using CGraphModelCommonHx850::CGraphModelCommonHx850;
  HRESULT Prepare() override;
  HRESULT PointAt(double level, GraphFrequencyRecord& point, int curve, double* value) override;
  double OutputOffset() const { return outputOffset_; }

 private:
  double inputOffset_ = 0.0;
  double inputHeadroom_ = 0.0;
  double outputOffset_ = 0.0;
  double groupFactor_[16] = {};  // each band-gain group's linear gain
};

class CPolarPlotModelHx850 final : public CGraphModelCommonHx850 {
 public:
  using CGraphModelCommonHx850::CGraphModelCommonHx850;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double angle, GraphFrequencyRecord& point, int curve, double* value) override;
};

class CLivePolarPlotModelHx850 final : public CGraphModelCommonHx850 {
 public:
  using CGraphModelCommonHx850::CGraphModelCommonHx850;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double angle, GraphFrequencyRecord& point, int curve, double* value) override;
};

class CNoiseShapingModelHx850 final : public CGraphModelCommonHx850 {
 public:
  using CGraphModelCommonHx850::CGraphModelCommonHx850;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double level, GraphFrequencyRecord& point, int curve, double* value) override;
};

}  // namespace hx850
