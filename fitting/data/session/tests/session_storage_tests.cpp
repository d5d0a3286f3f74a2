/*
 * Saves fitting sessions through SessionStorage into real table files in a temporary folder and
 * checks what a load brings back. A test fills the state from a seed, saves it, then loads it into
 * a second FittingState and compares cells with values worked out from the same seed. Without a
 * newdata_ file a session is stored as one 37144-byte image; with it, as a 240-byte value in the
 * session row plus rows in newdata_. Reopening drops the tables and reads them again from disk, so
 * checks made after it see only what a save really wrote.
 */
#include <gtest/gtest.h>

#include <memory>

#include "session_storage.h"
#include "session_tables.h"

namespace fitting {
namespace {

using testing::SessionTablesFixture;

using testing::FillSession;

class SessionStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test programs that run side by side out of each
    // other's folders.
    dir = std::filesystem::temp_directory_path() / ("session-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers must go first: a newdata_ file found here would be kept by the fixture and switch
    // the test to the row form.
    std::filesystem::remove_all(dir);
    Reopen(false);
  }
  void TearDown() override {
    storage.reset();
    tables.reset();
    std::filesystem::remove_all(dir);
  }
  // Closes and reloads the tables while st keeps its contents. Passing false does not remove a
  // newdata_ file that is already in the folder.
  void Reopen(bool withNewData) {
    // The storage was built over the tables' datasets, so it has to go before them.
    storage.reset();
    tables.reset();
    tables = std::make_unique<SessionTablesFixture>(dir, withNewData);
    storage = std::make_unique<SessionStorage>(*st, tables->Tables());
  }
  // A new session row for the current client, then a save.
  void NewSessionAndSave(int seed) {
    // The clock counts days, so each saved session lies one day after the last and has its own
    // sessdate_asfloat to be found by.
    tables->clock += 1.0;
    storage->EnsureSessionRecord(false);
    FillSession(*st, seed);
    storage->SaveSession();
  }
  std::size_t StoredSize() { return tables->clientdata->Get("patientdata").AsString().size(); }

  std::filesystem::path dir;
  std::unique_ptr<FittingState> st = std::make_unique<FittingState>();
  std::unique_ptr<SessionTablesFixture> tables;
  std::unique_ptr<SessionStorage> storage;
};

TEST_F(SessionStorageTest, ImageFormUntilNewDataExistsThenRowsAndBothLoad) {
  tables->AddClient(10001, "Doe", "Jane");
  NewSessionAndSave(10);
  EXPECT_EQ(StoredSize(), 37144u);
  // Kept as the key by which the loop below finds this row again.
  const double first = tables->clientdata->Get("sessdate_asfloat").AsFloat();
  // Only the file is made here; the table is not loaded, so the next save has to notice the file
  // by itself.
  tables->CreateNewDataFile();
  NewSessionAndSave(20);
  EXPECT_EQ(StoredSize(), 240u);
  EXPECT_EQ(StoredVersion(std::vector<uint8_t>(240, 0)), 0);

  // From the files, in a fresh run: each row in its own form.
  Reopen(false);
  // The session table follows the current client, so a client must be current before its sessions
  // can be located.
  tables->newclient->First();
  auto loaded = std::make_unique<FittingState>();
  SessionStorage again(*loaded, tables->Tables());
  struct Case {
    double when;
    int seed;
    uint16_t version;
    // The fixture's clock starts on 12.03.2026 and moves one day before each save, which gives the
    // 13th and the 14th.
    const char* date;
  } cases[] = {{first, 10, 3, "13.03.2026"}, {first + 1, 20, 4, "14.03.2026"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(tables->clientdata->Locate("sessdate_asfloat", {c.when}));
    // Both cases load into the same state; without clearing, cells left by the first could hide
    // values missing from the second.
    ClearTable(loaded->WorkParams);
    ASSERT_TRUE(again.LoadSession(true));
    FittingState want;
    FillSession(want, c.seed);
    EXPECT_EQ(loaded->SessionImage.Version, c.version);
    EXPECT_EQ(loaded->SessionImage.Audiogram, want.SessionImage.Audiogram);
    EXPECT_EQ(loaded->SessionImage.ExtraAudiometry, want.SessionImage.ExtraAudiometry);
    // FillSession puts this pair into the state's UclValues and not into its image, so it is
    // written out here instead of taken from want.
    EXPECT_EQ(loaded->SessionImage.UclValue, (std::array<int32_t, 2>{95, 96}));
    EXPECT_EQ(loaded->WorkParams[0][0], want.WorkParams[0][0]);
    EXPECT_EQ(loaded->WorkParams[0][1], want.WorkParams[0][1]);
    EXPECT_EQ(loaded->BaselineParams, loaded->WorkParams);
    EXPECT_EQ(loaded->SerialNoL, "12-3456");
    // The lowest 32-bit integer, as text; like the serial number with a dash, it must come back
    // unchanged.
    EXPECT_EQ(loaded->SerialNoR, "-2147483648");
    EXPECT_EQ(loaded->ClientDisplayName, "Doe, Jane");
    EXPECT_EQ(loaded->SessionDateText, c.date);
    EXPECT_EQ(loaded->ProductFormCode[0], 12);
  }
}

// EnsureSessionRecord runs once, so both saves belong to one session row, and the rows of both
// stay in newdata_. A load has to pick the later set.
TEST_F(SessionStorageTest, RowsSkipNoValueAndOnlyTheLastSetIsRead) {
  Reopen(true);
  tables->AddClient(10001, "Doe", "Jane");
  tables->clock += 1;
  storage->EnsureSessionRecord(false);
  FillSession(*st, 10);
  storage->SaveSession();
  FillSession(*st, 30);
  storage->SaveSession();

  store::Dataset& nd = *tables->newdata;
  std::set<int64_t> sideIds;
  int memoryRows = 0;
  for (nd.First(); !nd.Eof(); nd.Next()) {
    sideIds.insert(nd.Get("SideID").AsInt());
    if (nd.Get("TypeID").AsInt() >= 200 && nd.Get("TypeID").AsInt() < 208) {
      ++memoryRows;
      // A cell without a value must leave no row at all, so no stored memory value may be as low
      // as -99.
      EXPECT_GT(nd.Get("value").AsInt(), -99);
    }
  }
  // Two saves give four different ids: the second save writes under new ids and does not overwrite
  // the first set.
  EXPECT_EQ(sideIds.size(), 4u);
  EXPECT_EQ(memoryRows, 2 * 241);  // 120 + 1 of memory 0 and 120 of memory 1, twice

  auto loaded = std::make_unique<FittingState>();
  ClearTable(loaded->WorkParams);
  SessionStorage again(*loaded, tables->Tables());
  ASSERT_TRUE(again.LoadSession(false));
  EXPECT_EQ(loaded->SessionImage.Audiogram[0][0][0], 30);
  // The second fill gives 30 % 9 = 3; the first would have given 10 % 9 = 1.
  EXPECT_EQ(loaded->WorkParams[0][0][0], 30 % 9);
  // Cell 121 lies past the 120 filled cells and is not the extra cell 250, so it has to stay
  // empty.
  EXPECT_EQ(loaded->WorkParams[0][0][121], kNoParamValue);
}

TEST_F(SessionStorageTest, BothFormsLeaveTheSameSessionRow) {
  auto rowAfterSave = [&](bool rows) {
    Reopen(rows);
    tables->AddClient(10001, "Doe", "Jane");
    // A value row must not act as a new session row.
    tables->newdata->AfterInsert = [&](store::Dataset&) {
      // Should a save let this handler run for its value rows, the session row would end up with
      // MRFlag true and sessiondate 1.0, and the checks below would fail.
      tables->clientdata->Edit();
      tables->clientdata->Set("MRFlag", true);
      tables->clientdata->Set("sessiondate", 1.0);
    };
    NewSessionAndSave(10);
    store::Dataset& cd = *tables->clientdata;
    std::vector<store::Value> row;
    for (const char* f : {"sessiondate", "clientidno", "rserialno", "lserialno", "MRFlag", "sessdate_asfloat"})
      row.push_back(cd.Get(f));
    EXPECT_FALSE(cd.Get("MRFlag").AsBool());
    tables->newdata->AfterInsert = nullptr;
    // The next call must start from an empty folder, with no client 10001 and no newdata_ file
    // from this one.
    std::filesystem::remove_all(dir);
    return row;
  };
  // C++ may evaluate these two calls in either order. Each starts with a new clock and clears the
  // folder behind it, so the order does not matter.
  EXPECT_EQ(rowAfterSave(false), rowAfterSave(true));
}

TEST_F(SessionStorageTest, ClientFromAnotherComputerGetsANewIdAndKeepsItsSession) {
  Reopen(true);
  // Feature 65 is also the switch under which the data module loads conflict_ at startup.
  st->FeatureSwitch = [](int n) { return n == 65; };
  tables->counter->Insert();
  tables->counter->Set("type_", 1000);
  // The computer number is the client id divided by 10000: client 10001 belongs to computer 1,
  // while this one is 2.
  tables->counter->Set("counter", 2);  // this computer
  tables->counter->Post();
  tables->counter->Insert();
  tables->counter->Set("type_", 0);
  tables->counter->Set("counter", 20004);
  tables->counter->Post();
  tables->AddClient(10001, "Doe", "Jane");  // made on computer 1
  tables->email->Insert();
  tables->email->Set("email", "jane@example.org");
  tables->email->Post();
  tables->notes->Insert();
  tables->notes->Set("notes", "hears well on the phone");
  tables->notes->Post();
  NewSessionAndSave(40);

  // A fresh id from counter type 0 (adding the client took 20005 already).
  const int64_t newId = tables->newclient->Get("clientidno").AsInt();
  EXPECT_EQ(newId, 20006);
  // The conflict row ties the new id to the one the client had before.
  ASSERT_TRUE(tables->conflict->Locate("clientidno", {newId}));
  EXPECT_EQ(tables->conflict->Get("original_value").AsInt(), 10001);
  // E-mail and notes show the rows of the current client, so these reads succeed only if the rows
  // moved to the new id too.
  EXPECT_EQ(tables->email->Get("email").AsString(), "jane@example.org");
  EXPECT_EQ(tables->notes->Get("notes").AsString(), "hears well on the phone");

  // From the files, under the new id.
  Reopen(true);
  EXPECT_FALSE(tables->newclient->Locate("clientidno", {10001}));
  ASSERT_TRUE(tables->newclient->Locate("clientidno", {newId}));
  auto loaded = std::make_unique<FittingState>();
  ClearTable(loaded->WorkParams);
  SessionStorage again(*loaded, tables->Tables());
  tables->clientdata->First();
  ASSERT_FALSE(tables->clientdata->Eof());
  ASSERT_TRUE(again.LoadSession(false));
  EXPECT_EQ(loaded->SessionImage.Audiogram[0][0][0], 40);
  // The memory values lie in newdata_ rows, so this shows that those rows can be found under the
  // new id as well.
  EXPECT_EQ(loaded->WorkParams[0][1][5], 1);
  EXPECT_EQ(tables->email->RecordCount(), 1);
}

TEST_F(SessionStorageTest, StoredValuesOfUnknownLengthAreRefusedAndKept) {
  tables->AddClient(10001, "Doe", "Jane");
  storage->EnsureSessionRecord(false);
  // Four lengths fit neither stored form. The last, 240, is the length of a valid value, so it has
  // to be refused for something other than its size.
  for (std::size_t n : {1u, 239u, 241u, 30000u, 240u}) {
    const std::string bad(n, '\x01');
    tables->clientdata->Edit();
    tables->clientdata->Set("patientdata", bad);
    tables->clientdata->Post();
    EXPECT_THROW(storage->LoadSession(true), SessionValueError) << n;
    EXPECT_EQ(tables->clientdata->Get("patientdata").AsString(), bad);
  }
  tables->clientdata->Edit();
  // A null value means there is nothing to load: the result is false, not an exception.
  tables->clientdata->Set("patientdata", store::Value());
  tables->clientdata->Post();
  EXPECT_FALSE(storage->LoadSession(true));
}

TEST_F(SessionStorageTest, QuestionsAndSessionRows) {
  tables->AddClient(10001, "Doe", "Jane");
  // Without changes the answer is 1 and the user sees no question.
  EXPECT_EQ(storage->AskSaveChanges(), 1);
  EXPECT_TRUE(tables->questions.empty());
  st->SessionModified = true;
  tables->answer = kAnswerCancel;
  EXPECT_EQ(storage->AskSaveChanges(), kAnswerCancel);
  EXPECT_EQ(tables->questions.back(), "M4");

  // One audiogram point is not an audiogram: the user is asked.
  st->SessionImage.Audiogram[1][0].fill(-66);
  st->SessionImage.Audiogram[1][0][3] = 30;
  tables->answer = kAnswerNo;
  EXPECT_FALSE(storage->ConfirmMissingAudiogram(1));
  EXPECT_EQ(tables->questions.back(), "M105\n\rM108");
  // A second point is enough, so the next call agrees without asking.
  st->SessionImage.Audiogram[1][0][4] = 35;
  const auto asked = tables->questions.size();
  EXPECT_TRUE(storage->ConfirmMissingAudiogram(1));
  EXPECT_EQ(tables->questions.size(), asked);

  // A refused question opens no session row; a flagged row is reused.
  storage->EnsureSessionRecord(true);
  // The answer is still kAnswerNo from above.
  EXPECT_FALSE(st->SessionRecordReady);
  EXPECT_EQ(tables->clientdata->RecordCount(), 0);
  tables->answer = kAnswerYes;
  storage->EnsureSessionRecord(true);
  storage->EnsureSessionRecord(true);
  EXPECT_TRUE(st->SessionRecordReady);
  EXPECT_EQ(tables->clientdata->RecordCount(), 1);
  EXPECT_DOUBLE_EQ(st->LastSessionTime, tables->clock);

  tables->clock += 2;
  storage->SaveSession();  // clears the flag: the next change opens a new row
  storage->EnsureSessionRecord(false);
  EXPECT_EQ(tables->clientdata->RecordCount(), 2);
  // Two days back is the time of the first row, so the cursor has to leave the newer one.
  st->LastSessionTime = tables->clock - 2;
  storage->LocateCurrentSession();
  EXPECT_DOUBLE_EQ(tables->clientdata->Get("sessdate_asfloat").AsFloat(), tables->clock - 2);
  // No session has this time; the cursor then goes to the first record.
  st->LastSessionTime = 12345;
  storage->LocateCurrentSession();
  EXPECT_EQ(tables->clientdata->RecNo(), 1);
}

TEST_F(SessionStorageTest, OneTimeConversionTakesOnlyTheOlderLayout) {
  st->CompanyIdNo = 23;
  tables->AddClient(10001, "Doe", "Jane");
  TSessionImage23104 old;
  old.Audiogram[0][0][0] = 55;
  old.Version = 1;
  old.Params[1][4][300] = 6;
  const auto oldBytes = EncodeImage23104(old);
  TSessionHeader header;
  header.SideID = {7, 8};
  const auto headerBytes = EncodeSessionHeader(header);
  // One row gets the older image and the other a 240-byte header. Only the first may be converted;
  // the header must keep its bytes.
  for (const auto* bytes : {&oldBytes, &headerBytes}) {
    tables->clock += 1;
    tables->clientdata->Insert();
    tables->clientdata->Set("sessdate_asfloat", tables->clock);
    tables->clientdata->Set("patientdata", std::string(bytes->begin(), bytes->end()));
    tables->clientdata->Post();
  }
  storage->ConvertOldSessionBlobs();
  Reopen(false);
  std::vector<std::size_t> sizes;
  // This clone is not tied to the current client, so the walk covers every stored session.
  store::Dataset& clone = *tables->clonedata;
  for (clone.First(); !clone.Eof(); clone.Next()) {
    const std::string v = clone.Get("patientdata").AsString();
    sizes.push_back(v.size());
    if (v.size() == 37144) {
      const TSessionImage image = DecodeSessionImage(std::vector<uint8_t>(v.begin(), v.end()));
      EXPECT_EQ(image.Audiogram[0][0][0], 55);
      EXPECT_EQ(image.MemoryParams[1][4][300], 6);
      EXPECT_EQ(image.Version, 1);
    } else {
      EXPECT_EQ(v, std::string(headerBytes.begin(), headerBytes.end()));
    }
  }
  // Sorted because the order of the rows is not part of the check.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{240, 37144}));
  EXPECT_TRUE(tables->counter->Locate("type_", {428}));
}

TEST_F(SessionStorageTest, OtherSessionMemories) {
  Reopen(true);
  tables->AddClient(10001, "Doe", "Jane");
  NewSessionAndSave(50);
  tables->clonedata->First();
  // Cleared first, so a cell that the load does not fill shows up as kNoParamValue, as memory 2
  // does below.
  ClearTable(st->OtherSessionParams);
  storage->LoadOtherSessionMemories(0);
  EXPECT_EQ(st->OtherSessionParams[0][0][0], 50 % 9);
  EXPECT_EQ(st->OtherSessionParams[0][1][119], 1);
  EXPECT_EQ(st->OtherSessionParams[0][2][0], kNoParamValue);
}

}  // namespace
}  // namespace fitting
