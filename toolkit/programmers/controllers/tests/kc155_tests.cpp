// The KC155 model against the simulated KC155 through the engine: header
// formula and reply CRC, Init per hybrid group with its retry, reading,
// writing and burning the part's pages, the request rules, the serial check
// with a swapped part, the closing steps after a failure and the parameter
// names the model uses.
#include <gtest/gtest.h>

#include <algorithm>

#include "block_bits.h"
#include "kc152_chip.h"
#include "kc155.h"
#include "kc155_chip.h"
#include "kc155_kc152_fixture.h"

namespace kwo::testing {
namespace {

using sim::BoxKind;
using sim::FaultKind;
using sim::FaultTarget;

std::vector<BYTE> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }
std::vector<BYTE> HeaderOf(BYTE command, LONG address) {
  const auto h = kc155::Header(command, address);
  return {h.begin(), h.end()};
}

sim::ProcessorDescription KC155Part(int hybrid, std::uint32_t serial = 0x01234567, bool crc = true) {
  sim::ProcessorDescription d;
  d.controller = "KC155";
  d.serial = serial;
  d.hybrid = hybrid;
  d.manufacturer = 17;
  d.library = 0x1234;
  d.product = 42;
  d.controllerVersion = 3;
  d.crc = crc;
  d.valid = {true, true, false, true, false, false};
  return d;
}

TEST(KC155Frames, HeaderFollowsTheFormula) {
  struct Row {
    BYTE command;
    LONG address;
    std::vector<BYTE> header;
  };
  const Row rows[] = {
      {0x28, 0, Bytes({0xA0, 0x00, 0x0B})},       // the status frame
      {0x20, 0, Bytes({0x80, 0x00, 0x0B})},       // fetch
      {0x1E, 3, Bytes({0x7B, 0x00, 0x0B})},       // static mode off
      {0x1E, 0x2003, Bytes({0x7B, 0x00, 0x1B})},  // static mode on
      {0x31, 20, Bytes({0xC4, 0xA0, 0x0B})},      // page 20
      {0x3E, 2024, Bytes({0xF8, 0x5F, 0x8B})},    // identity page, mode bits 8
      {0x12, 66, Bytes({0x49, 0x08, 0x0B})},      // open access
      {0x1C, 338, Bytes({0x71, 0x2A, 0x0B})},     // quiet on, mode bits 8
      {0x1E, 516, Bytes({0x78, 0x81, 0x0B})},     // switch to memory 1
  };
  for (const Row& r : rows) EXPECT_EQ(HeaderOf(r.command, r.address), r.header) << int(r.command) << " " << r.address;
  EXPECT_EQ(HeaderOf(0x1E, 3), std::vector<BYTE>(std::begin(kc155::kStaticOff), std::end(kc155::kStaticOff)));
  EXPECT_EQ(HeaderOf(0x1E, 0x2003), std::vector<BYTE>(std::begin(kc155::kStaticOn), std::end(kc155::kStaticOn)));
}

TEST(KC155Frames, SpeedCodes) {
  const std::pair<LONG, int> rows[] = {{16000, 2},  {31999, 2},  {32000, 3},  {64000, 4},  {128000, 5},
                                       {256000, 6}, {511999, 6}, {512000, 7}, {1024000, 8}};
  for (const auto& [speed, code] : rows) EXPECT_EQ(kc155::SpeedCode(speed), code) << speed;
}

// The host's check and the part's answer are written apart; they must agree
// on the interleaved stream, and a flipped bit in either direction fails.
TEST(KC155Frames, ReplyCrcMatchesThePartAndCatchesFlippedBits) {
  sim::KC155Chip chip(KC155Part(0));
  ASSERT_TRUE(chip.CrcMode());
  const auto select = kc155::Header(0x36, 2024);
  std::vector<BYTE> line(5, 0), reply(5, 0);
  std::copy(select.begin(), select.end(), line.begin());
  ASSERT_TRUE(chip.ExchangeSda({line.data(), 40, reply.data()}));
  EXPECT_TRUE(kc155::ReplyCrcHolds(line.data(), reply.data(), 3));

  line.assign(37, 0);
  reply.assign(37, 0);
  const auto fetch = kc155::Header(0x20, 0);
  std::copy(fetch.begin(), fetch.end(), line.begin());
  ASSERT_TRUE(chip.ExchangeSda({line.data(), 37 * 8, reply.data()}));
  EXPECT_EQ(kwo::GetBits(reply.data() + 3, 154, 185), 0x01234567u);
  EXPECT_TRUE(kc155::ReplyCrcHolds(line.data(), reply.data(), 35));
  for (int bit : {0, 23, 24, 200, 279}) {
    auto flipped = reply;
    flipped[std::size_t(bit / 8)] ^= BYTE(0x80 >> (bit % 8));
    EXPECT_FALSE(kc155::ReplyCrcHolds(line.data(), flipped.data(), 35)) << "reply bit " << bit;
    auto sent = line;
    sent[std::size_t(bit / 8)] ^= BYTE(0x80 >> (bit % 8));
    EXPECT_FALSE(kc155::ReplyCrcHolds(sent.data(), reply.data(), 35)) << "sent bit " << bit;
  }
}

// The demo set-up's text form makes both simulated parts.
TEST(SimulatedParts, DescriptionsMakeKC155AndKC152) {
  for (const char* controller : {"KC155", "KC152"}) {
    SCOPED_TRACE(controller);
    sim::ProcessorDescription d;
    std::string error;
    ASSERT_TRUE(sim::ParseProcessorDescription(std::string("controller ") + controller + "\nserial 4660\nhybrid 3\n",
                                               &d, &error))
        << error;
    auto chip = sim::MakeSimulatedChip(d, &error);
    ASSERT_NE(chip, nullptr) << error;
    EXPECT_EQ(chip->Controller(), controller);
    if (auto* kc155 = dynamic_cast<sim::KC155Chip*>(chip.get())) {
      EXPECT_EQ(kc155->Serial(), 4660u);
      EXPECT_EQ(kc155->Hybrid(), 3);
    } else if (auto* kc152 = dynamic_cast<sim::KC152Chip*>(chip.get())) {
      EXPECT_EQ(kc152->Serial(), 4660u);
    } else {
      ADD_FAILURE() << "not a simulated " << controller;
    }
  }
}

class KC155Test : public SimulatedPartFixture {
 protected:
  void Start(const sim::ProcessorDescription& d, const sim::KC155Options& o = {}, BoxKind kind = BoxKind::kHiPro,
             LONG topSpeed = 0) {
    Build(std::make_unique<sim::KC155Chip>(d, o), kind, topSpeed);
  }
  sim::KC155Chip& Chip() { return *static_cast<sim::KC155Chip*>(wire->Chip(0)); }
  CKC155Controller& Model() { return *static_cast<CKC155Controller*>(engine->Model(0)); }
  // A replacement part that runs as the initialised one did.
  void Swap(int hybrid, std::uint32_t serial, bool crc) {
    auto d = KC155Part(hybrid, serial, crc);
    wire->Attach(0, std::make_unique<sim::KC155Chip>(d));
  }
};

TEST_F(KC155Test, InitByHybridGroup) {
  struct Case {
    const char* label;
    int hybrid;
    sim::KC155Options options;
    BoxKind kind;
    HRESULT hr;
    int message;  // -1: none
    bool initialised;
    int speedCode;  // the part's after Init
    bool crcAfter;
  };
  sim::KC155Options legacy;
  legacy.legacyMode = true;
  sim::KC155Options unmarked;
  unmarked.identified = false;
  const Case cases[] = {
      {"hybrid 0: the link page", 0, {}, BoxKind::kHiPro, S_OK, -1, true, 2, false},
      {"hybrid 1 on the USB box", 1, {}, BoxKind::kUsb, S_OK, -1, true, 6, false},
      {"legacy hybrid 16: speed taken when access closes", 16, legacy, BoxKind::kUsb, S_OK, -1, true, 6, false},
      {"hybrid 5: speed by command, CRC kept", 5, {}, BoxKind::kUsb, S_OK, -1, true, 6, true},
      {"legacy hybrid 5 is refused", 5, legacy, BoxKind::kUsb, QEL_E_PROGRAMMER, kMsgInvalidMode, false, 2, true},
      {"legacy hybrid 33 is refused", 33, legacy, BoxKind::kHiPro, QEL_E_PROGRAMMER, kMsgInvalidMode, false, 2, true},
      {"no marker: treated as hybrid 0", 7, unmarked, BoxKind::kUsb, S_OK, -1, true, 6, false},
      {"hybrid 9 stops after page 20", 9, {}, BoxKind::kUsb, S_OK, -1, false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(KC155Part(c.hybrid), c.options, c.kind);
    EXPECT_EQ(Identify(), u"KC155");
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), c.hr);
    EXPECT_EQ(Text(), c.message < 0 ? "" : Message(c.message));
    EXPECT_EQ(Model().initialised(), c.initialised);
    EXPECT_EQ(Chip().SpeedCode(), c.speedCode);
    EXPECT_EQ(Chip().CrcMode(), c.crcAfter);
    EXPECT_EQ(Model().crcMode(), c.crcAfter);
    if (SUCCEEDED(c.hr)) {
      EXPECT_FALSE(Chip().AccessOpen());
    }
    if (c.initialised) {
      EXPECT_EQ(timing, LONG(1000000 / 16000));
      EXPECT_EQ(Param(control.Get(), u"SerialID"), 0x01234567);
      EXPECT_EQ(Param(control.Get(), u"HybridID"), c.hybrid);
      EXPECT_EQ(Param(control.Get(), u"ManID"), 17);
      EXPECT_EQ(Param(control.Get(), u"LibraryID"), 0x1234);
      EXPECT_EQ(Param(control.Get(), u"ProductID"), 42);
      EXPECT_EQ(Param(control.Get(), u"ControllerVersion"), 3);
      EXPECT_EQ(Model().modeBits(), c.options.legacyMode ? 0 : 8);
      EXPECT_FALSE(Model().muted());
    }
  }
  // Hybrid 9 leaves the part uninitialised: only the control memory reads.
  com::ComPtr<IMemory> memory;
  EXPECT_EQ(engine->Read(0, 0, memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
}

TEST_F(KC155Test, InitTakesTheMutedStateFromTheLastStatus) {
  sim::KC155Options muted;
  muted.muted = true;
  Start(KC155Part(5), muted);
  Ready();
  EXPECT_TRUE(Model().muted());
}

// A failed control-memory read is retried once after a pause that depends on
// the box's top speed; the difference to an undisturbed Init is that pause.
TEST_F(KC155Test, InitRetryWaitsBySpeed) {
  const std::pair<LONG, std::uint64_t> rows[] = {
      {16000, 5000}, {32000, 3000}, {127999, 3000}, {128000, 500}, {256000, 500}};
  for (const auto& [speed, wait] : rows) {
    SCOPED_TRACE(speed);
    std::uint64_t slept[2] = {};
    for (int faulted = 0; faulted < 2; ++faulted) {
      Start(KC155Part(0), {}, BoxKind::kUsb, speed);
      Identify();
      // Page 20 and page 17 are fetched first; the valid page of memory 4 fails.
      if (faulted) wire->InjectFault({FaultKind::kWrongAck, 0, FaultTarget::kFetch, 2});
      clock.ResetSlept();
      com::ComPtr<IMemory> control;
      LONG timing = 0;
      EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
      slept[faulted] = clock.Slept();
      EXPECT_EQ(Param(control.Get(), u"SerialID"), 0x01234567);
    }
    EXPECT_EQ(slept[1] - slept[0], wait);
  }
  // Both reads failing: Init fails with the second failure.
  Start(KC155Part(0));
  Identify();
  // Both faults count the same fetches: the third and the fourth fail.
  wire->InjectFault({FaultKind::kWrongAck, 0, FaultTarget::kFetch, 2});
  wire->InjectFault({FaultKind::kLostReply, 0, FaultTarget::kFetch, 2});
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  EXPECT_EQ(engine->Init(0, control.Out(), &timing), QEL_E_DEVICESTATUS);
  EXPECT_EQ(Text(), "No device was detected.");
  EXPECT_FALSE(Model().initialised());
}

TEST_F(KC155Test, WriteAndBurnReachTheRunningAndStoredPages) {
  Start(KC155Part(5));
  Ready();
  const int running = 1 * 512 + 0x18;
  const auto before = Chip().StoredPage(running);

  // A write of memory 1: its running page, quiet around it.
  com::ComPtr<IMemory> memory = Empty(1);
  AddRequest(memory.Get(), 0x04, 0x18, false, Pattern(0x30));
  log->log.clear();
  ASSERT_EQ(engine->Write(0, 1, memory.Get()), S_OK) << Text();
  EXPECT_EQ(std::vector<BYTE>(Chip().RunningPage(running).begin(), Chip().RunningPage(running).end()), Pattern(0x30));
  EXPECT_EQ(Chip().StoredPage(running), before);
  EXPECT_TRUE(log->Sent(HeaderOf(0x1C, 338)));
  EXPECT_TRUE(log->Sent(HeaderOf(0x1C, 346)));
  EXPECT_FALSE(Chip().Quiet());

  // Read it back through a relative read request.
  com::ComPtr<IMemory> read = Empty(1);
  AddRequest(read.Get(), 0x04, 0x18, false);
  ASSERT_EQ(ReadInto(1, read.Get()), S_OK) << Text();
  EXPECT_EQ(RequestData(read.Get(), 0), Pattern(0x30));
  EXPECT_EQ(Param(read.Get(), u"Valid"), 1);

  // A verified burn: the stored page, no quiet, then a switch to memory 1.
  log->log.clear();
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), VARIANT_TRUE), S_OK) << Text();
  EXPECT_EQ(std::vector<BYTE>(Chip().StoredPage(running).begin(), Chip().StoredPage(running).end()), Pattern(0x30));
  EXPECT_TRUE(log->Sent(HeaderOf(0x0C, 512 + 0x08)));
  EXPECT_FALSE(log->Sent(HeaderOf(0x1C, 338)));
  EXPECT_TRUE(log->Sent(HeaderOf(0x1E, 516)));
  EXPECT_EQ(Chip().CurrentMemory(), 1);
}

TEST_F(KC155Test, ValidBitsAndSwitching) {
  Start(KC155Part(5));
  Ready();
  // Memory 2 is not valid on the part.
  EXPECT_EQ(engine->SwitchToMemory(0, 2), QEL_E_DEVICE);
  EXPECT_EQ(Text(), Message(kMsgMemoryNotValid));
  // Burning it valid without requests updates the valid page and switches.
  com::ComPtr<IMemory> memory = Empty(2);
  SetParam(memory.Get(), u"Valid", 1);
  ASSERT_EQ(engine->Burn(0, 2, memory.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_TRUE(Chip().Valid(2));
  EXPECT_EQ(Chip().CurrentMemory(), 2);
  // Burning memory 1 invalid without requests clears its bit and does not switch.
  memory = Empty(1);
  SetParam(memory.Get(), u"Valid", 0);
  log->log.clear();
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_FALSE(Chip().Valid(1));
  EXPECT_FALSE(log->Sent(HeaderOf(0x1E, 516)));
  EXPECT_EQ(Chip().CurrentMemory(), 2);
  // With register requests an invalid memory cannot be burned.
  AddRequest(memory.Get(), 0x04, 0x118, true, Pattern(0));
  EXPECT_EQ(engine->Burn(0, 1, memory.Get(), VARIANT_FALSE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgRegistersNeedValid));
  EXPECT_EQ(engine->SwitchToMemory(0, 3), S_OK) << Text();
  EXPECT_EQ(Chip().CurrentMemory(), 3);
}

TEST_F(KC155Test, SwitchOnAMutedPartLeavesItQuiet) {
  sim::KC155Options muted;
  muted.muted = true;
  Start(KC155Part(5), muted);
  Ready();
  EXPECT_EQ(engine->SwitchToMemory(0, 1), S_OK) << Text();
  EXPECT_EQ(Chip().CurrentMemory(), 1);
  EXPECT_TRUE(Chip().Quiet());
}

// The Part's example: a write of a burn-only command fails before anything of
// it goes out; the requests after it are not sent either, and the part is not
// left quiet.
TEST_F(KC155Test, BurnOnlyCommandWrittenIsRefusedAndNothingAfterItGoesOut) {
  Start(KC155Part(5));
  Ready();
  com::ComPtr<IMemory> memory = Empty(2);
  AddRequest(memory.Get(), 0x04, 0x418, true, Pattern(0x50));
  AddRequest(memory.Get(), 0x01, 0x40, true, Pattern(0x60));
  AddRequest(memory.Get(), 0x04, 0x438, true, Pattern(0x70));
  log->log.clear();
  EXPECT_EQ(engine->Write(0, 2, memory.Get()), QEL_E_LOCATION);
  EXPECT_EQ(Text(), Message(kMsgBurnOnlyAddress));
  EXPECT_TRUE(log->Sent(HeaderOf(0x0C, 0x418)));
  EXPECT_FALSE(log->Sent(HeaderOf(0x09, 0x40)));
  EXPECT_FALSE(log->Sent(HeaderOf(0x0C, 0x438)));
  EXPECT_TRUE(log->Sent(HeaderOf(0x1C, 346)));
  EXPECT_FALSE(Chip().Quiet());
  // Register commands at a stored page are burn-only too.
  memory = Empty(2);
  AddRequest(memory.Get(), 0x04, 0x408, true, Pattern(0));
  EXPECT_EQ(engine->Write(0, 2, memory.Get()), QEL_E_LOCATION);
  EXPECT_EQ(Text(), Message(kMsgBurnOnlyAddress));
}

TEST_F(KC155Test, RequestRules) {
  struct Case {
    const char* label;
    bool legacy;
    char operation;  // 'R' read, 'W' write, 'B' burn
    SHORT memory;
    LONG address, subAddress;
    bool absolute;
    HRESULT hr;
    int message;
  };
  const Case cases[] = {
      {"relative read in memory 4", false, 'R', 4, 0x04, 0x18, false, QEL_E_PROGRAMMER, kMsgNeedAbsoluteAddress},
      {"relative write in memory 4", false, 'W', 4, 0x04, 0x18, false, QEL_E_PROGRAMMER, kMsgNeedAbsoluteAddress},
      {"register read on a legacy part", true, 'R', 0, 0x24, 0x18, true, QEL_E_PROGRAMMER, kMsgIncompatibleCommand},
      {"register burn on a legacy part", true, 'B', 0, 0x04, 0x08, true, QEL_E_PROGRAMMER, kMsgIncompatibleCommand},
      {"plain read on a legacy part", true, 'R', 0, 0x22, 0x40, true, S_OK, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::KC155Options o;
    o.legacyMode = c.legacy;
    Start(KC155Part(1), o);
    Ready();
    com::ComPtr<IMemory> memory = Empty(c.memory);
    AddRequest(memory.Get(), c.address, c.subAddress, c.absolute,
               c.operation == 'R' ? std::vector<BYTE>{} : Pattern(0));
    const HRESULT hr = c.operation == 'R'   ? ReadInto(c.memory, memory.Get())
                       : c.operation == 'W' ? engine->Write(0, c.memory, memory.Get())
                                            : engine->Burn(0, c.memory, memory.Get(), VARIANT_FALSE);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(Text(), c.message < 0 ? "" : Message(c.message));
  }
}

// The serial check by hybrid, with the identity burn's own check for the
// hybrids outside the table.
TEST_F(KC155Test, SerialCheckWithASwappedPart) {
  struct Case {
    const char* label;
    int hybrid;
    bool checkSerial;
    bool burnIdentity;  // else write memory 1
    bool swap;
    HRESULT hr;
  };
  const Case cases[] = {
      {"hybrid 3, check on", 3, true, false, true, QEL_E_PROGRAMMER},
      {"hybrid 3, check off", 3, false, false, true, S_OK},
      {"hybrid 7 always checks", 7, false, false, true, QEL_E_PROGRAMMER},
      {"hybrid 0 writes unchecked", 0, true, false, true, S_OK},
      {"hybrid 0 identity burn on a swapped part", 0, true, true, true, QEL_E_PROGRAMMER},
      {"hybrid 12 identity burn on a swapped part", 12, true, true, true, QEL_E_PROGRAMMER},
      {"hybrid 0 identity burn, check off", 0, false, true, true, S_OK},
      {"hybrid 0 identity burn, same part", 0, true, true, false, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Start(KC155Part(c.hybrid));
    com::ComPtr<IMemory> control = Ready();
    ASSERT_EQ(engine->put_CheckSerialID(c.checkSerial ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    if (c.swap) Swap(c.hybrid, 999, Model().crcMode());
    SetParam(control.Get(), u"ProductID", 77);
    com::ComPtr<IMemory> memory = Empty(1);
    AddRequest(memory.Get(), 0x04, 0x118, true, Pattern(0x11));
    const HRESULT hr =
        c.burnIdentity ? engine->Burn(0, 4, control.Get(), VARIANT_FALSE) : engine->Write(0, 1, memory.Get());
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(Text(), FAILED(c.hr) ? Message(kMsgNewDevice) : "");
    const auto& identity = Chip().StoredPage(sim::KC155Chip::kIdentityPage);
    if (c.burnIdentity) {
      // A refused burn leaves the new part's identity alone.
      EXPECT_EQ(Chip().Serial(), SUCCEEDED(c.hr) ? 0x01234567u : 999u);
      EXPECT_EQ(GetBits(identity.data(), 209, 216), SUCCEEDED(c.hr) ? 77u : 42u);
    } else {
      EXPECT_EQ(Chip().RunningPage(0x118)[0], SUCCEEDED(c.hr) ? 0x11 : 0x00);
    }
  }
}

// After an identity burn the burned serial is the one the next check expects.
TEST_F(KC155Test, TwoIdentityBurnsInOneSession) {
  Start(KC155Part(0));
  com::ComPtr<IMemory> control = Ready();
  for (LONG serial : {777, 778}) {
    SetParam(control.Get(), u"SerialID", serial);
    ASSERT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
    EXPECT_EQ(Chip().Serial(), std::uint32_t(serial));
    EXPECT_EQ(Model().serialId(), std::uint32_t(serial));
  }
  // The identity fields around the serial stay those of the part.
  const auto& identity = Chip().StoredPage(sim::KC155Chip::kIdentityPage);
  EXPECT_EQ(GetBits(identity.data(), 241, 248), 0xADu);
  EXPECT_EQ(GetBits(identity.data(), 194, 208), 0x1234u);
}

// Burns on the hybrids whose identity and link burns read back elsewhere.
TEST_F(KC155Test, VerificationReadsBackFromMovedPages) {
  struct Case {
    int hybrid;
    LONG command, subAddress;
    LONG readBack;
    LONG notRead;  // the other hybrids' read-back page
  };
  const Case cases[] = {
      {3, 0x06, 2024, 1384, -1},
      {0, 0x06, 2024, 2024, 1384},
      {3, 0x01, 16, 2038, -1},
      {1, 0x01, 16, 16, 2038},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hybrid);
    Start(KC155Part(c.hybrid, 0x01234567, false));
    com::ComPtr<IMemory> control = Ready();
    ASSERT_EQ(engine->put_CheckSerialID(VARIANT_FALSE), S_OK);
    auto page = Pattern(0x20);
    AddRequest(control.Get(), c.command, c.subAddress, true, page);
    log->log.clear();
    EXPECT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
    const BYTE read = BYTE((c.command | 0x38) & 0x3F);
    EXPECT_TRUE(log->Sent(HeaderOf(read, c.readBack))) << c.readBack;
    if (c.notRead >= 0) {
      EXPECT_FALSE(log->Sent(HeaderOf(read, c.notRead))) << c.notRead;
    }
  }
}

// After the opening step has gone out, a failure anywhere still closes: the
// part is not left quiet, in static mode or with access open.
TEST_F(KC155Test, ClosingStepsFollowAFailure) {
  struct Case {
    const char* label;
    int hybrid;
    bool legacy;
    sim::Fault fault;
    HRESULT hr;
    const char* text;
  };
  const char* const kWrongModel = "The connected controller is not the same model that was identified by WhichChip.";
  const char* const kBadCrc = "The CRC returning from the part failed.  The data may have been corrupted.";
  const Case cases[] = {
      {"quiet by command, lost reply",
       5,
       false,
       {FaultKind::kLostReply, 0, FaultTarget::kBlockWrite, 1},
       QEL_E_DEVICESTATUS,
       "No device was detected."},
      {"quiet by command, wrong answer",
       5,
       false,
       {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 1},
       QEL_E_PROGRAMMER,
       kWrongModel},
      {"quiet by command, reply CRC",
       5,
       false,
       {FaultKind::kReplyCrc, 0, FaultTarget::kBlockWrite, 1},
       QEL_E_PROGRAMMER,
       kBadCrc},
      {"quiet by static mode",
       31,
       false,
       {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 1},
       QEL_E_PROGRAMMER,
       kWrongModel},
      {"legacy part, access open",
       1,
       true,
       {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 0},
       QEL_E_PROGRAMMER,
       kWrongModel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::KC155Options o;
    o.legacyMode = c.legacy;
    Start(KC155Part(c.hybrid), o);
    Ready();
    com::ComPtr<IMemory> memory = Empty(1);
    const LONG command = c.legacy ? 0x02 : 0x04;
    for (int i = 0; i < 3; ++i) AddRequest(memory.Get(), command, 0x112 + 0x20 * i, true, Pattern(BYTE(i)));
    wire->InjectFault(c.fault);
    EXPECT_EQ(engine->Write(0, 1, memory.Get()), c.hr);
    EXPECT_EQ(Text(), c.text);
    EXPECT_FALSE(Chip().Quiet());
    EXPECT_FALSE(Chip().AccessOpen());
  }
}

TEST_F(KC155Test, RawStaticModeFramesKeepTheBurnFromSwitching) {
  Start(KC155Part(31));
  Ready();
  com::ComPtr<IMemory> raw = Empty(0);
  AddRequest(raw.Get(), 0, 0, true, std::vector<BYTE>(std::begin(kc155::kStaticOn), std::end(kc155::kStaticOn)));
  ASSERT_EQ(engine->Write(0, 100, raw.Get()), S_OK) << Text();
  EXPECT_TRUE(Model().staticMode());
  EXPECT_TRUE(Chip().StaticMode());
  EXPECT_EQ(RequestData(raw.Get(), 0).size(), 3u);
  EXPECT_EQ(RequestData(raw.Get(), 0)[0], 0xD2);
  com::ComPtr<IMemory> memory = Empty(3);
  SetParam(memory.Get(), u"Valid", 1);
  log->log.clear();
  ASSERT_EQ(engine->Burn(0, 3, memory.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_FALSE(log->Sent(HeaderOf(0x1E, 3 * 512 + 4)));
}

TEST_F(KC155Test, StatusReadStoresOnlyItsStatusBit) {
  Start(KC155Part(5));
  Ready();
  com::ComPtr<IMemory> memory = Empty(0);
  AddRequest(memory.Get(), 0x10, 0, true);
  ASSERT_EQ(ReadInto(0, memory.Get()), S_OK) << Text();
  EXPECT_EQ(RequestData(memory.Get(), 0), std::vector<BYTE>(32, 0));
}

// Every name the model looks up in a memory's parameters is a row of that
// memory's layout.
TEST_F(KC155Test, ParameterNamesAreLayoutRows) {
  Start(KC155Part(5));
  Identify();
  com::ComPtr<NameRecorder> recorder;
  com::ComPtr<IMemory> control = Recorded(4, &recorder);
  ASSERT_EQ(InitInto(control.Get()), S_OK) << Text();
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
  ASSERT_EQ(ReadInto(4, control.Get()), S_OK) << Text();
  std::vector<std::pair<SHORT, com::ComPtr<NameRecorder>>> used = {{4, recorder}};
  for (SHORT m = 0; m < 4; ++m) {
    com::ComPtr<NameRecorder> r;
    com::ComPtr<IMemory> memory = Recorded(m, &r);
    ASSERT_EQ(ReadInto(m, memory.Get()), S_OK) << Text();
    AddRequest(memory.Get(), 0x04, 0x18, false, Pattern(BYTE(m)));
    ASSERT_EQ(engine->Write(0, m, memory.Get()), S_OK) << Text();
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
