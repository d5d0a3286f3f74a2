/*
 * Maps the controller part of a product record to the device state and back. ProductToState turns
 * table indexes, offsets and inverted flags into the stored codes, and StateToProduct applies the
 * inverse of each, so a change in one direction needs its counterpart in the other. Settings that
 * exist on one hybrid only, or are coded differently there, depend on h, which must be the same
 * both ways. Neither function reports an error; values that fit no table leave their target
 * unchanged.
 */
#include "state_conversion_hx850.h"

#include <cmath>
#include <iterator>

namespace hx850 {

namespace {

const int kExternalRange[36] = {42, 38, 36, 34, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};
const int kPowerOnDelay[10] = {0, 32, 63, 94, 125, 157, 188, 219, 250, 282};
const int kAuxiliary[2] = {1, 2};
const int kLogInterval[12] = {0, 2, 6, 14, 28, 72, 146, 219, 292, 438, 658, 878};
const int kDigitalVolume[25] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24,
                                26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48};

// An index outside its table (the reset record holds one) leaves the target
// as it is rather than reading past the table.
template <size_t N>
void Lookup(const int (&table)[N], int index, int& target) {
  if (index >= 0 && index < int(N)) target = table[index];
}

// The inverse of Lookup. No table here repeats a value, so the first match is the only one.
template <size_t N>
void IndexOf(const int (&table)[N], int value, int& field) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == value) {
      field = int(i);
      return;
    }
}

// Undoes the "- 50.0" of ProductToState. The cast cuts toward zero, so subtracting 0.5 rounds a
// negative level: -20.6 becomes -21 and returns 29. NaN or anything below -50 gives 0, and that
// correction is also written back to the state, which is why StateToProduct takes it non-const.
int LevelBack(double& level) {
  if (std::isnan(level) || level < -50.0) level = -50.0;
  return static_cast<int>(level - 0.5) + 50;
}

}  // namespace

HRESULT ProductToState(ProductParamsHx850& record, int h, PalStateHx850& s) {
  ControllerPartHx850& c = record.Controller;
  s.Page31FlagA = c.MSPullUpDown;
  s.Page31FlagB = c.MS2PullUpDown;
  s.Page31FlagC = c.MSSMode;
  s.Page31FlagD = c.DOnly;
  s.Page31FlagE = c.MemIndicatorEn;
  s.Page31FlagF = c.CtrlAux1;
  s.InputSwap = c.CtrlAux5;
  s.Page31FlagG = c.ExtVC == 0 ? 1 : 0;
  s.Page31CodeB = c.CtrlAux2;
  s.Page31LevelDbA = c.CtrlAux3 - 50.0;
  s.Page31CodeD = c.CtrlAux4 + 1;
  s.Page31CodeC = c.LowBatMode == 2 ? 3 : c.LowBatMode;
  // The threshold counts hundredths above 1.0: 15 gives 1.15, and the tones below become 1.15,
  // 1.07 and then 1.03 three times.
  const double t = c.LowBatThresh * 0.01 + 1.0;
  s.Page31Frequency = t;
  // The warning tones step down from the threshold.
  const double second = t - 0.08;
  const double third = second - 0.04;
  const double tones[5] = {t, second, third, third, third};
  const double levels[5] = {3.0, 9.0, 15.0, 15.0, 15.0};
  for (int i = 0; i < 5; ++i) {
    s.ToneFrequency[i] = tones[i];
    s.ToneLevelDb[i] = levels[i];
  }
  Lookup(kExternalRange, c.ExtVCRange, s.AttenuationDb);
  s.Page31CodeF = 184;
  s.Page31CodeG = 117;
  s.Page31LevelDbB = -2.0;
  Lookup(kPowerOnDelay, c.PowerOnDelay, s.Page31CodeH);
  Lookup(kAuxiliary, c.CtrlAux6, s.Page11Mode);
  s.Page31FlagI = c.CtrlAux7;
  s.Page31CodeI = c.DigVCThresh + 40;
  // Compared while both are still in the record's own units, before any table lookup, and
  // corrected in the record too. On kHybrid35 a range of 10 with a default of 12 stores 20 for
  // both.
  if (c.DigVCDefault > c.DigVCRange) c.DigVCDefault = c.DigVCRange;
  if (h == kHybrid35) {
    Lookup(kDigitalVolume, c.DigVCRange, s.MovableCodeA);
    Lookup(kDigitalVolume, c.DigVCDefault, s.MovableCodeB);
  } else {
    s.MovableCodeA = c.DigVCRange;
    s.MovableCodeB = c.DigVCDefault;
  }
  s.Page31CodeJ = c.DigVCStepSize;
  s.Page31FlagJ = c.DVCUpDnIndicatorEn;
  s.Page27FlagC = c.DVCMnMxIndicatorEn;
  s.Page27CodeC = c.CtrlAux8;
  s.Page27LevelDbA = c.CtrlAux9 - 50.0;
  s.Page27CodeD = c.CtrlAux10;
  s.Page27LevelDbB = c.CtrlAux11 - 50.0;
  s.Page27FlagA = c.DataloggingEnable;
  s.Page27FlagB = c.LogAmbientLevel;
  s.Page27CodeA = c.AmbientThreshold;
  // This hybrid ignores the record's interval. Since 219 is entry 7 of kLogInterval, it reads back
  // as 7 whatever was set.
  if (h == kHybrid33)
    s.Page27WordA = 219;
  else
    Lookup(kLogInterval, c.LogInterval, s.Page27WordA);
  s.Page27CodeB = c.TcoilDebounce;
  s.Page27CodeE = c.VCConfiguration;
  s.Page27FlagD = c.DVC_MS_Behaviour;
  // The factor is 1000 / 96, with the fraction cut: a setting of 4 gives 5 * 10.4167 = 52.08,
  // stored as 52.
  s.Page27CodeF = static_cast<int>((c.DVC_MS_LengthTh + 1) * 10.416666666666666);
  s.Page27CodeG[1] = c.LowBatIndicator;
  s.Page27CodeG[2] = c.DVCUpDownIndicator;
  s.Page27CodeG[3] = c.DVCMinMaxIndicator;
  if (h == kHybrid35) s.Page27FlagF = c.MS2Lock;
  return S_OK;
}

HRESULT StateToProduct(PalStateHx850& s, int h, ProductParamsHx850& record) {
  ControllerPartHx850& c = record.Controller;
  c.MSPullUpDown = s.Page31FlagA;
  c.MS2PullUpDown = s.Page31FlagB;
  c.MSSMode = s.Page31FlagC;
  c.DOnly = s.Page31FlagD;
  c.MemIndicatorEn = s.Page31FlagE;
  c.CtrlAux1 = s.Page31FlagF;
  c.CtrlAux5 = s.InputSwap;
  c.ExtVC = s.Page31FlagG == 0 ? 1 : 0;
  c.CtrlAux2 = s.Page31CodeB;
  c.CtrlAux3 = LevelBack(s.Page31LevelDbA);
  // Codes are stored one higher than the setting, so 0 has no counterpart and is read as 0 rather
  // than -1.
  c.CtrlAux4 = s.Page31CodeD == 0 ? 0 : s.Page31CodeD - 1;
  c.LowBatMode = s.Page31CodeC == 3 ? 2 : s.Page31CodeC;
  // Rounding matters because 1.15 - 1.0 is slightly under 0.15 in binary, and a plain cast would
  // give 14 instead of 15.
  c.LowBatThresh = static_cast<int>(std::lround((s.Page31Frequency - 1.0) * 100));
  IndexOf(kExternalRange, s.AttenuationDb, c.ExtVCRange);
  IndexOf(kPowerOnDelay, s.Page31CodeH, c.PowerOnDelay);
  IndexOf(kAuxiliary, s.Page11Mode, c.CtrlAux6);
  c.CtrlAux7 = s.Page31FlagI;
  c.DigVCThresh = s.Page31CodeI - 40;
  if (h == kHybrid35) {
    IndexOf(kDigitalVolume, s.MovableCodeA, c.DigVCRange);
    IndexOf(kDigitalVolume, s.MovableCodeB, c.DigVCDefault);
  } else {
    c.DigVCRange = s.MovableCodeA;
    c.DigVCDefault = s.MovableCodeB;
  }
  c.DigVCStepSize = s.Page31CodeJ;
  c.DVCUpDnIndicatorEn = s.Page31FlagJ;
  c.DVCMnMxIndicatorEn = s.Page27FlagC;
  c.CtrlAux8 = s.Page27CodeC;
  c.CtrlAux9 = LevelBack(s.Page27LevelDbA);
  c.CtrlAux10 = s.Page27CodeD;
  c.CtrlAux11 = LevelBack(s.Page27LevelDbB);
  c.DataloggingEnable = s.Page27FlagA;
  c.LogAmbientLevel = s.Page27FlagB;
  c.AmbientThreshold = s.Page27CodeA;
  IndexOf(kLogInterval, s.Page27WordA, c.LogInterval);
  if (h == kHybrid35) c.MS2Lock = s.Page27FlagF;
  c.TcoilDebounce = s.Page27CodeB;
  c.VCConfiguration = s.Page27CodeE;
  c.DVC_MS_Behaviour = s.Page27FlagD;
  // The 0.5 makes up for the fraction lost when storing: 52 * 0.096 = 4.992, then + 0.5 - 1 =
  // 4.492, which is cut to the original 4.
  c.DVC_MS_LengthTh = static_cast<int>(s.Page27CodeF * 96 * 0.001 + 0.5 - 1);
  c.LowBatIndicator = s.Page27CodeG[1];
  c.DVCUpDownIndicator = s.Page27CodeG[2];
  c.DVCMinMaxIndicator = s.Page27CodeG[3];
  return S_OK;
}

}  // namespace hx850
