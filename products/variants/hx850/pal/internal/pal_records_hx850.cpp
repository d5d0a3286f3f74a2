/*
 * Gives the parameter record and the chip state their starting values. The record is set field by
 * field, with two local helpers that give every channel and every filter section the same
 * contents. The state is cleared as a whole first and then given the values that must differ from
 * that. Neither Reset() looks at what the object held before, so whatever was decoded into it is
 * lost.
 */
#include "../pal_records_hx850.h"

#include <algorithm>
#include <iterator>

namespace hx850 {
namespace {

// A disabled section with N0 at 1 and the other coefficients at 0, so it passes the signal
// unchanged even if it is evaluated.
void ResetSection(FilterSectionHx850& section) { section = FilterSectionHx850{0, 1.0, 0.0, 0.0, 0.0, 0.0}; }

void ResetChannel(ChannelRecordHx850& channel) {
  channel.TimeCodeA = 5;
  channel.TimeCodeB = 5;
  channel.SpareTimeCode[0] = 10;
  channel.SpareTimeCode[1] = 10;
  channel.TimeCodeC = 10;
  channel.TimeCodeD = 10;
  channel.LowLevelGainDb = 20;
  channel.LowerThresholdDb = 40;
  channel.UpperThresholdDb = 90;
  channel.HighLevelGainDb = 20;
  channel.CompressionSlope = 0;
  channel.SquelchThresholdDb = -120;
  channel.SquelchRatioCode = 0;
  channel.TimeCodeE = 5;
  channel.TimeCodeF = 10;
}

}  // namespace

void PalParamsHx850::Reset() {
  HrxFlag[0] = HrxFlag[1] = 1;
  for (int i = 0; i < 2; ++i) RoutingCodeA[i] = RoutingCodeB[i] = RoutingCodeC[i] = RoutingCodeD[i] = 0;
  FrontEndFraction = 0.999;
  FrontEndLevel = 0;
  std::fill(std::begin(BandGainCode), std::end(BandGainCode), 0);
  HeaderFlagA = HeaderCodeA = 0;
  FeatureFlagA = FeatureFlagB = FeatureFlagC = 0;
  RoutingFlagB[0] = RoutingFlagB[1] = 0;
  FeatureFlagD = FeatureCodeE = 0;
  RoutingFlagC[0] = RoutingFlagC[1] = 0;
  FrontEndMode = 0;
  DirectionalDelay = 0;
  FeedbackCancel = 0;
  FeedbackPredelay = 8;
  HeaderCodeB = 0;
  // The four sizes in use add up to 6 + 8 + 12 + 103 = 129, the band count at SampleRateIndex 1. A
  // change to one must be balanced in another, and ChannelCount must match the number of non-zero
  // entries.
  constexpr int kSizes[kChannelsHx850] = {6, 8, 12, 103, 0, 0, 0, 0};
  std::copy(std::begin(kSizes), std::end(kSizes), ChannelSize);
  ChannelCount = 4;
  HeaderCodeC = 0;
  for (auto& channel : Channel) ResetChannel(channel);

  TailCodeA = 0;
  WidebandGainDb = 0;
  TailCodeC = TailCodeD = TailCodeE = 12;
  TailSlowRelease = 12;
  TailCodeF = 12;
  TailFlagA = 0;
  VolumeLevelDb = 0;
  TailFractionDb = -20;
  TailCodeH = TailCodeI = 0;
  TailQ18BDb = TailQ18CDb = 0;
  // Agrees with FeedbackCancel being 0 above: encoding page 3 gives 7 without the canceller and 10
  // with it.
  FeedbackMode = 7;
  TailCodeJValue = -54;
  for (auto& section : Section) ResetSection(section);
  for (auto& filt : FilterSpec) filt = {};
  NoiseReductionMin = NoiseReductionMax = 0;
  NoiseCtlA = NoiseCtlB = 120;
  NoiseCtlC = 0;
  NoiseCtlD = NoiseCtlE = 5;
  NoiseCtlF = 9;
  for (auto& section : NoiseSection) ResetSection(section);
  for (auto& filt : NoiseSpec) filt = {};
  NoiseLevelDb = 20;
  TailCodeL = TailCodeM = 0;
  RecordFlag = 1;
  // No page counts as decoded until DecodePage sets its flag.
  std::fill(std::begin(PageDecoded), std::end(PageDecoded), 0);
}

// The assignment of a fresh object must stay first. It covers the fields not named below, and
// placed later it would wipe the values set here.
void PalStateHx850::Reset() {
  *this = PalStateHx850{};
  Page31ModeCode = 3;
  ReferenceLevelA = 6.558;
  ReferenceLevelB = 2.607;
  ReferenceFrequency = 1000;
  ReferenceValue = 10;
  // Not the same as ResetSection(): the fifth value is 1.0 here and 0.0 there, so the helper
  // cannot stand in for this line.
  for (auto& section : CalSection) section = FilterSectionHx850{0, 1.0, 0.0, 0.0, 1.0, 0.0};
  CalLevelA = 6.558;
  CalLevelB = 2.607;
  CalCodeA = 100;
  CalCodeC = 255;
  ClockRate = 2048000.0f;
  SampleRateIndex = 1;
  Page31FlagA = Page31FlagB = 1;
  AttenuationDb = 42;
  Page31FlagG = 1;
  Page31LevelDbA = -20;
  Page31CodeF = 184;
  Page31CodeG = 117;
  Page31LevelDbB = -2;
  Page11WordA = 8352;
  Page11Mode = 3;
  Page11WordC = 8000;
  Page11WordD = 156;
  Page11WordB = 31906;
  Page11WordE = 8192;
  Page11WordF = 5;
  Page11WordG = 16;
  Page11WordH = 255;
  Page11Fraction = 0.891250938;
  Page11WordI = 300;
  Page11WordJ = 300;
  Page31CodeI = 45;
  Page27LevelDbA = -20;
  Page27LevelDbB = -20;
  Page27WordA = 219;
}

}  // namespace hx850
