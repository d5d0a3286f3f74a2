/*
 * Judges a finished parameter record and raises the first problem it meets, so a caller sees one
 * message at a time and the order of the tests decides which. Channel curves come first, then
 * channel sizes, feedback settings, global gains and last the filter sections. The numbers raised
 * are positions in the message table, one below the code stored there: 13 finds code 14. Nothing
 * in the record is changed.
 */
#include "../pal_check_hx850.h"

#include <algorithm>

#include "pal_bits.h"
#include "pal_messages.h"

namespace hx850 {
namespace {

// A channel's messages carry its name; the block-name table stops at channel
// 4, so every channel's name is built the same way.
HRESULT RaiseChannelMessage(int message, int channel) {
  return pal::PalRaiseMessageText(message, pal::PalChannelPrefix(channel), pal::kPalConfigError);
}

HRESULT RaiseMessage(int message) { return pal::PalRaiseMessageDefault(message); }

HRESULT CheckChannel(const ChannelRecordHx850& ch, int c, int secondValue) {
  // Equal thresholds pass here. The later test on the two gains covers them, because with no span
  // between the thresholds the low and high level gains must be the same.
  if (ch.UpperThreshold < ch.LowerThreshold) return RaiseChannelMessage(13, c);
  if (ch.CompressionSlope > 0 || ch.CompressionSlope < -1) return RaiseChannelMessage(8, c);
  // The gains are linear: 127 is about 42 dB, the limit the message text quotes.
  if (ch.LowLevelGainLin > 127) return RaiseChannelMessage(9, c);
  if (ch.KneeGainLin > 127) return RaiseChannelMessage(10, c);
  if (ch.UpperThreshold == ch.LowerThreshold && ch.LowLevelGainLin != ch.HighLevelGainLin)
    return RaiseChannelMessage(11, c);
  // Ratio code 0 skips this comparison, so the squelch threshold may then lie anywhere.
  if (ch.LowerThreshold < ch.SquelchThreshold && ch.SquelchRatioCode != 0) return RaiseChannelMessage(44, c);
  if (secondValue == 1) {
    // InputLevel must be filled in before this check, as ChannelLevels does. A threshold of 0.5
    // with an InputLevel of 3 gives 1.5 and is refused; an InputLevel of 0 passes whatever the
    // threshold.
    if (ch.UpperThreshold * ch.InputLevel > 1) return RaiseChannelMessage(66, c);
    if (ch.LowerThreshold * ch.InputLevel > 1) return RaiseChannelMessage(67, c);
    if (ch.SquelchThreshold * ch.InputLevel > 1) return RaiseChannelMessage(68, c);
  }
  return S_OK;
}

bool HasFeedbackCanceller(int hybridValue) {
  return hybridValue == kHybrid31 || hybridValue == kHybrid32 || hybridValue == kHybrid33 || hybridValue == kHybrid35;
}

// An enabled section needs every coefficient inside (-2, 2) and a D2 below
// 1.0 as the device quantizes it.
HRESULT CheckFilterSection(const FilterSectionHx850& s, const char* name) {
  if (!s.Enabled) return S_OK;
  // Written as a negated range test so that a NaN coefficient fails too.
  for (double v : {s.N0, s.N1, s.N2, s.D1, s.D2})
    if (!(v > -2.0 && v < 2.0)) return pal::PalRaiseSectionMessage(27, name);
  // With 14 fraction bits 0x4000 is 1.0, so the refused codes run from 1.0 to just under 2.0.
  const int d2 = pal::QuantizeFixed(s.D2, 16, 14, true, 0);
  if (d2 >= 0x4000 && d2 <= 0x7FFF) return pal::PalRaiseSectionMessage(26, name);
  return S_OK;
}

// The 1:3 squelch ratio.
constexpr int kSquelchRatioOneToThree = 2;

}  // namespace

HRESULT CheckRecord(const PalParamsHx850& r, int hybridValue, int secondValue) {
  // A count beyond the record's channels is checked as far as the record goes.
  const int channels = std::clamp(r.ChannelCount, 0, kChannelsHx850);
  for (int c = 0; c < channels; ++c)
    if (HRESULT hr = CheckChannel(r.Channel[c], c, secondValue); FAILED(hr)) return hr;

  // Bands are 125 Hz apart, so the smallest size allowed, 3, gives the 375 Hz of the message.
  for (int j = 0; j < channels; ++j)
    if (r.ChannelSize[j] <= 2) return RaiseMessage(19);

  if (HasFeedbackCanceller(hybridValue)) {
    if (r.FeedbackPredelay != 0 && r.FeedbackPredelay < 1) return RaiseMessage(56);
    if (r.FeedbackCancel == 1)
      for (int c = 0; c < channels; ++c)
        if (r.Channel[c].SquelchRatioCode == kSquelchRatioOneToThree) return RaiseChannelMessage(57, c);
  }

  // A linear gain of 63095 is about 96 dB.
  if (r.WidebandGainLin > 63095) return RaiseMessage(14);
  if (r.NoiseReductionMax < r.NoiseReductionMin) return RaiseMessage(64);
  if (r.VolumeLevelLin > 1) return RaiseMessage(15);

  for (int i = 0; i < kSectionsHx850; ++i)
    if (HRESULT hr = CheckFilterSection(r.Section[i], kSectionNamesHx850[i]); FAILED(hr)) return hr;
  for (int i = 0; i < kNoiseSectionsHx850; ++i)
    if (HRESULT hr = CheckFilterSection(r.NoiseSection[i], kNoiseSectionNamesHx850[i]); FAILED(hr)) return hr;

  if (r.NoiseSpec[0].CodeB > r.NoiseSpec[2].CodeB) return RaiseMessage(59);
  return S_OK;
}

}  // namespace hx850
