// The layer's response and gain state: transducer curves and their reference
// values, input spectra, graph frequencies, the band layout and the gain
// normalisation shared by all memories, with the operations that work on
// them (input spectra and channel level factors, configuration checks, gain
// and channel configuration).
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "band_tables.h"
#include "numerics_records.h"
#include "response.h"

namespace pal {

inline constexpr int kSpectrumPoints = 80;
inline constexpr double kDefaultInputReference = 6.559055118;
inline constexpr double kDefaultOutputReference = 2.6062992126;
inline constexpr int kInputStageFactors = 7;

// x times each factor in turn.
inline double ScaleInOrder(double x, const double* factors, int n) {
  for (int i = 0; i < n; ++i) x *= factors[i];
  return x;
}

class PalNumerics {
 public:
  PalNumerics();
  PalNumerics(const PalNumerics&) = delete;
  PalNumerics& operator=(const PalNumerics&) = delete;

  // What the layer object shares with these operations.
  void Bind(PalState* state, int productKind) {
    state_ = state;
    kind_ = productKind;
  }
  int Kind() const { return kind_; }
  const PalState& State() const { return *state_; }

  // Brings the stored settings up to date with their owner before gains
  // are configured.
  std::function<void(PalNumerics&)> refresh;

  // Stored settings.
  int sourceInputType = 0;
  bool sourceInputFlag = false;
  bool vcCalibrationDisabled = false;
  bool noExternalVolumeControl = false;
  int modelVariant = 0;
  int iAmbitGraphType = 0;
  double livePolarValue = 0.0;
  double vcReference = 255.0;

  // Frequency set-up.
  HRESULT SetupFrequencies(const double* a, const double* b, const double* c2, const double* c3, const double* c4);
  const TransducerCurve& Curve(int slot) const { return curves_[slot]; }
  // Changes with every SetupFrequencies: values kept at a frequency hold while it stays.
  unsigned CurvesGeneration() const { return curvesGeneration_; }
  // Value of curve `slot` at f; message 18 when the slot is empty. A given
  // point caches the value.
  HRESULT CurveAt(int slot, double f, GraphPoint* point, double* value) const;
  double T(int i) const { return reference_[i]; }

  // Graph frequencies.
  void SetGraphFrequencies(const double* f, int n);
  int GraphPointCount() const { return static_cast<int>(points_.size()); }
  GraphPoint& Point(int i) { return points_[i]; }

  // Input spectra and level factors.
  HRESULT SetSourceInputType(int type);
  HRESULT InterpolateTransducer(const TransducerCurve& curve, double* out) const;
  HRESULT InputSpectrum(const TransducerCurve& curve, double* out) const;
  const double* Spectrum(int slot) const { return spectra_[slot].data(); }
  void ChannelLevels(const PalParams& r, GraphPoint* points, const double* a, int m, double* p, double* q) const;
  HRESULT SpectrumChannelScales(PalParams& r);
  HRESULT ToneChannelScales(PalParams& r);
  double ChannelCentreFrequency(int first, int last) const;

  // Input side of the response.
  int InputSlot(const PalParams& r) const;
  void InputCalibration(const PalParams& r, double* b, double* c) const;
  HRESULT InputLevel(const PalParams& r, double levelDb, GraphPoint& point, double b, double c, bool limit,
                     double* level, double* input) const;
  // The same two levels in dB, before they are made linear.
  HRESULT InputLevelDb(const PalParams& r, double levelDb, GraphPoint& point, double b, double c, bool limit,
                       double* levelExponentDb, double* inputDb) const;
  double InputStageResponse(double x, const GraphPoint& point, const PalParams& r) const;
  // The response's factors at the point, in the order they scale a level
  // (so that a caller holding them gets the response bit for bit); returns
  // how many there are.
  int InputStageFactors(const GraphPoint& point, const PalParams& r, double* factors) const;

  // Checks.
  HRESULT CheckConfiguration(const PalParams& r) const;
  HRESULT CheckFilters(const PalParams& r) const;

  // Gains and channels.
  void SelectLayout(bool eightChannel);
  const BandLayout& Layout() const { return *layout_; }
  HRESULT ConfigureGains(bool graphMode, PalParams& r);
  HRESULT ConfigureChannels(PalParams& r);
  HRESULT SetMaximumWDRCGain(const PalParams& r);
  void ClearMaximumWDRCGain() { maxStored_ = false; }
  bool MaximumStored() const { return maxStored_; }
  double StoredMaximum() const { return maxValue_; }
  double LastMaxChannelGain() const { return lastMaxChannelGain_; }
  HRESULT ChannelLevelSetup(PalParams& r);

  // The chip-domain and input-domain curves of a configured channel.
  CompressorCurve ChipCurve(const PalParams& r, int channel) const;
  CompressorCurve InputCurve(const PalParams& r, int channel) const;
  double WidebandBandFactor(const PalParams& r) const;

 private:
  PalState* state_ = nullptr;
  int kind_ = 0;
  TransducerCurve curves_[kCurveSlots];
  unsigned curvesGeneration_ = 0;
  std::array<double, 7> defaultCurve2_{};
  double reference_[4] = {};
  std::array<std::array<double, kSpectrumPoints>, 3> spectra_{};
  std::vector<GraphPoint> points_;
  std::vector<GraphPoint> spectrumPoints_;  // 100..8000 Hz, apart from the caller's list
  const BandLayout* layout_;
  bool maxStored_ = false;
  double maxValue_ = 0.0;
  double lastMaxChannelGain_ = 0.0;
};

bool EightChannelKind(int kind);

HRESULT CheckFilterSection(const FilterSection& s, const char* name);
HRESULT CheckCoefficientPair(double x, double y, const char* name);

// 80 weights of the speech-weighted spectrum, 100..8000 Hz.
extern const double kSpeechWeights[kSpectrumPoints];

}  // namespace pal
