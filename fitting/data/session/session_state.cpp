#include "session_state.h"

#include <algorithm>
#include <map>

namespace fitting {

namespace sl = session_layout;

namespace {

constexpr int kSwitchInSitu = 60;
constexpr int kSwitchTechnologyCodes = 43;
constexpr int kSwitchExperienceLevel = 69;
constexpr int kInSituFirstParam = 290;
constexpr int kInSituChoiceParam = 298;
constexpr int kInSituValues = 8;
constexpr int32_t kNoAudiometry = -66;
// Values of the 9,868-byte layout show up as parameters above this.
constexpr int32_t k9868Marker = 1000;
constexpr uint16_t kVersion9868 = 200;
constexpr uint16_t kSavedImageVersion = 3;
constexpr uint16_t kHeaderVersion = 4;

// TypeIDs of the row form.
enum : int32_t {
  kTypeUclValue = 1000,
  kTypeBinaural = 1004,
  kTypeClientFlags = 1007,
  kTypeAir = 400,
  kTypeBone = 600,
  kTypeUclRow = 500,
  kTypeTinnitus = 750,
  kTypeInSituChoice = 790,
  kTypeInSitu0 = 800,
  kTypeInSitu1 = 900,
  kTypeInfo5 = 1009,
  kTypeInfo0 = 1001,
  kTypeInfo1 = 1002,
  kTypeInfo2 = 1003,
  kTypeInfo3 = 1005,
  kTypeInfo4 = 252,
  kTypeIndicatorLevels = 1008,
  kTypeAutofitTargets = 1010,
  kTypeMemory0 = 200,
};

int32_t& InSituChoice(FittingState& st) { return st.InSituValues[0][0][8]; }

bool InSituRowsWritten(FittingState& st) { return st.FeatureSwitch(kSwitchInSitu) && InSituChoice(st) == 1; }

void FillExtra(TSessionImage& image, int side) {
  for (auto& row : image.ExtraAudiometry[side]) row.fill(kNoAudiometry);
}

// The rules of older programs and of single companies, on a freshly read image.
void ApplyImageVersionRules(TSessionImage& image) {
  if (image.Version < 2) {
    int32_t sum = 0;
    for (int s = 0; s < kSides; ++s)
      for (int32_t v : image.ExtraAudiometry[s][1]) sum += v;
    if (sum == 0)
      for (int s = 0; s < kSides; ++s) FillExtra(image, s);
  }
  for (int s = 0; s < kSides; ++s) {
    const auto& tinnitus = image.ExtraAudiometry[s][0];
    if (std::find(tinnitus.begin(), tinnitus.end(), -1) != tinnitus.end()) FillExtra(image, s);
  }
}

void Company2Fixes(TSessionImage& image, int side) {
  const uint16_t circuit = image.DeviceCodes[side][2];
  for (int m = 0; m < sl::k9868Memories; ++m) {
    auto& p = image.MemoryParams[side][m];
    if (circuit == 10 || circuit == 11) {
      for (int i : {21, 22, 26, 28}) p[i] = 9;
      for (int i : {23, 24}) p[i] = 4;
      for (int i : {25, 27}) p[i] = 2;
      for (int i : {29, 30}) p[i] = 7;
      for (int i : {31, 32}) p[i] = 10;
      for (int i : {33, 38}) p[i] = 0;
    } else if (circuit == 9) {
      for (int i = 29; i <= 34; ++i) p[i] = 0;
    } else if (circuit >= 5 && circuit <= 8) {
      for (int i = 0; i < sl::kLegacyValues; ++i) p[i] = 0;
    }
  }
}

void CompanyCodeRules(FittingState& st) {
  TSessionImage& image = st.SessionImage;
  for (int s = 0; s < kSides; ++s) {
    TDeviceCodes& c = image.DeviceCodes[s];
    if (st.CompanyIdNo == 1 && c[2] != 0 && image.Version < 3) {
      if (c[0] == 1 && c[1] == 4 && c[2] == 10) {
        c[1] = 5;
        c[2] = 9;
      } else if (c[0] == 2 && c[1] == 5 && c[2] == 11) {
        c[1] = 6;
        c[2] = 15;
      } else if (c[0] == 6 && c[1] == 1 && c[2] == 3) {
        c[1] = 1;
        c[2] = 1;
      }
    }
    if (st.CompanyIdNo == 14 && c[1] == 5) {
      if (c[2] == 199)
        c[2] = 55;
      else if (c[2] == 200)
        c[2] = 56;
    }
  }
}

bool LoadImageForm(FittingState& st, std::span<const uint8_t> value) {
  TSessionImage& image = st.SessionImage;
  image = TSessionImage{};
  if (value.empty()) return false;
  image = DecodeSessionImage(value.first(std::min(value.size(), sl::kImageSize)));
  if (image.Version == 0) {
    for (int s = 0; s < kSides; ++s)
      for (int i = 0; i <= 200; ++i)
        if (image.MemoryParams[s][0][i] > k9868Marker) image.Version = kVersion9868;
  }
  if (image.Version == kVersion9868) {
    image = FromImage9868(DecodeImage9868(value.first(std::min(value.size(), sl::kImage9868Size))));
    if (st.CompanyIdNo == 2)
      for (int s = 0; s < kSides; ++s) Company2Fixes(image, s);
  }
  ApplyImageVersionRules(image);
  return true;
}

}  // namespace

SessionValueError::SessionValueError(const std::string& client, const std::string& sessionDate, std::size_t length)
    : std::runtime_error("The stored session of client " + client + " from " + sessionDate +
                         " cannot be read: " + std::to_string(length) + " bytes match no session layout.") {}

void CheckStoredSessionValue(std::span<const uint8_t> value, const std::string& client,
                             const std::string& sessionDate) {
  const std::size_t n = value.size();
  if (n == 0 || n == sl::kImageSize || n == sl::kImage9868Size || n == sl::kImage23104Size) return;
  if (n == sl::kHeaderSize && StoredVersion(value) == kHeaderVersion) return;
  throw SessionValueError(client, sessionDate, n);
}

int32_t SessionProductFormCode(const FittingState& st, int side) {
  const TDeviceCodes& c = st.SessionImage.DeviceCodes[side];
  return st.FeatureSwitch(kSwitchTechnologyCodes) ? c[1] : c[2];
}

std::vector<uint8_t> BuildSessionImageValue(FittingState& st) {
  TSessionImage& image = st.SessionImage;
  image.Version = kSavedImageVersion;
  image.UclValue = st.UclValues;
  for (int s = 0; s < kSides; ++s)
    for (int m = 0; m < kMemories; ++m) image.MemoryParams[s][m] = st.WorkParams[s][m];
  if (st.FeatureSwitch(kSwitchInSitu)) {
    for (int s = 0; s < kSides; ++s)
      for (int k = 0; k < 2; ++k)
        for (int j = 0; j < kInSituValues; ++j)
          image.MemoryParams[s][k][kInSituFirstParam + j] = st.InSituValues[s][k][j];
    image.MemoryParams[0][0][kInSituChoiceParam] = InSituChoice(st);
  }
  return EncodeSessionImage(image);
}

std::vector<NewDataRow> BuildSessionRows(FittingState& st, int side) {
  const TSessionImage& image = st.SessionImage;
  std::vector<NewDataRow> rows;
  auto one = [&](int32_t type, int32_t value) { rows.push_back({type, 0, value}); };
  auto many = [&](int32_t type, std::span<const int32_t> values) {
    for (std::size_t i = 0; i < values.size(); ++i) rows.push_back({type, static_cast<int32_t>(i), values[i]});
  };
  st.SessionImage.UclValue[side] = st.UclValues[side];
  one(kTypeUclValue, image.UclValue[side]);
  one(kTypeBinaural, image.Binaural);
  one(kTypeClientFlags, image.ClientFlags);
  many(kTypeAir, image.Audiogram[side][0]);
  many(kTypeBone, image.Audiogram[side][1]);
  many(kTypeUclRow, image.ExtraAudiometry[side][1]);
  many(kTypeTinnitus, image.ExtraAudiometry[side][0]);
  if (InSituRowsWritten(st)) {
    if (side == 0) one(kTypeInSituChoice, InSituChoice(st));
    many(kTypeInSitu0, std::span<const int32_t>(st.InSituValues[side][0].data(), kInSituValues));
    many(kTypeInSitu1, std::span<const int32_t>(st.InSituValues[side][1].data(), kInSituValues));
  }
  const auto& info = image.SideDeviceInfo[side];
  one(kTypeInfo5, info[5]);
  st.ProductFormCode[side] = SessionProductFormCode(st, side);
  if (st.ProductFormCode[side] > 0) {
    one(kTypeInfo0, info[0]);
    one(kTypeInfo1, info[1]);
    one(kTypeInfo2, info[2]);
    one(kTypeInfo3, info[3]);
    one(kTypeInfo4, info[4]);
    many(kTypeIndicatorLevels, st.MemoryIndicatorLevels[side]);
    many(kTypeAutofitTargets, st.MemoryAutofitTargets[side]);
    const int memories = std::clamp<int32_t>(info[0], 0, kMemories);
    for (int m = 0; m < memories; ++m)
      for (int i = 0; i < kRowValues; ++i)
        if (st.WorkParams[side][m][i] > kNoParamValue) rows.push_back({kTypeMemory0 + m, i, st.WorkParams[side][m][i]});
  }
  return rows;
}

void ApplySessionRows(FittingState& st, int side, std::span<const NewDataRow> rows) {
  TSessionImage& image = st.SessionImage;
  // The value with the lowest IndexID of each single type; every value of the others.
  std::map<int32_t, std::map<int32_t, int32_t>> byType;
  for (const NewDataRow& r : rows) byType[r.TypeID].emplace(r.IndexID, r.value);
  auto single = [&](int32_t type, auto& target) {
    const auto it = byType.find(type);
    if (it != byType.end() && !it->second.empty())
      target = static_cast<std::decay_t<decltype(target)>>(it->second.begin()->second);
  };
  auto into = [&](int32_t type, std::span<int32_t> target) {
    const auto it = byType.find(type);
    if (it == byType.end()) return;
    // Indexes outside the target are not ours to write.
    for (const auto& [index, value] : it->second)
      if (index >= 0 && static_cast<std::size_t>(index) < target.size()) target[index] = value;
  };
  single(kTypeUclValue, image.UclValue[side]);
  if (side == 0) {
    single(kTypeBinaural, image.Binaural);
    single(kTypeClientFlags, image.ClientFlags);
  }
  into(kTypeAir, image.Audiogram[side][0]);
  into(kTypeBone, image.Audiogram[side][1]);
  into(kTypeUclRow, image.ExtraAudiometry[side][1]);
  into(kTypeTinnitus, image.ExtraAudiometry[side][0]);
  if (st.FeatureSwitch(kSwitchInSitu)) {
    if (side == 0) single(kTypeInSituChoice, InSituChoice(st));
    into(kTypeInSitu0, std::span<int32_t>(st.InSituValues[side][0].data(), 9));
    into(kTypeInSitu1, std::span<int32_t>(st.InSituValues[side][1].data(), 9));
  }
  st.ProductFormCode[side] = SessionProductFormCode(st, side);
  if (st.ProductFormCode[side] <= 0) return;
  auto& info = image.SideDeviceInfo[side];
  single(kTypeInfo0, info[0]);
  single(kTypeInfo1, info[1]);
  single(kTypeInfo2, info[2]);
  single(kTypeInfo3, info[3]);
  single(kTypeInfo4, info[4]);
  into(kTypeIndicatorLevels, st.MemoryIndicatorLevels[side]);
  into(kTypeAutofitTargets, st.MemoryAutofitTargets[side]);
  const int memories = std::clamp<int32_t>(info[0], 0, kMemories);
  for (int m = 0; m < memories; ++m) into(kTypeMemory0 + m, st.WorkParams[side][m]);
}

bool LoadSessionValue(FittingState& st, std::span<const uint8_t> value, bool newDataExists,
                      const std::function<std::vector<NewDataRow>(int32_t sideId)>& rowsOf) {
  bool found = false;
  if (newDataExists && value.size() >= 1) {
    const TSessionHeader header = DecodeSessionHeader(value.first(std::min(value.size(), sl::kHeaderSize)));
    if (header.Version >= kHeaderVersion) {
      std::array<std::vector<NewDataRow>, kSides> sides;
      for (int s = 0; s < kSides; ++s)
        if (rowsOf) sides[s] = rowsOf(header.SideID[s]);
      if (!sides[0].empty() || !sides[1].empty()) {
        st.SessionImage.Version = header.Version;
        for (int s = 0; s < kSides; ++s) {
          st.SessionImage.DeviceCodes[s] = header.DeviceCodes[s];
          ApplySessionRows(st, s, sides[s]);
        }
      }
      found = header.Version == kHeaderVersion;
    }
  }
  if (!found) found = LoadImageForm(st, value);
  st.SessionDateText.clear();
  CompanyCodeRules(st);
  if (found) {
    TSessionImage& image = st.SessionImage;
    if (st.FeatureSwitch(kSwitchExperienceLevel) && image.ClientFlags < 2) image.ClientFlags = 4;
    if (image.Version < kHeaderVersion)
      for (int s = 0; s < kSides; ++s) st.WorkParams[s] = image.MemoryParams[s];
    st.BaselineParams = st.WorkParams;
    for (int s = 0; s < kSides; ++s) {
      st.BaselineDeviceCodes[s] = image.DeviceCodes[s];
      st.ProductFormCode[s] = SessionProductFormCode(st, s);
      st.WorkAudiogram[s] = image.Audiogram[s];
    }
  } else {
    ClearAudiogramRows(st, 0, 0);
    ClearAudiogramRows(st, 1, 0);
  }
  return found;
}

std::string SerialDisplayForm(int companyId, const std::string& stored) {
  if (companyId == 6) return stored;
  if (companyId == 23) {
    std::string s = stored;
    if (const auto dash = s.find('-'); dash != std::string::npos) s.erase(dash, 1);
    return s;
  }
  if (stored.size() >= 4 && stored.find('-') == std::string::npos) return stored.substr(0, 2) + "-" + stored.substr(2);
  return stored;
}

std::string SerialStoredForm(const std::string& shown) {
  std::string s = shown;
  // A leading '-' is the sign of a negative serial number, not the display dash.
  if (s.size() > 4)
    if (const auto dash = s.find('-', 1); dash != std::string::npos) s.erase(dash, 1);
  return s;
}

void SetSessionBaseline(FittingState& st, const std::function<void()>& resetRedo) {
  TSessionImage& image = st.SessionImage;
  for (int s = 0; s < kSides; ++s) {
    if (st.FeatureSwitch(kSwitchInSitu)) {
      for (auto& row : st.InSituValues[s]) row.fill(-1);
      if (image.MemoryParams[0][0][kInSituChoiceParam] > 0)
        for (int k = 0; k < 2; ++k)
          for (int j = 0; j <= 8; ++j) {
            const int32_t v = image.MemoryParams[s][k][kInSituFirstParam + j];
            if (v >= 0) st.InSituValues[s][k][j] = v;
          }
    }
    st.BaselineParams[s] = st.WorkParams[s];
    st.LastMemoryIndex[s] = static_cast<int16_t>(image.DeviceCodes[s][6]);
    auto& inUse = image.SideDeviceInfo[s][0];
    if (inUse == 0 && st.LastMemoryIndex[s] >= 0) {
      const int last = std::min<int>(st.LastMemoryIndex[s], kMemories - 1);
      for (int j = 0; j <= last && st.MemoryInUse(s, j, true, true); ++j) ++inUse;
    }
    st.BaselineLastMemoryIndex[s] = st.LastMemoryIndex[s];
    st.BaselineDeviceCodes[s] = image.DeviceCodes[s];
  }
  if (resetRedo) resetRedo();
}

void ClearSessionData(FittingState& st) {
  st.SessionRecordReady = false;
  st.SessionImage = TSessionImage{};
  ClearTable(st.WorkParams);
  for (auto& side : st.InSituValues)
    for (auto& row : side) row.fill(-1);
  st.BaselineParams = st.WorkParams;
  for (int s = 0; s < kSides; ++s) {
    st.SideState[s] = 0;
    st.ProductFormCode[s] = 0;
    st.BaselineDeviceCodes[s] = {};
    st.QuickFitPrograms[s].fill(-1);
    st.ExtParamSlots[s].fill(-1);
    st.FittingScreenFlags[s].fill(0);
    st.ViewSet2Stored[s].fill(false);
    ClearAudiogramRows(st, s, 0);
  }
  st.ClientDisplayName.clear();
  st.SessionDateText.clear();
}

void ClearAudiogramRows(FittingState& st, int side, int kind) {
  TSessionImage& image = st.SessionImage;
  auto& work = st.WorkAudiogram.at(side);
  if (kind == 0 || kind == 1) {
    image.Audiogram[side][0].fill(kNoAudiometry);
    work[0].fill(kNoAudiometry);
  }
  if (kind == 0 || kind == 2) {
    image.Audiogram[side][1].fill(kNoAudiometry);
    work[1].fill(kNoAudiometry);
  }
  if (kind == 0 || kind == 3) {
    image.ExtraAudiometry[side][0].fill(kNoAudiometry);
    work[0].fill(kNoAudiometry);
  }
  if (kind == 0 || kind == 4) {
    image.ExtraAudiometry[side][1].fill(kNoAudiometry);
    work[1].fill(kNoAudiometry);
  }
}

}  // namespace fitting
