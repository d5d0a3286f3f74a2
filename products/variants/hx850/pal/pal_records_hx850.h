// The chip layer's records of an HX850 processor: one fitting memory
// (PalParamsHx850) and the device-wide block of the control memory
// (PalStateHx850). Every record starts value-initialised; Reset puts in the
// defaults the device starts from.
#pragma once

#include <cstdint>

namespace hx850 {

// One biquad section: (N0 + N1 z^-1 + N2 z^-2) / (1 + D1 z^-1 + D2 z^-2).
struct FilterSectionHx850 {
  int Enabled{};
  double N0{};
  double N1{};
  double N2{};
  double D1{};
  double D2{};
};

// The six-word filter descriptor; RawCode stands in for the four codes when
// Kind is 7.
struct FilterSpecHx850 {
  int Kind{};
  int CodeA{};
  int CodeB{};
  int CodeC{};
  int CodeD{};
  int RawCode{};
};

inline constexpr int kRawFilterSpecKind = 7;

// Hybrid values (the product kinds) the pages and checks branch on.
inline constexpr int kHybrid31 = 31;
inline constexpr int kHybrid32 = 32;
inline constexpr int kHybrid33 = 33;
inline constexpr int kHybrid35 = 35;

struct ChannelRecordHx850 {
  int TimeCodeA{};
  int TimeCodeB{};
  int SpareTimeCode[2]{};
  int TimeCodeC{};
  int TimeCodeD{};
  double InputLevel{};
  double LowLevelGainDb{};
  double LowerThresholdDb{};
  double UpperThresholdDb{};
  double HighLevelGainDb{};
  double CompressionSlope{};
  int ChannelCodeA{};
  double LowLevelGainLin{};
  double LowerThreshold{};
  double LowerThresholdLog2{};
  double LowerThresholdScaled{};
  double DeviceLevelA{};
  double KneeGainLin{};
  double HighLevelGainLin{};
  double UpperThreshold{};
  double UpperThresholdScaled{};
  double DeviceLevelB{};
  double SquelchThresholdDb{};
  double SquelchThreshold{};
  double SquelchThresholdScaled{};
  double SquelchThresholdScaledLog2{};
  double SquelchScaleScaled{};
  double SquelchScale{};
  int SquelchRatioCode{};
  double ExpansionExponent{};
  int TimeCodeE{};
  int TimeCodeF{};
  int ChannelFlag{};
};

inline constexpr int kChannelsHx850 = 8;
inline constexpr int kSectionsHx850 = 11;
inline constexpr int kNoiseSectionsHx850 = 4;
inline constexpr int kPageBytesHx850 = 32;
inline constexpr int kRawPagesHx850 = 15;
inline constexpr int kPageDecodedFlagsHx850 = 16;

// Section names in record order; the record check and the error prefixes use them.
inline constexpr const char* kSectionNamesHx850[kSectionsHx850] = {
    "miccomp1", "miccomp2", "lowfeq", "pre2", "pre3", "pre4", "post1", "post2", "post3", "pre1", "post4"};
inline constexpr const char* kNoiseSectionNamesHx850[kNoiseSectionsHx850] = {"noise1", "noise2", "noise3", "noise4"};

struct PalParamsHx850 {
  // Header
  int HrxFlag[2]{};
  int RoutingCodeA[2]{};
  int RoutingCodeB[2]{};
  int RoutingCodeC[2]{};
  int RoutingCodeD[2]{};
  double FrontEndFraction{};
  double OutputLimitDb{};
  double OutputThresholdDb{};
  double OutputThresholdLin{};
  double FrontEndLevel{};
  double FrontEndLevelLog2{};
  int BandGainCode[16]{};
  int HeaderFlagA{};
  int HeaderCodeA{};
  int FeatureFlagA{};
  int FeatureFlagB{};
  int FeatureFlagC{};
  int RoutingFlagB[2]{};
  int FeatureFlagD{};
  int FeatureCodeE{};
  int RoutingFlagC[2]{};
  int FrontEndMode{};
  double DirectionalDelay{};
  int DelayCoefA{};
  int DelayCoefB{};
  int DelayWhole{};
  int FeedbackCancel{};
  int FeedbackPredelay{};
  int HeaderCodeB{};
  int ChannelSize[kChannelsHx850]{};
  int ChannelCount{};
  int HeaderCodeC{};

  ChannelRecordHx850 Channel[kChannelsHx850]{};

  // Tail
  double TailCodeA{};
  double WidebandGainDb{};
  double WidebandGainUncorrectedLin{};
  double WidebandGainLin{};
  double WidebandOutputLin{};
  int TailCodeB{};
  int TailCodeC{};
  int TailCodeD{};
  int TailCodeE{};
  int TailSlowRelease{};
  int TailCodeF{};
  int TailFlagA{};
  double VolumeLevelDb{};
  double VolumeLevelLin{};
  int TailCodeG{};
  double TailFractionDb{};
  double TailFraction{};
  int TailCodeH{};
  int TailCodeI{};
  double TailQ18ADb{};
  double TailQ18A{};
  double TailQ18BDb{};
  double TailQ18B{};
  double TailQ18CDb{};
  double TailQ18C{};
  int FeedbackMode{};
  int TailCodeJValue{};
  int TailCodeJ{};
  FilterSectionHx850 Section[kSectionsHx850]{};
  FilterSpecHx850 FilterSpec[2]{};
  int NoiseReductionMin{};
  int NoiseReductionMax{};
  int NoiseCtlA{};
  int NoiseCtlB{};
  int NoiseCtlC{};
  int NoiseCtlD{};
  int NoiseCtlE{};
  int NoiseCtlF{};
  FilterSectionHx850 NoiseSection[kNoiseSectionsHx850]{};
  FilterSpecHx850 NoiseSpec[4]{};
  int NoiseLevelDb{};
  int TailCodeK{};
  int TailCodeL{};
  int TailCodeM{};
  std::uint8_t RawPageImage[kRawPagesHx850][kPageBytesHx850]{};
  std::uint8_t RecordFlag{};
  std::uint8_t PageDecoded[kPageDecodedFlagsHx850]{};

  // The defaults; fields without one (derived values, raw images) keep what
  // they hold.
  void Reset();
};

struct PalStateHx850 {
  int Page31ModeCode{};
  int Page31EchoA{};
  int Page31EchoB{};
  int Page31CodeA{};
  int Page31CodeE{};
  double ToneLevelDb[5]{};
  double ToneFrequency[5]{};
  double ReferenceLevelA{};
  double ReferenceLevelB{};
  double ReferenceFrequency{};
  double ReferenceLevelC{};
  int ReferenceFlag{};
  double ReferenceValue{};
  FilterSectionHx850 CalSection[2]{};
  int StateFlagA{};
  double CalLevelA{};
  double CalLevelB{};
  double CalCodeA{};
  int CalFlagA{};
  int CalCodeB{};
  int CalFlagB{};
  int CalWordA{};
  int CalWordB{};
  int CalWordC{};
  int CalCodeC{};
  float ClockRate{};
  int SampleRateIndex{};
  int Page31FlagA{};
  int Page31FlagB{};
  int Page31FlagC{};
  int Page31FlagD{};
  int Page31FlagE{};
  int Page31FlagF{};
  int InputSwap{};
  int AttenuationDb{};
  int Page31FlagG{};
  double Page31LevelDbA{};
  int Page31CodeB{};
  int Page31CodeD{};
  int Page31CodeC{};
  double Page31Frequency{};
  int Page31FlagH{};
  int Page31CodeF{};
  int Page31CodeG{};
  double Page31LevelDbB{};
  int Page31CodeH{};
  int Page11WordA{};
  int Page11Mode{};
  int Page11WordC{};
  int Page11WordD{};
  int Page11WordB{};
  int Page11WordE{};
  int Page11WordF{};
  int Page11WordG{};
  int Page11WordH{};
  double Page11Fraction{};
  int Page11WordI{};
  int Page11WordJ{};
  int Page31FlagI{};
  int Page31CodeI{};
  int MovableCodeA{};
  int MovableCodeB{};
  int Page31CodeJ{};
  int Page31FlagJ{};
  int Page27FlagC{};
  int Page27CodeC{};
  double Page27LevelDbA{};
  int Page27CodeD{};
  double Page27LevelDbB{};
  int Page27FlagA{};
  int Page27FlagB{};
  int Page27CodeA{};
  int Page27WordA{};
  int Page27CodeB{};
  int Page27CodeE{};
  int Page27FlagD{};
  int Page27CodeF{};
  int Page27CodeG[4]{};
  int Page27FlagE{};
  int Page27FlagF{};

  // Every field of the block back to its default.
  void Reset();
};

}  // namespace hx850
