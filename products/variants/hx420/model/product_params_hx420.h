// The record of one HX420 fitting in physical values and chip codes, through
// which the product talks to its adaptor, and the conversions between it and
// the product's parameters.
#pragma once

#include "com/com.h"
#include "qel/parameters.h"
#include "tables_hx420.h"

namespace hx420 {

struct RawSectionProductHx420 {
  int enabled = 0;
  int b0 = 16384;  // Q2.14
  int b1 = 0;
  int b2 = 0;
  int den1 = 0;
  int den2 = 0;
  int word = 0;  // stored with the fitting for the round trip
  friend bool operator==(const RawSectionProductHx420&, const RawSectionProductHx420&) = default;
};

// type 0 none, 1 low cut, 2 peaking equaliser, 3 high cut.
struct FilterSpecHx420 {
  int type = 0;
  int order = 0;
  int centreCode = 0;
  int depthCode = 0;
  int qCode = 0;
  friend bool operator==(const FilterSpecHx420&, const FilterSpecHx420&) = default;
};

struct ProductChannelHx420 {
  int inUse = 0;
  int channelCodeA = 2;
  int channelCodeB = 5;
  int deriveMode = 4;  // which I/O value the adaptor derives from the others
  double lowerThreshold = 40.0;
  double upperThreshold = 90.0;
  double lowLevelGain = 20.0;
  double highLevelGain = 20.0;
  double compressionRatio = 1.0;
  friend bool operator==(const ProductChannelHx420&, const ProductChannelHx420&) = default;
};

// Filter slots: the low cut, the high cut and the equalisers EQ2..EQ6.
inline constexpr int kLowCutSlotHx420 = 0;
inline constexpr int kHighCutSlotHx420 = 2;
inline constexpr int kFirstEqSlotHx420 = 3;

struct ProductParamsHx420 {
  int frontEndMode = 0;  // 0 microphone, 3 telecoil, 4 microphone and telecoil
  double beta = 0.0;
  int directionalCompensationOn = 0;
  int directionalCompensationCode = 8000;
  int micAttenuationCode = 0;
  int lowBatteryToneOn = 0;
  int auxiliaryWord = 0;
  int hrxOn = 0;
  RawSectionProductHx420 rawSections[10];
  FilterSpecHx420 filterSpecs[10];
  int teleGainOverrideOn = 0;
  double teleGain = 0.0;
  int externalVolumeControl = 0;
  double volume = -20.0;
  double widebandGain = 20.0;
  int timeCodesOn = 0;
  int fastAttackCode = 5;
  int fastReleaseCode = 15;
  int slowAttackCode = 5;
  int slowReleaseCode = 15;
  double agcoThreshold = 0.0;
  int stacking = 0;
  int channelSize[4] = {4, 4, 4, 5};
  int bandGain[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ProductChannelHx420 channels[4];
  double clipLevel = 0.0;
  double memoryToneFrequency = 1000.0;
  double memoryToneLevel = -20.0;
  double lowBatteryToneFrequency = 2000.0;
  double lowBatteryToneLevel = -10.0;
  int noiseReductionCode = 0;
  int feedbackCancellerOn = 0;
  int memorySwitch[5] = {};  // MSS, MemDOnly, MemChangeTone, MemChangeMultiBeep, DecSwitchEnabled
  int readPage64 = 1;
  int requirePage32 = 1;
  int requirePage64 = 1;
  int recordNotValid = 1;
  friend bool operator==(const ProductParamsHx420&, const ProductParamsHx420&) = default;
};

// Parameter values are list indexes; one outside its row's 0..max is refused
// with 0x800405E9 and a text naming the parameter, and the record is left as
// it was.
HRESULT ParamsToRecord(IParameters* params, ProductParamsHx420& record);
// Each parameter takes the index of the nearest list entry (a tie goes up).
HRESULT RecordToParams(IParameters* params, const ProductParamsHx420& record);
HRESULT FeaturesToRecord(IParameters* features, ProductParamsHx420& record);
HRESULT RecordToFeatures(IParameters* features, const ProductParamsHx420& record);

inline constexpr HRESULT kConversionErrorHx420 = MakeHResult(0x800405E9);

}  // namespace hx420
