/*
 * Puts the channel, parameter and state records back to their default values. The channel and
 * parameter records are set field by field, with PalParams::Reset passing on to the Reset of the
 * records it holds; a field without a line there keeps its earlier value. PalState::Reset instead
 * replaces the whole object first and then writes the values that differ, so its assignments must
 * stay after that replacement.
 */
#include "pal_records.h"

#include <algorithm>

namespace pal {

void ChannelRecord::Reset() {
  CodeA = 5;
  CodeB = 5;
  CodeC = 10;
  CodeD = 10;
  CodeE = 10;
  CodeF = 10;
  LowGainDb = 20.0;
  LowerThresholdDb = 40.0;
  UpperThresholdDb = 90.0;
  HighGainDb = 20.0;
  SlopeWord = 0.0;
  FloorDb = -120.0;
  SquelchRatio = 0;
  CodeG = 5;
  CodeH = 10;
  ChannelMode = 2;
}

void PalParams::Reset() {
  MainEnable = 1;
  AuxEnable = 1;
  std::fill(std::begin(InputRoute), std::end(InputRoute), 0);
  InputScale = 0.999;
  std::fill(std::begin(FrontEndSpare), std::end(FrontEndSpare), 0);
  std::fill(std::begin(SelectA), std::end(SelectA), 0);
  std::fill(std::begin(SelectB), std::end(SelectB), 0);
  std::fill(std::begin(SelectC), std::end(SelectC), 0);
  std::fill(std::begin(SelectSpare), std::end(SelectSpare), 0);
  Page1Bit0 = Page1Bit1 = Page1Bit2 = 0;
  MicFlagA = MicFlagB = 0;
  Page1Bit6 = 0;
  Page1Code7 = 0;
  MicFlagC = MicFlagD = 0;
  InputMode = 0;
  DirectionalDelay = 0;
  FeedbackCancellerOn = 0;
  FeedbackSetting = 8;
  Page1Code47 = 0;
  Page4Code243 = 0;
  Page0Code205 = 0;
  // Clears the whole array before setting the sizes in use, whose number must agree with
  // ChannelCount. As running counts they end at 6, 14, 26 and 129, so ChannelFromSizes would put
  // band 6 in channel 1.
  std::fill(std::begin(ChannelSize), std::end(ChannelSize), 0);
  ChannelSize[0] = 6;
  ChannelSize[1] = 8;
  ChannelSize[2] = 12;
  ChannelSize[3] = 103;
  ChannelCount = 4;
  Page5Code243 = Page5Code248 = 0;
  Page5Spare = 0;
  Page6Code243 = Page6Code247 = 0;
  // Bounded by kResetChannels, not by the ChannelCount of 4 set above.
  for (int c = 0; c < kResetChannels; ++c) Channel[c].Reset();

  WidebandShift = 0;
  Page3Code96 = Page3Code101 = Page3Code106 = 12;
  Page3Spare = 12;
  Page3Code111 = 12;
  Page3Bit149 = 0;
  VolumeFloorDb = -20.0;
  Page1Code17 = 0;
  Page3Code166 = Page3Code168 = 0;
  Page3Code210 = 7;
  Page3Spare2 = -54;
  for (auto& s : Section) s.Reset();
  std::fill(std::begin(Shape), std::end(Shape), ShapeEntry{});
  NoiseReductionMin = NoiseReductionMax = 0;
  Page8Code202 = Page8Code229 = 120;
  Page8Code216 = 0;
  Page8Code221 = Page8Code225 = 5;
  Page8Code237 = 9;
  for (auto& s : NoiseSection) s.Reset();
  std::fill(std::begin(NoiseShape), std::end(NoiseShape), ShapeEntry{});
  Page3Spare3 = 20;
  Page3Code245 = Page3Code248 = 0;
  Spare3[0] = 3;
  Spare3[1] = 13;
  Spare3[2] = 30;
  Page9Bit218 = 0;
  std::fill(std::begin(Page10Code218), std::end(Page10Code218), 0);
  Page9Code231 = 0;
  Page9Code241 = Page9Code246 = 18;
  SkipConversion = 1;
  std::fill(std::begin(PageDecoded), std::end(PageDecoded), 0);
}

void PalState::Reset() {
  // About 6.559 and 2.606. Each is written to two fields below, and the shared constant keeps the
  // pair equal.
  constexpr double kGainReference = 833.0 / 127.0;
  constexpr double kOutputReference = 331.0 / 127.0;
  *this = PalState{};
  CtlW0 = 3;
  CtlX0 = kGainReference;
  CtlX16 = kOutputReference;
  CtlX32 = 1000.0;
  CtlX65 = 10.0;
  // Members not named here take their defaults from FilterSection.
  for (auto& s : ControlSection) s = FilterSection{.Num0 = 1.0, .Den1 = 1.0};
  StateFlag = 0;
  CtlY0 = kGainReference;
  CtlY16 = kOutputReference;
  CtlY32 = 100.0;
  CtlY146 = 255;
  // The same number as kChipClock in response.h; with WideBandwidth at 1, SampleRate gives 32000
  // Hz.
  ClockRate = 2048000.0f;
  WideBandwidth = 1;
  CtlW4 = CtlW5 = 1;
  AttenuationDb = 42;
  CtlW6 = 1;
  CtlSpareDb = -20.0;
  static constexpr int kDeviceSettings[9] = {0x1234, 3, 8000, 156, 42457, 8192, 5, 16, 255};
  // Copies nine values, so DeviceSettings must have room for at least nine.
  std::copy(std::begin(kDeviceSettings), std::end(kDeviceSettings), DeviceSettings);
  DeviceScale = 0.891250938;  // 10^(-1/20)
  DeviceTimes[0] = DeviceTimes[1] = 300;
  CtlW236 = 45;
  CtlSpareDb2[0] = CtlSpareDb2[1] = -20.0;
  CtlZ5 = 219;
  CtlZ112 = 1;
  CtlZ157 = 15;
  CtlZ163 = 8;
  CtlZ167 = 6;
}

}  // namespace pal
