/*
 * Implements the shared fitting state: parameter tables, memory images, read timing and the inputs
 * for the target calculation. Side, memory and slot numbers are checked before they index an
 * array, and a bad one throws std::out_of_range. Cleared table entries hold -99 rather than 0, and
 * MemoryInUse relies on neither counting as a setting. CalcTargets gathers the state's values into
 * one input record and hands it to the free function of the same name.
 */
#include "fitting_state.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace fitting {

namespace {

constexpr int kInUseValues = 51;

void CheckSide(int side) {
  if (side < 0 || side >= kSides) throw std::out_of_range("Side " + std::to_string(side) + " out of range");
}

// Stricter than the check in MemoryInUse: memories 6 and 7 have parameter rows but no image, so
// they throw here.
void CheckImageMemory(int side, int memory) {
  CheckSide(side);
  if (memory < 0 || memory >= kImageMemories)
    throw std::out_of_range("Memory " + std::to_string(memory) + " has no device image");
}

}  // namespace

void ClearTable(ParamTable& table) {
  for (int side = 0; side < kSides; ++side) ClearSide(table, side);
}

void ClearSide(ParamTable& table, int side) {
  CheckSide(side);
  for (ParamRow& row : table[side]) row.fill(kNoParamValue);
}

void CopySide(const ParamTable& from, ParamTable& to, int side) {
  CheckSide(side);
  to[side] = from[side];
}

// With 120 IntParameters, a 9-channel product starts its ext values at 120 and an 8-channel one at
// 200.
int ExtBase(int intParameterCount, int numChannels) {
  return numChannels >= kChannelsForInlineExt ? intParameterCount : kExtBaseFixed;
}

void ReadTimingLog::Reset(double nowSeconds) {
  start_ = nowSeconds;
  intervals_.fill(0);
  count_ = 0;
  dropped_ = 0;
}

void ReadTimingLog::Mark(double nowSeconds) {
  if (count_ < kCapacity)
    intervals_[count_++] = nowSeconds - start_;
  else
    ++dropped_;
  // Moves on even when the interval was dropped, so each interval runs from the previous mark:
  // Reset(10), Mark(12), Mark(15) stores 2 and 3.
  start_ = nowSeconds;
}

FittingState::FittingState() {
  // Zero is a valid index, so the zero-initialised map needs -1 to mean that no parameter was
  // found.
  for (ParamIndexRow& row : ParamIndexMap) row.fill(-1);
  for (auto& side : InSituValues)
    for (auto& row : side) row.fill(-1);
}

com::ComPtr<IMemory2>& FittingState::InitMemoryImage(int side) {
  CheckSide(side);
  return initImages_[side];
}

// Returns the slot itself, so assigning through the reference replaces the stored image and
// releases the one before.
com::ComPtr<IMemory2>& FittingState::ReadMemoryImage(int side, int memory) {
  CheckImageMemory(side, memory);
  return readImages_[side][memory];
}

com::ComPtr<IMemory2>& FittingState::WrittenMemoryImage(int side, int memory) {
  CheckImageMemory(side, memory);
  return writtenImages_[side][memory];
}

com::ComPtr<IMemory2>& FittingState::BurnedMemoryImage(int side, int memory) {
  CheckImageMemory(side, memory);
  return burnedImages_[side][memory];
}

void FittingState::ReleaseSideImages(int side) {
  CheckSide(side);
  for (auto& image : writtenImages_[side]) image.Reset();
  for (auto& image : burnedImages_[side]) image.Reset();
  initImages_[side].Reset();
}

bool FittingState::MemoryInUse(int side, int memory, bool skipCodeTest, bool useWorking) const {
  CheckSide(side);
  if (memory < 0 || memory >= kMemories) throw std::out_of_range("Memory " + std::to_string(memory) + " out of range");
  if (!skipCodeTest) {
    const TDeviceCodes& now = SessionImage.DeviceCodes[side];
    const TDeviceCodes& then = BaselineDeviceCodes[side];
    // Any difference in the first three codes means the baseline belongs to another device,
    // whatever the rows contain.
    if (now[0] != then[0] || now[1] != then[1] || now[2] != then[2]) return false;
  }
  const ParamRow& row = (useWorking ? WorkParams : BaselineParams)[side][memory];
  return std::any_of(row.begin(), row.begin() + kInUseValues, [](int32_t v) { return v > 0; });
}

int FittingState::ExtSlotPosition(int intParameterCount, int numChannels, int slot) const {
  if (slot < 0 || slot >= kExtSlots) throw std::out_of_range("Ext slot " + std::to_string(slot) + " out of range");
  const int position = ExtBase(intParameterCount, numChannels) + slot;
  // Behind inline IntParameters the start varies with their count, so even a valid slot can run
  // past the row.
  if (position >= kRowValues) throw std::out_of_range("Ext slot position past the row");
  return position;
}

void FittingState::CalcTargets(int side) {
  CheckSide(side);
  const TDeviceCodes& codes = SessionImage.DeviceCodes[side];
  TargetInputs in;
  in.companyId = CompanyIdNo;
  in.featureSwitch69 = FeatureSwitch(69);
  in.clientFlags = SessionImage.ClientFlags;
  in.modelCode = codes[0];
  in.technologyCode = codes[1];
  in.circuitCode = codes[2];
  in.productFormCode = ProductFormCode[side];
  in.sideDeviceInfo6 = SessionImage.SideDeviceInfo[side][6];
  in.deviceTargetOffset = DeviceTargetOffset;
  in.assrcTargetRule = AssrcTargetRule;
  in.assrSwitchPending = AssrSwitchPending;
  // Left empty when no lookup is bound. The model code is copied into the callback, which supplies
  // only the detail type.
  if (TargetCorrectionText)
    in.correctionText = [this, model = codes[0]](int type) { return TargetCorrectionText(model, type); };
  in.product = ProductResponseOf ? ProductResponseOf(side) : nullptr;
  // The qualifier is needed: the plain name would find this member function instead. Only the
  // first of the side's two audiogram rows is used.
  fitting::CalcTargets(WorkAudiogram[side][0], in, Targets[side], TargetPointShown[side]);
}

void FittingState::RebuildParamIndexMap(int side, IParameters* intParameters) {
  CheckSide(side);
  ParamIndexRow working;
  try {
    BuildParamIndexMap(intParameters, working);
  } catch (...) {
    // Entries found before the failure are kept, as the builder leaves them.
    ParamIndexMap[side] = working;
    throw;
  }
  ParamIndexMap[side] = working;
}

}  // namespace fitting
