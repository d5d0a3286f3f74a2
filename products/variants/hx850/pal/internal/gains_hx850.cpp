// Between the physical values a product sets (dB, microseconds, bands) and
// the quantities the device pages hold (scaled linear and log2 levels, gain
// codes with a common shift, delay coefficients, log codes).
#include <algorithm>
#include <cmath>

#include "../pal_object_hx850.h"
#include "internal/response.h"
#include "pal_bits.h"
#include "pal_messages.h"

namespace hx850 {
namespace {

// Equals -120 dB. It is the lower bound put under linear values before a logarithm or division.
constexpr double kFloor = 0.000001;
// About 96 dB as a linear factor.
constexpr double kMaxWidebandGain = 63095.0;
constexpr double kInputReference = 6.558;
constexpr double kOutputReference = 2.607;
constexpr double kQ19 = 524288.0;  // 2^19
constexpr double kLog10Two = 0.30102999;
constexpr int kCrossoverMessage = 19;
constexpr int kChannelSizesMessage = 49;

bool FractionalDelayHybrid(int hybrid) { return hybrid == kHybrid33 || hybrid == kHybrid35; }

double Db(double linear) { return 20.0 * std::log10(std::max(linear, kFloor)); }
double Lin(double db) { return std::pow(10.0, db / 20.0); }
// Zero or less gives -20, close to log2 of kFloor (about -19.93), instead of minus infinity.
double Log2OrFloor(double x) { return x > 0 ? std::log2(x) : -20.0; }

// The wideband detector's band-width factor, from its slow release and attack.
double WidebandFactor(const PalParamsHx850& r) { return pal::BandWidthFactor(std::max(r.TailCodeF, 4) - r.TailCodeE); }

// The count is clamped to at least 1, so the first channel is read even when ChannelCount is 0.
double MaxOver(const PalParamsHx850& r, double ChannelRecordHx850::*field) {
  const int n = std::clamp(r.ChannelCount, 1, kChannelsHx850);
  double m = r.Channel[0].*field;
  for (int c = 1; c < n; ++c) m = std::max(m, r.Channel[c].*field);
  return m;
}

// Back from the scaled device level: divided by the channel's input level and
// moved by 130 dB where the level is given without the transducer reference.
void ThresholdFromScaled(double scaled, double inputLevel, bool table0, double* linear, double* db) {
  *linear = std::max(scaled / inputLevel, kFloor);
  // Only one of the two shifts can apply, since they need opposite table0 values. With the table
  // -70 dB becomes 60 dB; without it 60 dB becomes -70 dB.
  double d = 20.0 * std::log10(*linear);
  if (d < 0 && table0) d += 130.0;
  if (d > 0 && !table0) d -= 130.0;
  *db = d;
}

}  // namespace

// Turns a delay in microseconds into whole samples plus two coefficients, at 16 kHz for index 0
// and 32 kHz for index 1. DecodeDirectionalDelay is its inverse, so both must change together.
void EncodeDirectionalDelay(double d, int index, int hybrid, int* coefA, int* coefB, int* whole) {
  const double fs = 16000.0 * (1 + index);
  if (FractionalDelayHybrid(hybrid)) {
    const double c = fs * d / 1e6;
    *whole = static_cast<int>(c);
    // The fraction is split into two weights that add up to 32767. At index 0 a delay of 100 is
    // 1.6 samples: whole 1, coefB 19660 and coefA 13107.
    const int f = pal::RoundHalfAway((c - *whole) * 32767.0);
    *coefA = 32767 - f;
    *coefB = f;
    return;
  }
  *whole = 0;
  // Longer delays give one sample period to `whole` (31.25 microseconds at 32 kHz, 62.5 at 16
  // kHz), and the coefficients cover only the rest: 40 at index 1 leaves 8.75.
  if (index == 1 && d > 35.0) {
    *whole = 1;
    d -= 31.25;
  } else if (index == 0 && d > 65.0) {
    *whole = 1;
    d -= 62.5;
  }
  // Zero delay is stored as the marker pair 0 and 1, which the decoder tests for, instead of the g
  // = 1 the formula would give.
  if (d == 0.0) {
    *coefA = 0;
    *coefB = 1;
    return;
  }
  // h is half the remaining delay in samples. For 62.5 microseconds at 16 kHz h is 0.5 and g is
  // 1/3, from which the decoder gets 62.5 back.
  const double h = d * 1e-6 * fs / 2.0;
  const double g = (1.0 - h) / (h + 1.0);
  *coefA = pal::QuantizeFixed(g, 16, 15, true, -1);
  *coefB = pal::QuantizeFixed(g * g / 2.0, 16, 15, true, -1);
}

double DecodeDirectionalDelay(int index, int hybrid, int coefA, int coefB, int whole) {
  const double fs = 16000.0 * (1 + index);
  if (FractionalDelayHybrid(hybrid)) return (whole + coefB / 32767.0) / (fs * 1e-6);
  double delay = 0.0;
  // Both values are compared because coefA = 0 without the marker is a real coefficient, worth 125
  // microseconds at index 0.
  if (!(coefA == 0 && coefB == 1)) {
    const double g = pal::DequantizeSigned(coefA, 16, 15, -1);
    delay = 1e6 * (1.0 - g) * 2.0 / (g + 1.0) / fs;
  }
  if (whole == 1) delay += index == 1 ? 31.25 : 62.5;
  return delay;
}

// Works from the physical values in r to the device quantities, in place; ConfigureChannels goes
// the other way. The order matters, as later steps read fields set by earlier ones, and a failure
// in ChannelLevels returns with r partly updated.
HRESULT CPalHx850::ConfigureGains(bool graph, PalParamsHx850& r) {
  EncodeDirectionalDelay(r.DirectionalDelay, state_.SampleRateIndex, hybrid_, &r.DelayCoefA, &r.DelayCoefB,
                         &r.DelayWhole);
  groupCount_ = hybrid_ == kHybrid31 || hybrid_ == kHybrid32   ? 12
                : hybrid_ == kHybrid33 || hybrid_ == kHybrid35 ? 16
                : state_.SampleRateIndex == 1                  ? 8
                                                               : 7;
  const int n = std::clamp(r.ChannelCount, 0, kChannelsHx850);

  // The highest high-level gain, rounded to a whole dB, moves out of the channels into TailCodeA
  // if it is positive. A peak of 7.6 dB gives 8 and leaves that channel at -0.4; the wideband gain
  // below adds the 8 back. This has to precede the gain codes, which are made from the reduced
  // values.
  const double d = std::trunc(MaxOver(r, &ChannelRecordHx850::HighLevelGainDb) + 0.5);
  if (d > 0) {
    r.TailCodeA = d;
    for (int c = 0; c < n; ++c) {
      r.Channel[c].LowLevelGainDb -= d;
      r.Channel[c].HighLevelGainDb -= d;
    }
  } else {
    r.TailCodeA = 0;
  }
  // The common shift in steps of 6 dB, rounded up from the largest low-level gain: 33 dB gives 6.
  const int k = std::clamp(static_cast<int>(std::ceil(MaxOver(r, &ChannelRecordHx850::LowLevelGainDb) / 6.0)), 5, 7);
  r.HeaderCodeC = k;

  for (int c = 0; c < n; ++c) {
    ChannelRecordHx850& ch = r.Channel[c];
    ch.LowLevelGainLin = Lin(ch.LowLevelGainDb);
    // The gain in half dB steps, split into a whole code and a half dB flag. With k = 5, 20.5 dB
    // gives h = 235, so code 117 and flag 1, and decoding yields 30 + 117 - 127 + 0.5 = 20.5.
    const int h = static_cast<int>((ch.LowLevelGainDb + 127 - 6 * k) * 2 + 0.5);
    ch.ChannelCodeA = h >> 1;
    ch.ChannelFlag = h & 1;
    ch.LowerThreshold = std::max(Lin(ch.LowerThresholdDb), kFloor);
    ch.LowerThresholdLog2 = std::log2(ch.LowerThreshold);
    ch.UpperThreshold = Lin(ch.UpperThresholdDb);
    // The knee gain is provisional; it is replaced below when the scaled thresholds are worked
    // out.
    ch.KneeGainLin = ch.HighLevelGainLin = Lin(ch.HighLevelGainDb);
    ch.SquelchThreshold = std::max(Lin(ch.SquelchThresholdDb), kFloor);
    if (ch.SquelchRatioCode != 0)
      ch.SquelchScale = 1.0 / ch.SquelchThreshold / kQ19;
    else
      ch.SquelchThresholdScaled = 1.0;
    ch.ExpansionExponent = ch.SquelchRatioCode == 0 ? 0.0 : ch.SquelchRatioCode == 1 ? 0.5 : 0.333;
  }

  // A graph call with a nonzero source input type skips this block, so DeviceLevelA and
  // DeviceLevelB keep their earlier contents.
  if (!graph || sourceInputType_ == 0) {
    if (HRESULT hr = ChannelLevels(r); FAILED(hr)) return hr;
    for (int c = 0; c < n; ++c) {
      ChannelRecordHx850& ch = r.Channel[c];
      // Scaled levels are capped at 1.0, so their log2 values do not exceed 0.
      ch.LowerThresholdScaled = std::min(ch.LowerThreshold * ch.InputLevel, 1.0);
      ch.DeviceLevelA = Log2OrFloor(ch.LowerThresholdScaled);
      ch.UpperThresholdScaled = std::min(ch.UpperThreshold * ch.InputLevel, 1.0);
      ch.DeviceLevelB = Log2OrFloor(ch.UpperThresholdScaled);
      // The gain at the upper threshold follows the slope from the low-level gain. With thresholds
      // a factor of 4 apart and a slope of -0.5 it is 2^(2 * -0.5), half the low-level gain.
      if (ch.LowerThresholdScaled > 0 && ch.UpperThresholdScaled > 0)
        ch.KneeGainLin =
            std::pow(2.0, std::log2(ch.UpperThresholdScaled / ch.LowerThresholdScaled) * ch.CompressionSlope) *
            ch.LowLevelGainLin;
      else
        ch.KneeGainLin = ch.LowLevelGainLin;
      if (ch.SquelchRatioCode == 0) {
        ch.SquelchThresholdScaled = 1.0;
        ch.SquelchScaleScaled = 1.0 / kQ19;
        ch.SquelchThresholdScaledLog2 = 0.0;
      } else {
        // The lower limit of 2^-19 keeps the scale computed next from exceeding 1.
        ch.SquelchThresholdScaled = std::min(std::max(ch.SquelchThreshold * ch.InputLevel, 1.0 / kQ19), 1.0);
        ch.SquelchScaleScaled = 1.0 / ch.SquelchThresholdScaled / kQ19;
        ch.SquelchThresholdScaledLog2 = Log2OrFloor(ch.SquelchThresholdScaled);
      }
    }
    // Channels beyond the count get neutral values, gain and thresholds of 1.0 and log levels of
    // 0, so nothing stale is left in them.
    for (int c = n; c < kChannelsHx850; ++c) {
      ChannelRecordHx850& ch = r.Channel[c];
      ch.UpperThresholdScaled = ch.LowerThresholdScaled = ch.KneeGainLin = ch.LowLevelGainLin = 1.0;
      ch.DeviceLevelA = ch.DeviceLevelB = ch.SquelchThresholdScaledLog2 = 0.0;
    }
  }

  r.VolumeLevelLin = Lin(r.VolumeLevelDb);
  r.TailCodeG = pal::EncodeLogCode(r.VolumeLevelLin);

  // p collects all corrections, while q stops after the input reference and feeds only the
  // uncorrected gain. A reference outside its range falls back on the table offset, if that table
  // is present.
  double p = r.WidebandGainDb + r.TailCodeA;
  double q = p;
  if (levelFlag_) {
    LookupReferenceLevels();
    if (state_.ReferenceLevelA >= -50)
      p += kInputReference - state_.ReferenceLevelA;
    else if (tables_[0])
      p += referenceOffsets_[0] + kInputReference - state_.ReferenceLevelA;
    q = p;
    if (state_.ReferenceLevelB <= 50)
      p += kOutputReference - state_.ReferenceLevelB;
    else if (tables_[3])
      p += referenceOffsets_[3] + kOutputReference - state_.ReferenceLevelB;
  }
  r.WidebandGainUncorrectedLin = Lin(q);
  r.WidebandGainLin = std::min(Lin(p), kMaxWidebandGain);

  // Compensates for the calibration code: 128 raises the gain by 255/128, about 1.99. Codes below
  // 1 are excluded before the division, and the cap is applied again because scaling can exceed
  // it.
  if (state_.Page31FlagG || !levelFlag_ || state_.CalCodeC < 1)
    r.WidebandOutputLin = r.WidebandGainLin;
  else
    r.WidebandOutputLin = std::min(r.WidebandGainLin * 255.0 / state_.CalCodeC, kMaxWidebandGain);
  r.TailCodeB = pal::EncodeLogCode(r.WidebandOutputLin);

  // Must be set before the output threshold below, because WidebandFactor reads TailCodeF.
  r.TailCodeF = r.TailFlagA == 1 ? r.TailSlowRelease - 4 : r.TailSlowRelease;

  r.OutputThresholdLin = Lin(r.OutputThresholdDb);
  double level = levelFlag_ ? r.OutputThresholdLin / pal::kSqrt2 * WidebandFactor(r) : r.OutputThresholdLin;
  if (level < 0) level = 0;
  level = std::max(std::min(level, 1.0), kFloor);
  r.FrontEndLevel = level;
  r.FrontEndLevelLog2 = std::log2(level);

  r.TailFraction = Lin(r.TailFractionDb);
  // The factor keeps a limit of 0 dB just below 1.0.
  r.FrontEndFraction = Lin(r.OutputLimitDb) * 0.999999999;
  r.TailQ18A = Lin(r.TailQ18ADb);
  r.TailQ18B = Lin(r.TailQ18BDb);
  r.TailQ18C = Lin(r.TailQ18CDb);

  // Offset codes: a noise level of -20 dB is stored as 107.
  r.TailCodeK = r.NoiseLevelDb + 127;
  r.TailCodeJ = r.TailCodeJValue + 63;
  r.RecordFlag = 0;
  return S_OK;
}

// Recovers the physical values from the device codes in r, undoing ConfigureGains step by step.
// The channel sizes are completed and checked first; an error return leaves r partly updated.
HRESULT CPalHx850::ConfigureChannels(PalParamsHx850& r) {
  r.DirectionalDelay =
      DecodeDirectionalDelay(state_.SampleRateIndex, hybrid_, r.DelayCoefA, r.DelayCoefB, r.DelayWhole);
  const int bands = BandCount();
  if (hybrid_ == kHybrid33 || hybrid_ == kHybrid35) {
    if (r.ChannelCount <= 0) return pal::PalRaiseMessage(kCrossoverMessage, pal::kPalDeviceError);
    int s = 0;
    // With up to four channels only the first three sizes enter the sum; with more, every entry
    // does.
    for (int c = 0; c < (r.ChannelCount > 4 ? kChannelsHx850 : 3); ++c) s += r.ChannelSize[c];
    if (s > bands) return pal::PalRaiseMessage(kChannelSizesMessage, pal::kPalDeviceError);
    // The last channel takes what the others leave; its own entry was counted
    // in the sum, as the device's sizes add up to the band count.
    if (s < bands) r.ChannelSize[std::min(r.ChannelCount, kChannelsHx850) - 1] = bands - s;
  } else {
    const int s = r.ChannelSize[0] + r.ChannelSize[1] + r.ChannelSize[2];
    if (s > bands) return pal::PalRaiseMessage(kChannelSizesMessage, pal::kPalDeviceError);
    // The fourth size is derived, not read: sizes 3, 2 and 2 of 8 bands leave 1. The channel count
    // is then the number of nonzero sizes, four in this case.
    r.ChannelSize[3] = bands - s;
    r.ChannelCount = 0;
    for (int c = 0; c < 4; ++c) r.ChannelCount += r.ChannelSize[c] != 0;
    if (r.ChannelCount == 0) return pal::PalRaiseMessage(kCrossoverMessage, pal::kPalDeviceError);
  }

  // Kept until the end, so that a success code other than S_OK still reaches the caller.
  const HRESULT levels = ChannelLevels(r);
  if (FAILED(levels)) return levels;

  const bool table0 = tables_[0] != nullptr;
  const int n = std::clamp(r.ChannelCount, 0, kChannelsHx850);
  for (int c = 0; c < n; ++c) {
    ChannelRecordHx850& ch = r.Channel[c];
    // Reverses the code, the half dB flag and the common shift, and returns the TailCodeA part
    // that encoding took out of each channel.
    ch.LowLevelGainDb = 6 * r.HeaderCodeC + ch.ChannelCodeA - 127 + r.TailCodeA + 0.5 * ch.ChannelFlag;
    ch.LowerThresholdScaled = std::pow(10.0, ch.DeviceLevelA * kLog10Two);
    ch.UpperThresholdScaled = std::pow(10.0, ch.DeviceLevelB * kLog10Two);
    ch.SquelchThresholdScaled = std::pow(10.0, ch.SquelchThresholdScaledLog2 * kLog10Two);
    // ThresholdFromScaled divides by this level, so it must not be zero.
    ch.InputLevel = std::max(ch.InputLevel, 1e-9);
    ThresholdFromScaled(ch.LowerThresholdScaled, ch.InputLevel, table0, &ch.LowerThreshold, &ch.LowerThresholdDb);
    ThresholdFromScaled(ch.UpperThresholdScaled, ch.InputLevel, table0, &ch.UpperThreshold, &ch.UpperThresholdDb);
    // The high-level gain is derived from the slope: thresholds of 40 and 80 dB, a slope of -0.5
    // and a low-level gain of 20 dB give 0 dB.
    ch.HighLevelGainDb = (ch.UpperThresholdDb - ch.LowerThresholdDb) * ch.CompressionSlope + ch.LowLevelGainDb;
    if (ch.SquelchRatioCode == 0)
      ch.SquelchThresholdDb = -120.0;
    else
      ThresholdFromScaled(ch.SquelchThresholdScaled, ch.InputLevel, table0, &ch.SquelchThreshold,
                          &ch.SquelchThresholdDb);
  }

  r.VolumeLevelDb = Db(pal::DecodeLogCode(r.TailCodeG));

  double e = std::max(pal::DecodeLogCode(r.TailCodeB), kFloor);
  // Removes the calibration scaling under the same conditions that applied it. These tests and the
  // reference corrections below must stay matched with ConfigureGains, or gains would drift on
  // each round trip.
  if (!state_.Page31FlagG && levelFlag_ && state_.CalCodeC > 0) e = e * state_.CalCodeC / 255.0;
  double f = 20.0 * std::log10(e);
  if (levelFlag_) {
    LookupReferenceLevels();
    if (state_.ReferenceLevelA >= -50)
      f -= kInputReference - state_.ReferenceLevelA;
    else if (tables_[0])
      f -= referenceOffsets_[0] + kInputReference - state_.ReferenceLevelA;
    if (state_.ReferenceLevelB <= 50)
      f -= kOutputReference - state_.ReferenceLevelB;
    else if (tables_[3])
      f -= referenceOffsets_[3] + kOutputReference - state_.ReferenceLevelB;
  }
  // TailCodeA is already back in the channel gains, so it is taken out here to avoid counting it
  // twice.
  r.WidebandGainDb = f - r.TailCodeA;

  r.TailSlowRelease = r.TailFlagA == 1 ? r.TailCodeF + 4 : r.TailCodeF;

  if (r.FrontEndLevel > 0) {
    // The threshold is computed from the level as decoded, before FrontEndLevel itself is limited.
    r.OutputThresholdLin =
        std::max(levelFlag_ ? r.FrontEndLevel / WidebandFactor(r) * pal::kSqrt2 : r.FrontEndLevel, kFloor);
    r.OutputThresholdDb = 20.0 * std::log10(r.OutputThresholdLin);
    r.FrontEndLevel = std::max(std::min(r.FrontEndLevel, 1.0), kFloor);
    r.FrontEndLevelLog2 = std::log2(r.FrontEndLevel);
  } else {
    // A level of zero or less has no logarithm, so a fixed 10 dB is reported and the linear
    // threshold is left alone.
    r.OutputThresholdDb = 10.0;
  }

  // A decoded field of 0 reads as -120 dB, never as -inf.
  r.TailFractionDb = Db(r.TailFraction);
  r.OutputLimitDb = Db(r.FrontEndFraction);
  r.TailQ18ADb = Db(r.TailQ18A);
  r.TailQ18BDb = Db(r.TailQ18B);
  r.TailQ18CDb = Db(r.TailQ18C);

  r.NoiseLevelDb = r.TailCodeK - 127;
  r.TailCodeJValue = r.TailCodeJ - 63;
  r.RecordFlag = 0;
  return levels;
}

}  // namespace hx850
