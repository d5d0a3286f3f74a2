// Gain and channel configuration: the chip quantities of every channel from
// its physical curve before a memory is written or a graph prepared, and the
// reverse after a memory has been read.
//
// The compressor words hold log2 levels as the chip's detector sees them:
// CurveWordA the lower threshold (e), CurveWordB the upper threshold (u; on
// the 8-channel layout u relative to e), GainWord the squelch knee.
#include <algorithm>
#include <cmath>

#include "numerics.h"
#include "pal_bits.h"

namespace pal {
namespace {

constexpr int kMsgCrossover375 = 19, kMsgBandsExceeded = 49, kMsgCrossover250 = 72;
constexpr double kMaxWidebandGain = 63095.0;
constexpr double kKneeFloor = 1.0 / 524288.0;  // 2^-19

double Db(double linear) { return 20.0 * std::log10(linear); }
double Linear(double db) { return std::pow(10.0, db / 20.0); }
double Log2(double x) { return std::log(x) / kLn2; }
// Zero has no logarithm; -20 lies just below the -19 of kKneeFloor.
double Log2OrFloor(double x) { return x > 0.0 ? Log2(x) : -20.0; }

double RatioValue(int code) { return code == 1 ? 0.5 : code == 2 ? 0.333 : 0.0; }

// Levels decoded without an input curve lie in the chip's domain; the
// product shows them 130 dB apart from the acoustic ones.
double Rebase(double db, bool inputCurve) {
  // With an input curve -60 becomes 70, and without one 70 becomes -60. A level already on the
  // right side of zero, or at zero, is unchanged.
  if (db < 0.0 && inputCurve) return db + 130.0;
  if (db > 0.0 && !inputCurve) return db - 130.0;
  return db;
}

}  // namespace

void PalNumerics::SelectLayout(bool eightChannel) {
  // Picks the table that layout_ points to, so it must run before anything that reads layout_.
  const int wide = state_ ? state_->WideBandwidth : 0;
  layout_ = eightChannel ? &EightChannelLayout(wide) : &SixteenChannelLayout(wide);
}

double PalNumerics::WidebandBandFactor(const PalParams& r) const {
  return BandWidthFactor(std::max(r.Work.WidebandEndBand, 4) - r.Work.WidebandStartBand);
}

CompressorCurve PalNumerics::ChipCurve(const PalParams& r, int c) const {
  const ChannelRecord& ch = r.Channel[c];
  CompressorCurve k;
  k.G0 = ch.LowGain;
  k.L2 = ch.CurveWordA;
  k.TL = std::pow(2.0, ch.CurveWordA);
  // On the layout with fftBank set the upper word is relative to the lower: words of -10 and 4
  // mean an upper threshold of 2^-6.
  k.TU = std::pow(2.0, ch.CurveWordB + (layout_->fftBank ? ch.CurveWordA : 0.0));
  k.GH = ch.HighGain;
  k.s = ch.SlopeWord;
  k.squelch = ch.SquelchRatio != 0;
  k.TE = std::pow(2.0, ch.GainWord);
  // Scaled so that a knee at the lowest level, 2^-19, gives 1.
  k.k = 1.0 / k.TE / 524288.0;
  k.ER = RatioValue(ch.SquelchRatio);
  return k;
}

CompressorCurve PalNumerics::InputCurve(const PalParams& r, int c) const {
  const ChannelRecord& ch = r.Channel[c];
  CompressorCurve k;
  k.G0 = ch.LowGain;
  k.TL = ch.LowerThreshold;
  // Log2Lower, SquelchK and SquelchRatioValue come from the work record, so ConfigureGains must
  // have filled it before this curve is used.
  k.L2 = r.Work.Channel[c].Log2Lower;
  k.TU = ch.UpperThreshold;
  k.GH = ch.HighGain;
  k.s = ch.SlopeWord;
  k.squelch = ch.SquelchRatio != 0;
  k.TE = ch.SquelchThreshold;
  k.k = r.Work.Channel[c].SquelchK;
  k.ER = r.Work.Channel[c].SquelchRatioValue;
  return k;
}

// Turns decibel settings into chip values, in place. The channels' common gain is taken out of
// LowGainDb and HighGainDb and moved to the wideband gain, so a second run on the same record
// would find it gone and set MaxGainDb to zero. Start each run from the original decibel gains, as
// SetMaximumWDRCGain does with its copy.
HRESULT PalNumerics::ConfigureGains(bool graphMode, PalParams& r) {
  if (refresh) refresh(*this);
  PalWork& w = r.Work;
  const int wide = state_->WideBandwidth;
  const DelayCode delay = FractionalDelayCode(r.DirectionalDelay, wide, kind_);
  r.DelayCoefA = delay.c1;
  r.DelayCoefB = delay.c2;
  r.DelaySamples = delay.samples;

  const bool eight = EightChannelKind(kind_) || kind_ == 7 || kind_ == 9;
  SelectLayout(eight);
  const int bands = layout_->bands;
  const int count = std::clamp(r.ChannelCount, 0, 16);

  // Crossover edges become channel widths, and the last channel takes what remains: with 16 bands
  // and edges at 4 and 10, three channels get 4, 6 and 6.
  r.ChannelSize[0] = count < 2 ? bands : w.CrossoverEdge[0];
  for (int i = 1; i < 16; ++i)
    r.ChannelSize[i] = (i <= count - 2 && i < 15) ? w.CrossoverEdge[i] - w.CrossoverEdge[i - 1] : 0;
  if (count > 1) r.ChannelSize[count - 1] = bands - w.CrossoverEdge[count - 2];

  double a;
  double m;
  // A stored maximum replaces the search, which keeps the common gain the same from one record to
  // the next. The low-gain maximum is then not needed, because GainShift is fixed below.
  if (maxStored_) {
    m = maxValue_;
    a = -1e300;
  } else {
    a = -1e300;
    double h = -1e300;
    for (int c = 0; c < count; ++c) {
      a = std::max(a, r.Channel[c].LowGainDb);
      h = std::max(h, r.Channel[c].HighGainDb);
    }
    lastMaxChannelGain_ = a;
    // The low gains count towards the maximum only in the eight-channel case; otherwise the
    // highest HighGainDb decides alone.
    m = (eight && a > h) ? a : h;
  }
  // Rounded to whole decibels: 12.4 gives 12 and 12.5 gives 13. A maximum that rounds to zero or
  // less is left in the channels.
  const int M = static_cast<int>(std::trunc(m + 0.5));
  if (M > 0) {
    w.MaxGainDb = M;
    for (int c = 0; c < count; ++c) {
      r.Channel[c].LowGainDb -= M;
      r.Channel[c].HighGainDb -= M;
    }
  } else {
    w.MaxGainDb = 0.0;
  }
  // Uses the low-gain maximum from before the subtraction, in 6 dB steps: 38 dB gives 7, and
  // anything up to 30 dB gives 5.
  w.GainShift = eight ? 0 : maxStored_ ? 5 : std::clamp(static_cast<int>(std::ceil(a / 6.0)), 5, 7);
  r.WidebandShift = w.GainShift;  // the page carries it for the way back

  for (int c = 0; c < count; ++c) {
    ChannelRecord& ch = r.Channel[c];
    ChannelWork& cw = w.Channel[c];
    ch.LowGain = Linear(ch.LowGainDb);
    const bool highGainCode = eight && ch.ChannelMode == 2;
    // Codes the gain in half decibels, with the half in ChannelFlag. At shift 5, -5.5 dB gives
    // (-5.5 + 127 - 30) x 2 = 183, so Code7 is 91 and the flag 1. ConfigureChannels undoes this
    // and must change with it.
    const int v = static_cast<int>(highGainCode ? (ch.HighGainDb + 127.0) * 2.0 + 0.5
                                                : (ch.LowGainDb + 127.0 - 6.0 * w.GainShift) * 2.0 + 0.5);
    ch.Code7 = v >> 1;
    ch.ChannelFlag = v & 1;
    // The floor of 1e-6, or -120 dB, keeps the logarithm below finite.
    ch.LowerThreshold = std::max(Linear(ch.LowerThresholdDb), 1e-6);
    cw.Log2Lower = Log2(ch.LowerThreshold);
    ch.UpperThreshold = Linear(ch.UpperThresholdDb);
    cw.Log2Upper = Log2(ch.UpperThreshold);
    ch.HighGain = ch.KneeGain = Linear(ch.HighGainDb);
    ch.SquelchThreshold = std::max(Linear(ch.FloorDb), 1e-6);
    cw.SquelchK = ch.SquelchRatio != 0 ? 1.0 / ch.SquelchThreshold / 524288.0 : kKneeFloor;
    cw.SquelchRatioValue = RatioValue(ch.SquelchRatio);
  }

  r.WidebandWeight = r.Page8Code216 * 0.03125;

  // A graph drawn with a nonzero sourceInputType skips the chip words, so CurveWordA, CurveWordB
  // and GainWord keep their earlier values.
  if (!(graphMode && sourceInputType != 0)) {
    if (HRESULT hr = ChannelLevelSetup(r); FAILED(hr)) return hr;
    for (int c = 0; c < count; ++c) {
      ChannelRecord& ch = r.Channel[c];
      // Levels are capped at full scale, so their log2 words never exceed zero.
      const double e = std::min(ch.LowerThreshold * ch.ThresholdScale, 1.0);
      const double u = std::min(ch.UpperThreshold * ch.ThresholdScale, 1.0);
      ch.CurveWordA = Log2OrFloor(e);
      ch.CurveWordB = Log2OrFloor(u);
      // Must follow both words above, since it makes the upper one relative; ChipCurve and
      // ConfigureChannels add the lower one back.
      if (layout_->fftBank) ch.CurveWordB -= ch.CurveWordA;
      // The high gain is recomputed from the capped thresholds, replacing the one set from
      // HighGainDb, which KneeGain still holds. With e = 2^-10, u = 2^-6 and a slope of -0.5 it is
      // LowGain x 2^-2.
      ch.HighGain = (e > 0.0 && u > 0.0) ? ch.LowGain * std::pow(2.0, Log2(u / e) * ch.SlopeWord) : ch.LowGain;
      if (ch.SquelchRatio == 0) {
        ch.GainWord = 0.0;
      } else {
        const double knee = std::clamp(ch.SquelchThreshold * ch.SquelchScale, kKneeFloor, 1.0);
        ch.GainWord = Log2OrFloor(knee);
      }
    }
  }
  // Unused channels get unity gains and zero words, so nothing from an earlier configuration stays
  // in the record.
  for (int c = count; c < 16; ++c) {
    ChannelRecord& ch = r.Channel[c];
    ch.LowGain = ch.HighGain = ch.KneeGain = 1.0;
    ch.LowerThreshold = ch.UpperThreshold = ch.SquelchThreshold = 1.0;
    ch.CurveWordA = ch.CurveWordB = ch.GainWord = 0.0;
    ch.Code7 = 0;
    ch.ChannelFlag = 0;
    w.Channel[c] = ChannelWork{};
  }

  r.InternalVolumeLevel = Linear(w.VolumeControlDb);
  r.Page0Code208 = EncodeLogCode(r.InternalVolumeLevel);

  // The common gain taken out of the channels comes back here, leaving the total unchanged.
  double gainDb = w.WidebandGainDb + w.MaxGainDb;
  if (sourceInputFlag) {
    const double x = state_->CtlX0;
    // From -50 up, the setting is measured against the default reference alone. Below that, the
    // reference of curve 0 is added, and without that curve no correction is made. The output side
    // mirrors this around 50.
    if (x >= -50)
      gainDb += kDefaultInputReference - x;
    else if (curves_[0])
      gainDb += reference_[0] + kDefaultInputReference - x;
  }
  // The graphs scale their output by the wideband gain: channel 1, which ends
  // on the fixed output reference, before the output correction, the others
  // after it; neither with the volume-control calibration, which only the
  // device needs.
  w.OutputScale[0] = Linear(gainDb);
  if (sourceInputFlag) {
    const double y = state_->CtlX16;
    if (y <= 50)
      gainDb += kDefaultOutputReference - y;
    else if (curves_[3])
      gainDb += reference_[3] + kDefaultOutputReference - y;
  }
  // The cap is about 96 dB. It is applied again after the calibration, which raises the gain when
  // vcReference is below 255: a reference of 51 multiplies it by five.
  double gain = std::min(Linear(gainDb), kMaxWidebandGain);
  w.OutputScale[1] = gain;
  if (!noExternalVolumeControl && sourceInputFlag && !vcCalibrationDisabled && vcReference >= 1.0)
    gain = std::min(gain * 255.0 / vcReference, kMaxWidebandGain);
  r.WidebandGain = gain;
  r.Page2Code240 = EncodeLogCode(gain);

  double agco = Linear(w.AgcoThresholdDb);
  if (sourceInputFlag) agco = std::abs(agco / kSqrt2) * WidebandBandFactor(r);
  w.AgcoThreshold = std::clamp(agco, 1e-6, 1.0);
  w.AgcoLog2 = Log2(w.AgcoThreshold);
  r.Page3Fraction190 = w.AgcoThreshold;

  // The factor keeps a 0 dB limit just under 1.0.
  w.PowerControlLimit = Linear(w.PowerControlDb) * 0.999999999;
  r.LevelReference = w.PowerControlLimit;
  w.MicAttenuation = Linear(w.MicAttenuationDb);
  w.OffsetACode = w.OffsetA + 127;
  r.Page3Code238 = w.OffsetB + 63;
  r.SkipConversion = 0;
  return S_OK;
}

// Rebuilds the decibel settings from the chip values, undoing ConfigureGains step by step.
// MaxGainDb and the scales in the record are used as they stand, so they must belong to the same
// memory.
HRESULT PalNumerics::ConfigureChannels(PalParams& r) {
  if (refresh) refresh(*this);
  PalWork& w = r.Work;
  const int wide = state_->WideBandwidth;
  r.DirectionalDelay = DelayFromCode({r.DelayCoefA, r.DelayCoefB, r.DelaySamples}, wide, kind_);
  SelectLayout(EightChannelKind(kind_));
  const int bands = layout_->bands;
  const int count = std::clamp(r.ChannelCount, 0, 16);
  // Also protects the code below, which indexes with count - 1.
  if (count == 0) return PalRaiseMessage(kind_ == 4 ? kMsgCrossover250 : kMsgCrossover375, kPalDeviceError);

  // Widths are summed back into edges: 4, 6 and 6 give 4 and 10, with the remaining entries zero.
  for (int i = 0; i < 15; ++i)
    w.CrossoverEdge[i] = i == 0 ? r.ChannelSize[0] : i <= count - 2 ? w.CrossoverEdge[i - 1] + r.ChannelSize[i] : 0;
  int total = 0;
  // With four channels only the first three widths are summed, and the fourth is filled in below
  // from the bands left over.
  for (int i = 0; i < (count > 4 ? 16 : 3); ++i) total += r.ChannelSize[i];
  if (total > bands) return PalRaiseMessage(kMsgBandsExceeded, kPalDeviceError);
  if (total < bands) r.ChannelSize[count - 1] = bands - total;

  r.WidebandWeight = r.Page8Code216 * 0.03125;
  const double mic = Db(std::max(w.MicAttenuation, 1e-6));
  // Kind 4 keeps the fraction; the others drop it towards zero, so -11.7 dB becomes -11.
  w.MicAttenuationDb = kind_ == 4 ? mic : std::trunc(mic);

  if (HRESULT hr = ChannelLevelSetup(r); FAILED(hr)) return hr;
  w.GainShift = layout_->fftBank ? 0 : static_cast<int>(r.WidebandShift);

  const bool curve0 = static_cast<bool>(curves_[0]);
  for (int c = 0; c < count; ++c) {
    ChannelRecord& ch = r.Channel[c];
    ChannelWork& cw = w.Channel[c];
    // Code7 91 with the flag set, shift 5 and a common gain of 30 gives 30 + 91 - 127 + 30 + 0.5 =
    // 24.5 dB.
    const double g = 6.0 * w.GainShift + ch.Code7 - 127.0 + w.MaxGainDb + 0.5 * ch.ChannelFlag;
    const bool highGainCode = layout_->fftBank && ch.ChannelMode == 2;
    const double upperLog2 = ch.CurveWordB + (layout_->fftBank ? ch.CurveWordA : 0.0);
    const double e = std::pow(2.0, ch.CurveWordA), u = std::pow(2.0, upperLog2), knee = std::pow(2.0, ch.GainWord);
    // The lower bounds keep a zero scale from causing a division by zero.
    const double scale = std::max(ch.ThresholdScale, 1e-9), squelchScale = std::max(ch.SquelchScale, 1e-9);
    ch.LowerThreshold = std::max(e / scale, 1e-6);
    ch.LowerThresholdDb = Rebase(Db(ch.LowerThreshold), curve0);
    ch.UpperThreshold = std::max(u / scale, 1e-6);
    ch.UpperThresholdDb = Rebase(Db(ch.UpperThreshold), curve0);
    const double span = (ch.UpperThresholdDb - ch.LowerThresholdDb) * ch.SlopeWord;
    // The code holds the gain at one end of the curve and the slope gives the other. Thresholds of
    // 40 and 80 with a slope of -0.5 span -20 dB: the high gain is g - 20 when g is the low gain,
    // and the low gain is g + 20 when g is the high one.
    if (highGainCode) {
      ch.HighGainDb = g;
      ch.LowGainDb = g - span;
    } else {
      ch.LowGainDb = g;
      ch.HighGainDb = span + g;
    }
    // Without squelch there is no knee to decode, so the floor is set to -120 dB, the same level
    // as the 1e-6 minimum.
    ch.FloorDb = ch.SquelchRatio == 0 ? -120.0 : Rebase(Db(knee / squelchScale), curve0);
    cw.Log2Lower = Log2(ch.LowerThreshold);
    cw.Log2Upper = Log2(ch.UpperThreshold);
  }

  w.VolumeControlDb = Db(std::max(DecodeLogCode(r.Page0Code208), 1e-6));
  double gain = DecodeLogCode(r.Page2Code240);
  // Removes the calibration under the same conditions that added it; the two tests must stay
  // alike.
  if (!noExternalVolumeControl && sourceInputFlag && !vcCalibrationDisabled && vcReference >= 1.0)
    gain *= vcReference / 255.0;
  double gainDb = Db(std::max(gain, 1e-6));
  if (sourceInputFlag) {
    const double x = state_->CtlX0, y = state_->CtlX16;
    if (x >= -50)
      gainDb -= kDefaultInputReference - x;
    else if (curves_[0])
      gainDb -= reference_[0] + kDefaultInputReference - x;
    if (y <= 50)
      gainDb -= kDefaultOutputReference - y;
    else if (curves_[3])
      gainDb -= reference_[3] + kDefaultOutputReference - y;
  }
  // The common gain was already given back to each channel above, so it is taken out here to avoid
  // counting it twice.
  w.WidebandGainDb = gainDb - w.MaxGainDb;

  const double agco = r.Page3Fraction190;
  w.AgcoThreshold = agco;
  if (agco > 0.0) {
    w.AgcoThresholdDb = Db(sourceInputFlag ? agco / WidebandBandFactor(r) * kSqrt2 : agco);
    w.AgcoLog2 = Log2(agco);
  } else {
    // Zero has no decibel value, so the threshold is set to 10 dB and AgcoLog2 keeps its previous
    // value.
    w.AgcoThresholdDb = 10.0;
  }
  // A blank page decodes a zero limit.
  w.PowerControlLimit = r.LevelReference;
  w.PowerControlDb = Db(std::max(r.LevelReference, 1e-6));
  w.OffsetA = w.OffsetACode - 127;
  w.OffsetB = r.Page3Code238 - 63;
  r.SkipConversion = 0;
  return S_OK;
}

HRESULT PalNumerics::SetMaximumWDRCGain(const PalParams& record) {
  const bool remembered = maxStored_;
  const double previous = maxValue_;
  // Cleared so that ConfigureGains searches for this record's own maximum instead of returning the
  // stored one.
  maxStored_ = false;
  PalParams r = record;
  HRESULT hr = ConfigureGains(false, r);
  if (SUCCEEDED(hr)) hr = CheckFilters(r);
  // The stored maximum only grows: with 20 stored, 18 changes nothing and 25 replaces it. If
  // configuring or checking fails, the earlier state is restored and the call still returns S_OK.
  if (SUCCEEDED(hr) && (!remembered || r.Work.MaxGainDb > previous)) {
    maxValue_ = r.Work.MaxGainDb;
    maxStored_ = true;
  } else {
    maxStored_ = remembered;
  }
  return S_OK;
}

}  // namespace pal
