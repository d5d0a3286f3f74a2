// The field tables of the HX850 pages, written once and walked in both
// directions: the encoder's Io stores each field into the bit image, the
// decoder's Io reads it back. A field missing from one direction cannot exist.
//
// Io provides:
//   kEncodes                               true for the encoder
//   Int(first, last, int&)                 plain unsigned field
//   Biased(first, last, int&, bias)        field = value + bias
//   Fix(first, last, double&, f, adjust)   rounded fixed point, two's complement
//   FixT(first, last, double&, f, adjust)  truncated fixed point
//   Log(first, last, double&)              11-bit log code in the field's low bits
//   Trunc(first, last, double&)            truncated to an integer
//   Rounded(first, last, double&)          trunc(value + 0.5), read back as is
//   Kilo(first, last, float&)              trunc(value / 1000), read back x 1000
//   DbFix(first, last, double& dB, f)      10^(dB/20), fix(t, f, -1)
//   DbLog(first, last, double& dB)         10^(dB/20) as a log code
//   AttenLog(first, last, double& dB)      10^(-dB/20) as a log code
//   Tone(first, last, double&, tone)       tone code with the state's calibration
//   Attenuation(first, last, int& dB)      8-bit attenuation code
//   Write(first, last, int)                encoder only
//   Biquad(start, FilterSectionHx850&)     five coefficients, Enabled untouched
//   Filter(start, FilterSpecHx850&)          filter descriptor
#pragma once

#include "../page_codec_hx850.h"

namespace hx850::internal {

// The Q19 level of an attenuation's code, the word the device scales with.
int AttenuationLevelQ19(int attenuationDb);

// The tone-code calibration, taken from the state once per page.
struct ToneScale {
  double numerator;    // N
  double denominator;  // D
};

inline ToneScale ToneScaleOf(const PalStateHx850& state) {
  return {state.CalFlagB != 0 ? double(state.CalCodeB) : 255.0,
          state.CalFlagA != 0 ? (800.0 + state.CalCodeA) / 1000.0 : 0.9};
}

// The input pair of routing values swaps for front-end modes 0 and 5.
inline bool RoutingSwapped(const PalParamsHx850& record, const PalStateHx850& state) {
  return state.InputSwap != 0 && (record.FrontEndMode == 0 || record.FrontEndMode == 5);
}

template <class Io>
void ChannelCurve(Io& io, int start, ChannelRecordHx850& channel) {
  io.Fix(start, start + 8, channel.CompressionSlope, 8, 0);
  io.Int(start + 9, start + 15, channel.ChannelCodeA);
  io.Fix(start + 16, start + 34, channel.DeviceLevelA, 12, -1);
  io.Fix(start + 35, start + 53, channel.DeviceLevelB, 12, -1);
}

template <class Io>
void ChannelTimes(Io& io, int start, ChannelRecordHx850& channel) {
  int* const codes[] = {&channel.TimeCodeA, &channel.TimeCodeB, &channel.TimeCodeC,
                        &channel.TimeCodeD, &channel.TimeCodeE, &channel.TimeCodeF};
  for (int i = 0; i < 6; ++i) io.Int(start + 4 * i, start + 4 * i + 3, *codes[i]);
}

template <class Io>
void SectionAt(Io& io, int enabledBit, FilterSectionHx850& section) {
  io.Int(enabledBit, enabledBit, section.Enabled);
  io.Biquad(enabledBit + 1, section);
}

template <class Io>
void Page0(Io& io, PalParamsHx850& r, const PalStateHx850& state) {
  const int a = RoutingSwapped(r, state) ? 1 : 0, b = 1 - a;
  io.Int(0, 0, r.HrxFlag[0]);
  io.Int(1, 2, r.RoutingCodeC[a]);
  io.Int(3, 4, r.RoutingCodeD[a]);
  io.Int(5, 6, r.RoutingCodeA[a]);
  io.Int(7, 8, r.RoutingCodeB[a]);
  io.Int(9, 9, r.HrxFlag[1]);
  io.Int(10, 11, r.RoutingCodeC[b]);
  io.Int(12, 13, r.RoutingCodeD[b]);
  io.Int(14, 15, r.RoutingCodeA[b]);
  io.Int(16, 17, r.RoutingCodeB[b]);
  io.Fix(18, 35, r.FrontEndFraction, 17, -1);
  io.Log(36, 55, r.FrontEndLevel);
  SectionAt(io, 56, r.Section[9]);
  io.Filter(137, r.FilterSpec[0]);
  for (int i = 0; i < 8; ++i) io.Int(165 + 5 * i, 169 + 5 * i, r.BandGainCode[i]);
  io.Int(205, 207, r.HeaderCodeB);
  io.Int(208, 218, r.TailCodeG);
  io.Int(219, 221, r.HeaderCodeC);
  io.Trunc(222, 227, r.TailCodeA);
  io.Int(228, 228, r.HeaderFlagA);
  io.Int(229, 233, r.HeaderCodeA);
  for (int i = 0; i < 4; ++i) io.Int(234 + 5 * i, 238 + 5 * i, r.BandGainCode[8 + i]);
}

template <class Io>
void Page1(Io& io, PalParamsHx850& r, const PalStateHx850& state, int hybridValue) {
  // The mode first: the swap rule of this page follows the mode it carries.
  io.Int(12, 16, r.FrontEndMode);
  const int a = RoutingSwapped(r, state) ? 1 : 0, b = 1 - a;
  io.Int(0, 0, r.FeatureFlagA);
  io.Int(1, 1, r.FeatureFlagB);
  io.Int(2, 2, r.FeatureFlagC);
  io.Int(3, 3, r.RoutingFlagB[a]);
  // The device keeps the second enable twice; bit 5 is the one it reads.
  if constexpr (Io::kEncodes) io.Write(4, 4, r.RoutingFlagB[b]);
  io.Int(5, 5, r.RoutingFlagB[b]);
  io.Int(6, 6, r.FeatureFlagD);
  io.Int(7, 8, r.FeatureCodeE);
  io.Int(9, 9, r.RoutingFlagC[a]);
  io.Int(10, 10, r.RoutingFlagC[b]);
  if (hybridValue == kHybrid35) {
    io.Int(17, 19, r.TailCodeI);
  } else {
    io.Int(17, 22, r.TailCodeH);
    io.Fix(23, 38, r.TailFraction, 15, -1);
  }
  io.Int(39, 39, r.FeedbackCancel);
  io.Int(40, 46, r.FeedbackPredelay);
  SectionAt(io, 59, r.Section[10]);
  io.Filter(140, r.FilterSpec[1]);
  for (int c = 0; c < 4; ++c) io.Fix(168 + 20 * c, 187 + 20 * c, r.Channel[c].SquelchThresholdScaledLog2, 12, -1);
  for (int c = 0; c < 4; ++c) io.Int(248 + 2 * c, 249 + 2 * c, r.Channel[c].SquelchRatioCode);
}

template <class Io>
void Page2(Io& io, PalParamsHx850& r) {
  for (int i = 0; i < 3; ++i) io.Int(8 * i, 8 * i + 7, r.ChannelSize[i]);
  for (int c = 0; c < 4; ++c) ChannelCurve(io, 24 + 54 * c, r.Channel[c]);
  io.Int(240, 250, r.TailCodeB);
  for (int c = 0; c < 4; ++c) io.Int(251 + c, 251 + c, r.Channel[c].ChannelFlag);
}

template <class Io>
void Page3(Io& io, PalParamsHx850& r) {
  for (int c = 0; c < 4; ++c) ChannelTimes(io, 24 * c, r.Channel[c]);
  io.Int(96, 100, r.TailCodeC);
  io.Int(101, 105, r.TailCodeD);
  io.Int(106, 110, r.TailCodeE);
  io.Int(111, 115, r.TailCodeF);
  io.Int(116, 116, r.DelayWhole);
  io.Int(117, 132, r.DelayCoefA);
  io.Int(133, 148, r.DelayCoefB);
  io.Int(149, 149, r.TailFlagA);
  io.FixT(150, 169, r.TailQ18A, 18, 0);
  io.FixT(170, 189, r.TailQ18B, 18, 0);
  io.FixT(190, 209, r.TailQ18C, 18, 0);
  io.Int(210, 214, r.FeedbackMode);
  for (int i = 0; i < 4; ++i) io.Int(215 + 5 * i, 219 + 5 * i, r.BandGainCode[12 + i]);
  io.Biased(235, 237, r.ChannelCount, -1);
  io.Int(238, 244, r.TailCodeK);
  io.Int(245, 247, r.TailCodeL);
  io.Int(248, 249, r.TailCodeM);
  io.Int(250, 255, r.TailCodeJ);
}

// Pages 4, 5 and 6: three filter sections each.
template <class Io>
void SectionPage(Io& io, FilterSectionHx850* sections) {
  for (int i = 0; i < 3; ++i) SectionAt(io, 81 * i, sections[i]);
}

// Two channels' curves, squelch, time codes and half-step bits, as pages 7
// and 8 both lay them out from `base`.
template <class Io>
void ChannelPair(Io& io, int base, ChannelRecordHx850& first, ChannelRecordHx850& second) {
  ChannelCurve(io, base, first);
  ChannelCurve(io, base + 54, second);
  io.Fix(base + 108, base + 127, first.SquelchThresholdScaledLog2, 12, -1);
  io.Fix(base + 128, base + 147, second.SquelchThresholdScaledLog2, 12, -1);
  io.Int(base + 148, base + 149, first.SquelchRatioCode);
  io.Int(base + 150, base + 151, second.SquelchRatioCode);
  ChannelTimes(io, base + 152, first);
  ChannelTimes(io, base + 176, second);
  io.Int(base + 200, base + 200, first.ChannelFlag);
  io.Int(base + 201, base + 201, second.ChannelFlag);
}

template <class Io>
void Page7(Io& io, PalParamsHx850& r) {
  for (int i = 0; i < 5; ++i) io.Int(8 * i, 8 * i + 7, r.ChannelSize[3 + i]);
  ChannelPair(io, 40, r.Channel[4], r.Channel[5]);
}

template <class Io>
void Page8(Io& io, PalParamsHx850& r) {
  ChannelPair(io, 0, r.Channel[6], r.Channel[7]);
  io.Int(202, 209, r.NoiseCtlA);
  io.Int(210, 212, r.NoiseReductionMin);
  io.Int(213, 215, r.NoiseReductionMax);
  io.Int(216, 220, r.NoiseCtlC);
  io.Int(221, 224, r.NoiseCtlD);
  io.Int(225, 228, r.NoiseCtlE);
  io.Int(229, 236, r.NoiseCtlB);
  io.Int(237, 240, r.NoiseCtlF);
}

// Pages 9 and 10: two noise-generator sections and their descriptors.
template <class Io>
void NoisePage(Io& io, FilterSectionHx850* sections, FilterSpecHx850* specs) {
  SectionAt(io, 0, sections[0]);
  SectionAt(io, 81, sections[1]);
  io.Filter(162, specs[0]);
  io.Filter(190, specs[1]);
}

template <class Io>
void Page11(Io& io, PalStateHx850& s) {
  io.Int(0, 1, s.Page11Mode);
  io.Int(2, 17, s.Page11WordA);
  io.Int(18, 33, s.Page11WordB);
  io.Int(34, 46, s.Page11WordC);
  io.Int(47, 65, s.Page11WordD);
  io.Int(66, 84, s.Page11WordE);
  io.Int(85, 103, s.Page11WordF);
  io.Int(104, 122, s.Page11WordG);
  io.Int(123, 130, s.Page11WordH);
  io.FixT(131, 150, s.Page11Fraction, 18, 0);
  io.Int(151, 163, s.Page11WordI);
  io.Int(164, 176, s.Page11WordJ);
}

template <class Io>
void Page27(Io& io, PalStateHx850& s, int hybridValue) {
  io.Int(0, 0, s.Page27FlagA);
  io.Int(1, 1, s.Page27FlagB);
  io.Int(2, 4, s.Page27CodeA);
  io.Int(5, 14, s.Page27WordA);
  io.Int(15, 16, s.Page27CodeB);
  io.Int(17, 17, s.Page27FlagC);
  io.Int(18, 23, s.Page27CodeC);
  io.DbFix(24, 39, s.Page27LevelDbA, 15);
  io.Int(40, 45, s.Page27CodeD);
  io.DbFix(46, 61, s.Page27LevelDbB, 15);
  io.Int(62, 63, s.Page27CodeE);
  io.Int(64, 64, s.Page27FlagD);
  io.Int(65, 70, s.Page27CodeF);
  for (int i = 0; i < 4; ++i) io.Int(71 + 3 * i, 73 + 3 * i, s.Page27CodeG[i]);
  io.Int(83, 83, s.Page27FlagE);
  if (hybridValue == kHybrid35) {
    io.Int(84, 89, s.MovableCodeA);
    io.Int(90, 95, s.MovableCodeB);
  }
  io.Int(96, 96, s.Page27FlagF);
}

template <class Io>
void Page31(Io& io, PalStateHx850& s, int hybridValue) {
  const ToneScale tone = ToneScaleOf(s);
  io.Int(0, 1, s.Page31ModeCode);
  io.Int(2, 2, s.Page31EchoA);
  io.Int(3, 3, s.Page31EchoB);
  io.Int(4, 4, s.Page31FlagA);
  io.Int(5, 5, s.Page31FlagB);
  io.Int(6, 6, s.Page31FlagG);
  io.Int(7, 8, s.Page31CodeA);
  io.Int(9, 14, s.Page31CodeB);
  io.DbFix(15, 34, s.Page31LevelDbA, 19);
  io.Int(35, 36, s.Page31CodeC);
  io.Tone(37, 44, s.Page31Frequency, tone);
  io.Int(45, 47, s.Page31CodeD);
  for (int i = 0; i < 5; ++i) {
    io.Tone(48 + 20 * i, 55 + 20 * i, s.ToneFrequency[i], tone);
    io.AttenLog(56 + 20 * i, 67 + 20 * i, s.ToneLevelDb[i]);
  }
  io.Int(148, 153, s.Page31CodeE);
  io.Int(158, 158, s.Page31FlagC);
  io.Int(159, 159, s.Page31FlagD);
  io.Int(160, 160, s.Page31FlagE);
  io.Int(161, 161, s.Page31FlagF);
  io.Int(162, 162, s.SampleRateIndex);
  io.Int(163, 163, s.Page31FlagH);
  io.Int(164, 171, s.Page31CodeF);
  io.Int(172, 179, s.Page31CodeG);
  io.DbLog(180, 195, s.Page31LevelDbB);
  io.Int(196, 196, s.InputSwap);
  io.Attenuation(197, 204, s.AttenuationDb);
  if constexpr (Io::kEncodes) io.Write(205, 224, AttenuationLevelQ19(s.AttenuationDb));
  io.Int(225, 234, s.Page31CodeH);
  io.Int(235, 235, s.Page31FlagI);
  io.Int(236, 242, s.Page31CodeI);
  if (hybridValue != kHybrid35) {
    io.Int(243, 245, s.MovableCodeA);
    io.Int(246, 248, s.MovableCodeB);
  }
  io.Int(249, 250, s.Page31CodeJ);
  io.Int(251, 251, s.Page31FlagJ);
}

template <class Io>
void Page47(Io& io, PalStateHx850& s) {
  io.Fix(0, 15, s.ReferenceLevelA, 7, -1);
  io.Fix(16, 31, s.ReferenceLevelB, 7, -1);
  io.Rounded(32, 47, s.ReferenceFrequency);
  io.Fix(48, 63, s.ReferenceLevelC, 7, -1);
  io.Int(64, 64, s.ReferenceFlag);
  io.Trunc(65, 80, s.ReferenceValue);
  SectionAt(io, 81, s.CalSection[0]);
  SectionAt(io, 162, s.CalSection[1]);
}

template <class Io>
void Page63(Io& io, PalStateHx850& s) {
  io.Fix(0, 15, s.CalLevelA, 7, -1);
  io.Fix(16, 31, s.CalLevelB, 7, -1);
  io.Trunc(32, 39, s.CalCodeA);
  io.Int(40, 40, s.CalFlagA);
  io.Int(41, 48, s.CalCodeB);
  io.Int(49, 49, s.CalFlagB);
  io.Int(50, 65, s.CalWordA);
  io.Int(66, 97, s.CalWordB);
  io.Int(98, 129, s.CalWordC);
  io.Kilo(130, 145, s.ClockRate);
  io.Int(146, 153, s.CalCodeC);
}

// Walks the table of one page; false for a page without a layout.
template <class Io>
bool WalkPage(Io& io, int page, PalParamsHx850& r, PalStateHx850& s, int hybridValue) {
  switch (page) {
    case 0: Page0(io, r, s); return true;
    case 1: Page1(io, r, s, hybridValue); return true;
    case 2: Page2(io, r); return true;
    case 3: Page3(io, r); return true;
    case 4: SectionPage(io, &r.Section[0]); return true;
    case 5: SectionPage(io, &r.Section[3]); return true;
    case 6: SectionPage(io, &r.Section[6]); return true;
    case 7: Page7(io, r); return true;
    case 8: Page8(io, r); return true;
    case 9: NoisePage(io, &r.NoiseSection[0], &r.NoiseSpec[0]); return true;
    case 10: NoisePage(io, &r.NoiseSection[2], &r.NoiseSpec[2]); return true;
    case 11: Page11(io, s); return true;
    case 27: Page27(io, s, hybridValue); return true;
    case 31: Page31(io, s, hybridValue); return true;
    case 47: Page47(io, s); return true;
    case 63: Page63(io, s); return true;
    default: return false;
  }
}

}  // namespace hx850::internal
