// The two records between a product's parameters and the processor's pages:
// PalParams (one program memory) and PalState (the layer's device-wide block,
// the source of the control pages). Plain values: every field starts at zero;
// Reset puts in the device defaults and leaves fields without a default alone,
// because the caller fills those before use.
#pragma once

#include <array>
#include <cstdint>

#include "pal_work.h"

namespace pal {

// One 32-byte page as the device stores it, first bit in the top bit of byte 0.
inline constexpr int kPageBytes = 32;
using PageImage = std::array<uint8_t, kPageBytes>;

inline constexpr int kChannels = 16;
// Channels the reset touches; the upper ones belong to the 16-channel kind and
// are filled by its conversion.
inline constexpr int kResetChannels = 8;
inline constexpr int kSections = 11;
inline constexpr int kNoiseSections = 4;
inline constexpr int kRawPages = 19;
inline constexpr int kPageSlots = 22;

// A second-order section: (Num0 + Num1 z^-1 + Num2 z^-2) / (1 + Den1 z^-1 + Den2 z^-2).
struct FilterSection {
  int Enabled = 0;
  double Num0 = 0;
  double Num1 = 0;
  double Num2 = 0;
  double Den1 = 0;
  double Den2 = 0;

  void Reset() { *this = FilterSection{.Num0 = 1.0}; }

  friend bool operator==(const FilterSection&, const FilterSection&) = default;
};

// One 28-bit entry of a shaping filter; Word replaces ParamA..ParamC when Type is 7.
struct ShapeEntry {
  int Type = 0;
  int ParamA = 0;
  int Corner = 0;
  int ParamB = 0;
  int ParamC = 0;
  int Word = 0;

  friend bool operator==(const ShapeEntry&, const ShapeEntry&) = default;
};

// One compressor channel: the dB curve and the linear values and words derived from it.
struct ChannelRecord {
  int CodeA = 0, CodeB = 0;
  int CodeC = 0, CodeD = 0;
  int CodeE = 0, CodeF = 0;
  double ThresholdScale = 0;
  double LowGainDb = 0;
  double LowerThresholdDb = 0;
  double UpperThresholdDb = 0;
  double HighGainDb = 0;
  double SlopeWord = 0;
  int Code7 = 0;
  double LowGain = 0;
  double LowerThreshold = 0;
  double CurveWordA = 0;
  double HighGain = 0;
  double KneeGain = 0;
  double UpperThreshold = 0;
  double CurveWordB = 0;
  double FloorDb = 0;
  double SquelchThreshold = 0;
  double GainWord = 0;
  int SquelchRatio = 0;
  int CodeG = 0, CodeH = 0;
  double SquelchScale = 0;
  int ChannelFlag = 0;
  int ChannelMode = 0;

  void Reset();

  friend bool operator==(const ChannelRecord&, const ChannelRecord&) = default;
};

struct PalParams {
  // Front-end and feature block.
  int MainEnable = 0;
  int AuxEnable = 0;
  int InputRoute[8] = {};
  double InputScale = 0;
  int FrontEndSpare[4] = {};
  double LevelReference = 0;
  int SelectA[8] = {};
  int SelectB[4] = {};
  int SelectC[4] = {};
  int SelectSpare[3] = {};
  int Page1Bit0 = 0, Page1Bit1 = 0, Page1Bit2 = 0;
  int MicFlagA = 0, MicFlagB = 0;
  int Page1Bit6 = 0;
  int Page1Code7 = 0;
  int MicFlagC = 0, MicFlagD = 0;
  int InputMode = 0;
  double DirectionalDelay = 0;
  int DelayCoefA = 0, DelayCoefB = 0;
  int DelaySamples = 0;
  int FeedbackCancellerOn = 0;
  int FeedbackSetting = 0;
  int Page1Code47 = 0;
  int Page4Code243 = 0;
  int Page0Code205 = 0;
  int ChannelSize[kChannels] = {};
  int ChannelCount = 0;
  int Page5Code243 = 0, Page5Code248 = 0;
  int Page5Spare = 0;
  int Page6Code243 = 0, Page6Code247 = 0;
  int Page6Code251 = 0;
  int Page0Code219 = 0;
  ChannelRecord Channel[kChannels] = {};

  // Wideband, filter and device block.
  double WidebandShift = 0;
  double WidebandGain = 0;
  int Page2Code240 = 0;
  int Page3Code96 = 0, Page3Code101 = 0, Page3Code106 = 0;
  int Page3Spare = 0;
  int Page3Code111 = 0;
  int Page3Bit149 = 0;
  double InternalVolumeLevel = 0;
  int Page0Code208 = 0;
  double VolumeFloorDb = 0;
  int Page1Code17 = 0;
  int Page3Code166 = 0, Page3Code168 = 0;
  double Page3Fraction190 = 0;
  int Page3Code210 = 0;
  int Page3Spare2 = 0;
  int Page3Code250 = 0;
  // Named in messages by PalFilterBlockNames[5 + index].
  FilterSection Section[kSections] = {};
  ShapeEntry Shape[2] = {};
  int NoiseReductionMin = 0, NoiseReductionMax = 0;
  int Page8Code202 = 0, Page8Code229 = 0;
  int Page8Code216 = 0;
  double WidebandWeight = 0;
  int Page8Code221 = 0, Page8Code225 = 0;
  int Page8Code237 = 0;
  FilterSection NoiseSection[kNoiseSections] = {};
  // Entry 0 holds the low-cut corner, entry 2 the high-cut corner.
  ShapeEntry NoiseShape[kNoiseSections] = {};
  int Page3Spare3 = 0;
  int Page3Code238 = 0;
  int Page3Code245 = 0, Page3Code248 = 0;
  int Spare3[3] = {};
  int Page9Bit218 = 0;
  int Page10Code218[6] = {};
  int Page9Code231 = 0;
  int Page9Code241 = 0, Page9Code246 = 0;
  // Added pages and a copy of every decoded program page, by page number.
  PageImage RawPage[kRawPages] = {};
  // Cleared once a decoded record has been completed; only then is it converted back.
  uint8_t SkipConversion = 0;
  // One flag per page-table slot that carried a decoded page.
  uint8_t PageDecoded[kPageSlots] = {};
  int Page7Code242 = 0, Page7Code247 = 0;
  // Working values of the conversion and gain configuration; no page carries them.
  PalWork Work;

  void Reset();

  friend bool operator==(const PalParams&, const PalParams&) = default;
};

// Five-level blocks of control page W.
inline constexpr int kLevelEntries = 5;

struct PalState {
  int CtlW0 = 0;
  int CtlW2 = 0;  // copy of CtlW158, made by the encoder
  int CtlW3 = 0;  // CtlW158 or CtlW159 set, made by the encoder
  int DeviceOption = 0;
  int CtlW148 = 0;
  double AttenDb[kLevelEntries] = {};
  double LevelA[kLevelEntries] = {};
  double CtlX0 = 0;
  double CtlX16 = 0;
  double CtlX32 = 0;
  double CtlX48 = 0;
  int CtlX64 = 0;
  double CtlX65 = 0;
  FilterSection ControlSection[2] = {};
  int StateFlag = 0;
  double CtlY0 = 0;
  double CtlY16 = 0;
  double CtlY32 = 0;
  int CtlY40 = 0;
  int LevelLimit = 0;
  int LevelLimitOn = 0;
  int CtlY50 = 0;
  int CtlY66 = 0, CtlY98 = 0;
  int CtlY146 = 0;
  float ClockRate = 0;
  int WideBandwidth = 0;
  int CtlW4 = 0, CtlW5 = 0;
  int CtlW158 = 0, CtlW159 = 0, CtlW160 = 0;
  int CtlSpare1 = 0;
  int RouteSwap = 0;
  int AttenuationDb = 0;
  int CtlW6 = 0;
  double CtlSpareDb = 0;
  int CtlW35 = 0;
  double LevelB = 0;
  // Control page W bit 163 as last read; written back unchanged.
  int RetainedBit = 0;
  int CtlW164 = 0, CtlW167 = 0, CtlW174 = 0, CtlW177 = 0, CtlW180 = 0, CtlW187 = 0;
  int CtlW225 = 0;
  int DeviceSettings[9] = {};
  double DeviceScale = 0;
  int DeviceTimes[2] = {};
  int CtlW235 = 0;
  int CtlW236 = 0;
  int CtlZ84 = 0, CtlZ90 = 0;
  int CtlW249 = 0;
  int CtlW251 = 0;
  int CtlZ17 = 0;
  double CtlSpareDb2[2] = {};
  // Control page Z, in page order.
  int CtlZ0 = 0, CtlZ1 = 0, CtlZ2 = 0, CtlZ5 = 0, CtlZ15 = 0, CtlZ61 = 0, CtlZ64 = 0, CtlZ65 = 0, CtlZ71 = 0,
      CtlZ74 = 0, CtlZ77 = 0, CtlZ80 = 0, CtlZ83 = 0, CtlZ96 = 0, CtlZ104 = 0, CtlZ112 = 0, CtlZ128 = 0, CtlZ129 = 0,
      CtlZ130 = 0, CtlZ134 = 0, CtlZ138 = 0, CtlZ149 = 0, CtlZ154 = 0, CtlZ155 = 0, CtlZ157 = 0, CtlZ163 = 0,
      CtlZ167 = 0, CtlZ170 = 0;
  int CtlZ18 = 0;
  // The product's ExtVC inverted: the graphs take the volume control into
  // the response only when the device has no control of its own. Not carried.
  int NoExternalVolumeControl = 0;

  // Sets every default; StateFlag becomes 0 (the layer's constructor then sets 1).
  void Reset();

  friend bool operator==(const PalState&, const PalState&) = default;
};

}  // namespace pal
