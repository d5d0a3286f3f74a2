#include <gtest/gtest.h>

#include <random>

#include <QCoreApplication>

#include "audiogram_builder.h"
#include "noah_exchange.h"
#include "standin_host.h"
#include "toolkit_call.h"
#include "ui/device_sinks.h"

namespace noah::module {
namespace {

using records::kFittingRecordSize;
using records::testing::CurveBuilder;
using standin::ActionRecord;
using standin::Host;

// Notes each wait instead of sleeping, so the journal test can check waits of up to ten seconds
// without spending them.
class RecordingPauser final : public fitting::ui::IPauser {
 public:
  void Pause(int ms) override { pauses.push_back(ms); }
  void ProcessMessages() override { ++processed; }
  std::vector<int> pauses;
  int processed = 0;
};

// Hands the exchange whatever Connect stored in it and collects what the exchange shows or
// redraws. The st pointer has to be set before a description is asked for; the fixture's SetUp
// does that.
class FakeExchangeHost final : public ExchangeHost {
 public:
  ModuleServer server;
  Action opened;
  QStringList messages;
  std::array<bool, 2> topPanels{};
  std::vector<int> redrawn, shown;
  RecordingPauser pauser;
  fitting::FittingState* st = nullptr;

  ModuleServer Server() override { return server; }
  Action OpenedAction() override { return opened; }
  std::string LabelText(int id) override { return "L" + std::to_string(id); }
  std::string DeviceDescription(int side, bool withSerial) override {
    const std::string serial = side == 0 ? st->SerialNoL : st->SerialNoR;
    // The space goes in even when the serial is empty, so a description asked for with an empty
    // serial ends in a space. The save test expects that for the right ear.
    return "Orvia " + std::to_string(st->SessionImage.DeviceCodes[side][0]) + (withSerial ? " " + serial : "");
  }
  bool HasTopPanel(int side) override { return topPanels[side]; }
  void ShowTopPanel(int side) override { shown.push_back(side); }
  void RedrawTargets(int side) override { redrawn.push_back(side); }
  void ShowMessage(const QString& text) override { messages << text; }
  bool KnowsDevice(int) override { return knowsDevice; }
  bool knowsDevice = true;
  fitting::ui::IPauser& Pauser() override { return pauser; }
};

QByteArray Q(const std::vector<uint8_t>& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

void PutI32(QByteArray& b, std::size_t at, int32_t v) {
  // Lowest byte first: 300 (0x12C) is stored as 2C 01 00 00. The unsigned cast lets negative
  // values be split by their bit pattern.
  for (int i = 0; i < 4; ++i) b[qsizetype(at + i)] = char(uint32_t(v) >> (8 * i));
}
int32_t GetI32(const QByteArray& b, std::size_t at) {
  uint32_t v = 0;
  // Without the uint8_t cast a byte such as 0xFF could widen to -1 and set all the higher bits of
  // the result.
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[qsizetype(at + i)])) << (8 * i);
  return int32_t(v);
}

// A record written byte by byte at the stored offsets, from a value rule, so
// that it does not share code with the encoder.
QByteArray GoldenRecord(int version) {
  // Zero filled, so the gaps between fields are zero too; the byte-for-byte comparison with the
  // encoder covers them as well.
  QByteArray b(kFittingRecordSize, '\0');
  // A memory takes 301 * 4 = 1204 bytes. Memory 4, value 300 is therefore 4300 at offset 6016, and
  // the device codes follow at 6020.
  for (int m = 0; m < 5; ++m)
    for (int i = 0; i < 301; ++i) PutI32(b, 1204 * m + 4 * i, 1000 * m + i);
  for (int i = 0; i < 10; ++i) PutI32(b, 6020 + 4 * i, i == 0 ? 12 : 20 + i);
  b[6060] = char(version);
  b[6063] = char(0xFF);  // binaural, read back as -1
  b[6064] = 9;           // session flags
  for (int i = 0; i < 6; ++i) b[6068 + i] = char(40 + i);
  for (int i = 0; i < 301; ++i) PutI32(b, 6076 + 4 * i, 5000 + i);
  // A memory takes 100 * 4 = 400 bytes here. The values are negative to check the sign: the last,
  // for memory 7, is -(700 + 99) = -799.
  for (int m = 0; m < 8; ++m)
    for (int i = 0; i < 100; ++i) PutI32(b, 7280 + 400 * m + 4 * i, -(100 * m + i));
  PutI32(b, 10480, 6);  // memory count
  // Starts at 2, so element 1, the program that is not carried, stays 0 and the record survives a
  // round trip unchanged.
  for (int i = 2; i < 30; ++i) PutI32(b, 10480 + 4 * i, 70 + i);
  // The two rows hold ten values each, 40 bytes, but start 44 apart; the four bytes before each
  // row stay zero.
  for (int i = 0; i < 10; ++i) {
    PutI32(b, 10604 + 4 * i, 300 + i);
    PutI32(b, 10648 + 4 * i, 400 + i);
  }
  // The last value ends at 10756 + 17 * 4 = 10824, the full size of the record.
  for (int i = 0; i < 17; ++i) {
    PutI32(b, 10688 + 4 * i, i % 4);
    PutI32(b, 10756 + 4 * i, 30 + i);
  }
  return b;
}

// Random bytes of a whole record: what a damaged store could hand over.
QByteArray RandomRecord() {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(54);
  QByteArray b(kFittingRecordSize, '\0');
  for (char& c : b) c = char(rng());
  PutI32(b, 10480, 4);  // even with a memory count that passes
  return b;
}

// Each test gets a fresh host with one client and one empty session. host_ is declared first and
// so destroyed last, after the globals and the fake that hold its objects. ex_ comes after
// everything it refers to; since it keeps references, a test may assign a new value to st_ or g_
// and go on using it.
class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.st = &st_;
    client_ = int(host_.clients.size());
    host_.clients.push_back({"Ada", "Lovelace", 46000, {}});
    host_.currentClient = client_;
    NewSession(46000);
  }
  // Lets go of the fake's server and opened action while the host is still there.
  void TearDown() override {
    fake_.server = ModuleServer();
    fake_.opened = Action();
  }
  // The new session also becomes the current one, so later AddAction calls go into it and a test
  // builds its history in order.
  void NewSession(DATE date) {
    host_.clients[client_].sessions.push_back({date, {}});
    host_.currentSession = int(host_.clients[client_].sessions.size()) - 1;
  }
  // An action of the current session.
  int AddAction(SHORT code, DATE date, std::optional<QByteArray> priv = std::nullopt, LONG creator = 0x00C400C4,
                std::vector<int> related = {}, std::optional<QByteArray> pub = std::nullopt, LONG format = 0) {
    // The default creator is one whose records the load reads; a test passes another to stand for
    // a different maker. Leaving out priv or pub gives an action without that data, which is not
    // the same as empty data.
    ActionRecord r;
    r.code = code;
    r.date = date;
    r.format = format;
    r.privateData = std::move(priv);
    r.publicData = std::move(pub);
    r.creator = creator;
    r.related = std::move(related);
    const int id = host_.NewActionId();
    host_.actions[id] = r;
    host_.clients[client_].sessions[host_.currentSession].actions.push_back(id);
    return id;
  }
  int AddAudiogram(DATE date, int leftDb = 40) {
    // Levels go in as tenths of a decibel: a leftDb of 40 is stored as 400 and loads as 40. The
    // right ear is fixed at 50, so that swapped ears would show.
    return AddAction(kAudiogram, date, std::nullopt, 0, {},
                     Q(CurveBuilder().Curve(0, 2, {{1000, leftDb * 10}}).Curve(1, 3, {{1000, 500}}).Bytes()),
                     kAudiogramFormat);
  }
  void Connect(int opened = 0) {
    // An id of 0 means that no action was opened. The opened action must exist before this call,
    // but other actions may be added afterwards and the next load still finds them.
    host_.openedAction = opened;
    com::ComPtr<IModuleServer> server = host_.NewModuleServer({});
    com::ComPtr<IUnknown> r1, r3;
    com::ComPtr<IAction> action;
    ASSERT_EQ(server->Connect(kModuleId, r1.Out(), action.Out(), r3.Out()), S_OK);
    fake_.server = ModuleServer(server);
    fake_.opened = Action(action);
  }
  // The session's actions as (code, related codes).
  std::vector<std::pair<int, std::vector<int>>> SessionCodes(int session) {
    // Links are given as codes rather than ids, so a test can state the expected structure
    // directly. The audiogram appears as 1.
    std::vector<std::pair<int, std::vector<int>>> out;
    for (int id : host_.clients[client_].sessions[session].actions) {
      std::vector<int> rel;
      for (int r : host_.actions[id].related) rel.push_back(host_.actions[r].code);
      out.push_back({host_.actions[id].code, rel});
    }
    return out;
  }
  std::vector<int> SessionIds(int session) { return host_.clients[client_].sessions[session].actions; }
  // Stands for reading the device: it sets the codes that the save compares and packs. A model of
  // 0 means the ear has no device.
  void Detect(int side, int model) { st_.SessionImage.DeviceCodes[side] = {uint16_t(model), 3, 51, 2}; }

  Host host_;
  int client_ = 0;
  fitting::FittingState st_;
  ModuleGlobals g_;
  FakeExchangeHost fake_;
  NoahExchange ex_{st_, g_, fake_};
};

// ---- Record and globals ------------------------------------------------------

TEST_F(ExchangeTest, GoldenRecordsPackAndUnpackByteForByte) {
  for (int version : {4, 3}) {
    SCOPED_TRACE(version);
    const QByteArray golden = GoldenRecord(version);
    records::TNoahFittingRecord rec;
    ASSERT_EQ(records::DecodeFittingRecord(
                  {reinterpret_cast<const uint8_t*>(golden.constData()), std::size_t(golden.size())}, rec),
              records::RecordRefusal::None);
    // Unpacking version 3 leaves the newer fields alone. Without this reset the values of the
    // version 4 pass would remain and the checks for zero below would fail.
    st_ = fitting::FittingState();
    g_ = ModuleGlobals();
    ex_.UnpackRecord(1, rec);
    const auto& p = st_.WorkParams[1];
    EXPECT_EQ(p[4][300], 4300);
    EXPECT_EQ(st_.SessionImage.DeviceCodes[1][0], 12);
    // The stored byte 0xFF must arrive sign extended; as a plain 255 it would fail here.
    EXPECT_EQ(int16_t(st_.SessionImage.Binaural), -1);
    EXPECT_EQ(st_.SessionImage.ClientFlags, 9);
    EXPECT_EQ(st_.SessionImage.SideDeviceInfo[1][0], 6);
    EXPECT_EQ(g_.Session.SideSettingRowA[1][1], 300);
    EXPECT_EQ(g_.Session.SideSettingRowB[1][10], 409);
    EXPECT_EQ(st_.MemoryIndicatorLevels[1][3], 3);
    EXPECT_EQ(st_.MemoryAutofitTargets[1][16], 46);
    EXPECT_EQ(g_.Session.SideSettingBytes[1][4], 44);
    if (version == 4) {
      EXPECT_EQ(p[5][0], 5000);
      EXPECT_EQ(p[7][400], -799);
      EXPECT_EQ(g_.Session.SideSettingBytes[1][5], 45);
      // Only version 4 is compared this way, because packing writes the current version and would
      // not give the version 3 bytes back.
      EXPECT_EQ(Q(records::EncodeFittingRecord(ex_.PackRecord(1))), golden);
    } else {
      // An older record has no memory 5, no parameters above 300 and no sixth
      // setting byte: they keep their cleared values.
      for (int i = 0; i <= 300; ++i) ASSERT_EQ(p[5][i], 0);
      for (int m = 0; m < 8; ++m)
        for (int i = 301; i <= 400; ++i) ASSERT_EQ(p[m][i], 0) << m << ' ' << i;
      EXPECT_EQ(g_.Session.SideSettingBytes[1][5], 0);
    }
  }
}

TEST_F(ExchangeTest, AutoTelecoilProgramIsNotCarried) {
  // Stored as 3 it reads back 0, in the record and the global.
  const int audiogram = AddAudiogram(46000.1);
  QByteArray rec = GoldenRecord(4);
  // Offset 10484 is element 1 of the device info, four bytes after the memory count at 10480.
  PutI32(rec, 10484, 3);
  const int id = AddAction(131, 46000.2, rec, 0x00C400C4, {audiogram});
  Connect(id);
  ex_.LoadNoahSession(true);
  EXPECT_EQ(g_.NoahRecords[0].SideDeviceInfo[1], 0);
  EXPECT_EQ(st_.SessionImage.SideDeviceInfo[0][1], 0);
  EXPECT_EQ(st_.SessionImage.SideDeviceInfo[0][0], 6);
  // Packing a 1 clears the global; other values are stored.
  st_.SessionImage.SideDeviceInfo[0][1] = 1;
  // The order matters: packing is what changes the global that the next line checks.
  EXPECT_EQ(ex_.PackRecord(0).SideDeviceInfo[1], 0);
  EXPECT_EQ(st_.SessionImage.SideDeviceInfo[0][1], 0);
  st_.SessionImage.SideDeviceInfo[0][1] = 2;
  EXPECT_EQ(ex_.PackRecord(0).SideDeviceInfo[1], 2);
}

// ---- Load --------------------------------------------------------------------

TEST_F(ExchangeTest, LoadFromTheOpenedActionFindsTheOtherEarAndTheSerial) {
  const int audiogram = AddAudiogram(46000.125);
  QByteArray left = GoldenRecord(4), right = GoldenRecord(4);
  // Offset 6020 is device code 0. Giving the right ear 14 and the left 12 shows which record each
  // side was filled from.
  PutI32(right, 6020, 14);
  // Dates exact in binary, so that the distances tie exactly.
  const int device =
      AddAction(130, 46000.0, std::nullopt, 0x00C400C4, {audiogram}, Q(records::EncodeDescriptor("Orvia 14", "RS-77")));
  AddAction(132, 46000.875, right, 0x00C400C4, {audiogram, device});
  // The opened action is at .5. This one is .25 away, the one before it .375, and the one after it
  // also .25, so the first of the two nearest must win.
  const int nearest = AddAction(132, 46000.75, right, 0x00C400C4, {audiogram, device});
  AddAction(132, 46000.25, right, 0x00C400C4, {audiogram, device});  // as near, met later: not taken
  const int opened = AddAction(131, 46000.5, left, 0x00C400C4, {audiogram});
  Connect(opened);
  ex_.LoadNoahSession(true);
  ASSERT_TRUE(g_.EarActions[0]);
  ASSERT_TRUE(g_.EarActions[1]);
  // The three candidates carry the same record and links, so only the date tells which was chosen.
  EXPECT_EQ(g_.EarActions[1].Date(), FromDate(host_.actions[nearest].date));
  // The opened left action is linked to the audiogram alone, so there is no device action to find
  // for this ear.
  EXPECT_FALSE(g_.DeviceActions[0]);
  ASSERT_TRUE(g_.DeviceActions[1]);
  EXPECT_EQ(g_.DeviceActions[1].Type().Code(), 130);
  // The serial comes from the descriptor of the linked device action; the fitting record's golden
  // bytes hold no such text.
  EXPECT_EQ(st_.SerialNoR, "RS-77");
  EXPECT_EQ(st_.SessionImage.DeviceCodes[0][0], 12);
  EXPECT_EQ(st_.SessionImage.DeviceCodes[1][0], 14);
  EXPECT_TRUE(g_.AudiogramAction);
  EXPECT_FALSE(g_.NoAudiogram);
  EXPECT_EQ(st_.WorkAudiogram[0][0][4], 40);
  EXPECT_EQ(st_.WorkAudiogram[1][0][4], 50);
  // The loaded values must also become the baseline, since a later save decides from the baseline
  // codes whether the device has changed.
  EXPECT_EQ(st_.BaselineParams[0][0][1], 1);
  EXPECT_EQ(st_.BaselineDeviceCodes[1][0], 14);
}

// Three sessions: one before the audiogram's, the audiogram's own, and the current one. Left
// device code 33 can only come from the last; the early record would have given 12.
TEST_F(ExchangeTest, LoadWithoutOpenedActionSearchesFromTheAudiogramsSession) {
  AddAction(131, 45000.0, GoldenRecord(4));  // before the audiogram's session: not used
  NewSession(46000);
  AddAudiogram(46000.1, 30);
  NewSession(46001);
  QByteArray left = GoldenRecord(4);
  PutI32(left, 6020, 33);
  AddAction(131, 46001.1, left);
  QByteArray other = GoldenRecord(4);
  PutI32(other, 6020, 44);
  AddAction(132, 46001.2, other, /*creator: another maker*/ 0x00C500C5);
  Connect();
  ex_.LoadNoahSession(true);
  EXPECT_EQ(st_.SessionImage.DeviceCodes[0][0], 33);
  EXPECT_TRUE(g_.EarActions[1]) << "found, but another maker's record is not read";
  // The other maker's record holds 44 here, so 0 shows that its bytes were not unpacked even
  // though the action was kept.
  EXPECT_EQ(st_.SessionImage.DeviceCodes[1][0], 0);
  EXPECT_EQ(st_.WorkAudiogram[0][0][4], 30);
}

TEST_F(ExchangeTest, NoAudiogramAndAFailedConversion) {
  Connect();
  ex_.LoadNoahSession(true);
  EXPECT_TRUE(g_.NoAudiogram);
  // With no audiogram action to link to, the save reports false instead of throwing.
  EXPECT_FALSE(ex_.SaveFittingToNoah(QDateTime::currentDateTime()));

  AddAction(kAudiogram, 46000.1, std::nullopt, 0, {}, QByteArray("old"), /*format*/ 100);
  // The format is an older one and the host has no conversion for it yet, so the load throws and
  // the audiogram stays without levels.
  EXPECT_THROW(ex_.LoadNoahSession(true), fitting::ToolkitError);
  EXPECT_EQ(st_.SessionImage.Audiogram[0][0][4], records::kNoLevel);

  // Registers the step from format 100 to 200 together with its result, so the same action now
  // loads; 650 tenths read as 65.
  host_.conversions.push_back({kAudiogram, 100, 200, Q(CurveBuilder().Curve(0, 2, {{1000, 650}}).Bytes())});
  // Only the left side has a top panel, so only side 0 may be redrawn although both audiograms
  // were read.
  fake_.topPanels = {true, false};
  ex_.LoadNoahSession(true);
  EXPECT_EQ(st_.WorkAudiogram[0][0][4], 65);
  EXPECT_EQ(fake_.redrawn, std::vector<int>{0});
}

// A refused record must leave the ear empty, give one message naming the ear and the action's
// date, and not block a later save. The last case is one byte too long and is accepted, so extra
// bytes at the end are no reason to refuse.
TEST_F(ExchangeTest, RefusedRecordsAreNotTaken) {
  QByteArray nine = GoldenRecord(4);
  PutI32(nine, 10480, 9);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool taken;
  } const cases[] = {{"1 byte", QByteArray(1, '\x07'), false},
                     {"10,823 bytes", GoldenRecord(4).left(10823), false},
                     {"memory count 9", nine, false},
                     {"random bytes of the full size", RandomRecord(), false},
                     {"10,825 bytes", GoldenRecord(4) + QByteArray(1, '\x55'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each starts from a single fresh session; the indexes used
    // below count on that.
    host_.clients[client_].sessions.clear();
    NewSession(46000);
    const int audiogram = AddAudiogram(46000.1);
    const int id = AddAction(131, 46000.2, c.bytes, 0x00C400C4, {audiogram});
    Connect(id);
    fake_.messages.clear();
    ex_.LoadNoahSession(true);
    EXPECT_EQ(host_.actions[id].privateData, c.bytes) << "the host's action is left as it was";
    if (c.taken) {
      EXPECT_TRUE(fake_.messages.isEmpty());
      EXPECT_EQ(st_.SessionImage.DeviceCodes[0][0], 12);
      continue;
    }
    ASSERT_EQ(fake_.messages.size(), 1);
    EXPECT_TRUE(fake_.messages[0].contains("left ear")) << fake_.messages[0].toStdString();
    EXPECT_TRUE(fake_.messages[0].contains("is damaged")) << fake_.messages[0].toStdString();
    EXPECT_TRUE(fake_.messages[0].contains(FromDate(46000.2).toString("yyyy-MM-dd hh:mm")));
    // From the second case on, the codes still held 12 from the previous Detect, so 0 also shows
    // that the load clears the side.
    EXPECT_EQ(st_.SessionImage.DeviceCodes[0][0], 0);
    EXPECT_EQ(st_.WorkParams[0][0][1], 0);
    // The device read brings the codes back; the save writes both records.
    Detect(0, 12);
    // Two actions so far, the audiogram and the refused record. The save adds a device record as
    // well as a fitting record, because the refused one left no baseline device to match.
    const std::size_t before = SessionIds(0).size();
    ASSERT_TRUE(ex_.SaveFittingToNoah(QDateTime::currentDateTime()));
    const auto codes = SessionCodes(0);
    ASSERT_EQ(codes.size(), before + 2);
    EXPECT_EQ(codes[before].first, 129);
    EXPECT_EQ(codes[before + 1].first, 131);
  }
}

TEST_F(ExchangeTest, RecordOfAnUnknownDeviceIsUsedWithOneNote) {
  const int audiogram = AddAudiogram(46000.1);
  const int id = AddAction(132, 46000.2, GoldenRecord(4), 0x00C400C4, {audiogram});
  Connect(id);
  // Must be set before the load, which is when the device is looked up.
  fake_.knowsDevice = false;
  ex_.LoadNoahSession(true);
  ASSERT_EQ(fake_.messages.size(), 1);
  EXPECT_EQ(fake_.messages[0], UnknownDeviceMessage(1));
  EXPECT_TRUE(fake_.messages[0].contains("right ear"));
  EXPECT_EQ(st_.SessionImage.DeviceCodes[1][0], 12) << "the record is used";
  EXPECT_EQ(st_.WorkParams[1][4][300], 4300);
}

// The adaption level and the flags share the session word, which the targets
// read by its value; the host's record carries it on.
TEST_F(ExchangeTest, AdaptionLevelsAndFlagsGiveTheirTargetsBeforeAndAfterTheRecord) {
  st_.CompanyIdNo = 17;
  st_.FeatureSwitch = [](int n) { return n == 69; };
  const fitting::AudiogramRow left{60, 60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
  const fitting::AudiogramRow right{30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
  // Levels 2 and 3 replace the word: 8 with level 2 becomes 2, so 8 is subtracted and the
  // single-sided flag is gone. Level 4 leaves a word that has 8 set as it was, so 8 stays 8 with
  // nothing subtracted and the other ear is still read.
  struct Case {
    uint16_t word;
    int level;  // 0: no choice
    uint16_t after;
    double correction;  // subtracted from every target
    bool singleSided;   // the targets' audiogram check reads the other ear
  } const cases[] = {
      {0, 0, 0, 0, false}, {1, 0, 1, 0, false}, {8, 0, 8, 0, true},  {9, 0, 9, 0, true},
      {0, 2, 2, 8, false}, {1, 3, 3, 4, false}, {0, 4, 4, 0, false}, {8, 4, 8, 0, true},
      {9, 4, 9, 0, true},  {8, 2, 2, 8, false}, {9, 3, 3, 4, false},
  };
  // Fills the audiograms on every call, because the state is replaced between passes and the
  // fitting record does not bring them back.
  auto targets = [&](fitting::FittingState& st) {
    st.SessionImage.Audiogram[0][0] = st.WorkAudiogram[0][0] = left;
    st.SessionImage.Audiogram[1][0] = st.WorkAudiogram[1][0] = right;
    // Brand 17 checks the bone rows: only the left ear has one.
    st.SessionImage.Audiogram[0][1] = left;
    st.SessionImage.Audiogram[1][1].fill(records::kNoLevel);
    st.CalcTargets(0);
    return st.Targets[0][1][4];  // 65 dB input at 1 kHz
  };
  // A separate state without any flags gives the reference value, so the expected targets are
  // differences from it and not fixed numbers.
  fitting::FittingState plain;
  plain.CompanyIdNo = 17;
  plain.FeatureSwitch = st_.FeatureSwitch;
  const double uncorrected = targets(plain);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.word) + " level " + std::to_string(c.level));
    st_.SessionImage.ClientFlags = c.level ? fitting::AdaptionLevelWord(c.word, c.level) : c.word;
    EXPECT_EQ(st_.SessionImage.ClientFlags, c.after);
    Detect(0, 12);
    // In the session, then from the record the host keeps.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass ? "after the record" : "in the session");
      EXPECT_DOUBLE_EQ(targets(st_), uncorrected - c.correction);
      // Asks for the right ear, which has no bone row. It passes only when the flag lets the left
      // ear's row count instead.
      EXPECT_EQ(fitting::HasAudiogram(st_.SessionImage.Audiogram, 17, st_.SessionImage.ClientFlags, 1, false),
                c.singleSided);
      const std::vector<uint8_t> bytes = records::EncodeFittingRecord(ex_.PackRecord(0));
      records::TNoahFittingRecord back;
      ASSERT_EQ(records::DecodeFittingRecord(bytes, back), records::RecordRefusal::None);
      // Starting from an empty state proves that the word comes from the record. The company
      // number and the feature switch are not part of the record and have to be set again.
      st_ = fitting::FittingState();
      st_.CompanyIdNo = 17;
      st_.FeatureSwitch = plain.FeatureSwitch;
      ex_.UnpackRecord(0, back);
      EXPECT_EQ(st_.SessionImage.ClientFlags, c.after);
    }
  }
}

// ---- Save --------------------------------------------------------------------

TEST_F(ExchangeTest, SavesDeviceThenFittingRecordsLinkedToTheAudiogram) {
  const int audiogram = AddAudiogram(46000.1);
  Connect();
  ex_.LoadNoahSession(true);
  Detect(0, 12);
  Detect(1, 14);
  // The spaces are deliberate: they stay in the action's description, while the serial read back
  // from the descriptor is \"LS-1\".
  st_.SerialNoL = "  LS-1 ";
  // Read back from the stored bytes below at 1204 * 2 + 4 * 7 = 2436.
  st_.WorkParams[0][2][7] = 77;
  const QDateTime now = FromDate(46000.5);
  ASSERT_TRUE(ex_.SaveFittingToNoah(now));

  // Changed device: 129 (format 100, mark 100, descriptor), then 131 linked
  // to it; the same for the right ear.
  const std::vector<int> ids = SessionIds(0);
  // The audiogram plus a device and a fitting record for each of two ears.
  ASSERT_EQ(ids.size(), 5u);
  const auto codes = SessionCodes(0);
  EXPECT_EQ(codes[1], (std::pair<int, std::vector<int>>{129, {1}}));
  EXPECT_EQ(codes[2], (std::pair<int, std::vector<int>>{131, {1, 129}}));
  EXPECT_EQ(codes[3], (std::pair<int, std::vector<int>>{130, {1}}));
  EXPECT_EQ(codes[4], (std::pair<int, std::vector<int>>{132, {1, 130}}));
  // Checked by id as well, since codes alone would not tell which action of a code is linked.
  EXPECT_EQ(host_.actions[ids[2]].related, (std::vector<int>{audiogram, ids[1]}));
  const ActionRecord& dev = host_.actions[ids[1]];
  EXPECT_EQ(dev.format, 100);
  EXPECT_EQ(dev.newDevice, 100);
  EXPECT_EQ(dev.newFitting, 1);
  EXPECT_EQ(dev.description, "L40 - Orvia 12   LS-1 ");
  EXPECT_EQ(host_.actions[ids[2]].description, "L900 - Orvia 12   LS-1 ");
  EXPECT_EQ(host_.actions[ids[3]].description, "L38 - Orvia 14 ");
  EXPECT_EQ(host_.actions[ids[4]].description, "L901 - Orvia 14 ");
  ASSERT_TRUE(dev.publicData);
  EXPECT_EQ(records::SerialFromDescriptor(
                {reinterpret_cast<const uint8_t*>(dev.publicData->constData()), std::size_t(dev.publicData->size())}),
            "LS-1");
  EXPECT_FALSE(host_.actions[ids[2]].publicData);
  EXPECT_EQ(host_.actions[ids[2]].format, 0);
  // Starts at 1 to pass over the audiogram. Device actions carry the full record in their private
  // data just as the fitting actions do.
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(host_.actions[ids[i]].date, ToDate(now));
    EXPECT_EQ(host_.actions[ids[i]].modified, ToDate(now));
    EXPECT_EQ(host_.actions[ids[i]].creator & 0xFF, kMakerCode);
    ASSERT_EQ(host_.actions[ids[i]].privateData->size(), qsizetype(kFittingRecordSize));
  }
  EXPECT_EQ(GetI32(*host_.actions[ids[2]].privateData, 1204 * 2 + 28), 77);

  // Same devices: one fitting record per ear, linked to the device action.
  ASSERT_TRUE(ex_.SaveFittingToNoah(now));
  const auto again = SessionCodes(0);
  ASSERT_EQ(again.size(), 7u);
  EXPECT_EQ(again[5], (std::pair<int, std::vector<int>>{131, {1, 129}}));
  EXPECT_EQ(again[6], (std::pair<int, std::vector<int>>{132, {1, 130}}));

  // An ear without a device writes nothing.
  Detect(1, 0);
  ASSERT_TRUE(ex_.SaveFittingToNoah(now));
  EXPECT_EQ(SessionCodes(0).size(), 8u);
}

TEST_F(ExchangeTest, AFailedAddLeavesTheEarToBeWrittenAgain) {
  AddAudiogram(46000.1);
  Connect();
  ex_.LoadNoahSession(true);
  Detect(0, 12);
  Detect(1, 14);
  // The exception ends the whole save, so the right ear is not reached and the session holds just
  // the audiogram and the left device record.
  host_.addsBeforeFailure = 1;  // the left device record goes in, its fitting record fails
  EXPECT_THROW(ex_.SaveFittingToNoah(FromDate(46000.5)), fitting::ToolkitError);
  EXPECT_EQ(SessionCodes(0).size(), 2u);
  ASSERT_TRUE(ex_.SaveFittingToNoah(FromDate(46000.6)));
  const auto codes = SessionCodes(0);
  // The left device record counts as written although its save failed, so the retry adds one
  // record for the left ear and two for the right: 2 + 1 + 2 = 5.
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[2], (std::pair<int, std::vector<int>>{131, {1, 129}}));
  EXPECT_EQ(codes[3], (std::pair<int, std::vector<int>>{130, {1}}));
  EXPECT_EQ(codes[4], (std::pair<int, std::vector<int>>{132, {1, 130}}));
}

// ---- Journal -----------------------------------------------------------------

TEST_F(ExchangeTest, JournalOpensByItsEntryOrSaysItIsMissing) {
  Connect();
  ex_.OpenNoahJournal();
  EXPECT_EQ(host_.requests, QStringList{"open 0-0"});
  // An opened journal gives a short wait and then a long one; the missing journal below gives only
  // the long one.
  EXPECT_EQ(fake_.pauser.pauses, (std::vector<int>{1000, 10000}));
  EXPECT_TRUE(fake_.messages.isEmpty());

  host_.withJournal = false;
  fake_.pauser.pauses.clear();
  ex_.OpenNoahJournal();
  EXPECT_EQ(fake_.messages, QStringList{kJournalMissing});
  EXPECT_EQ(fake_.pauser.pauses, std::vector<int>{10000});
  // Still the one request from the first call: with the journal missing, the host is not asked to
  // open anything.
  EXPECT_EQ(host_.requests.size(), 1);
}

}  // namespace
}  // namespace noah::module
