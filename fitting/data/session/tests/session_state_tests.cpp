/*
 * Tests how a stored session value becomes working state and how the state turns back into a
 * stored value, without any tables. Rows are handed over as vectors through a callback that takes
 * a side id, in place of a table lookup. FillSession supplies a common session with one fitted
 * side and one empty side, which several tests save, reload and compare. The rest covers refused
 * lengths, older images, clearing and the two forms of a serial number.
 */
#include <gtest/gtest.h>

#include <memory>

#include "session_state.h"

namespace fitting {
namespace {

class SessionStateTest : public ::testing::Test {
 protected:
  std::unique_ptr<FittingState> st = std::make_unique<FittingState>();
  std::vector<NewDataRow> NoRows(int32_t) { return {}; }
};

// An accepted length must match exactly, and 240 bytes pass only with version 4: the same length
// with version 3 is refused, and so are 239 and 241.
TEST_F(SessionStateTest, StoredLengthsThatMatchNoLayoutAreRefused) {
  struct Case {
    std::size_t length;
    uint16_t version;
    bool ok;
  } cases[] = {{0, 0, true},    {37144, 3, true}, {9868, 0, true}, {23104, 1, true}, {240, 4, true},
               {240, 3, false}, {1, 0, false},    {239, 0, false}, {241, 4, false},  {30000, 3, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> v(c.length, 0);
    // The version occupies bytes 228 and 229, so it can be set only in values of at least 230
    // bytes.
    if (c.length > 229) v[228] = static_cast<uint8_t>(c.version);
    if (c.ok) {
      EXPECT_NO_THROW(CheckStoredSessionValue(v, "Doe, Jane", "12.03.2025")) << c.length;
    } else {
      try {
        CheckStoredSessionValue(v, "Doe, Jane", "12.03.2025");
        ADD_FAILURE() << c.length;
      } catch (const SessionValueError& e) {
        // The message must name the client and the session date, so that the user can tell which
        // record was refused.
        EXPECT_NE(std::string(e.what()).find("Doe, Jane"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("12.03.2025"), std::string::npos);
      }
    }
  }
}

TEST_F(SessionStateTest, Image9868WithAValueAbove1000IsConverted) {
  TSessionImage9868 old;
  old.Audiogram[0][0][2] = 35;
  old.DeviceCodes[1][2] = 7;
  old.UclValue[1] = 100;
  // Every value is above 1000 and tells its memory: memory 3 holds 2003, so a mix-up of memories
  // would show.
  for (int s = 0; s < kSides; ++s)
    for (int m = 0; m < 4; ++m)
      for (int i = 0; i < 301; ++i) old.Params[s][m][i] = 2000 + m;
  ClearTable(st->WorkParams);
  // An image needs no row lookup, so the callback may be null.
  ASSERT_TRUE(LoadSessionValue(*st, EncodeImage9868(old), false, nullptr));
  EXPECT_EQ(st->SessionImage.Version, 0);
  EXPECT_EQ(st->SessionImage.Audiogram[0][0][2], 35);
  EXPECT_EQ(st->WorkAudiogram[0][0][2], 35);
  EXPECT_EQ(st->SessionImage.UclValue[1], 100);
  EXPECT_EQ(st->WorkParams[1][3][300], 2003);
  // The older layout ends at position 300 and memory 3. What lies beyond is zero from the
  // converted image, not the -99 that the cleared table held before.
  EXPECT_EQ(st->WorkParams[1][3][301], 0);
  EXPECT_EQ(st->WorkParams[0][4][0], 0);
  EXPECT_EQ(st->WorkParams[0][7][400], 0);
  EXPECT_EQ(st->BaselineParams, st->WorkParams);
  // The product form code comes from element 2 of the side's device codes.
  EXPECT_EQ(st->ProductFormCode[1], 7);
}

// In versions 0 and 1, an image without any UCL value gets -66 in the further curves of both
// sides. One value on the right, 90, is enough to keep the zeros on the left as well.
TEST_F(SessionStateTest, OldImagesWithoutUclAndTinnitusMinusOne) {
  struct Case {
    uint16_t version;
    int32_t ucl;
    int32_t tinnitusLeft;
    int32_t leftExtra, rightExtra;
  } cases[] = {
      {0, 0, 0, -66, -66},                       // no UCL on either side
      {1, 0, 0, -66, -66}, {2, 0, 0, 0, 0},      // newer images keep their zeros
      {1, 90, 0, 0, 0},    {3, 90, -1, -66, 0},  // tinnitus -1 empties that side only
  };
  for (const Case& c : cases) {
    TSessionImage image;
    image.Version = c.version;
    image.ExtraAudiometry[1][1][4] = c.ucl;
    image.ExtraAudiometry[0][0][7] = c.tinnitusLeft;
    ASSERT_TRUE(LoadSessionValue(*st, EncodeSessionImage(image), false, nullptr));
    EXPECT_EQ(st->SessionImage.ExtraAudiometry[0][2][0], c.leftExtra) << c.version;
    EXPECT_EQ(st->SessionImage.ExtraAudiometry[1][3][10], c.rightExtra) << c.version;
  }
}

// An empty value returns false and blanks the audiograms with -66, but leaves the work parameters
// alone: the 12 must still be there. The null callback shows that no rows are asked for.
TEST_F(SessionStateTest, EmptyValueIsNoSession) {
  st->WorkParams[0][0][0] = 12;
  EXPECT_FALSE(LoadSessionValue(*st, {}, true, nullptr));
  EXPECT_EQ(st->SessionImage.Audiogram[1][0][5], -66);
  EXPECT_EQ(st->WorkAudiogram[0][1][0], -66);
  EXPECT_EQ(st->WorkParams[0][0][0], 12);
}

// The left side has a device and two memories in use, the right side has zero device codes. The
// values differ by side and curve, so swapped indexes do not go unnoticed.
void FillSession(FittingState& st) {
  ClearTable(st.WorkParams);
  auto& image = st.SessionImage;
  image.DeviceCodes[0] = {3, 4, 12, 1, 0, 0, 2, 0, 2, 1};
  image.DeviceCodes[1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  image.Binaural = 1;
  image.ClientFlags = 3;
  for (int i = 0; i < 11; ++i) {
    image.Audiogram[0][0][i] = 10 + i;
    image.Audiogram[1][1][i] = 20 + i;
    image.ExtraAudiometry[0][1][i] = 100;
    image.ExtraAudiometry[1][0][i] = -66;
  }
  st.UclValues = {95, 96};
  image.SideDeviceInfo[0] = {};
  image.SideDeviceInfo[0][0] = 2;
  image.SideDeviceInfo[0][3] = 5;
  image.SideDeviceInfo[0][5] = 77;
  image.SideDeviceInfo[1][5] = 78;
  st.MemoryIndicatorLevels[0][16] = 9;
  st.MemoryAutofitTargets[0][1] = 4;
  // Only 150 of the 401 positions get a value; the rest stay at -99, which the row builder leaves
  // out.
  for (int i = 0; i < 150; ++i) {
    st.WorkParams[0][0][i] = i % 7;
    st.WorkParams[0][1][i] = 1;
  }
  st.WorkParams[0][2][0] = 5;  // memory 2 is not in use: not stored
}

TEST_F(SessionStateTest, RowsFollowTheTableAndLoadBack) {
  FillSession(*st);
  const auto left = BuildSessionRows(*st, 0);
  const auto right = BuildSessionRows(*st, 1);
  EXPECT_EQ(right.size(), 48u);
  // Both sides have the 48 general rows; the device adds 39 and the two memories 2 * 150 = 300, so
  // the left side has 387 rows.
  EXPECT_EQ(left.size(), 48u + 39u + 300u);  // two memories of 150 values, no -99
  EXPECT_EQ(left[0], (NewDataRow{1000, 0, 95}));
  EXPECT_EQ(left[3], (NewDataRow{400, 0, 10}));
  EXPECT_EQ(left[47], (NewDataRow{1009, 0, 77}));
  EXPECT_EQ(left[48], (NewDataRow{1001, 0, 2}));
  EXPECT_EQ(left[52], (NewDataRow{252, 0, 0}));
  // The last row is type 201 for memory 1, at position 149, the last one filled.
  EXPECT_EQ(left.back(), (NewDataRow{201, 149, 1}));
  EXPECT_TRUE(std::none_of(left.begin(), left.end(), [](const NewDataRow& r) { return r.TypeID == 202; }));
  EXPECT_EQ(st->ProductFormCode[0], 12);
  EXPECT_EQ(st->ProductFormCode[1], 0);

  const TSessionImage saved = st->SessionImage;
  const ParamTable work = st->WorkParams;
  auto fresh = std::make_unique<FittingState>();
  ClearTable(fresh->WorkParams);
  TSessionHeader header;
  header.DeviceCodes = saved.DeviceCodes;
  header.SideID = {41, 42};
  // Any id other than 41 and 42 gives no rows, so a load that mixed up the side ids would fail the
  // comparisons below.
  const auto rowsOf = [&](int32_t id) { return id == 41 ? left : id == 42 ? right : std::vector<NewDataRow>{}; };
  ASSERT_TRUE(LoadSessionValue(*fresh, EncodeSessionHeader(header), true, rowsOf));
  EXPECT_EQ(fresh->SessionImage.Audiogram, saved.Audiogram);
  EXPECT_EQ(fresh->SessionImage.ExtraAudiometry, saved.ExtraAudiometry);
  EXPECT_EQ(fresh->SessionImage.UclValue, (std::array<int32_t, 2>{95, 96}));
  // The header has no field for the client flags, so this value must have come back through the
  // rows.
  EXPECT_EQ(fresh->SessionImage.ClientFlags, 3);
  EXPECT_EQ(fresh->SessionImage.Version, 4);
  EXPECT_EQ(fresh->SessionImage.SideDeviceInfo[0][3], 5);
  EXPECT_EQ(fresh->SessionImage.SideDeviceInfo[0][5], 0);  // 1009 is not read back
  EXPECT_EQ(fresh->MemoryIndicatorLevels[0][16], 9);
  // The 5 in memory 2 was not stored, so the expected table has that memory blank where the
  // original had a value.
  ParamSide expected = work[0];
  expected[2].fill(kNoParamValue);  // memory 2 was not in use
  EXPECT_EQ(fresh->WorkParams[0], expected);
  // Without newdata_.cds the header is read as a (short) image.
  auto plain = std::make_unique<FittingState>();
  ASSERT_TRUE(LoadSessionValue(*plain, EncodeSessionHeader(header), false, rowsOf));
  EXPECT_EQ(plain->SessionImage.Version, 4);
  // The header has zeros where an image keeps its audiogram, so the reading is 0 and not the
  // stored 10.
  EXPECT_EQ(plain->SessionImage.Audiogram[0][0][0], 0);
}

// Audiogram positions run from 0 to 10 and parameter positions from 0 to 400. Index 11, -1 and 401
// are just outside and must be dropped without a write, while 400 is the last valid one.
TEST_F(SessionStateTest, RowsOutsideTheirTargetsAreIgnored) {
  st->SessionImage.DeviceCodes[0][2] = 12;
  const std::vector<NewDataRow> rows = {{1001, 0, 40}, {400, 11, 5},  {400, -1, 5},
                                        {1008, 17, 3}, {207, 401, 1}, {207, 400, 8}};
  ApplySessionRows(*st, 0, rows);
  EXPECT_EQ(st->SessionImage.SideDeviceInfo[0][0], 40);
  EXPECT_EQ(st->WorkParams[0][7][400], 8);
}

// With feature switch 60 on, the nine in-situ values of a memory travel in its parameters from
// position 290: element 7 lands at 297 and element 8 at 298.
TEST_F(SessionStateTest, ImageCarriesWorkAndInSituValues) {
  FillSession(*st);
  st->FeatureSwitch = [](int n) { return n == 60; };
  st->InSituValues[1][1] = {1, 2, 3, 4, 5, 6, 7, 8, -1};
  st->InSituValues[0][0][8] = 1;
  const auto bytes = BuildSessionImageValue(*st);
  const TSessionImage back = DecodeSessionImage(bytes);
  EXPECT_EQ(back.Version, 3);
  EXPECT_EQ(back.UclValue[1], 96);
  EXPECT_EQ(back.MemoryParams[0][1][0], 1);
  EXPECT_EQ(back.MemoryParams[1][1][297], 8);
  EXPECT_EQ(back.MemoryParams[0][0][298], 1);
  // A memory without values is stored as -99 in the image, whereas the row form leaves such values
  // out.
  EXPECT_EQ(back.MemoryParams[0][5][10], -99);

  // The baseline takes the in-situ values back and counts the memories in use.
  st->SessionImage = back;
  // Clearing the stored count makes the baseline work it out from the parameters; the single value
  // in memory 2 is enough to count that memory.
  st->SessionImage.SideDeviceInfo[0][0] = 0;
  bool redoReset = false;
  SetSessionBaseline(*st, [&] { redoReset = true; });
  EXPECT_TRUE(redoReset);
  EXPECT_EQ(st->InSituValues[1][1][7], 8);
  EXPECT_EQ(st->InSituValues[1][1][8], -1);
  EXPECT_EQ(st->SessionImage.SideDeviceInfo[0][0], 3);  // memories 0 to 2, the last index
  EXPECT_EQ(st->LastMemoryIndex[0], 2);
  EXPECT_EQ(st->BaselineParams, st->WorkParams);
}

// Clearing is selective: the stored marks of view set 2 go, but those of view set 1 and the active
// flag of set 2 stay.
TEST_F(SessionStateTest, ClearSessionData) {
  FillSession(*st);
  st->ViewSet1Stored[0][2] = true;
  st->ViewSet2Stored[1][4] = true;
  st->ViewSet2Active[1] = true;
  st->SessionRecordReady = true;
  st->SideState = {2, 2};
  ClearSessionData(*st);
  EXPECT_FALSE(st->SessionRecordReady);
  EXPECT_FALSE(st->ViewSet2Stored[1][4]);
  EXPECT_TRUE(st->ViewSet1Stored[0][2]);
  EXPECT_TRUE(st->ViewSet2Active[1]);
  EXPECT_EQ(st->WorkParams[0][1][0], kNoParamValue);
  EXPECT_EQ(st->BaselineParams[1][7][400], kNoParamValue);
  EXPECT_EQ(st->SessionImage.Audiogram[0][0][0], -66);
  EXPECT_EQ(st->SessionImage.ExtraAudiometry[1][1][0], -66);
  // Not every extra curve is blanked with -66: curve 1 is, while curve 2 becomes 0.
  EXPECT_EQ(st->SessionImage.ExtraAudiometry[1][2][0], 0);
  EXPECT_EQ(st->ExtParamSlots[0][30], -1);
  EXPECT_EQ(st->SideState[1], 0);
}

// A six digit number is shown as two digits, a hyphen and four digits, except for companies 6 and
// 23, which see it without a hyphen. Other lengths pass unchanged.
TEST_F(SessionStateTest, SerialForms) {
  struct Case {
    int company;
    std::string stored, shown;
  } cases[] = {{0, "123456", "12-3456"}, {0, "12-34", "12-34"},     {0, "123", "123"},
               {6, "123456", "123456"},  {23, "12-3456", "123456"}, {0, "-2147483648", "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(SerialDisplayForm(c.company, c.stored), c.shown) << c.stored;
  EXPECT_EQ(SerialStoredForm("12-3456"), "123456");
  EXPECT_EQ(SerialStoredForm("1-23"), "1-23");
  // A leading minus is a sign and not the separator, so it stays, also when a separator further on
  // is removed as in the next case.
  EXPECT_EQ(SerialStoredForm("-2147483648"), "-2147483648");
  EXPECT_EQ(SerialStoredForm("-12-3456"), "-123456");
}

}  // namespace
}  // namespace fitting
