// The four graph models over their common base.
#pragma once

#include <vector>

#include "numerics.h"
#include "pal_graph_models.h"

namespace pal {

class CGraphModelCommon : public CGraphModel {
 public:
  explicit CGraphModelCommon(PalNumerics& numerics);
  PalParams* Setup() override { return &record_; }
  HRESULT CalcPoint(double level, double frequency, int channel, double* result) override;
  HRESULT CalcPointByFreqIndex(double level, int index, int channel, double* result) override;
  virtual HRESULT PointAt(double level, GraphPoint& point, int channel, double* result) = 0;

  // How often the model's own point was computed (a frequency change).
  int PointComputations() const { return pointComputations_; }

 protected:
  // Graph-mode gains and the filter checks, shared by every model.
  HRESULT PrepareRecord();

  PalNumerics& pal_;
  PalParams record_;
  GraphPoint point_;
  double lastFrequency_ = -1.0;
  int pointComputations_ = 0;
};

class CSystemGraphModel : public CGraphModelCommon {
 public:
  using CGraphModelCommon::CGraphModelCommon;
  HRESULT Prepare() override;
  HRESULT PointAt(double level, GraphPoint& point, int channel, double* result) override;
  double OutputReference() const { return outputReference_; }

 private:
  double FilterBankGain(const GraphPoint& point, const double* channelGain, double level);
  double BandGain(int band, const double* channelGain) const;

  double outputReference_ = 0.0;
  // Per prepared record: both compressor curves of every channel, and every
  // band's equaliser factor and channel.
  CompressorCurve chipCurve_[16];
  CompressorCurve inputCurve_[16];
  std::vector<double> bandFactor_;
  std::vector<int> bandChannel_;
  std::vector<double> taps_;
  bool tapsCached_ = false;
  double tapsLevel_ = 0.0;
  std::vector<double> fft_;
  std::vector<double> responses_;
};

class CPolarPlotModel : public CGraphModelCommon {
 public:
  using CGraphModelCommon::CGraphModelCommon;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double angle, GraphPoint& point, int channel, double* result) override;
};

class CLivePolarPlotModel : public CGraphModelCommon {
 public:
  using CGraphModelCommon::CGraphModelCommon;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double angle, GraphPoint& point, int channel, double* result) override;
};

class CNoiseShapingModel : public CGraphModelCommon {
 public:
  using CGraphModelCommon::CGraphModelCommon;
  HRESULT Prepare() override { return PrepareRecord(); }
  HRESULT PointAt(double level, GraphPoint& point, int channel, double* result) override;
};

}  // namespace pal
