/*
 * Moves a session between the working globals in FittingState and its two stored forms, one whole
 * image or a header with rows per side. On loading, LoadSessionValue tries the rows when the
 * header's version allows it, else the image, then applies the company rules and fills the working
 * tables and their baseline copies. On saving, BuildSessionImageValue or BuildSessionRows gathers
 * the working values; the table kRowFields drives both directions of the row form. Building a
 * value also changes the state it is built from. SetSessionBaseline reads the session image, so
 * that must be filled first.
 */
#include "session_state.h"

#include <algorithm>
#include <map>
#include <type_traits>

namespace fitting {

namespace sl = session_layout;

namespace {

constexpr int kSwitchInSitu = 60;
constexpr int kSwitchTechnologyCodes = 43;
constexpr int kSwitchExperienceLevel = 69;
constexpr int kInSituFirstParam = 290;
// The choice lies directly after the eight in-situ values, 290 + 8 = 298, so it can be read as
// position 8 of the same run.
constexpr int kInSituChoiceParam = 298;
constexpr int kInSituValues = 8;
constexpr int32_t kNoAudiometry = -66;
// Values of the 9,868-byte layout show up as parameters above this.
constexpr int32_t k9868Marker = 1000;
// Set in memory to mark an image recognised as the 9,868-byte layout; a stored version word of 200
// takes the same path.
constexpr uint16_t kVersion9868 = 200;
// Must stay below 4, since LoadSessionValue copies the image's memories into the working
// parameters only below that version.
constexpr uint16_t kSavedImageVersion = 3;
constexpr uint16_t kHeaderVersion = 4;

// When a row of the row form is written and read back.
enum class RowsWhen {
  Always,
  InSitu,  // switch 60; written only while the in-situ choice is on
  Device,  // the side has a product form code
};

// One value or row of values of a side in the row form, in the stored order.
struct RowField {
  int32_t type;
  int writeCount;  // IndexIDs 0 .. writeCount - 1
  int readCount;   // IndexIDs accepted on reading; 0: not read back
  RowsWhen when;
  bool writtenForSide0Only;
  bool readFromSide0Only;
  int32_t (*get)(const FittingState& st, int s, int i);
  void (*set)(FittingState& st, int s, int i, int32_t v);
};

// Expands to two initializers, getter and setter, from one field expression, so both reach the
// same place. The setter narrows to the field's type: 65537 put into a 16-bit field becomes 1. The
// lambdas capture nothing and so convert to the function pointers of RowField.
#define SESSION_FIELD(expr)                                             \
  [](const FittingState& st, int s, int i) -> int32_t {                 \
    (void)s, (void)i;                                                   \
    return static_cast<int32_t>(expr);                                  \
  },                                                                    \
      [](FittingState& st, int s, int i, int32_t v) {                   \
        (void)s, (void)i;                                               \
        expr = static_cast<std::remove_reference_t<decltype(expr)>>(v); \
      }

// The order of the entries is the stored order of the rows. Binaural and the client flags are
// written for both sides but read back from side 0, since the session holds one of each. Types 800
// and 900 write positions 0 to 7 but also accept 8 on reading.
constexpr RowField kRowFields[] = {
    {1000, 1, 1, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.UclValue[s])},
    {1004, 1, 1, RowsWhen::Always, false, true, SESSION_FIELD(st.SessionImage.Binaural)},
    {1007, 1, 1, RowsWhen::Always, false, true, SESSION_FIELD(st.SessionImage.ClientFlags)},
    {400, 11, 11, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.Audiogram[s][0][i])},
    {600, 11, 11, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.Audiogram[s][1][i])},
    {500, 11, 11, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.ExtraAudiometry[s][1][i])},
    {750, 11, 11, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.ExtraAudiometry[s][0][i])},
    {790, 1, 1, RowsWhen::InSitu, true, true, SESSION_FIELD(st.InSituValues[0][0][8])},
    {800, 8, 9, RowsWhen::InSitu, false, false, SESSION_FIELD(st.InSituValues[s][0][i])},
    {900, 8, 9, RowsWhen::InSitu, false, false, SESSION_FIELD(st.InSituValues[s][1][i])},
    {1009, 1, 0, RowsWhen::Always, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][5])},
    {1001, 1, 1, RowsWhen::Device, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][0])},
    {1002, 1, 1, RowsWhen::Device, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][1])},
    {1003, 1, 1, RowsWhen::Device, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][2])},
    {1005, 1, 1, RowsWhen::Device, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][3])},
    {252, 1, 1, RowsWhen::Device, false, false, SESSION_FIELD(st.SessionImage.SideDeviceInfo[s][4])},
    {1008, kMemorySlots, kMemorySlots, RowsWhen::Device, false, false, SESSION_FIELD(st.MemoryIndicatorLevels[s][i])},
    {1010, kMemorySlots, kMemorySlots, RowsWhen::Device, false, false, SESSION_FIELD(st.MemoryAutofitTargets[s][i])},
};
#undef SESSION_FIELD

// The memory rows follow the table: TypeID 200 + memory, IndexID the value's position.
constexpr int32_t kTypeMemory0 = 200;

// This one slot holds the choice for both sides; row type 790 and image parameter 298 store it.
int32_t& InSituChoice(FittingState& st) { return st.InSituValues[0][0][8]; }

// Reading tests only the switch, so in-situ rows that were stored are taken in whatever the choice
// is at that moment.
bool InSituRowsWritten(FittingState& st) { return st.FeatureSwitch(kSwitchInSitu) && InSituChoice(st) == 1; }

// Fills all four rows, the reserved ones as well.
void FillExtra(TSessionImage& image, int side) {
  for (auto& row : image.ExtraAudiometry[side]) row.fill(kNoAudiometry);
}

// The rules of older programs and of single companies, on a freshly read image.
void ApplyImageVersionRules(TSessionImage& image) {
  // Below version 2, UCL curves that sum to zero over both sides are taken as empty, and both
  // sides get the no-audiometry value. An image converted from the 9,868-byte layout has Version 0
  // and zeros here, so it takes this path.
  if (image.Version < 2) {
    int32_t sum = 0;
    for (int s = 0; s < kSides; ++s)
      for (int32_t v : image.ExtraAudiometry[s][1]) sum += v;
    if (sum == 0)
      for (int s = 0; s < kSides; ++s) FillExtra(image, s);
  }
  for (int s = 0; s < kSides; ++s) {
    // A single -1 among the tinnitus values, at any version, resets all further audiometry of that
    // side, its UCL curve included.
    const auto& tinnitus = image.ExtraAudiometry[s][0];
    if (std::find(tinnitus.begin(), tinnitus.end(), -1) != tinnitus.end()) FillExtra(image, s);
  }
}

// Runs only on images converted from the 9,868-byte layout, where no more than four memories are
// filled. Device code 2 picks the case: 10 or 11 sets fixed values at positions 21 to 33 and 38, 9
// clears positions 29 to 34, and 5 to 8 clear values 0 to 300.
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

// For company 1 below version 3, codes 2, 5, 11 become 2, 6, 15. The company 14 rule has no
// version test, so it covers both stored forms: 5 with 199 becomes 5 with 55. The results match
// none of the tests again, so repeating the step changes nothing.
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
  // The reset comes before the empty test, so an empty value leaves an empty image and not the
  // previous session.
  image = TSessionImage{};
  if (value.empty()) return false;
  image = DecodeSessionImage(value.first(std::min(value.size(), sl::kImageSize)));
  // A 9,868-byte value has no version word and is recognised by its contents. Its parameters begin
  // at byte 236, not 232, so value i appears here at position i + 1. Side 1 of the current image
  // begins at byte 13,064, past the end of such a value, and reads zero.
  if (image.Version == 0) {
    for (int s = 0; s < kSides; ++s)
      for (int i = 0; i <= 200; ++i)
        if (image.MemoryParams[s][0][i] > k9868Marker) image.Version = kVersion9868;
  }
  if (image.Version == kVersion9868) {
    // Decoded again from the stored bytes, because the first decoding used the current layout's
    // offsets.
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
  // The length has to be tested before loading, since the decoders fill a short value with zeros
  // and report nothing.
  const std::size_t n = value.size();
  if (n == 0 || n == sl::kImageSize || n == sl::kImage9868Size || n == sl::kImage23104Size) return;
  if (n == sl::kHeaderSize && StoredVersion(value) == kHeaderVersion) return;
  throw SessionValueError(client, sessionDate, n);
}

// The codes are unsigned 16-bit values, so the result is never negative, and 0 means the side has
// no product form code.
int32_t SessionProductFormCode(const FittingState& st, int side) {
  const TDeviceCodes& c = st.SessionImage.DeviceCodes[side];
  return st.FeatureSwitch(kSwitchTechnologyCodes) ? c[1] : c[2];
}

// The version, UCL values and memories are set in the session image itself, not just in the
// returned bytes.
std::vector<uint8_t> BuildSessionImageValue(FittingState& st) {
  TSessionImage& image = st.SessionImage;
  image.Version = kSavedImageVersion;
  image.UclValue = st.UclValues;
  for (int s = 0; s < kSides; ++s)
    for (int m = 0; m < kMemories; ++m) image.MemoryParams[s][m] = st.WorkParams[s][m];
  // The in-situ values go in after the working memories, which would otherwise overwrite them.
  // They replace parameters 290 to 297 of the first two memories: InSituValues[1][0][2] lands in
  // MemoryParams[1][0][292].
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
  std::vector<NewDataRow> rows;
  // The UCL value has to be copied first, because row type 1000 reads it from the session image.
  st.SessionImage.UclValue[side] = st.UclValues[side];
  // The writer sets the side's product form code before it tests it.
  st.ProductFormCode[side] = SessionProductFormCode(st, side);
  const bool device = st.ProductFormCode[side] > 0;
  const bool inSitu = InSituRowsWritten(st);
  for (const RowField& f : kRowFields) {
    if ((f.when == RowsWhen::InSitu && !inSitu) || (f.when == RowsWhen::Device && !device) ||
        (f.writtenForSide0Only && side != 0))
      continue;
    for (int i = 0; i < f.writeCount; ++i) rows.push_back({f.type, i, f.get(st, side, i)});
  }
  if (device) {
    // The clamp to 0 to 8 keeps an odd count from indexing past the memories. A count of 3 gives
    // types 200, 201 and 202. Values not above kNoParamValue get no row.
    const int memories = std::clamp<int32_t>(st.SessionImage.SideDeviceInfo[side][0], 0, kMemories);
    for (int m = 0; m < memories; ++m)
      for (int i = 0; i < kRowValues; ++i)
        if (st.WorkParams[side][m][i] > kNoParamValue) rows.push_back({kTypeMemory0 + m, i, st.WorkParams[side][m][i]});
  }
  return rows;
}

void ApplySessionRows(FittingState& st, int side, std::span<const NewDataRow> rows) {
  // Each TypeID's values by IndexID; a single value is the one with the lowest IndexID.
  std::map<int32_t, std::map<int32_t, int32_t>> byType;
  // emplace keeps the first value when a TypeID and IndexID occur twice.
  for (const NewDataRow& r : rows) byType[r.TypeID].emplace(r.IndexID, r.value);
  auto apply = [&](const RowField& f) {
    const auto it = byType.find(f.type);
    if (it == byType.end() || it->second.empty() || f.readCount == 0 || (f.readFromSide0Only && side != 0)) return;
    // A single value is taken whatever its IndexID: with rows at 5 and 7, the one at 5 is used.
    if (f.readCount == 1 && f.writeCount == 1) {
      f.set(st, side, 0, it->second.begin()->second);
      return;
    }
    // Indexes outside the target are not ours to write.
    for (const auto& [index, value] : it->second)
      if (index >= 0 && index < f.readCount) f.set(st, side, index, value);
  };
  const bool inSitu = st.FeatureSwitch(kSwitchInSitu);
  for (const RowField& f : kRowFields)
    if (f.when == RowsWhen::Always || (f.when == RowsWhen::InSitu && inSitu)) apply(f);
  // Device rows wait until the product form code is known. It comes from the device codes, which
  // the caller must already have put in place. Row 1001 then brings the memory count, so it has to
  // be applied before the memories are read.
  st.ProductFormCode[side] = SessionProductFormCode(st, side);
  if (st.ProductFormCode[side] <= 0) return;
  for (const RowField& f : kRowFields)
    if (f.when == RowsWhen::Device) apply(f);
  const int memories = std::clamp<int32_t>(st.SessionImage.SideDeviceInfo[side][0], 0, kMemories);
  for (int m = 0; m < memories; ++m) {
    const auto it = byType.find(kTypeMemory0 + m);
    if (it == byType.end()) continue;
    for (const auto& [index, value] : it->second)
      if (index >= 0 && index < kRowValues) st.WorkParams[side][m][index] = value;
  }
}

bool LoadSessionValue(FittingState& st, std::span<const uint8_t> value, bool newDataExists,
                      const std::function<std::vector<NewDataRow>(int32_t sideId)>& rowsOf) {
  bool found = false;
  if (newDataExists && value.size() >= 1) {
    // An image may be decoded as a header here, because both keep the version at the same offset;
    // below version 4 no rows are asked for.
    const TSessionHeader header = DecodeSessionHeader(value.first(std::min(value.size(), sl::kHeaderSize)));
    if (header.Version >= kHeaderVersion) {
      // Both sides are fetched before the globals are touched, so an exception from rowsOf leaves
      // them as they were. An empty rowsOf counts as no rows, and without rows on either side the
      // header's device codes are not taken over.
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
      // A version 4 header counts as found even when neither side has rows, so the image form is
      // not tried.
      found = header.Version == kHeaderVersion;
    }
  }
  if (!found) found = LoadImageForm(st, value);
  st.SessionDateText.clear();
  CompanyCodeRules(st);
  if (found) {
    TSessionImage& image = st.SessionImage;
    if (st.FeatureSwitch(kSwitchExperienceLevel) && image.ClientFlags < 2) image.ClientFlags = 4;
    // ApplySessionRows puts its memories straight into the working parameters; copying the image's
    // memories over them at version 4 would lose them. The baseline copy comes after this, so that
    // it holds the loaded values.
    if (image.Version < kHeaderVersion)
      for (int s = 0; s < kSides; ++s) st.WorkParams[s] = image.MemoryParams[s];
    st.BaselineParams = st.WorkParams;
    for (int s = 0; s < kSides; ++s) {
      st.BaselineDeviceCodes[s] = image.DeviceCodes[s];
      // Worked out again, because the company rules may have changed the codes since the rows were
      // applied.
      st.ProductFormCode[s] = SessionProductFormCode(st, s);
      st.WorkAudiogram[s] = image.Audiogram[s];
    }
  } else {
    // With nothing stored the image was just emptied to zeros, so the audiometry of both sides is
    // set to the no-audiometry value.
    ClearAudiogramRows(st, 0, 0);
    ClearAudiogramRows(st, 1, 0);
  }
  return found;
}

// The general rule puts a dash after the second character: 123456 shows as 12-3456, while 123 or a
// text that already has a dash stays as it is. Company 6 shows the stored text unchanged, and
// company 23 shows it without its first dash.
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

// The length limit fits the display form: its shortest dashed text, 12-34, has 5 characters and
// goes back to 1234. The text -12345 stays whole, as the search starts at position 1.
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
            // Position 8 is parameter 298, which for side 0 and memory 0 is the choice itself.
            // Negative parameters are skipped, so their slots keep the -1 set above.
            const int32_t v = image.MemoryParams[s][k][kInSituFirstParam + j];
            if (v >= 0) st.InSituValues[s][k][j] = v;
          }
    }
    st.BaselineParams[s] = st.WorkParams[s];
    // The stored code is unsigned: 65535 becomes -1 here, and the count below is then skipped.
    st.LastMemoryIndex[s] = static_cast<int16_t>(image.DeviceCodes[s][6]);
    // A reference into the image, so the count found here is kept and later decides how many
    // memories BuildSessionRows writes. It is worked out only when 0 and stops at the first memory
    // not in use: with last index 3, memories 0 and 1 in use and 2 not, it becomes 2. The cap at 7
    // keeps the index within the eight memories.
    auto& inUse = image.SideDeviceInfo[s][0];
    if (inUse == 0 && st.LastMemoryIndex[s] >= 0) {
      const int last = std::min<int>(st.LastMemoryIndex[s], kMemories - 1);
      for (int j = 0; j <= last && st.MemoryInUse(s, j, true, true); ++j) ++inUse;
    }
    st.BaselineLastMemoryIndex[s] = st.LastMemoryIndex[s];
    st.BaselineDeviceCodes[s] = image.DeviceCodes[s];
  }
  // The callback may be empty; it runs once, after the baselines of both sides are complete.
  if (resetRedo) resetRedo();
}

// The order matters twice: the baseline is copied from working parameters already cleared, and the
// audiogram rows are filled after the image reset, which would otherwise put them back to zero.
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

// Tinnitus shares working row 0 with air, and UCL shares row 1 with bone, so kind 3 also resets
// the working air row and kind 4 the bone row. A kind outside 0 to 4 changes nothing.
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
