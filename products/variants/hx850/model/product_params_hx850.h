// The record of physical fitting values and chip codes through which an HX850
// product talks to its adaptor, and the conversions between it and the
// product's parameters.
#pragma once

#include "com/com.h"
#include "qel/parameters.h"
#include "tables_hx850.h"

namespace hx850 {

// One filter definition: kind, order, centre, depth and Q codes, raw code.
struct EqDefHx850 {
  int Kind = 0;
  int Order = 0;
  int Centre = 0;
  int Depth = 0;
  int Q = 0;
  int Raw = 0;
  friend bool operator==(const EqDefHx850&, const EqDefHx850&) = default;
};

// A kind and five biquad coefficients in Q2.14; the reset one is the identity.
struct RawSectionHx850 {
  int Kind = 0;
  int Coef[5] = {16384, 0, 0, 0, 0};
  friend bool operator==(const RawSectionHx850&, const RawSectionHx850&) = default;
};

struct ChannelParamsHx850 {
  int FA = 8;
  int FR = 8;
  int TimeCode[2] = {13, 13};
  int SA = 11;
  int SR = 11;
  int SolveMode = 3;
  double LTH = 40.0;
  double UTH = 90.0;
  double LLGAIN = 20.0;
  double Spare{};  // not reset
  double ULGAIN = 0.0;
  double CR = 1.0;
  double SQUELCH = 60.0;
  int SQRATIO = 0;
  int Word = 0;
  int SQA = 10;
  int SQR = 5;
  int Unset[4]{};  // not reset
  friend bool operator==(const ChannelParamsHx850&, const ChannelParamsHx850&) = default;
};

// The 28 controller parameters' indexes and the settings words between them
// that belong to the chip layer.
struct ControllerPartHx850 {
  int MSPullUpDown = 1;
  int MS2PullUpDown = 1;
  int MSSMode = 0;
  int DOnly = 0;
  int MemIndicatorEn = 0;
  int CtrlAux1 = 0;
  int ExtVC = 0;
  int CtrlAux2 = 0;
  int CtrlAux3 = 0;
  int CtrlAux4 = 0;
  int LowBatMode = 0;
  int LowBatThresh = 0;
  int SwitchA[7] = {1, 1, 1, 1, 1, 1, 1};
  int SwitchAExtra[4] = {};  // read flags of pages 7 to 10 (11-page layout)
  int SwitchB[3] = {1, 1, 1};
  int ModelCreated = 0;  // set to 1 by model creation
  int V2 = 0;
  int CtrlAux5 = 0;
  int ExtVCRange = 42;
  int PowerOnDelay = 0;
  int CtrlAux6 = 3;
  int CtrlAux7 = 0;
  int DigVCThresh = 45;
  int DigVCRange = 0;
  int DigVCDefault = 0;
  int DigVCStepSize = 0;
  int DVCUpDnIndicatorEn = 0;
  int DVCMnMxIndicatorEn = 0;
  int CtrlAux8 = 0;
  int CtrlAux9 = 0;
  int CtrlAux10 = 0;
  int CtrlAux11 = 0;
  int DataloggingEnable = 0;
  int LogAmbientLevel = 0;
  int AmbientThreshold = 0;
  int TcoilDebounce = 0;
  int VCConfiguration = 0;
  int DVC_MS_Behaviour = 0;
  int DVC_MS_LengthTh = 0;
  int LowBatIndicator = 0;
  int DVCUpDownIndicator = 0;
  int DVCMinMaxIndicator = 0;
  int LogInterval = 0;
  int MS2Lock = 0;
  friend bool operator==(const ControllerPartHx850&, const ControllerPartHx850&) = default;
};

inline constexpr int kEqDefsHx850 = 11;
inline constexpr int kNoiseDefsHx850 = 4;

// Constructed in its reset state; fields without a reset value are value-initialised.
struct ProductParamsHx850 {
  int FEMode = 0;
  double Beta = 0.0;
  int DirEnable{};
  int LowFreqEQ{};
  int MicAttenIndex = 0;
  int MicOffsetGiven = 0;
  double MicOffset = 20.0;
  int FrontCornerIndex = 25;
  int FrontNormIndex = 37;
  int DAICompGain = 0;
  int DAICompCF = 25;
  int HRX = 0;
  int BandGain[16] = {};
  int Extra[2] = {};
  ChannelParamsHx850 Channel[8];
  int ChannelEdge[7] = {3, -1, -1, -1, -1, -1, -1};
  int ChannelCount = 4;
  double VC = 0.0;
  double WidebandGain = 0.0;
  double AGCO = 0.0;
  int SlowTimeCode[2] = {6, 16};
  int SlowAttack = 6;
  int SlowRelease = 16;
  int AgcoAdaptiveMode = 0;
  double PC = 0.0;
  int RateValue[2] = {};
  double Floor = -20.0;
  EqDefHx850 EqDef[kEqDefsHx850];
  RawSectionHx850 RawSection[kEqDefsHx850];
  int FeedBackCanceller = 0;
  int FbcAcouDelay = 0;
  int NoiseReduction = 0;
  double FrontEndValue[2] = {};
  double MDMicAtten = 0.0;
  int NoiseLevel = 0;
  int NoiseInsertion = 0;
  int NoiseType = 0;
  int NoiseLcCorner = 0;
  int NoiseHcCorner = 0;
  int NoiseLcOrder = 0;
  int NoiseHcOrder = 0;
  EqDefHx850 NoiseDef[kNoiseDefsHx850];
  RawSectionHx850 NoiseRawSection[kNoiseDefsHx850];
  int EcNrMin = 0;
  int EcNrMax = 0;
  int EcWbWeight = 0;
  int EcWbAttack = 8;
  int EcWbRelease = 8;
  int EcTransSpeed = 3;
  int MemoryMelodiesIndex = 0;
  int HighRate = 0;
  ControllerPartHx850 Controller;
  int Blank = 1;

  // Back to the reset state.
  void Reset() { *this = ProductParamsHx850{}; }
  friend bool operator==(const ProductParamsHx850&, const ProductParamsHx850&) = default;
};

// A parameter value outside its limits, and the other conversion failures.
inline constexpr HRESULT kConversionErrorHx850 = MakeHResult(0x800405E9);

// Fitting parameter values to the record, then the constants every memory
// carries. A value outside 0..maximum fails with kConversionErrorHx850 naming
// the parameter before anything is written.
HRESULT ParamsToRecord(IParameters* params, const DataSetHx850& data, ProductParamsHx850& record);
// The record back to fitting parameter values, each the nearest index.
HRESULT RecordToParams(IParameters* params, const DataSetHx850& data, const ProductParamsHx850& record);
// The 28 controller parameters to and from their controller-part fields.
HRESULT FeaturesToRecord(IParameters* params, ProductParamsHx850& record);
HRESULT RecordToFeatures(IParameters* params, const ProductParamsHx850& record);
void SetFeatureDefaults(ProductParamsHx850& record);

}  // namespace hx850
