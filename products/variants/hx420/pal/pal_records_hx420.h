// The HX420 chip layer's records: one fitting memory (PalParamsHx420) with its
// physical values, the device codes derived from them and the raw scratch
// pages, and the controller settings block (PalStateHx420) that the control
// pages carry. Both are plain values; Reset() gives the defaults a fresh
// record starts from.
#pragma once

#include <array>
#include <cstdint>

namespace hx420 {

inline constexpr int kChannelsHx420 = 4;
inline constexpr int kBandsHx420 = 17;
inline constexpr int kSectionsHx420 = 12;
inline constexpr int kPageBytesHx420 = 64;
// A page of 64 bytes holds 32 two-byte words, so the eight main pages start at word addresses 0,
// 32 and so on up to 224.
inline constexpr int kMainPagesHx420 = 8;

// The defaults, b0 = 1 with the other coefficients 0, pass a signal through unchanged. Keep the
// field order: a brace list such as {1, 0, 0.9, -0.5, 0.1, -0.4, 0.2} fills a section by position.
struct PalFilterSectionHx420 {
  int enabled = 0;
  int enabledFirstCopy = 0;
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double den1 = 0.0;
  double den2 = 0.0;
};

// Physical levels, the linear and logarithmic values derived from them, and device codes sit side
// by side. CheckParams judges the linear values, so a level edited without a new DeriveCodes is
// still checked on its old value.
struct PalChannelHx420 {
  double lowerThreshold = 40.0;
  double upperThreshold = 90.0;
  double lowLevelGain = 20.0;
  double highLevelGain = 20.0;
  // Zero keeps the gain constant and negative values compress; -0.5 derives to slopeCode -128.
  // CheckParams refuses 0.1 as well as -2.
  double compressionSlope = 0.0;
  double lowLevelGainLinear = 0.0;
  double highLevelGainLinear = 0.0;
  double lowerThresholdLinear = 0.0;
  double upperThresholdLinear = 0.0;
  double lowerThresholdLog2 = 0.0;
  double lowerThresholdLog = 0.0;
  double upperThresholdLog = 0.0;
  int lowLevelGainCode = 0;
  int highLevelGainCode = 0;
  int lowerThresholdCode = 0;
  int upperThresholdCode = 0;
  int kneeCode = 0;
  int slopeCode = 0;
  int channelCodeA = 2;
  int channelCodeB = 5;
  // Added to the base-2 logarithm of the linear lower threshold before that threshold is coded. It
  // stays 0 while the layer's input type is inactive.
  double logOffset = 0.0;
};

struct PalAuxBlockHx420 {
  int on = 0;
  int code[4] = {5, 5, 10, 10};
};

// Filter sections by index.
enum SectionHx420 {
  // These values index PalParamsHx420::filters, and PalBlockNamesHx420 lists the section names in
  // the same order after the four channels. Moving an entry would attach settings and error
  // messages to the wrong section.
  kPre1,
  kPre2,
  kPost1,
  kPost2,
  kPost3,
  kPost4,
  kPostAgco1,
  kPostAgco2,
  kMicComp1,
  kMicComp2,
  kExtra1,
  kExtra2
};

struct PalParamsHx420 {
  int adaptorFlagA = 0;
  int adaptorFlagB = 0;
  int adaptorWord = 0;
  int frontAttenuatorOn = 0;
  int rearAttenuatorOn = 0;
  int thirdSwitchOn = 0;
  int frontEndFlag = 0;
  int hrxCodeA[2] = {15, 15};
  int hrxCodeB[2] = {14, 14};
  int hrxCodeC[2] = {14, 14};
  int hrxModeA[2] = {0, 0};
  int hrxModeB[2] = {5, 5};
  int hrxModeC[2] = {3, 3};
  int hrxModeD[2] = {3, 3};
  int attenuatorShift[2] = {0, 0};
  int hrxModeE[2] = {3, 3};
  int hrxModeF[2] = {0, 0};
  // n1..n6, front then rear microphone.
  double hrxThreshold[6][2] = {{-35, -35}, {-26, -26}, {-18, -18}, {-44, -44}, {-35, -35}, {-26, -26}};
  int micAttenuation = 0;
  double delayA = 0.0;
  double delayB = 0.0;
  // DelayCodes splits a delay into a coefficient, a square and an extra flag; the flag stands for
  // 35 of the delay, so 50 is stored as the coefficient for 15 with the flag set.
  int delayCoefA = 0;
  int delayCoefB = 0;
  int delaySquareA = 0;
  int delaySquareB = 0;
  int delayExtraA = 0;
  int delayExtraB = 0;
  int delaySampleRate = 16000;
  PalFilterSectionHx420 filters[kSectionsHx420];
  PalAuxBlockHx420 auxBlock[2];
  int inputMode = 4;
  int mainFlag36 = 0;
  int mainFlag37 = 0;
  int mainFlag25 = 1;
  int externalVolumeControl = 0;
  double widebandGain = 0.0;
  double volumeLevel = 0.0;
  int mainNibble[4] = {0, 0, 0, 0};
  int mainReversedNibble = 9;
  double volumeLinear = 0.0;
  double widebandGainLinear = 0.0;
  double widebandGainInputLinear = 0.0;
  int mainFlag29 = 1;
  int fastAttackCode = 8;
  int fastReleaseCode = 15;
  int slowAttackCode = 8;
  int slowReleaseCode = 15;
  double agcoThreshold = 0.0;
  double agcoThresholdLinear = 0.0;
  double agcoLimitLinear = 0.0;
  double agcoLimitLog2 = 0.0;
  int agcoThresholdLogCode = 0;
  double memoryToneFrequency = 1000.0;
  double memoryToneLevel = -20.0;
  int memoryTonePeriodCode = 0;
  int lowBatteryToneOn = 0;
  double lowBatteryToneFrequency = 1000.0;
  double lowBatteryToneLevel = -20.0;
  int lowBatteryTonePeriodCode = 0;
  int stacking = 0;
  // The sizes share out the 17 bands: 4 + 4 + 4 + 5 = 17. With stacking on, a sum of 16 is
  // accepted too; without it, 16 is refused.
  int channelSize[kChannelsHx420] = {4, 4, 4, 5};
  int bandGain[kBandsHx420] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  PalChannelHx420 channels[kChannelsHx420];
  // One shift serves all four channels. A channel's linear gain is its code / 32768 * 2^gainShift,
  // so changing the shift alone rescales every gain code already derived.
  int gainShift = 0;
  int noiseReductionOn = 0;
  double noiseReductionTable[32] = {};
  double attenuationTableB[16] = {};
  int feedbackCancellerOn = 0;
  int configWordOverride = 0;
  int configWordSetting = 0;
  int configFlagSetting = 0;
  int configWord = 0;
  int configFlag = 0;
  double clipLevelPositive = 0.99999;
  double clipLevelNegative = -0.99999;
  double clipCodePositive = 0.0;
  double clipCodeNegative = 0.0;
  // Raw page images by word address / 32: entry 8 is page 256, 15 page 480.
  std::array<std::array<std::uint8_t, kPageBytesHx420>, 16> rawPage{};
  // Starts at 1 in a fresh record and is 0 after a successful DeriveCodes.
  std::uint8_t derivationPending = 1;
  std::uint8_t pagePresent[kMainPagesHx420] = {};
  int modeSixFlag = 0;

  // Assigns a newly built record, so the member initialisers above are the one place where
  // defaults are kept. Codes, raw pages and flags go back along with the physical values.
  void Reset() { *this = PalParamsHx420{}; }
};

// Unlike a fitting record, one block of this kind lives in the layer and is handed out by
// reference through State(), so a page decoded into it also affects records handled later.
struct PalStateHx420 {
  int controlCodeA = 5;
  int controlCodeB = 2;
  int controlCodeC = 3;
  float referenceFrequency = 1000.0f;
  int deviceHrxValid = 0;
  int deviceHrxCodeB = 10;
  int deviceHrxCodeC = 5;
  int deviceHrxModeB = 3;
  int deviceHrxModeC = 0;
  double deviceHrxThreshold[6] = {-10, -20, -15, -25, -5, -2};
  float calibrationA = 6.558f;
  float calibrationB = 2.607f;
  float micSpacing = 10.0f;
  int controlByte = 255;
  int controlNibble = 11;
  int stateWordA = 1;
  int stateWordB = 1;
  int controlWord160 = 1;
  float controlFloatB = 0.0f;
  // At this default the graph frequencies are worked out for a sample rate of 32000, which is
  // 2048000 / 64.
  float clockFrequency = 2048000.0f;
  PalFilterSectionHx420 controlFilter[2];
  float telecoilCalibration = 0.0f;
  int telecoilCalibrated = 0;
  int configWordDefault = 0;
  int controlCodeF = 0;
  int configWordFromState = 0;
  int mainFlag32 = 1;
  int mainFlag33 = 1;
  int mainFlag0 = 1;
  int mainCode34 = 1;
  int memorySwitch[5] = {1, 0, 0, 0, 0};
  float deviceCalibrationA = 6.558f;
  float deviceCalibrationB = 2.607f;
  float deviceCalibrationC = 0.0f;
  int deviceWordA = 0;
  int deviceWordB = 0;
  int deviceWordC = 0;
  std::uint8_t controlPage1856Decoded = 0;
  std::uint8_t controlPage1888Decoded = 0;

  void Reset() { *this = PalStateHx420{}; }
};

// The exponent of a (a >= 1) in the bits from m upward over its mantissa
// aligned to m bits, masked to width bits; 0 for a below 1.
int PalLogCode(int a, int width, int m);

}  // namespace hx420
