// The KC152 model against the simulated KC152 through the engine: header and
// read sizes, golden read frames with their CRC-16, the link speed, reading,
// writing and burning banks and register blocks with verification, the
// block-write refusal, switching, the serial check, the closing steps after
// a failure and the parameter names the model uses.
#include <gtest/gtest.h>

#include <algorithm>

#include "crc.h"
#include "kc152.h"
#include "kc152_chip.h"
#include "kc155_kc152_fixture.h"

namespace kwo::testing {
namespace {

using sim::BoxKind;
using sim::FaultKind;
using sim::FaultTarget;

std::vector<BYTE> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }
std::vector<BYTE> HeaderOf(BYTE command, LONG address) {
  const auto h = kc152::Header(command, address);
  return {h.begin(), h.end()};
}
// A command or write frame: header, data and the CRC-16 of both.
std::vector<BYTE> Framed(BYTE command, LONG address, std::vector<BYTE> data = {}) {
  std::vector<BYTE> frame = HeaderOf(command, address);
  frame.insert(frame.end(), data.begin(), data.end());
  const std::uint16_t crc = Crc16_8005(frame.data(), frame.size());
  frame.push_back(BYTE(crc >> 8));
  frame.push_back(BYTE(crc));
  return frame;
}
LONG Absolute(int bank, LONG address) { return (bank << 15) | address; }
LONG Block(int block, int words) { return (block << 6) | words; }

sim::ProcessorDescription KC152Part(std::uint32_t serial = 0x00ABCDEF) {
  sim::ProcessorDescription d;
  d.controller = "KC152";
  d.serial = serial;
  d.hybrid = 12;
  d.manufacturer = 17;
  d.library = 0x1234;
  d.product = 0x0102;
  d.valid = {true, true, false, true, false, false};
  return d;
}

TEST(KC152Frames, HeaderAndReadSizes) {
  struct Row {
    BYTE command;
    LONG address;
    std::vector<BYTE> header;
  };
  const Row rows[] = {
      {24, 8320, Bytes({0x61, 0x04, 0x00})},   // pause
      {24, 8384, Bytes({0x61, 0x06, 0x00})},   // resume
      {3, 18440, Bytes({0x0E, 0x40, 0x40})},   // identity block
      {15, 18440, Bytes({0x3E, 0x40, 0x40})},  // its fetch
      {40, 129, Bytes({0xA0, 0x04, 0x08})},    // link speed
      {39, 8, Bytes({0x9C, 0x00, 0x40})},      // identity burn
  };
  for (const Row& r : rows) EXPECT_EQ(HeaderOf(r.command, r.address), r.header) << int(r.command);
  EXPECT_EQ(kc152::ReadBytes(0x4808), 16);
  EXPECT_EQ(kc152::ReadBytes(0x4807), 14);
  EXPECT_EQ(kc152::ReadBytes(0x4800), 0);
  const std::pair<LONG, BYTE> speeds[] = {{16000, 0x00}, {63999, 0x00}, {64000, 0x0C}, {255999, 0x0C}, {256000, 0x18}};
  for (const auto& [speed, code] : speeds) EXPECT_EQ(kc152::SpeedCode(speed), code) << speed;
}

// The host's verification map and the part's stored copies are one memory map.
TEST(KC152Frames, ReadBackMapIsThePartsStoredCopies) {
  for (int block = 0; block < 512; ++block)
    EXPECT_EQ(kc152::ReadBackBlock(block), sim::KC152Chip::StoredCopyOf(block)) << block;
}

class KC152Test : public SimulatedPartFixture {
 protected:
  void Start(BoxKind kind = BoxKind::kHiPro, LONG topSpeed = 0, std::uint32_t serial = 0x00ABCDEF) {
    sim::KC152Options o;
    o.libraryVersion = 0x0203;
    o.algorithmVersion = 0x0405;
    Build(std::make_unique<sim::KC152Chip>(KC152Part(serial), o), kind, topSpeed);
  }
  sim::KC152Chip& Chip() { return *static_cast<sim::KC152Chip*>(wire->Chip(0)); }
  CKC152Controller& Model() { return *static_cast<CKC152Controller*>(engine->Model(0)); }
  std::vector<BYTE> Stored(int bank, int block, std::size_t n) {
    const auto& b = Chip().StoredBlock(bank, block);
    return {b.begin(), b.begin() + std::ptrdiff_t(n)};
  }
  std::vector<BYTE> Register(int space, int bank, int block, std::size_t n) {
    const auto& b = Chip().RegisterBlock(space, bank, block);
    return {b.begin(), b.begin() + std::ptrdiff_t(n)};
  }
  // The part is running again and its burn guard closed.
  void ExpectClosed() {
    EXPECT_FALSE(Chip().Paused());
    EXPECT_FALSE(Chip().GuardOpen());
  }
};

TEST_F(KC152Test, InitReadsTheIdentity) {
  Start();
  EXPECT_EQ(Identify(), u"KC152");
  com::ComPtr<IMemory> control = Ready();
  EXPECT_EQ(Param(control.Get(), u"SerialID"), 0x00ABCDEF);
  EXPECT_EQ(Param(control.Get(), u"HybridID"), 12);
  EXPECT_EQ(Param(control.Get(), u"ManID"), 17);
  EXPECT_EQ(Param(control.Get(), u"LibraryID"), 0x1234);
  EXPECT_EQ(Param(control.Get(), u"LibraryVer"), 0x0203);
  EXPECT_EQ(Param(control.Get(), u"ProductID"), 0x0102);
  EXPECT_EQ(Param(control.Get(), u"BinelAlgorithmVersion"), 0x0405);
  EXPECT_TRUE(Model().initialised());
  for (int m = 0; m < 4; ++m) EXPECT_EQ(Model().cachedValid(m), -1);
  ExpectClosed();
}

TEST_F(KC152Test, LinkSpeedByTopSpeed) {
  const std::tuple<LONG, BYTE, std::uint32_t> rows[] = {
      {16000, 0x00, 16000}, {63999, 0x00, 16000}, {64000, 0x0C, 64000}, {256000, 0x18, 256000}};
  for (const auto& [speed, code, rate] : rows) {
    SCOPED_TRACE(speed);
    Start(BoxKind::kUsb, speed);
    Ready();
    ASSERT_FALSE(log->log.empty());
    const auto frame = Framed(40, 129, {0x00, code});
    const bool sent = std::any_of(log->log.begin(), log->log.end(), [&](const TransferLog::Transfer& t) {
      return t.kind == 'P' && t.sent == frame && t.bitsAll == 56;
    });
    EXPECT_TRUE(sent);
    EXPECT_EQ(Chip().SdaBitRate(), rate);
  }
}

// The Part's examples: SubAddress 0x4808 reads 16 bytes, 0x4807 14, each as a
// command frame with its CRC and a fetch of the words with the part's CRC.
TEST_F(KC152Test, GoldenReadFrames) {
  Start();
  Ready();
  com::ComPtr<IMemory> control = Empty(4);
  AddRequest(control.Get(), 0, Absolute(3, 0x4808), true);
  AddRequest(control.Get(), 0, Absolute(3, 0x4807), true);
  AddRequest(control.Get(), 0, Absolute(3, Block(288, 0x3F)), true);
  log->log.clear();
  ASSERT_EQ(ReadInto(4, control.Get()), S_OK) << Text();
  using T = TransferLog::Transfer;
  const std::vector<T> expected = {
      {'P', Framed(24, 8320), 40, 40},  // pause
      {'P', Framed(3, 0x4808), 40, 40}, {'X', HeaderOf(15, 0x4808), 24, 21 * 8},
      {'P', Framed(3, 0x4807), 40, 40}, {'X', HeaderOf(15, 0x4807), 24, 19 * 8},
      {'P', Framed(3, 0x483F), 40, 40}, {'X', HeaderOf(15, 0x483F), 24, 131 * 8},
      {'P', Framed(3, 0x4808), 40, 40}, {'X', HeaderOf(15, 0x4808), 24, 21 * 8},  // the identity of memory 4
      {'P', Framed(32, 577), 40, 40},   {'X', HeaderOf(44, 577), 24, 7 * 8},      // the algorithm version
      {'P', Framed(24, 8384), 40, 40},                                            // resume
  };
  ASSERT_EQ(log->log.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log->log[i].kind, expected[i].kind) << i;
    EXPECT_EQ(log->log[i].sent, expected[i].sent) << i;
    EXPECT_EQ(log->log[i].bitsSent, expected[i].bitsSent) << i;
    EXPECT_EQ(log->log[i].bitsAll, expected[i].bitsAll) << i;
  }
  const auto& id = Chip().StoredBlock(3, 288);
  std::vector<BYTE> sixteen(id.begin(), id.begin() + 16), stored(64, 0);
  std::copy(sixteen.begin(), sixteen.end(), stored.begin());
  EXPECT_EQ(RequestData(control.Get(), 0), stored);
  std::fill(stored.begin() + 14, stored.end(), 0);
  EXPECT_EQ(RequestData(control.Get(), 1), stored);
  // 63 words are more than the 64-byte buffer: all 126 bytes are kept.
  EXPECT_EQ(RequestData(control.Get(), 2).size(), 126u);
}

// The Part's example: a block write to 0x0150 in bank 0 is refused before it
// goes out; in bank 3 it is written.
TEST_F(KC152Test, BlockWriteRefusedOutsideBankThree) {
  Start();
  Ready();
  for (int bank : {0, 3}) {
    SCOPED_TRACE(bank);
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), 0, Absolute(bank, 0x0150), true, Bytes({1, 2, 3, 4}));
    log->log.clear();
    const HRESULT hr = engine->Burn(0, -1, memory.Get(), VARIANT_FALSE);
    const BYTE command = BYTE(kc152::kBurn | bank);
    if (bank == 0) {
      EXPECT_EQ(hr, QEL_E_PROGRAMMER);
      EXPECT_EQ(Text(), Message(kMsgInvalidAddress));
      EXPECT_FALSE(log->Sent(HeaderOf(command, 0x0150)));
      EXPECT_EQ(Stored(0, 5, 4), Bytes({0, 0, 0, 0}));
    } else {
      EXPECT_EQ(hr, S_OK) << Text();
      EXPECT_TRUE(log->Sent(HeaderOf(command, 0x0150)));
      EXPECT_EQ(Stored(3, 5, 4), Bytes({1, 2, 3, 4}));
    }
    ExpectClosed();
  }
}

TEST_F(KC152Test, WriteAndBurnBanksAndRegisters) {
  Start();
  Ready();
  // A register block of memory 1, burned and verified through its stored copy.
  com::ComPtr<IMemory> memory = Empty(1);
  AddRequest(memory.Get(), 1, Block(178, 4), false, Pattern(0x10, 8));
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), VARIANT_TRUE), S_OK) << Text();
  EXPECT_EQ(Register(1, 1, 178, 8), Pattern(0x10, 8));
  EXPECT_EQ(Stored(1, 0, 8), Pattern(0x10, 8));
  EXPECT_EQ(Model().cachedValid(1), 1);
  ExpectClosed();

  // Written, it changes the register only.
  memory = Empty(1);
  AddRequest(memory.Get(), 1, Block(178, 4), false, Pattern(0x40, 8));
  ASSERT_EQ(engine->Write(0, 1, memory.Get()), S_OK) << Text();
  EXPECT_EQ(Register(1, 1, 178, 8), Pattern(0x40, 8));
  EXPECT_EQ(Stored(1, 0, 8), Pattern(0x10, 8));
  ExpectClosed();

  // The bank store takes burns only.
  memory = Empty(0);
  AddRequest(memory.Get(), 0, Block(10, 2), false, Bytes({9, 8, 7, 6}));
  log->log.clear();
  EXPECT_EQ(engine->Write(0, 0, memory.Get()), QEL_E_LOCATION);
  EXPECT_EQ(Text(), Message(kMsgBurnOnlyAddress));
  EXPECT_FALSE(log->Sent(HeaderOf(BYTE(kc152::kWrite), Block(10, 2))));
  ExpectClosed();
  ASSERT_EQ(engine->Burn(0, 0, memory.Get(), VARIANT_TRUE), S_OK) << Text();
  EXPECT_EQ(Stored(0, 10, 4), Bytes({9, 8, 7, 6}));
  EXPECT_EQ(Chip().RefusedBurns(), 0u);

  // A register block without a read-back block cannot be verified.
  memory = Empty(2);
  AddRequest(memory.Get(), 1, Block(200, 1), false, Bytes({5, 5}));
  EXPECT_EQ(engine->Burn(0, 2, memory.Get(), VARIANT_TRUE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgInvalidAddress));
  ExpectClosed();
}

TEST_F(KC152Test, ValidFlagsAndSwitching) {
  Start();
  Ready();
  com::ComPtr<IMemory> memory;
  ASSERT_EQ(engine->Read(0, 2, memory.Out()), S_OK) << Text();
  EXPECT_EQ(Param(memory.Get(), u"Valid"), 0);
  EXPECT_EQ(engine->SwitchToMemory(0, 2), QEL_E_DEVICE);
  EXPECT_EQ(Text(), Message(kMsgMemoryNotValid));
  // Burning it valid without requests writes the flag and switches to it.
  SetParam(memory.Get(), u"Valid", 1);
  ASSERT_EQ(engine->Burn(0, 2, memory.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_TRUE(Chip().Valid(2));
  EXPECT_EQ(Chip().CurrentMemory(), 2);
  ExpectClosed();
  // A switch pauses the part and leaves it so.
  ASSERT_EQ(engine->SwitchToMemory(0, 3), S_OK) << Text();
  EXPECT_EQ(Chip().CurrentMemory(), 3);
  EXPECT_TRUE(Chip().Paused());
  // Only the four settings memories can be switched to.
  EXPECT_EQ(engine->SwitchToMemory(0, 4), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgMemoryOutOfRange));
  EXPECT_EQ(Chip().CurrentMemory(), 3);

  // In static mode neither a switch nor a switching burn goes through.
  Chip().SetStaticMode(true);
  EXPECT_EQ(engine->SwitchToMemory(0, 1), QEL_E_INVALIDCONFIG);
  EXPECT_EQ(Text(), Message(kMsgStaticModeSwitch));
  memory = Empty(1);
  SetParam(memory.Get(), u"Valid", 1);
  EXPECT_EQ(engine->Burn(0, 1, memory.Get(), VARIANT_FALSE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgStaticModeBurn));
  EXPECT_EQ(Chip().CurrentMemory(), 3);
  ExpectClosed();
}

TEST_F(KC152Test, ControlMemoryWriteRewritesTheIdentity) {
  Start();
  com::ComPtr<IMemory> control = Ready();
  SetParam(control.Get(), u"ManID", 99);
  SetParam(control.Get(), u"SerialID", 0x00ABCDF0);
  ASSERT_EQ(engine->Write(0, 4, control.Get()), S_OK) << Text();
  EXPECT_EQ(Stored(3, 288, 6), Bytes({0x00, 0xAB, 0xCD, 0xF0, 12, 99}));
  EXPECT_EQ(Model().serialId(), 0x00ABCDF0u);
  ExpectClosed();
  // The next operation's serial check expects the new serial.
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
}

TEST_F(KC152Test, SwappedPartIsRefusedAndLeftRunning) {
  Start();
  Ready();
  wire->Attach(0, std::make_unique<sim::KC152Chip>(KC152Part(555)));
  com::ComPtr<IMemory> memory = Empty(0);
  AddRequest(memory.Get(), 0, Block(10, 2), false, Bytes({1, 2, 3, 4}));
  EXPECT_EQ(engine->Burn(0, 0, memory.Get(), VARIANT_FALSE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNewDevice));
  EXPECT_EQ(Stored(0, 10, 4), Bytes({0, 0, 0, 0}));
  ExpectClosed();
  // Without the check the burn goes through.
  ASSERT_EQ(engine->put_CheckSerialID(VARIANT_FALSE), S_OK);
  EXPECT_EQ(engine->Burn(0, 0, memory.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_EQ(Stored(0, 10, 4), Bytes({1, 2, 3, 4}));
}

// A failure in the middle of three requests (block writes before them: the
// guard and the valid word): those before it stay burned,
// the ones after it are not sent, and the part is resumed and its guard
// closed. A request that pauses the part keeps it paused.
TEST_F(KC152Test, ClosingStepsFollowAFailure) {
  struct Case {
    const char* label;
    sim::Fault fault;
    bool pausing;  // the requests end with a write of the pause block
    HRESULT hr;
    const char* text;
    int failing;
  };
  const char* const kWrongModel = "The connected controller is not the same model that was identified by WhichChip.";
  const char* const kBadCrc = "The CRC returning from the part failed.  The data may have been corrupted.";
  const Case cases[] = {
      {"wrong answer to a block write",
       {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 3},
       false,
       QEL_E_PROGRAMMER,
       kWrongModel,
       1},
      {"reply CRC on a verification fetch",
       {FaultKind::kReplyCrc, 0, FaultTarget::kFetch, 2},
       false,
       QEL_E_PROGRAMMER,
       kBadCrc,
       1},
      {"corrupted frame",
       {FaultKind::kCorruptFrame, 0, FaultTarget::kBlockWrite, 3},
       false,
       QEL_E_PROGRAMMER,
       kWrongModel,
       1},
      {"lost reply",
       {FaultKind::kLostReply, 0, FaultTarget::kBlockWrite, 3},
       false,
       QEL_E_DEVICESTATUS,
       "No device was detected.",
       1},
      {"no fault, a pausing request", {FaultKind::kStatusBits, 1}, true, S_OK, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start();
    Ready();
    com::ComPtr<IMemory> memory = Empty(0);
    for (int i = 0; i < 3; ++i)
      AddRequest(memory.Get(), 0, Block(20 + 2 * i, 2), false, Pattern(BYTE(0x10 * (i + 1)), 4));
    if (c.pausing) AddRequest(memory.Get(), 1, kc152::kPause, true);
    wire->InjectFault(c.fault);
    // A register block without a read-back block is burned unverified.
    EXPECT_EQ(engine->Burn(0, 0, memory.Get(), c.pausing ? VARIANT_FALSE : VARIANT_TRUE), c.hr);
    EXPECT_EQ(Text(), c.text);
    for (int i = 0; i < 3; ++i) {
      const auto now = Stored(0, 20 + 2 * i, 4);
      if (c.failing < 0 || i < c.failing) {
        EXPECT_EQ(now, Pattern(BYTE(0x10 * (i + 1)), 4)) << i;
      } else if (i > c.failing) {
        EXPECT_EQ(now, Bytes({0, 0, 0, 0})) << i;
      }
    }
    EXPECT_FALSE(Chip().GuardOpen());
    EXPECT_EQ(Chip().Paused(), c.pausing);
    EXPECT_EQ(Model().staticMode(), c.pausing);
  }
}

// Both closing steps fail after a good write: the first failure is the one
// reported, text and result alike.
TEST_F(KC152Test, TwoFailedClosingStepsReportTheFirst) {
  Start();
  com::ComPtr<IMemory> control = Ready();
  ASSERT_EQ(engine->put_CheckSerialID(VARIANT_FALSE), S_OK);
  // Block writes: the guard, the identity burn, then the guard closing.
  wire->InjectFault({FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 2});
  // Pause, guard, identity read and fetch, identity burn, then the resume.
  wire->InjectFault({FaultKind::kLostReply, 0, FaultTarget::kAny, 5});
  EXPECT_EQ(engine->Write(0, 4, control.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "The connected controller is not the same model that was identified by WhichChip.");
  EXPECT_EQ(wire->PendingFaults(), 0u);
}

// Reads of the live blocks keep the part running: resumed first, not after.
TEST_F(KC152Test, LiveBlockReadsResumeInsteadOfPausing) {
  Start();
  Ready();
  com::ComPtr<IMemory> memory = Empty(0);
  AddRequest(memory.Get(), 1, Absolute(0, Block(0x2E80 >> 6, 2)), true);
  log->log.clear();
  ASSERT_EQ(ReadInto(0, memory.Get()), S_OK) << Text();
  ASSERT_FALSE(log->log.empty());
  EXPECT_EQ(log->log.front().sent, Framed(24, 8384));
  EXPECT_FALSE(log->Sent(HeaderOf(24, 8320)));
  EXPECT_EQ(std::count_if(log->log.begin(), log->log.end(),
                          [](const TransferLog::Transfer& t) { return t.Header() == HeaderOf(24, 8384); }),
            1);
}

// A relative request takes its bank from the memory number: only a settings
// memory has one, and no other number may reach another memory's bank.
TEST_F(KC152Test, RelativeRequestsNeedASettingsMemory) {
  Start();
  Ready();
  for (SHORT number : {SHORT(-1), SHORT(4), SHORT(100)}) {
    SCOPED_TRACE(number);
    for (char step : {'R', 'W', 'B'}) {
      com::ComPtr<IMemory> memory = Empty(number == 4 ? 4 : 0);
      AddRequest(memory.Get(), 1, Block(178, 4), false, Pattern(0x21, 8));
      log->log.clear();
      const HRESULT hr = step == 'R'   ? ReadInto(number, memory.Get())
                         : step == 'W' ? engine->Write(0, number, memory.Get())
                                       : engine->Burn(0, number, memory.Get(), VARIANT_FALSE);
      EXPECT_EQ(hr, QEL_E_PROGRAMMER) << step;
      EXPECT_EQ(Text(), Message(kMsgNeedAbsoluteAddress)) << step;
      for (BYTE bank = 0; bank < 4; ++bank)
        for (BYTE command : {BYTE(0x10 | bank), BYTE(0x10 | kc152::kWrite | bank), BYTE(0x10 | kc152::kBurn | bank)})
          EXPECT_FALSE(log->Sent(HeaderOf(command, Block(178, 4)))) << step;
      ExpectClosed();
    }
  }
  for (int bank = 0; bank < 4; ++bank) EXPECT_NE(Register(1, bank, 178, 8), Pattern(0x21, 8)) << bank;

  // A settings memory's relative request goes to its bank, as a write.
  com::ComPtr<IMemory> memory = Empty(0);
  AddRequest(memory.Get(), 1, Block(178, 4), false, Pattern(0x21, 8));
  log->log.clear();
  ASSERT_EQ(engine->Write(0, 2, memory.Get()), S_OK) << Text();
  EXPECT_TRUE(log->Sent(HeaderOf(BYTE(0x10 | kc152::kWrite | 2), Block(178, 4))));
  EXPECT_EQ(Register(1, 2, 178, 8), Pattern(0x21, 8));
  ExpectClosed();
}

// Every name the model looks up in a memory's parameters is a row of that
// memory's layout.
TEST_F(KC152Test, ParameterNamesAreLayoutRows) {
  Start();
  Identify();
  com::ComPtr<NameRecorder> recorder;
  com::ComPtr<IMemory> control = Recorded(4, &recorder);
  ASSERT_EQ(InitInto(control.Get()), S_OK) << Text();
  ASSERT_EQ(engine->Write(0, 4, control.Get()), S_OK) << Text();
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
  std::vector<std::pair<SHORT, com::ComPtr<NameRecorder>>> used = {{4, recorder}};
  for (SHORT m = 0; m < 4; ++m) {
    com::ComPtr<NameRecorder> r;
    com::ComPtr<IMemory> memory = Recorded(m, &r);
    ASSERT_EQ(ReadInto(m, memory.Get()), S_OK) << Text();
    SetParam(memory.Get(), u"Valid", 1);
    ASSERT_EQ(engine->Burn(0, m, memory.Get(), VARIANT_TRUE), S_OK) << Text();
    used.push_back({m, r});
  }
  for (const auto& [m, r] : used) {
    const auto rows = LayoutNames(m);
    EXPECT_FALSE(r->names.empty()) << "memory " << m;
    for (const auto& name : r->names)
      EXPECT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << "memory " << m << ": " << com::ToUtf8(name);
  }
}

}  // namespace
}  // namespace kwo::testing
