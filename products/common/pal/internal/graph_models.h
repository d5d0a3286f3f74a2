// The four graph models over their common base.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <unordered_map>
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

  // How often the model computed a point of its own (a new frequency).
  int PointComputations() const { return pointComputations_; }

 protected:
  // Graph-mode gains and the configuration checks, shared by every model.
  HRESULT PrepareRecord();

  PalNumerics& pal_;
  PalParams record_;
  GraphPoint point_;
  double lastFrequency_ = -1.0;
  int pointComputations_ = 0;
};

// The curves of one prepared record share their frequencies and levels, so
// the model keeps what a point needs of its frequency alone and of its level
// alone. Of the frequency: the graph point with its transducer values and
// the band filter responses, kept while the transducer curves, the bandwidth
// and the band layout stay; and the record's filter magnitudes there, kept
// while a Prepare finds the filters as they were; and each filter-bank
// channel's response there, kept while the equaliser and the channel sizes
// stay; and the input side at the last levels asked there. Of the level:
// the channel gains, kept until the next Prepare.
class CSystemGraphModel : public CGraphModelCommon {
 public:
  using CGraphModelCommon::CGraphModelCommon;
  HRESULT Prepare() override;
  HRESULT CalcPoint(double level, double frequency, int channel, double* result) override;
  HRESULT PointAt(double level, GraphPoint& point, int channel, double* result) override;
  double OutputReference() const { return outputReference_; }
  // Builds the filter bank's taps from the channel gains at every point, as
  // the chip does, instead of from the kept per-channel responses; the
  // reference the kept responses are checked against.
  void SetDirectFilterBank(bool direct) { directFilterBank_ = direct; }

 private:
  struct FrequencyTerms {
    double asked = std::nan("");  // the frequency CalcPoint was given; NaN for a listed point
    GraphPoint point;
    BandSpan span;      // the bands a tone there reaches
    int responses = 0;  // offset of span.first's response in responses_
    BandPosition position;
    double near[3] = {};  // responses of bands position.band - 1 .. + 1
    // Of the filters numbered `filters`.
    unsigned filters = 0;
    double stage[kInputStageFactors];
    int stages = 0;
    double beforeLimiter = 1.0, afterLimiter = 1.0;  // the output filters either side of the limiter
    // The input side at the last levels asked here, which a step of the
    // gains leaves as it was: the amplitude after the input stage and the
    // input level, for the level, input calibration, input slot and filters.
    struct Input {
      double level = std::nan("");
      double b = 0.0, c = 0.0;
      int slot = -1;
      unsigned filters = 0;
      double r = 0.0, inputDb = 0.0;
    };
    Input input[3];
    int nextInput = 0;
    // Of the channel taps numbered `bank`: each bank channel's response here.
    unsigned bank = 0;
    int bankResponses = 0;  // offset in bankResponses_
  };
  using Gains = std::array<double, 16>;

  void KeepFrequencyTerms();
  FrequencyTerms& TermsFor(const GraphPoint& point);
  void FillTerms(FrequencyTerms& terms);
  void FillRecordTerms(FrequencyTerms& terms);
  HRESULT Evaluate(double level, FrequencyTerms& terms, int channel, double* result);
  void ToneGains(const FrequencyTerms& terms, double r, double* gains);
  const Gains& WidebandGains(double inputDb, const FrequencyTerms& terms);
  // keptGains: the wideband gains channelGain points into, if it does.
  double FilterBankGain(FrequencyTerms& terms, const double* channelGain, const Gains* keptGains, double level);
  double DirectFilterBankGain(const FrequencyTerms& terms, const double* channelGain, double level);
  double BandGain(int band, const double* channelGain) const;
  void KeepChannelTaps();
  void BandTaps(const double* bandGain, double* taps);
  void FillBankResponses(FrequencyTerms& terms);

  double outputReference_ = 0.0;
  double widebandFactor_ = 1.0;
  // What the filter magnitudes depend on, and its number.
  struct FilterInputs {
    FilterSection section[kSections];
    int frontEndMode = 0, inputFlagA = 0, inputFlagB = 0, iAmbitGraphType = 0;
    double directionalDelay = 0.0, micDistance = 0.0;
    bool operator==(const FilterInputs&) const = default;
  };
  FilterInputs filterInputs_;
  unsigned filters_ = 1;
  bool filtersKnown_ = false;
  // Per prepared record: both compressor curves of every channel, and every
  // band's equaliser factor, compressor channel and level channel.
  CompressorCurve chipCurve_[16];
  CompressorCurve inputCurve_[16];
  std::vector<double> bandFactor_;
  std::vector<int> bandChannel_;
  std::vector<int> levelChannel_;
  // Frequency terms by asked frequency and by listed point's frequency, and
  // what they were computed under.
  std::vector<FrequencyTerms> terms_;
  std::vector<double> responses_;
  // Both look-ups by a double's value; +0 and -0 are one key.
  struct ValueHash {
    std::size_t operator()(double v) const {
      uint64_t b = v == 0.0 ? 0 : std::bit_cast<uint64_t>(v);
      b = (b ^ (b >> 33)) * 0xff51afd7ed558ccdull;
      return static_cast<std::size_t>(b ^ (b >> 33));
    }
  };
  std::unordered_map<double, int, ValueHash> asked_, listed_;
  int lastTerms_ = 0;  // curves ask for their frequencies in turn
  unsigned termsCurves_ = 0;
  int termsWide_ = -1;
  const BandLayout* termsLayout_ = nullptr;
  // Channel gains: by input level in dB for a wideband source, each channel's
  // made when a point first reads it; by the last levels of each channel for
  // a tone.
  struct LevelGains {
    Gains gains;
    uint32_t known = 0;
    double input = 0.0, log2Input = 0.0;
  };
  std::unordered_map<double, LevelGains, ValueHash> widebandGains_;
  std::vector<uint32_t> windowChannels_;  // by band
  double lastInputDb_ = std::nan("");
  LevelGains* lastWidebandGains_ = nullptr;
  double lastP_[16], lastQ_[16], lastGain_[16];
  // Smoothed gains of the bands below, at and above smoothedBand_.
  const Gains* smoothedGains_ = nullptr;
  int smoothedBand_ = 0;
  double smoothed_[3] = {};
  // The filter bank's taps are linear in the channel gains: per channel that
  // holds a band, the taps of its bands at unit gain, made from these band
  // factors and channels; their number is `bank_`.
  std::vector<int> bankChannels_;
  std::vector<double> channelTaps_;
  std::vector<double> bankFactor_;
  std::vector<int> bankChannelOf_;
  const BandLayout* bankLayout_ = nullptr;
  unsigned bank_ = 0;
  std::vector<std::complex<double>> bankResponses_;
  std::vector<double> bankGains_;
  // A wideband source's gains as the taps of its level were made from.
  Gains bankLevelGains_{};
  double bankLevel_ = 0.0;
  bool bankLevelKept_ = false;
  std::vector<std::complex<double>> rotation_;
  bool directFilterBank_ = false;
  std::vector<double> taps_;
  bool tapsCached_ = false;
  double tapsLevel_ = 0.0;
  Gains tapsGains_{};
  std::vector<double> fft_;
  std::vector<double> bandScratch_;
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
