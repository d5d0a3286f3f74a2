/*
 * Evaluates one point of a hearing-aid style response graph at a time, as a level, a polar
 * magnitude or a noise level in dB. CreateGraphModel picks the model, the caller fills the record
 * that Setup returns, Prepare configures it, and then points are asked for by frequency or by
 * index into the graph list. The three small models compute straight from the record. The system
 * model follows a signal through input stage, compressor, filter bank, limiter and output curves,
 * and keeps intermediate results in caches. Generation numbers and whole-cache clears tell it
 * which results still hold, so a new dependency needs a matching number, key or clear.
 */
#include "graph_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "real_fft.h"

namespace pal {
namespace {

constexpr int kMsgBadGraph = 33, kMsgBadFrequencyIndex = 43, kMsgNoCrossover = 51;

double Magnitude(const GraphPoint& p, const FilterSection& s) {
  return BiquadMagnitude(p, s.Num0, s.Num1, s.Num2, s.Den1, s.Den2);
}

// Sections that are off count as a factor of 1, so with none enabled the product is 1.
double EnabledMagnitudes(const GraphPoint& p, const PalParams& r, std::initializer_list<int> sections) {
  double x = 1.0;
  for (int i : sections)
    if (r.Section[i].Enabled) x *= Magnitude(p, r.Section[i]);
  return x;
}

// The polar plot draws 0 for modes outside this set. The live polar plot takes only 15 to 17 of
// them, so modes 2 and 8 draw 0 there.
bool Directional(int mode) { return mode == 2 || mode == 8 || mode == 15 || mode == 16 || mode == 17; }

}  // namespace

// On failure the caller's pointer keeps whatever it held, since it is reset only once a model
// exists.
HRESULT CreateGraphModel(PalNumerics& numerics, int type, std::unique_ptr<CGraphModel>* result) {
  if (!result) return E_POINTER;
  CGraphModel* model = nullptr;
  switch (type) {
    case kSystemGraph: model = new (std::nothrow) CSystemGraphModel(numerics); break;
    case kPolarGraph: model = new (std::nothrow) CPolarPlotModel(numerics); break;
    case kLivePolarGraph: model = new (std::nothrow) CLivePolarPlotModel(numerics); break;
    case kNoiseGraph: model = new (std::nothrow) CNoiseShapingModel(numerics); break;
    // The crossover type is recognised but has no model, so it gets its own message rather than
    // the one for unknown types.
    case kCrossoverGraph: return PalRaiseMessage(kMsgNoCrossover, kPalDeviceError);
    default: return PalRaiseMessage(kMsgBadGraph, kPalDeviceError);
  }
  if (!model) return E_OUTOFMEMORY;
  result->reset(model);
  return S_OK;
}

// Only a reference is kept, so the numerics object must outlive the model.
CGraphModelCommon::CGraphModelCommon(PalNumerics& numerics) : pal_(numerics) {}

HRESULT CGraphModelCommon::CalcPoint(double level, double frequency, int channel, double* result) {
  if (!result) return E_POINTER;
  // Repeated calls at one frequency, such as a polar sweep over angles, reuse the point.
  if (frequency != lastFrequency_) {
    ComputeGraphPoint(point_, frequency, pal_.State().WideBandwidth, pal_.Layout().taps);
    lastFrequency_ = frequency;
    ++pointComputations_;
  }
  return PointAt(level, point_, channel, result);
}

HRESULT CGraphModelCommon::CalcPointByFreqIndex(double level, int index, int channel, double* result) {
  if (!result) return E_POINTER;
  // The range check has to come before Point(index). This path uses the listed point and leaves
  // point_ and lastFrequency_ alone.
  if (index < 0 || index >= pal_.GraphPointCount()) return PalRaiseMessage(kMsgBadFrequencyIndex, kPalRangeError);
  return PointAt(level, pal_.Point(index), channel, result);
}

HRESULT CGraphModelCommon::PrepareRecord() {
  if (HRESULT hr = pal_.ConfigureGains(true, record_); FAILED(hr)) return hr;
  // The memory write's whole check: a record the chip cannot run is not drawn.
  return pal_.CheckConfiguration(record_);
}

// Resets what depends on the gains before anything can fail, then rebuilds the per-record tables.
// Terms that depend on frequency alone survive, which makes stepping a gain and redrawing cheap.
HRESULT CSystemGraphModel::Prepare() {
  widebandGains_.clear();
  // This pointer and lastWidebandGains_ point into the map just cleared, so they must be dropped
  // with it.
  smoothedGains_ = nullptr;
  lastInputDb_ = std::nan("");
  lastWidebandGains_ = nullptr;
  // NaN differs from every value, so ToneGains recomputes each channel on first use; lastP_ alone
  // is enough because either mismatch triggers it.
  std::fill(std::begin(lastP_), std::end(lastP_), std::nan(""));
  tapsCached_ = false;
  bankLevelKept_ = false;
  if (HRESULT hr = PrepareRecord(); FAILED(hr)) {
    // Points asked now see the half-configured record; nothing of it is kept.
    ++filters_;
    // Forces the next successful Prepare to take a new number even if its filters equal the last
    // known ones.
    filtersKnown_ = false;
    return hr;
  }
  FilterInputs filters;
  std::copy(std::begin(record_.Section), std::end(record_.Section), filters.section);
  filters.frontEndMode = record_.Work.FrontEndMode;
  filters.inputFlagA = record_.Work.InputFlagA;
  filters.inputFlagB = record_.Work.InputFlagB;
  filters.iAmbitGraphType = pal_.iAmbitGraphType;
  filters.directionalDelay = record_.DirectionalDelay;
  filters.micDistance = pal_.State().CtlX65;
  // Terms stamped with an older number refill themselves in Evaluate. An unchanged filter set
  // keeps its number, so the magnitudes already computed stay in use.
  if (!filtersKnown_ || !(filters == filterInputs_)) {
    filterInputs_ = filters;
    filtersKnown_ = true;
    ++filters_;
  }
  // The calibration values are written into the record after the filter comparison; Evaluate
  // compares them by value for its kept inputs instead.
  pal_.InputCalibration(record_, &record_.Work.CalibrationB, &record_.Work.CalibrationC);
  const double x = pal_.State().CtlX16;
  // Up to 50 the control value is itself the reference. Above 50 it is used less T(3) if curve 3
  // exists, otherwise the default applies: 120 with a T(3) of 20 gives 100.
  outputReference_ = x <= 50 ? x : pal_.Curve(3) ? x - pal_.T(3) : kDefaultOutputReference;
  widebandFactor_ = pal_.WidebandBandFactor(record_);
  for (int c = 0; c < 16; ++c) {
    chipCurve_[c] = pal_.ChipCurve(record_, c);
    inputCurve_[c] = pal_.InputCurve(record_, c);
  }
  const BandLayout& layout = pal_.Layout();
  bandFactor_.resize(layout.bands);
  bandChannel_.resize(layout.bands);
  for (int b = 0; b < layout.bands; ++b) {
    const int eq = EqualiserBandOf(layout, b);
    // A code is an attenuation in dB, so 6 gives a factor of about 0.501. The FFT-bank kinds 6 to
    // 9 count the other way: there 31 gives 0 dB and 25 gives 6 dB.
    int a = eq >= 0 ? record_.Work.EqBandGainCode[eq] : 0;
    const int kind = pal_.Kind();
    if (layout.fftBank && kind >= 6 && kind <= 9) a = 31 - a;
    bandFactor_[b] = std::pow(10.0, -a / 20.0);
    bandChannel_[b] = ChannelFromSizes(b, record_.ChannelSize, 16);
  }
  // The channels a tone's band levels add up in, as the level set-up counts them.
  levelChannel_.assign(layout.bands, -1);
  // Sizes 3 and 2 put bands 0 to 2 in channel 0 and bands 3 and 4 in channel 1. Bands past the
  // sizes stay at -1 and add to no channel's level.
  for (int c = 0, band = 0; c < 16; ++c)
    for (int k = 0; k < record_.ChannelSize[c] && band < layout.bands; ++k) levelChannel_[band++] = c;
  // The channels of the nine bands around each band: those a wideband
  // source's point reads outside the filter bank, which reads every one.
  windowChannels_.assign(layout.bands, 0u);
  // One bit per channel; near the ends of the layout the window is cut short. WidebandGains
  // computes only the channels set here, so the reach must match the window FilterBankGain fills.
  for (int h = 0; h < layout.bands; ++h)
    for (int b = std::max(h - 4, 0); b <= h + 4 && b < layout.bands; ++b)
      if (bandChannel_[b] >= 0) windowChannels_[h] |= 1u << bandChannel_[b];
  if (layout.fftBank) KeepChannelTaps();
  return S_OK;
}

// A step of a channel's gain changes no channel's taps; the equaliser and
// the channel sizes do.
void CSystemGraphModel::KeepChannelTaps() {
  const BandLayout& layout = pal_.Layout();
  // A bank_ of 0 means no taps have been made yet. The layout is compared by address, the factors
  // and channels by value.
  if (bank_ != 0 && bankLayout_ == &layout && bankFactor_ == bandFactor_ && bankChannelOf_ == bandChannel_) return;
  bankLayout_ = &layout;
  bankFactor_ = bandFactor_;
  bankChannelOf_ = bandChannel_;
  bankChannels_.clear();
  // Lists each channel once, in order of its first band. That position is the row in channelTaps_
  // and the place in a term's block of responses.
  for (int c : bandChannel_)
    if (c >= 0 && std::find(bankChannels_.begin(), bankChannels_.end(), c) == bankChannels_.end())
      bankChannels_.push_back(c);
  channelTaps_.resize(bankChannels_.size() * layout.taps);
  bankGains_.resize(layout.bands);
  for (std::size_t i = 0; i < bankChannels_.size(); ++i) {
    // Bands of other channels are zeroed, so row i is the bank with channel i at gain 1 and the
    // rest silent.
    for (int b = 0; b < layout.bands; ++b) bankGains_[b] = bandChannel_[b] == bankChannels_[i] ? bandFactor_[b] : 0.0;
    BandTaps(bankGains_.data(), channelTaps_.data() + i * layout.taps);
  }
  // The new number and the clear belong together: offsets stored in terms refer to the pool being
  // emptied, and the number keeps them from being read again.
  ++bank_;
  bankResponses_.clear();
}

// The taps of one set of band gains: the gains and their mirror image
// transformed, the real parts windowed around the delay.
void CSystemGraphModel::BandTaps(const double* bandGain, double* taps) {
  const BandLayout& layout = pal_.Layout();
  const int bands = layout.bands, n = layout.fftLength;
  fft_.resize(n);
  std::copy(bandGain, bandGain + bands, fft_.begin());
  // Appends bands - 2 down to 1, so the end bands are not doubled. With 65 bands the 63 mirrored
  // values fill a length of 128.
  for (int b = bands - 2, i = bands; b >= 1; --b, ++i) fft_[i] = fft_[b];
  RealFft(fft_.data(), 1, n);
  for (int k = 0; k < n / 2; ++k) fft_[k] /= n;
  // Overwrites the upper half with the lower one mirrored, making the sequence even around index
  // 0.
  for (int k = 1; k < n / 2; ++k) fft_[n - k] = fft_[k];
  // Starts delay places before index 0 and wraps, so the centre lands on tap number delay. With
  // length 128 and delay 32, k runs from 96 to 127 and then from 0.
  for (int i = 0, k = n - layout.delay; i < layout.taps; ++i, k = k + 1 == n ? 0 : k + 1)
    taps[i] = fft_[k] * layout.window[i];
}

// Each bank channel's response at the terms' frequency: its taps summed
// with e^(j w i), turned by rotation as the direct sum turns it.
void CSystemGraphModel::FillBankResponses(FrequencyTerms& t) {
  const int taps = bankLayout_ ? bankLayout_->taps : 0;
  // The rotation is worked out once per frequency and shared by the channels.
  rotation_.resize(taps);
  double c = 1.0, s = 0.0;
  for (int i = 0; i < taps; ++i) {
    rotation_[i] = {c, s};
    // The old cosine is still needed for the sine on the next line, hence the temporary.
    const double next = c * t.point.cosW - s * t.point.sinW;
    s = s * t.point.cosW + c * t.point.sinW;
    c = next;
  }
  // An offset rather than a pointer, because appending may move the vector. Blocks already there
  // keep their offsets.
  t.bankResponses = static_cast<int>(bankResponses_.size());
  for (std::size_t k = 0; k < bankChannels_.size(); ++k) {
    const double* tap = channelTaps_.data() + k * taps;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < taps; ++i) {
      re += tap[i] * rotation_[i].real();
      im += tap[i] * rotation_[i].imag();
    }
    bankResponses_.emplace_back(re, im);
  }
  t.bank = bank_;
}

// Frequency terms hold while the transducer curves, the bandwidth and the
// band layout they were computed under stay.
void CSystemGraphModel::KeepFrequencyTerms() {
  // Must run before a term is looked up. Terms hold offsets into the response pools and the maps
  // hold indices into terms_, so they are all cleared together.
  const unsigned curves = pal_.CurvesGeneration();
  const int wide = pal_.State().WideBandwidth;
  const BandLayout* layout = &pal_.Layout();
  if (curves == termsCurves_ && wide == termsWide_ && layout == termsLayout_) return;
  terms_.clear();
  responses_.clear();
  bankResponses_.clear();
  asked_.clear();
  listed_.clear();
  lastTerms_ = 0;
  termsCurves_ = curves;
  termsWide_ = wide;
  termsLayout_ = layout;
}

HRESULT CSystemGraphModel::CalcPoint(double level, double frequency, int channel, double* result) {
  if (!result) return E_POINTER;
  KeepFrequencyTerms();
  const int size = static_cast<int>(terms_.size());
  // Tries the last term, then the one after it, and only then the map. A curve redrawn over the
  // same frequencies thus rarely needs hashing.
  int i = lastTerms_;
  if (i >= size || terms_[i].asked != frequency) ++i;
  if (i >= size || terms_[i].asked != frequency) {
    // The index stored is the size before the append, which is where the new term lands.
    const auto [at, added] = asked_.try_emplace(frequency, size);
    if (added) {
      FrequencyTerms& terms = terms_.emplace_back();
      terms.asked = frequency;
      ComputeGraphPoint(terms.point, frequency, pal_.State().WideBandwidth, pal_.Layout().taps);
      ++pointComputations_;
      FillTerms(terms);
    }
    // An index is safe to keep across appends; a reference into terms_ would not be.
    i = at->second;
  }
  lastTerms_ = i;
  return Evaluate(level, terms_[i], channel, result);
}

HRESULT CSystemGraphModel::PointAt(double level, GraphPoint& point, int channel, double* result) {
  KeepFrequencyTerms();
  // Evaluation works on the term's own copy of the point, not on the caller's.
  return Evaluate(level, TermsFor(point), channel, result);
}

// A listed point is known by its frequency; the graph list may have been
// set again since, so its terms hold only while their point agrees.
CSystemGraphModel::FrequencyTerms& CSystemGraphModel::TermsFor(const GraphPoint& point) {
  const auto [at, added] = listed_.try_emplace(point.frequency, static_cast<int>(terms_.size()));
  if (!added) {
    const GraphPoint& p = terms_[at->second].point;
    if (p.cosW == point.cosW && p.sinW == point.sinW && p.cosTapsW == point.cosTapsW &&
        p.negSinTapsW == point.negSinTapsW)
      return terms_[at->second];
    // The outdated term stays in terms_ but the map now leads to its replacement, appended next at
    // exactly this index.
    at->second = static_cast<int>(terms_.size());
  }
  FrequencyTerms& terms = terms_.emplace_back();
  terms.point = point;
  FillTerms(terms);
  return terms;
}

void CSystemGraphModel::FillTerms(FrequencyTerms& t) {
  const BandLayout& layout = pal_.Layout();
  const double f = t.point.frequency;
  bandScratch_.resize(layout.bands);
  t.span = BandFilterResponses(f, layout.bands, layout.spacing, layout.prototype, bandScratch_.data());
  t.responses = static_cast<int>(responses_.size());
  // Only the reached bands are stored, packed, so band b is found at responses + b - span.first.
  for (int b = t.span.first; b <= t.span.last; ++b) responses_.push_back(bandScratch_[b]);
  t.position = LocateBand(f, layout.spacing, layout.bands, pal_.State().WideBandwidth);
  for (int d = 0; d < 3; ++d) {
    const int b = t.position.band - 1 + d;
    // Neighbours beyond either end of the layout get response 0 and so drop out of the mix in
    // FilterBankGain. They are copied because the scratch is reused for the next frequency.
    t.near[d] = b >= 0 && b < layout.bands ? bandScratch_[b] : 0.0;
  }
}

// Stamps the terms with the current filter number, so this runs once per frequency until Prepare
// finds other filters.
void CSystemGraphModel::FillRecordTerms(FrequencyTerms& t) {
  t.stages = pal_.InputStageFactors(t.point, record_, t.stage);
  t.beforeLimiter = EnabledMagnitudes(t.point, record_, {6, 7});
  t.afterLimiter = EnabledMagnitudes(t.point, record_, {8, 10});
  t.filters = filters_;
}

double CSystemGraphModel::BandGain(int band, const double* channelGain) const {
  const int channel = bandChannel_[band];
  // A band that belongs to no channel is silent, whatever its equaliser factor.
  return bandFactor_[band] * (channel >= 0 ? channelGain[channel] : 0.0);
}

// The level set-up's channel levels for one tone of amplitude r, summed over
// the bands it reaches only: the others add nothing.
void CSystemGraphModel::ToneGains(const FrequencyTerms& t, double r, double* gains) {
  const double* response = responses_.data() + t.responses;
  double sums[16] = {}, total = 0.0;
  for (int b = t.span.first; b <= t.span.last; ++b) {
    const double x = response[b - t.span.first] * r;
    const double a = x * x;
    // The total also counts bands without a level channel. Levels add as powers: amplitudes 0.3
    // and 0.4 in one channel make 0.5.
    total += a;
    if (const int c = levelChannel_[b]; c >= 0) sums[c] += a;
  }
  const double whole = std::sqrt(std::max(total, 0.0));
  const bool eight = EightChannelKind(pal_.Kind());
  const double weight = eight ? record_.WidebandWeight : 0.0;
  const int count = std::clamp(record_.ChannelCount, 0, 16);
  for (int c = 0; c < count; ++c) {
    const double q = std::sqrt(std::max(sums[c], 0.0));
    // For the eight-channel kinds the level leans towards the whole signal: weight 0.25, channel
    // 0.6 and whole 1.0 give 0.75 * 0.6 + 0.25 * 1.0 = 0.7.
    const double p = eight ? (1.0 - weight) * q + weight * whole : q;
    // Channels the tone does not reach keep their levels from point to point.
    if (p != lastP_[c] || q != lastQ_[c]) {
      lastP_[c] = p;
      lastQ_[c] = q;
      lastGain_[c] = ChannelIoGain(p, q, chipCurve_[c]);
    }
    gains[c] = lastGain_[c];
  }
}

const CSystemGraphModel::Gains& CSystemGraphModel::WidebandGains(double inputDb, const FrequencyTerms& t) {
  if (!lastWidebandGains_ || inputDb != lastInputDb_) {
    // Bounds the map before inserting. The pointer to the last entry also dies in the clear, but
    // is set again below before use.
    if (widebandGains_.size() > 4096) {
      widebandGains_.clear();
      smoothedGains_ = nullptr;  // its address may come back for other gains
    }
    const auto [at, added] = widebandGains_.try_emplace(inputDb);
    LevelGains& level = at->second;
    if (added) {
      level.input = std::pow(10.0, inputDb / 20.0);
      level.log2Input = std::log(level.input) / kLn2;
      level.gains.fill(1.0);
    }
    lastInputDb_ = inputDb;
    // Entries of an unordered_map do not move when it grows, so their addresses can be held until
    // a clear.
    lastWidebandGains_ = &level;
  }
  LevelGains& level = *lastWidebandGains_;
  const int count = std::clamp(record_.ChannelCount, 0, 16);
  const int h = t.position.band, windows = static_cast<int>(windowChannels_.size());
  // The FFT bank mixes every channel into each point; the other layouts need only the channels
  // near the tone's band.
  uint32_t wanted = pal_.Layout().fftBank ? ~0u : windows > 0 ? windowChannels_[std::clamp(h, 0, windows - 1)] : 0u;
  wanted &= (1u << count) - 1u;
  // Visits the set bits that are not yet known, lowest first; the and with missing - 1 drops the
  // bit just handled, so 0110 becomes 0100.
  for (uint32_t missing = wanted & ~level.known; missing; missing &= missing - 1) {
    const int c = std::countr_zero(missing);
    level.gains[c] = WidebandIoGain(level.input, level.log2Input, inputCurve_[c]);
  }
  level.known |= wanted;
  return level.gains;
}

// The chip's way: the channel gains put on their bands, made into taps, and
// the taps summed at the point.
double CSystemGraphModel::DirectFilterBankGain(const FrequencyTerms& t, const double* channelGain, double level) {
  const BandLayout& layout = pal_.Layout();
  const GraphPoint& point = t.point;
  // With input type 0 the gains change from one frequency to the next, so they are compared at
  // each point. Other types look again only when the asked level changes.
  if (!tapsCached_ || tapsLevel_ != level || pal_.sourceInputType == 0) {
    // The same gains make the same taps.
    if (!tapsCached_ || std::memcmp(tapsGains_.data(), channelGain, sizeof tapsGains_) != 0) {
      bankGains_.resize(layout.bands);
      for (int b = 0; b < layout.bands; ++b) bankGains_[b] = BandGain(b, channelGain);
      taps_.resize(layout.taps);
      BandTaps(bankGains_.data(), taps_.data());
      std::memcpy(tapsGains_.data(), channelGain, sizeof tapsGains_);
    }
    tapsCached_ = true;
    tapsLevel_ = level;
  }
  // e^(j w i) by rotation: one complex multiply per tap.
  double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
  for (int i = 0; i < layout.taps; ++i) {
    re += taps_[i] * c;
    im += taps_[i] * s;
    const double next = c * point.cosW - s * point.sinW;
    s = s * point.cosW + c * point.sinW;
    c = next;
  }
  return std::sqrt(re * re + im * im);
}

double CSystemGraphModel::FilterBankGain(FrequencyTerms& t, const double* channelGain, const Gains* keptGains,
                                         double level) {
  const BandLayout& layout = pal_.Layout();
  const int bands = layout.bands;
  if (layout.fftBank) {
    if (directFilterBank_) return DirectFilterBankGain(t, channelGain, level);
    // The taps of the gains are the channels' taps weighted by the gains, so
    // the response is the channels' responses weighted alike.
    if (t.bank != bank_) FillBankResponses(t);
    // Taps made for a wideband source hold while the asked level stays, even
    // where the input limit moves the gains within it.
    if (pal_.sourceInputType != 0) {
      // Holds the first gains seen at this level, matching DirectFilterBankGain, which also keeps
      // its taps while the level stays.
      if (!bankLevelKept_ || bankLevel_ != level) {
        std::copy(channelGain, channelGain + bankLevelGains_.size(), bankLevelGains_.begin());
        bankLevel_ = level;
        bankLevelKept_ = true;
      }
      channelGain = bankLevelGains_.data();
    }
    const std::complex<double>* h = bankResponses_.data() + t.bankResponses;
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < bankChannels_.size(); ++k) {
      const double g = channelGain[bankChannels_[k]];
      re += g * h[k].real();
      im += g * h[k].imag();
    }
    return std::sqrt(re * re + im * im);
  }

  // The smoothed gains around a band hold for every frequency in it while
  // the gains stay (a wideband source's, kept per level).
  const int h = t.position.band;
  // A tone passes no kept gains and so smooths afresh each time. For kept gains the address
  // identifies the set, which works because channels already computed in it are not rewritten
  // before a clear.
  if (!keptGains || keptGains != smoothedGains_ || h != smoothedBand_) {
    double window[9];
    for (int d = -4; d <= 4; ++d) {
      const int b = h + d;
      window[d + 4] = (b >= 0 && b < bands) ? BandGain(b, channelGain) : 0.0;
    }
    // The pointer passed starts three bands below the band being smoothed. For h = 10 the window
    // holds bands 6 to 14, and d = 0 smooths band 9 from band 6 on.
    for (int d = 0; d < 3; ++d) smoothed_[d] = SmoothAcrossBands(&window[d], h - 1 + d, bands);
    smoothedGains_ = keptGains;
    smoothedBand_ = h;
  }
  const double below = t.near[0], at = t.near[1], above = t.near[2];
  const bool last = h >= bands - 1;
  // With lowerHalf set the band is mixed with the one above, otherwise with the one below. The
  // last band has none above and stands alone; there a response of exactly 0 yields a gain of 1 if
  // lowerHalf is set.
  if (t.position.lowerHalf) {
    if (last) return at == 0.0 ? 1.0 : smoothed_[1] * at;
    return smoothed_[1] * at + smoothed_[2] * above;
  }
  if (last) return smoothed_[1] * at;
  return smoothed_[0] * below + smoothed_[1] * at;
}

HRESULT CSystemGraphModel::Evaluate(double levelDb, FrequencyTerms& t, int channel, double* result) {
  // Must come first: the stage factors and the filter number are used for the kept inputs below.
  if (t.filters != filters_) FillRecordTerms(t);
  GraphPoint& point = t.point;
  const PalWork& w = record_.Work;
  const int slot = pal_.InputSlot(record_);
  const FrequencyTerms::Input* input = nullptr;
  for (const FrequencyTerms::Input& in : t.input)
    if (in.level == levelDb && in.b == w.CalibrationB && in.c == w.CalibrationC && in.slot == slot &&
        in.filters == t.filters)
      input = &in;
  if (!input) {
    double levelExponentDb, inputDb;
    if (HRESULT hr = pal_.InputLevelDb(record_, levelDb, point, w.CalibrationB, w.CalibrationC, true, &levelExponentDb,
                                       &inputDb);
        FAILED(hr))
      return hr;
    // The three slots are refilled in turn, so curves at up to three levels can alternate without
    // recomputing. A failed level look-up returns before a slot is touched.
    FrequencyTerms::Input& in = t.input[t.nextInput];
    t.nextInput = (t.nextInput + 1) % 3;
    in = {levelDb, w.CalibrationB, w.CalibrationC,
          slot,    t.filters,      ScaleInOrder(std::pow(10.0, levelExponentDb / 20.0), t.stage, t.stages),
          inputDb};
    input = &in;
  }
  const double r = input->r, inputDb = input->inputDb;

  // Channels past the count hold no bands.
  Gains tone;
  const Gains* kept = nullptr;
  if (pal_.sourceInputType == 0) {
    const int count = std::clamp(record_.ChannelCount, 0, 16);
    // ToneGains writes only the counted channels, so the rest are set here; the direct path
    // compares and copies all sixteen.
    std::fill(tone.begin() + count, tone.end(), 1.0);
    ToneGains(t, r, tone.data());
  } else {
    kept = &WidebandGains(inputDb, t);
  }

  // The order from here on matters, since the limiter sees the signal after the first filters,
  // volume and scale, but before the last filters.
  double e = r * FilterBankGain(t, kept ? kept->data() : tone.data(), kept, levelDb) * t.beforeLimiter;
  if (pal_.noExternalVolumeControl) e *= record_.InternalVolumeLevel;
  e *= w.OutputScale[channel == 1 ? 0 : 1];
  const double l = std::abs(e) * widebandFactor_;
  // The level is judged with the wideband factor but the cut is applied to e, which ends at
  // 2^AgcoLog2 / widebandFactor_. With AgcoLog2 -1, factor 2 and e 0.5, l is 1 and e becomes 0.25.
  if (l > w.AgcoThreshold && l > 0.0) e *= std::pow(2.0, w.AgcoLog2 - std::log(l) / kLn2);
  e *= t.afterLimiter;
  // The limit is divided by the square root of 2 before it caps e, so a limit of 1 holds e to
  // about 0.707.
  e = std::min(e, w.PowerControlLimit / kSqrt2);

  // A null of the directional response or a filter zero leaves e at 0.
  double db = 20.0 * std::log10(std::max(e, 1e-6)) + (channel == 1 ? kDefaultOutputReference : outputReference_);
  // The floor of 1e-6 above keeps the logarithm finite, at -120 dB before the reference. Curve 3
  // is then added in dB.
  if (pal_.Curve(3)) {
    double t3;
    if (HRESULT hr = pal_.CurveAt(3, point.frequency, &point, &t3); FAILED(hr)) return hr;
    db += t3;
  }
  // Curve 4 is a ceiling on the finished level, so it has to come after curve 3. The result is
  // written only once both look-ups have succeeded.
  if (pal_.Curve(4)) {
    double t4;
    if (HRESULT hr = pal_.CurveAt(4, point.frequency, &point, &t4); FAILED(hr)) return hr;
    db = std::min(db, t4);
  }
  *result = db;
  return S_OK;
}

// The first argument is an angle in radians here, and the result is a linear magnitude, not dB.
HRESULT CPolarPlotModel::PointAt(double angle, GraphPoint& point, int, double* result) {
  if (!Directional(record_.Work.FrontEndMode)) {
    *result = 0.0;
    return S_OK;
  }
  const double w = kTwoPi * point.frequency;
  const double beta = w * record_.DirectionalDelay / 1e6;
  // The phase is that of a first-order low-pass with time constant DirectionalDelay in
  // microseconds, plus the travel time between the microphones for this angle.
  const double phi = std::atan(beta) + std::cos(angle) * w * pal_.State().CtlX65 / kSpeedOfSound / 1000.0;
  const double norm = std::sqrt(1.0 + beta * beta);
  // Real and imaginary parts of 1 minus the delayed signal, which the low-pass shrinks by norm. At
  // frequency 0 both are 0, a full null; a phase of pi with norm 1 would give 2.
  const double u = 1.0 - std::cos(phi) / norm, v = std::sin(phi) / norm;
  *result = std::sqrt(u * u + v * v);
  return S_OK;
}

HRESULT CLivePolarPlotModel::PointAt(double angle, GraphPoint& point, int, double* result) {
  const int mode = record_.Work.FrontEndMode;
  if (mode != 15 && mode != 16 && mode != 17) {
    *result = 0.0;
    return S_OK;
  }
  // The constant is the speed of sound, 343 m/s, in millimetres per second, so the distance is in
  // millimetres.
  const double q = kTwoPi * point.frequency * pal_.State().CtlX65 / 343000.0;
  const double c = std::cos(angle);
  // At angle 0 the second term vanishes, leaving |sin(2q)|; at pi the first does, leaving that
  // times |livePolarValue|. An exact 0 is replaced by 1e-6, so the result stays positive.
  const double x = std::abs(std::sin((c + 1.0) * q) - std::sin(q * (1.0 - c)) * pal_.livePolarValue);
  *result = x == 0.0 ? 1e-6 : x;
  return S_OK;
}

// The level argument is ignored. With no section enabled the product is 1 and the point is
// NoiseLevelDb itself; a product of 0.5 lies about 6.02 dB below it. A product of 0 has no
// logarithm and gives plain 0.
HRESULT CNoiseShapingModel::PointAt(double, GraphPoint& point, int, double* result) {
  double product = 1.0;
  for (const FilterSection& s : record_.NoiseSection)
    if (s.Enabled) product *= Magnitude(point, s);
  *result = product > 0.0 ? 20.0 * std::log10(product) + record_.Work.NoiseLevelDb : 0.0;
  return S_OK;
}

}  // namespace pal
