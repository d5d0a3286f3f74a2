/*
 * Copies a decoded fitting record into one side of the fitting state and the module's session
 * fields, and builds a record from them for a save. Unpacking a record older than the current
 * version leaves the fields it lacks as they are, so the caller clears the state first. Packing
 * writes the current version whatever version was loaded.
 */
#include "record_state.h"

#include <algorithm>

namespace noah::module {

using records::TNoahFittingRecord;

void UnpackRecord(fitting::FittingState& st, ModuleSessionFields& f, int ear, const TNoahFittingRecord& rec) {
  const int side = kEarToSide[ear];
  auto& params = st.WorkParams[side];
  const bool v4 = rec.Version >= records::kRecordVersion;
  for (int m = 0; m < records::kRecordFullMemories; ++m)
    std::copy(rec.LowParams[m].begin(), rec.LowParams[m].end(), params[m].begin());
  for (int i = 0; i < records::kDeviceCodes; ++i)
    st.SessionImage.DeviceCodes[side][i] = static_cast<uint16_t>(rec.DeviceCodes[i]);
  // Widened with its sign first, so a stored 0xFF becomes 0xFFFF and still reads as -1 through
  // int16_t; packing keeps the low byte.
  st.SessionImage.Binaural = static_cast<uint16_t>(int16_t(rec.BinauralFlag));
  st.SessionImage.ClientFlags = static_cast<uint16_t>(int16_t(rec.SessionFlags));
  f.SideSettingWord[side] = rec.SideSettingWord;
  // The sixth byte is left out here because older records do not have it.
  for (int i = 0; i < records::kSettingBytes - 1; ++i) f.SideSettingBytes[side][i] = rec.SideSettingBytes[i];
  if (v4) {
    f.SideSettingBytes[side][5] = rec.SideSettingBytes[5];
    std::copy(rec.Memory5LowParams.begin(), rec.Memory5LowParams.end(), params[5].begin());
    // High values follow the low ones in the same row: with 301 low values, high value 99 lands at
    // element 400.
    for (int m = 0; m < records::kHighMemories; ++m)
      std::copy(rec.HighParams[m].begin(), rec.HighParams[m].end(), params[m].begin() + records::kLowValues);
  }
  st.SessionImage.SideDeviceInfo[side] = rec.SideDeviceInfo;
  // Shifted by one, as element 0 of the session row is unused.
  std::copy(rec.SideSettingRowA.begin(), rec.SideSettingRowA.end(), f.SideSettingRowA[side].begin() + 1);
  std::copy(rec.SideSettingRowB.begin(), rec.SideSettingRowB.end(), f.SideSettingRowB[side].begin() + 1);
  st.MemoryIndicatorLevels[side] = rec.MemIndicatorLevels;
  st.MemoryAutofitTargets[side] = rec.MemoryTargetRule;
}

TNoahFittingRecord PackRecord(fitting::FittingState& st, const ModuleSessionFields& f, int ear) {
  const int side = kEarToSide[ear];
  const auto& params = st.WorkParams[side];
  TNoahFittingRecord rec;
  rec.Version = records::kRecordVersion;
  for (int m = 0; m < records::kRecordFullMemories; ++m)
    std::copy_n(params[m].begin(), records::kLowValues, rec.LowParams[m].begin());
  std::copy_n(params[5].begin(), records::kLowValues, rec.Memory5LowParams.begin());
  for (int m = 0; m < records::kHighMemories; ++m)
    std::copy_n(params[m].begin() + records::kLowValues, records::kHighValues, rec.HighParams[m].begin());
  for (int i = 0; i < records::kDeviceCodes; ++i) rec.DeviceCodes[i] = st.SessionImage.DeviceCodes[side][i];
  rec.BinauralFlag = static_cast<int8_t>(st.SessionImage.Binaural & 0xFF);
  rec.SessionFlags = static_cast<int8_t>(st.SessionImage.ClientFlags & 0xFF);
  rec.SideSettingBytes = f.SideSettingBytes[side];
  // The auto-telecoil program is not carried into a stored fitting.
  auto& info = st.SessionImage.SideDeviceInfo[side];
  // This clears the session's own value too, which is why the state is not const here.
  if (info[1] == 1) info[1] = 0;
  rec.SideDeviceInfo = info;
  std::copy_n(f.SideSettingRowA[side].begin() + 1, records::kSettingRowValues, rec.SideSettingRowA.begin());
  std::copy_n(f.SideSettingRowB[side].begin() + 1, records::kSettingRowValues, rec.SideSettingRowB.begin());
  rec.MemIndicatorLevels = st.MemoryIndicatorLevels[side];
  rec.MemoryTargetRule = st.MemoryAutofitTargets[side];
  return rec;
}

}  // namespace noah::module
