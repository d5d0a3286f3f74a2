// The product record: a product's fitting as physical values and chip codes,
// between its parameters (indexes into their lists) and the chip records.
// A plain value of 858 32-bit words; a fresh one holds the record defaults.
#pragma once

#include <cstdint>
#include <vector>

#include "com/com.h"
#include "data_set.h"
#include "paramaccess/paramaccess.h"

struct IParameters;

namespace model {

#pragma pack(push, 4)

struct ChannelBlock {
  int32_t FastAttackCode = 8;
  int32_t FastReleaseCode = 8;
  int32_t ChannelWord2[2] = {13, 13};
  int32_t ChannelSlowAttackCode = 11;
  int32_t ChannelSlowReleaseCode = 11;
  int32_t CompressorMode = 2;
  int32_t ChannelReserved7 = 0;
  double LowerThreshold = 40.0;
  double UpperThreshold = 90.0;
  double LowLevelGain = 20.0;
  double ChannelLevel14 = 0.0;
  double ChannelLevel16 = 0.0;
  double CompressionRatio = 1.0;
  double SquelchThreshold = 60.0;
  int32_t SquelchRatioCode = 0;
  int32_t ChannelWord23 = 0;
  int32_t SquelchAttackCode = 10;
  int32_t SquelchReleaseCode = 5;
  int32_t ChannelReserved26[4] = {};

  friend bool operator==(const ChannelBlock&, const ChannelBlock&) = default;
};

// Type, Order, CentreCode, DepthCode, QCode, Spare; raw sections (type 7)
// hold Q2.14 coefficients in the last five words.
struct FilterSpec {
  int32_t Type = 0;
  int32_t Order = 0;
  int32_t CentreCode = 0;
  int32_t DepthCode = 0;
  int32_t QCode = 0;
  int32_t Spare = 0;

  friend bool operator==(const FilterSpec&, const FilterSpec&) = default;
};

inline constexpr FilterSpec kFixedUnity{0, 16384, 0, 0, 0, 0};

struct ProductParams {
  int32_t FrontEndModeCode = 0;
  int32_t Reserved1 = 0;
  double Beta = 0.0;
  int32_t FrontEndFlag = 0;
  int32_t LowFreqEqCode = 0;
  // [1] is the front-end override: when set, FrontEndLevel is the front-end level.
  int32_t Reserved6[2] = {};
  double FrontEndLevel = 20.0;
  // The front-end shelf corner and reference codes (500 Hz and 1000 Hz).
  int32_t FrontEndWord10 = 25;
  int32_t FrontEndWord11 = 37;
  int32_t DaiCompGainCode = 0;
  int32_t DaiCompCfCode = 25;
  int32_t Hrx = 0;
  int32_t EqBandGainCode[16] = {};
  // [0] and [1]: the stored input gain steps of HRX-off kinds 1, 13 and 14.
  int32_t Reserved31[3] = {};
  ChannelBlock Channels[16];
  int32_t CrossoverCode[15] = {3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int32_t ChannelCount = 4;
  double VolumeControl = 0.0;
  double WidebandGain = 0.0;
  double AgcoThreshold = 0.0;
  int32_t AgcoWord536 = 6;
  int32_t AgcoWord537 = 16;
  int32_t Reserved538[2] = {};
  int32_t AgcoAttackCode = 6;
  int32_t AgcoReleaseCode = 16;
  int32_t AgcoAdaptiveMode = 0;
  int32_t Reserved543 = 0;
  double PowerControl = 0.0;
  int32_t Reserved546[2] = {};
  double Level548 = -20.0;
  FilterSpec EqSections[11];
  FilterSpec FixedSections[11] = {kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity,
                                  kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity};
  int32_t FeedbackCanceller = 0;
  int32_t FbcAcousticDelayCode = 0;
  int32_t NoiseReductionCode = 0;
  int32_t Reserved685[5] = {};
  double MicAttenuation = 0.0;
  int32_t NoiseLevelCode = 0;
  int32_t NoiseInsertionCode = 0;
  int32_t NoiseTypeCode = 0;
  int32_t NoiseLowCutCornerCode = 0;
  int32_t NoiseHighCutCornerCode = 0;
  int32_t NoiseLowCutOrderCode = 0;
  int32_t NoiseHighCutOrderCode = 0;
  // [0..23]: the four noise filter specifications (six words each).
  int32_t Reserved699[24] = {};
  FilterSpec FixedSections2[4] = {kFixedUnity, kFixedUnity, kFixedUnity, kFixedUnity};
  int32_t EcNrMinCode = 0;
  int32_t EcNrMaxCode = 0;
  int32_t EcWbWeightCode = 0;
  int32_t EcWbAttackCode = 8;
  int32_t EcWbReleaseCode = 8;
  int32_t EcTransSpeedCode = 3;
  int32_t Reserved753 = 0;
  // 1: the wide-bandwidth (32 kHz) sample rate.
  int32_t SampleRateIndex = 0;
  int32_t MSPullUpDown = 1;
  int32_t MS2PullUpDown = 1;
  int32_t MSSMode = 0;
  int32_t DOnly = 0;
  int32_t MemIndicatorEn = 0;
  int32_t Reserved760 = 0;
  int32_t ExtVC = 0;
  int32_t Reserved762[3] = {};
  int32_t LowBatMode = 0;
  int32_t LowBatThresh = 0;
  int32_t FeatureEnable[7] = {1, 1, 1, 1, 1, 1, 1};
  int32_t FeatureSelect[7] = {};
  int32_t InputEnable[4] = {1, 1, 1, 0};
  int32_t InputSelect[4] = {};
  // No device text is kept: one word, always 0 (the empty text).
  int32_t DeviceText = 0;
  // The device option handed to the chip layer with the device context.
  int32_t Reserved790 = 0;
  int32_t FeatureLevel = 0;
  int32_t Reserved792 = 0;
  int32_t ExtVCRange = 42;
  int32_t PowerOnDelay = 0;
  int32_t Word795 = 3;
  int32_t Reserved796 = 0;
  int32_t Word797[3] = {3, 3, 3};
  int32_t Reserved800[4] = {};
  int32_t Word804[2] = {18, 18};
  int32_t Reserved806 = 0;
  int32_t DigVCThresh = 45;
  int32_t DigVCRange = 0;
  int32_t DigVCDefault = 0;
  int32_t DigVCStepSize = 0;
  int32_t DVCUpDnIndicatorEn = 0;
  int32_t DVCMinMaxIndicatorEn = 0;
  int32_t Reserved813[4] = {};
  int32_t DataloggingEnable = 0;
  int32_t LogAmbientLevel = 0;
  int32_t AmbientThreshold = 0;
  int32_t TcoilDebounce = 0;
  int32_t VCConfiguration = 0;
  int32_t DVC_MS_Behaviour = 0;
  int32_t DVC_MS_LengthTh = 0;
  int32_t StartUpIndicatorEn = 0;
  int32_t Reserved825[4] = {};
  int32_t LogInterval = 0;
  int32_t AnalogVCMapping = 0;
  int32_t Reserved831[2] = {};
  int32_t Word833 = 1;
  int32_t Reserved834[7] = {};
  int32_t Word841[2] = {6, 6};
  int32_t MS2Lock = 0;
  int32_t Reserved844[7] = {};
  int32_t Word851 = 14;
  int32_t Reserved852 = 0;
  int32_t Word853 = 3;
  int32_t Reserved854[3] = {};
  int32_t Unconverted = 1;

  friend bool operator==(const ProductParams&, const ProductParams&) = default;
};

#pragma pack(pop)

static_assert(sizeof(ChannelBlock) == 30 * 4);
static_assert(sizeof(ProductParams) == 858 * 4);

// The conversion failure of a parameter value outside its limits.
inline constexpr HRESULT kConversionError = MakeHResult(0x800405E9);

// Internal parameter values to the record. A value outside its parameter's
// limits fails with kConversionError (naming the parameter) before anything
// is written; the record is then unchanged.
HRESULT ParamsToRecord(IParameters* params, ProductParams& record, const CodeTables& codes = kSharedCodeTables);
// The same, the parameters found through `index` (for a caller that converts
// the same collection again and again).
HRESULT ParamsToRecord(IParameters* params, qel::ParameterIndex& index, ProductParams& record,
                       const CodeTables& codes = kSharedCodeTables);
// The record to internal parameter values, each the nearest list entry.
HRESULT RecordToParams(IParameters* params, const ProductParams& record, const CodeTables& codes = kSharedCodeTables);
// Every parameter of the list within its own limits, else kConversionError
// naming the first that is not.
HRESULT CheckLimits(IParameters* params);
// After a read: every parameter of the list outside its limits (a field of an
// unfitted part) takes its initial value.
HRESULT KeepWithinLimits(IParameters* params);
// The 27 controller parameters to and from the record fields of their names;
// a value outside its limits fails before anything is written.
HRESULT ControllerParamsToRecord(IParameters* params, ProductParams& record);
HRESULT ControllerParamsToRecord(IParameters* params, qel::ParameterIndex& index, ProductParams& record);
// After a read of the control memory: the values its pages hold, each within
// its limits; every other value takes its parameter's initial value.
HRESULT RecordToControllerParams(IParameters* params, const ProductParams& record);
// The controller values as they stand, in record order.
std::vector<LONG> ControllerValues(IParameters* params);
// Fails with kConversionError naming each controller value that the control
// pages do not hold and that differs from `read` (ControllerValues after the
// last read): such a change would be burned with success and lost.
HRESULT CheckControllerValuesCarried(IParameters* params, const std::vector<LONG>& read);
// Run once on a product's own record.
void ApplyFeatureDefaults(ProductParams& record);

// Index of t[first..last] nearest to x; a tie goes to the higher index, a
// value beyond either end gives that end.
int NearestIndex(double x, const double* t, int first, int last);

}  // namespace model
