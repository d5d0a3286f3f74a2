/*
 * Tests the per-session state object: parameter tables, memory images, read timing, target
 * calculation and the link to the data module. The fixture gives each test a new state, destroys
 * it afterwards and then checks that the toolkit's object count is back at zero. Tests write
 * public fields, call a method and read the outcome from the same state, so the order of writes
 * and calls within a test matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "data_binding.h"
#include "fitting_state.h"
#include "store/schemas.h"
#include "values/values.h"

namespace fitting {
namespace {

class FittingStateTest : public ::testing::Test {
 protected:
  // The state goes first because it may still hold memory images, and counting before the reset
  // would take them for leaks. A test's own locals are already gone when this runs.
  void TearDown() override {
    state.reset();
    EXPECT_EQ(com::ThisModule().objects.load(), 0);
  }
  com::ComPtr<IMemory2> Memory() {
    com::ComPtr<IMemory2> m;
    qel::values::CreateMemoryObject(nullptr, nullptr, MemoryConstants{}, IID_IMemory2, m.OutVoid());
    return m;
  }
  std::unique_ptr<FittingState> state = std::make_unique<FittingState>();
};

TEST_F(FittingStateTest, ClearedRowsHoldNoValueAndSidesCopyWhole) {
  ParamTable table{};
  table[0][3][17] = 5;
  table[1][7][400] = 9;
  ClearSide(table, 0);
  for (const ParamRow& row : table[0])
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](int32_t v) { return v == kNoParamValue; }));
  EXPECT_EQ(table[1][7][400], 9);
  ParamTable other{};
  CopySide(table, other, 1);
  EXPECT_EQ(other[1], table[1]);
  // The 0 shows that copying side 1 left side 0 of the target as it was.
  EXPECT_EQ(other[0][0][0], 0);
  EXPECT_THROW(ClearSide(table, 2), std::out_of_range);
}

TEST_F(FittingStateTest, ExtValuesSitBehindTheProductWithNineChannels) {
  // With 8 channels the ext values start at 200 although the product has 150 values, so slot 30
  // lands on 230. From the nine-channel case on they follow the product directly: 150 + 0 = 150
  // and 320 + 4 = 324.
  struct Case {
    int count, channels, slot, position;
  } cases[] = {{150, 8, 0, 200}, {150, 8, 30, 230}, {150, 9, 0, 150}, {320, 16, 4, 324}};
  for (const Case& c : cases) EXPECT_EQ(state->ExtSlotPosition(c.count, c.channels, c.slot), c.position);
  // Here the sum is what fails, 390 + 30 = 420. In the next line slot 31 fails by itself, since
  // slot 30 was accepted above with few channels.
  EXPECT_THROW(state->ExtSlotPosition(390, 9, 30), std::out_of_range);
  EXPECT_THROW(state->ExtSlotPosition(100, 2, 31), std::out_of_range);
}

TEST_F(FittingStateTest, MemoryImagesAreCheckedAndReleasedBySide) {
  for (int m = 0; m < kImageMemories; ++m) {
    state->ReadMemoryImage(0, m) = Memory();
    state->WrittenMemoryImage(0, m) = Memory();
    state->BurnedMemoryImage(0, m) = Memory();
  }
  state->InitMemoryImage(0) = Memory();
  state->WrittenMemoryImage(1, 2) = Memory();
  EXPECT_THROW(state->ReadMemoryImage(0, 6), std::out_of_range);
  EXPECT_THROW(state->BurnedMemoryImage(0, 7), std::out_of_range);
  EXPECT_THROW(state->WrittenMemoryImage(2, 0), std::out_of_range);
  // Releasing a side drops its written, burned and init images but keeps the images read from the
  // device. The other side must not be touched, which the written image of side 1 proves.
  state->ReleaseSideImages(0);
  for (int m = 0; m < kImageMemories; ++m) {
    EXPECT_TRUE(state->ReadMemoryImage(0, m));
    EXPECT_FALSE(state->WrittenMemoryImage(0, m));
    EXPECT_FALSE(state->BurnedMemoryImage(0, m));
  }
  EXPECT_FALSE(state->InitMemoryImage(0));
  EXPECT_TRUE(state->WrittenMemoryImage(1, 2));
}

TEST_F(FittingStateTest, MemoryInUse) {
  ClearTable(state->WorkParams);
  ClearTable(state->BaselineParams);
  EXPECT_FALSE(state->MemoryInUse(0, 1));
  state->WorkParams[0][1][50] = 1;
  // Index 50 is the last value that counts, so memory 1 is in use and memory 2, with just index 51
  // set, is not.
  state->WorkParams[0][2][51] = 7;  // past the first 51 values
  EXPECT_TRUE(state->MemoryInUse(0, 1));
  EXPECT_FALSE(state->MemoryInUse(0, 2));
  EXPECT_FALSE(state->MemoryInUse(0, 1, true, false));  // the baseline has nothing
  state->SessionImage.DeviceCodes[0][2] = 12;
  // With the last argument true, work values count only while the session's device code at index 2
  // equals the baseline's. The same call turns true once both hold 12, although the codes at index
  // 5 may differ.
  EXPECT_FALSE(state->MemoryInUse(0, 1, false, true));  // another device than the baseline's
  state->BaselineDeviceCodes[0][2] = 12;
  state->SessionImage.DeviceCodes[0][5] = 3;  // other codes do not count
  EXPECT_TRUE(state->MemoryInUse(0, 1, false, true));
  EXPECT_THROW(state->MemoryInUse(0, 8), std::out_of_range);
}

TEST_F(FittingStateTest, ReadTimingKeeps41Intervals) {
  ReadTimingLog log;
  log.Reset(100);
  // The third mark comes 0.25 late, so interval 3 grows to 0.75 and interval 4 shrinks to 0.25. Of
  // 45 marks 41 are kept and the last 4 are just counted as dropped.
  for (int i = 1; i <= 45; ++i) log.Mark(100 + i * 0.5 + (i == 3 ? 0.25 : 0));
  EXPECT_EQ(log.Count(), 41);
  EXPECT_EQ(log.Dropped(), 4);
  EXPECT_DOUBLE_EQ(log.Intervals()[0], 0.5);
  EXPECT_DOUBLE_EQ(log.Intervals()[2], 0.75);
  EXPECT_DOUBLE_EQ(log.Intervals()[3], 0.25);
  log.Reset(0);
  EXPECT_EQ(log.Count(), 0);
  EXPECT_EQ(log.Dropped(), 0);
}

TEST_F(FittingStateTest, CalcTargetsReadsTheSession) {
  state->CompanyIdNo = 17;
  // Index 2 holds the one value other than -66; the calculation must spread its 40 up to index 10
  // in the stored audiogram itself.
  state->WorkAudiogram[1][0] = {-66, -66, 40, -66, -66, -66, -66, -66, -66, -66, -66};
  state->SessionImage.DeviceCodes[1][0] = 5;
  state->SessionImage.SideDeviceInfo[1][6] = 1;
  state->DeviceTargetOffset = 3;
  state->TargetCorrectionText = [](int model, int type) -> std::optional<std::string> {
    if (model == 5 && type == 29) return "m:1,";
    return std::nullopt;
  };
  state->CalcTargets(1);
  EXPECT_EQ(state->WorkAudiogram[1][0][10], 40);  // completed in place
  // The 3 is DeviceTargetOffset and the 1 comes from the text "m:1,". The next target gets the
  // offset without a correction, and side 0 stays 0 because it was not calculated.
  EXPECT_DOUBLE_EQ(state->Targets[1][0][0], 20 + 3 + 1);
  EXPECT_DOUBLE_EQ(state->Targets[1][1][5], 12 + 3);
  EXPECT_DOUBLE_EQ(state->Targets[0][0][0], 0);
}

TEST_F(FittingStateTest, DataModuleGivesSettingsAndCorrections) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("state-binding-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A reference table file with the given rows; unnamed fields stay 0.
  auto write = [&](const char* table, const std::vector<std::map<std::string, store::Value>>& rows) {
    const auto file = dir / (std::string(table) + ".cds");
    std::filesystem::remove(file);
    const auto& def = store::SchemaOf(table).def;
    store::TableFiles::CreateEmptyFile(def, file);
    store::TableFiles files;
    store::Dataset ds(def);
    files.Load(ds, file, store::Access::ReadWrite);
    for (const auto& row : rows) {
      ds.Insert();
      // Zeros go in before the row's own values, which then overwrite them; the other order would
      // wipe the given numbers.
      for (const auto& f : def.fields)
        if (!f.calculated && f.type != store::FieldType::String) ds[f.name] = 0;
      for (const auto& [field, value] : row) ds[field] = value;
      ds.Post();
    }
    files.Save(ds);
  };
  // The lookup takes two steps: company 17, model 8 and type 29 lead to item 3 here, and the item
  // table below turns type 29 with item 3 into "x:2,". Type 31 goes through item 4 to "x:5,".
  write("tsrelate_", {{{"COMPANYIDNO", 17}, {"MT1", 1}, {"MI1", 8}, {"DT", 29}, {"DI", 3}},
                      {{"COMPANYIDNO", 17}, {"MT1", 1}, {"MI1", 8}, {"DT", 31}, {"DI", 4}}});
  write("tsitem_", {{{"COMPANYIDNO", 17}, {"LANGIDNO", 1}, {"TYPEIDNO", 29}, {"IDNO", 3}, {"Name", "x:2,"}},
                    {{"COMPANYIDNO", 17}, {"LANGIDNO", 1}, {"TYPEIDNO", 31}, {"IDNO", 4}, {"Name", "x:5,"}}});
  store::Tdm dm(17);
  dm.InstallDataPath = dir;
  dm.LoadTable("tsitem_");
  dm.LoadTable("tsrelate_");
  dm.context.featureSwitches[69] = true;
  BindDataModule(*state, dm);
  EXPECT_TRUE(state->FeatureSwitch(69));
  EXPECT_FALSE(state->FeatureSwitch(70));
  EXPECT_EQ(state->TargetCorrectionText(8, 29), "x:2,");
  EXPECT_FALSE(state->TargetCorrectionText(9, 29));
  state->WorkAudiogram[0][0].fill(10);
  state->SessionImage.DeviceCodes[0][0] = 8;
  state->CalcTargets(0);
  EXPECT_DOUBLE_EQ(state->Targets[0][0][0], 2);
  EXPECT_DOUBLE_EQ(state->Targets[0][0][1], 5);
  state->UpdatingControls = true;
  // Syncing runs the other way from binding: the state's flag is written into the data module's
  // context.
  SyncDataContext(*state, dm.context);
  EXPECT_TRUE(dm.context.updatingControls);
  std::filesystem::remove_all(dir);
}

TEST_F(FittingStateTest, StartsEmpty) {
  EXPECT_TRUE(state->AutoProgram);
  EXPECT_EQ(state->SideState, (std::array<int32_t, 2>{0, 0}));
  // An index of -1 marks an id the product lacks, which the value text builder tests for before it
  // builds a row.
  EXPECT_EQ(state->ParamIndexMap[1][500], -1);
  EXPECT_EQ(state->InSituValues[1][1][8], -1);
  // The HX910 ext map stands before any panel shows: the device link reads it.
  EXPECT_EQ(state->HX910ExtKeyMap, kHX910ExtIndexMap);
  EXPECT_FALSE(state->ActiveProgrammer);
}

}  // namespace
}  // namespace fitting
