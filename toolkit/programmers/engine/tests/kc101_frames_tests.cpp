// The KC101 model on the wire: golden frames, faults in the middle of a
// request list, raw mode, and the parameter names it uses.
#include <gtest/gtest.h>

#include <vector>

#include "block_bits.h"
#include "controller_models.h"
#include "crc.h"
#include "engine_fixture.h"
#include "kc101/kc101_controller.h"

namespace kwo::testing {
namespace {

// A box that records every transfer and hands it on.
class RecordingBox final : public CProgrammingBox {
 public:
  // One logged call. Equality compares all four fields, so a golden list fixes the kind, the bytes
  // and both lengths of a transfer.
  struct Transfer {
    char kind;  // 'X' ExchangeBits, 'P' ProgramBits, 'W' I2CWrite, 'R' I2CRead
    std::vector<BYTE> sent;
    // Bits driven by the header and bit times in total: a page fetch has 24 and 280, which is 3
    // header bytes and then 32 bytes of data.
    LONG bitsSent, bitsAll;
    bool operator==(const Transfer&) const = default;
  };
  // The wrapped box is not owned and must outlive this object.
  explicit RecordingBox(CProgrammingBox& inner) : inner_(inner) {}
  // Grows until a test clears it, which is done just before the operation under test so that setup
  // traffic stays out of the comparison.
  std::vector<Transfer> log;

  // The plain forwards leave no entry, so a golden list says nothing about speed, side, timing or
  // protocol calls.
  HRESULT GetTopSpeed(LONG* s) override { return inner_.GetTopSpeed(s); }
  HRESULT GetPauseAfterWrite(BYTE* p) override { return inner_.GetPauseAfterWrite(p); }
  HRESULT ResetSettings(ICore* c) override { return inner_.ResetSettings(c); }
  HRESULT Open(LONG h) override { return inner_.Open(h); }
  HRESULT Close() override { return inner_.Close(); }
  HRESULT SelectSide(LONG e) override { return inner_.SelectSide(e); }
  HRESULT MeasureTiming(LONG e, LONG* t) override { return inner_.MeasureTiming(e, t); }
  HRESULT ReadBits(LONG e, BYTE* r, LONG b) override { return inner_.ReadBits(e, r, b); }
  HRESULT SetTiming(LONG e, LONG f) override { return inner_.SetTiming(e, f); }
  HRESULT ExchangeBits(LONG e, const BYTE* s, BYTE* r, LONG sent, LONG all) override {
    // Keeps only the bytes that are driven, rounded up: 24 bits give 3 bytes, even when 280 bit
    // times follow. The entry is made before the call is passed on, so a transfer that then fails
    // is in the log too.
    log.push_back({'X', {s, s + (sent + 7) / 8}, sent, all});
    return inner_.ExchangeBits(e, s, r, sent, all);
  }
  HRESULT ProgramBits(LONG e, const BYTE* s, BYTE* r, LONG sent, LONG all, BYTE f, LONG k) override {
    // Copies the bytes for the whole length, not just for the sent bits, because a block write
    // carries its data behind the 24 header bits. With 24 sent and 280 in all, 35 bytes are kept,
    // so the caller's buffer must be readable that far.
    log.push_back({'P', {s, s + (all + 7) / 8}, sent, all});
    return inner_.ProgramBits(e, s, r, sent, all, f, k);
  }
  HRESULT EndOperation() override { return inner_.EndOperation(); }
  HRESULT GetI2CSupported(VARIANT_BOOL* s) override { return inner_.GetI2CSupported(s); }
  HRESULT SetProtocol(LONG e, LONG p) override { return inner_.SetProtocol(e, p); }
  HRESULT GetProtocol(LONG e, LONG* p) override { return inner_.GetProtocol(e, p); }
  HRESULT GetHighSpeedSupported(SHORT* s) override { return inner_.GetHighSpeedSupported(s); }
  HRESULT I2CRead(LONG e, BYTE* d, LONG n) override {
    // A read has no outgoing bytes; only its length is kept, in bits like the other kinds.
    log.push_back({'R', {}, 0, n * 8});
    return inner_.I2CRead(e, d, n);
  }
  HRESULT I2CWrite(LONG e, const BYTE* d, LONG n) override {
    log.push_back({'W', {d, d + n}, n * 8, n * 8});
    return inner_.I2CWrite(e, d, n);
  }
  HRESULT SetI2CAddress(BYTE a) override { return inner_.SetI2CAddress(a); }
  HRESULT SetHighSpeedMode(SHORT m) override { return inner_.SetHighSpeedMode(m); }
  HRESULT SetI2CTimeout(LONG ms) override { return inner_.SetI2CTimeout(ms); }
  HRESULT GetRawProbeSupported(SHORT* s) override { return inner_.GetRawProbeSupported(s); }
  HRESULT GetHighSpeedIndex(LONG* i) override { return inner_.GetHighSpeedIndex(i); }

 private:
  CProgrammingBox& inner_;
};

// Takes ints so that frames can be written with plain literals and shifted values without casts;
// each is narrowed to its low byte.
std::vector<BYTE> Bytes(std::initializer_list<int> values) { return {values.begin(), values.end()}; }
// The first vector is taken by value, so the caller's header or pattern is left unchanged.
std::vector<BYTE> Cat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class GoldenFrames : public EngineFixture {
 protected:
  // Rebuilds the engine on a recording box in front of the simulated one.
  void Record(sim::BoxKind kind, bool i2c) {
    // Build drops any earlier engine first, which frees the old recorder to be replaced on the
    // next line. The engine that Build makes talks to the simulated box directly and is replaced
    // below by one that goes through the recorder.
    Build(kind, i2c);
    recorder = std::make_unique<RecordingBox>(*box);
    EngineSetup setup;
    setup.progId = u"KwoTest.Programmer";
    setup.clock = &clock;
    setup.models = kwo::StandardControllerModels();
    engine = std::make_unique<CProgrammerEngine>(*recorder, setup);
    ASSERT_EQ(engine->SetCoreConnection(core.Get(), true), S_OK);
    ASSERT_EQ(engine->Open(0), S_OK);
    if (i2c) {
      // The protocol is chosen after Open and before any WhichChip, so identification already runs
      // over I2C.
      ASSERT_EQ(engine->SetProtocol(0, fI2C), S_OK);
    }
  }
  // The recorder is a member of this derived class and would be destroyed before the base class's
  // engine, leaving that engine with a dangling box reference.
  void TearDown() override { engine.reset(); }  // before the recorder it uses
  std::unique_ptr<RecordingBox> recorder;
};

// Checks the first two transfers of Init while the part still expects CRCs. Later transfers are
// not compared.
TEST_F(GoldenFrames, InitStartsWithStatusAndTheLinkBlockWithItsCrc) {
  Record(sim::BoxKind::kHiPro, false);
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(engine->WhichChip(0, nullptr, info.Out()), S_OK);
  // Drops what WhichChip sent, so entry 0 is Init's own first transfer.
  recorder->log.clear();
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
  // Stops here if there are fewer entries, since the checks below index the log directly.
  ASSERT_GE(recorder->log.size(), 2u);
  // The part powers up in CRC mode: the status shows 0x20 for the missing CRC.
  EXPECT_EQ(recorder->log[0], (RecordingBox::Transfer{'X', Bytes({0x80, 0x00, 0x0B}), 24, 24}));
  // 3 header bytes and 34 zero bytes make 37. The CRC is computed over the first 35 and fills
  // bytes 35 and 36; the resize then adds two more zero bytes, giving 39 bytes or 312 bit times.
  std::vector<BYTE> fetch = Cat(Bytes({0xA0, 0x00, 0x1B}), std::vector<BYTE>(34, 0));
  AppendCrc16(fetch.data(), 35);
  fetch.resize(39, 0);  // 16 more bit times for the part's CRC
  EXPECT_EQ(recorder->log[1], (RecordingBox::Transfer{'P', fetch, 24, 39 * 8}));
}

// After Init the single wire runs without CRCs, so these frames are bare: 3 header bytes, plus 32
// data bytes where a page moves.
TEST_F(GoldenFrames, PageReadAndWriteOverTheSingleWire) {
  Record(sim::BoxKind::kHiPro, false);
  Ready(0);
  // Read page 2 of memory 1: set the read pointer to 0x449, then fetch 32 bytes.
  com::ComPtr<IMemory> read = Empty(0, 1);
  // Relative address 1024 + 8 is page 2 of memory 1, which lies at page 16 + 2 = 18. That gives
  // 1024 + 4 * 18 = 1096 = 0x448, the number seen in the middle digits of the write frame; the
  // read pointer frame carries 0x448 + 1 = 0x449.
  AddRequest(read.Get(), 48, 1024 + 8, false, {});
  recorder->log.clear();
  IMemory* slot = read.Get();
  ASSERT_EQ(engine->ReadEx(0, 1, &slot), S_OK) << Text();
  // The whole log must match, so a read does no serial check and sends no quiet frames.
  const std::vector<RecordingBox::Transfer> reading = {
      {'P', Bytes({0x10, 0x44, 0x9B}), 24, 24},
      {'X', Bytes({0xA0, 0x00, 0x0B}), 24, 35 * 8},
  };
  EXPECT_EQ(recorder->log, reading);

  // Write it: the serial check first, then one block frame with the data.
  com::ComPtr<IMemory> write = Empty(0, 1);
  AddRequest(write.Get(), 48, 1024 + 8, false, Pattern(0x40));
  recorder->log.clear();
  ASSERT_EQ(engine->Write(0, 1, write.Get()), S_OK) << Text();
  // The first two transfers are a read at 0xF400, the serial check that is on by default. The
  // third holds address 0x448 and the page in a single frame, and no quiet frames surround it
  // because the target is a non-volatile page, not a register.
  const std::vector<RecordingBox::Transfer> writing = {
      {'P', Bytes({0x1F, 0x40, 0x0B}), 24, 24},
      {'X', Bytes({0xA0, 0x00, 0x0B}), 24, 35 * 8},
      {'P', Cat(Bytes({0x30, 0x44, 0x8B}), Pattern(0x40)), 24, 35 * 8},
  };
  EXPECT_EQ(recorder->log, writing);
  EXPECT_EQ(PageBytes(Chip(0).NvPage(18)), Pattern(0x40));
}

// Over I2C the data is not byte aligned: it starts in the middle of the third byte, so the
// expected frame is built by shifting the page four bits.
TEST_F(GoldenFrames, PageWriteOverI2C) {
  Record(sim::BoxKind::kUsbI2C, true);
  Ready(0);
  com::ComPtr<IMemory> write = Empty(0, 1);
  AddRequest(write.Get(), 48, 1024 + 8, false, Pattern(0x40));
  // Without the serial check the write is the only traffic, so the log can be held to one entry.
  ASSERT_EQ(engine->put_CheckSerialID(VARIANT_FALSE), S_OK);
  recorder->log.clear();
  ASSERT_EQ(engine->Write(0, 1, write.Get()), S_OK) << Text();
  // 20 header bits, the data right behind them, four zero bits, the CRC.
  const std::vector<BYTE> data = Pattern(0x40);
  // The header is five hex digits, 3 0 4 4 8, and the low half of the third byte already holds the
  // top half of the first data byte: 0x40 makes it 0x84.
  std::vector<BYTE> frame = Bytes({0x30, 0x44, 0x80 | (data[0] >> 4)});
  // Each byte joins the low half of one data byte with the high half of the next: 0x40 and 0x41
  // give 0x04. There are 31 such pairs in 32 bytes.
  for (int i = 0; i < 31; ++i) frame.push_back(BYTE((data[std::size_t(i)] << 4) | (data[std::size_t(i) + 1] >> 4)));
  // The low half of the last data byte is left over: 0x5F gives 0xF0, whose low half is the four
  // zero bits. The frame is now 3 + 31 + 1 = 35 bytes.
  frame.push_back(BYTE(data[31] << 4));
  // Makes room for the two CRC bytes that are written behind the first 35.
  frame.resize(37);
  AppendCrc16(frame.data(), 35);
  ASSERT_EQ(recorder->log.size(), 1u);
  EXPECT_EQ(recorder->log[0], (RecordingBox::Transfer{'W', frame, 37 * 8, 37 * 8}));
  EXPECT_EQ(PageBytes(Chip(0).NvPage(18)), Pattern(0x40));
}

// Memory number 100 sends a request's data as the frame itself. For a register request the model
// follows a successful frame with its own quiet-off, but puts no quiet-on in front of it.
TEST_F(GoldenFrames, RawRegisterWriteEndsWithQuietOffOnlyWhenItWentThrough) {
  Record(sim::BoxKind::kHiPro, false);
  Ready(0);
  // Keeps the serial check out of the log, so each case can list its frames in full.
  ASSERT_EQ(engine->put_CheckSerialID(VARIANT_FALSE), S_OK);
  const std::vector<BYTE> frame = Cat(Bytes({0x30, 0x20, 0x0B}), Pattern(0x66));  // RAM page 0
  const RecordingBox::Transfer sent{'P', frame, 24, 35 * 8}, quietOff{'P', Bytes({0x13, 0x00, 0x0B}), 24, 24};
  struct Case {
    bool fails;
    std::vector<RecordingBox::Transfer> frames;
  };
  // The failing case still lists the block frame, because the recorder logs a transfer before
  // passing it on; what must be absent is the quiet-off after it.
  const Case cases[] = {{false, {sent, quietOff}}, {true, {sent}}};
  for (const Case& c : cases) {
    com::BStr kc101(u"KC101");
    // The memory is made anew for each case, because a raw write puts the reply into the request,
    // and a second use would then send those bytes.
    com::ComPtr<IMemory> raw;
    ASSERT_EQ(engine->GetEmpty(0, 0, kc101.Get(), raw.Out()), S_OK);
    // The address pair marks the request as one for the registers; the bytes on the wire come from
    // the data alone.
    AddRequest(raw.Get(), 0x30, 0x200, true, frame);  // a register request
    if (c.fails) wire->InjectFault({sim::FaultKind::kWrongAck, 0, sim::FaultTarget::kBlockWrite});
    recorder->log.clear();
    EXPECT_EQ(engine->Write(0, 100, raw.Get()), c.fails ? QEL_E_PROGRAMMER : S_OK) << Text();
    EXPECT_EQ(recorder->log, c.frames) << c.fails;
  }
}

// Faults in the middle of a list of four page requests.
struct FaultCase {
  // Also becomes the test's name with everything but letters and digits removed, so labels must
  // still differ after that.
  const char* label;
  sim::BoxKind kind;
  // Sets both the way the part powers up and the protocol asked of the engine.
  bool i2c;
  bool burn;  // burn with verify to memory 0's NV pages, else write the RAM registers
  // The fourth field is how many matching transfers pass before the fault strikes. With 2 on block
  // writes, pages 0 and 1 go through and page 2 is hit. With 2 on any transfer, the two of the
  // serial check pass and the quiet frame is hit.
  sim::Fault fault;
  bool swap;  // another part is put on the ear before the operation
  HRESULT hr;
  const char* text;
  // Pages below this one must be written and pages above it untouched; the page itself may be old
  // or new but not a mixture. With -1 all four pages must be unchanged.
  int failing;  // the request that fails (-1: none gets written)
  // False when the box itself is gone: no quiet-off can reach the part then, so its quiet state is
  // not checked.
  bool linkWorks;
};

class FaultTest : public EngineFixture, public ::testing::WithParamInterface<FaultCase> {};

// Each case sends four page requests in one call and compares every page with its earlier content.
// This pins down that requests are carried out in order, that the first failure ends the list, and
// that quiet mode is ended after a failure as long as the link works.
TEST_P(FaultTest, RequestsAreWholeAndThePartIsNotLeftQuiet) {
  const FaultCase& c = GetParam();
  Build(c.kind, c.i2c);
  ASSERT_EQ(engine->Open(0), S_OK);
  if (c.i2c) {
    // Done before Ready, which finds the box open and identifies the part over the protocol set
    // here.
    ASSERT_EQ(engine->SetProtocol(0, fI2C), S_OK);
  }
  Ready(0);
  // The swap comes after Ready, so the engine still remembers serial 123456 while the part on the
  // ear now answers 999.
  if (c.swap) {
    auto other = StandardKC101(999);
    // A part fresh from power-up would expect CRCs that the initialised engine no longer sends.
    other.crc = false;  // a part another programmer has already set up
    wire->Attach(0, std::make_unique<sim::KC101Chip>(other));
  }
  // Taken after a possible swap, so it refers to the part that the operation really meets.
  sim::KC101Chip& chip = Chip(0);
  // Memory 0 starts at non-volatile page 0, so page p of the request list is page p of either
  // image.
  auto page = [&](int p) { return PageBytes(c.burn ? chip.NvPage(p) : chip.RamPage(p)); };
  std::vector<std::vector<BYTE>> before;
  com::ComPtr<IMemory> memory = Empty(0, 0);
  for (int p = 0; p < 4; ++p) {
    before.push_back(page(p));
    // The patterns start at 0x10, 0x20, 0x30 and 0x40, so the pages differ at every position and
    // one written to the wrong place shows. For p = 2 the address is 1024 + 8 on a burn and 512 +
    // 8 on a register write.
    AddRequest(memory.Get(), 48, (c.burn ? 1024 : 512) + 4 * p, false, Pattern(BYTE(0x10 * (p + 1))));
  }
  // Injected last, so that only the operation's own transfers count towards the fault and Ready is
  // not disturbed.
  wire->InjectFault(c.fault);
  const HRESULT hr = c.burn ? engine->Burn(0, 0, memory.Get(), VARIANT_TRUE) : engine->Write(0, 0, memory.Get());
  EXPECT_EQ(hr, c.hr);
  // The text belongs to the thread's last failure, so it is taken before anything else calls the
  // engine.
  EXPECT_EQ(Text(), c.text);
  for (int p = 0; p < 4; ++p) {
    const auto now = page(p);
    const auto written = Pattern(BYTE(0x10 * (p + 1)));
    // With failing at -1 neither of the first two branches is ever reached, and all pages are held
    // to their old bytes.
    if (p < c.failing)
      EXPECT_EQ(now, written) << "page " << p;
    else if (p == c.failing)
      EXPECT_TRUE(now == written || now == before[std::size_t(p)]) << "torn page " << p;
    else
      EXPECT_EQ(now, before[std::size_t(p)]) << "page " << p;
  }
  if (c.linkWorks) {
    // Holds for burns as well as register writes, and also when the quiet frame itself was the one
    // that failed.
    EXPECT_FALSE(chip.Quiet());
  }
}

using sim::FaultKind;
using sim::FaultTarget;
constexpr auto kHiPro = sim::BoxKind::kHiPro;
constexpr auto kUsbI2C = sim::BoxKind::kUsbI2C;
// These texts are written out instead of being looked up by id, so a changed wording in the
// message table makes the cases fail.
const char* const kWrongModel = "The connected controller is not the same model that was identified by WhichChip.";
const char* const kBadCrcSent =
    "The device received an invalid CRC from the programming box.  The data may have been "
    "corrupted.";
const char* const kBadCrcBack = "The CRC returning from the part failed.  The data may have been corrupted.";
const char* const kNewDevice =
    "A new device has been connected to programming box.  The new device must be "
    "initialized before it can be burned.";

// In the reply CRC case the fault lets three fetches pass: the one of the serial check and the
// verifying reads of pages 0 and 1. The fourth is the read of page 2. Page 3 must then be
// untouched, which shows that a burn verifies each page before it writes the next.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(FaultCase{"wrong acknowledgement",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 2},
                                false,
                                QEL_E_PROGRAMMER,
                                kWrongModel,
                                2,
                                true},
                      FaultCase{"wrong acknowledgement on a burn",
                                kHiPro,
                                false,
                                true,
                                {FaultKind::kWrongAck, 0, FaultTarget::kBlockWrite, 1},
                                false,
                                QEL_E_PROGRAMMER,
                                kWrongModel,
                                1,
                                true},
                      FaultCase{"wrong acknowledgement on the quiet frame",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kWrongAck, 0, FaultTarget::kAny, 2},  // after the serial check
                                false,
                                QEL_E_PROGRAMMER,
                                kWrongModel,
                                -1,
                                true},
                      FaultCase{"lost I2C acknowledgement of the quiet frame",
                                kUsbI2C,
                                true,
                                false,
                                {FaultKind::kLostReply, 0, FaultTarget::kAny, 2},
                                false,
                                QEL_E_PROGRAMMER,
                                "I2C transaction attempt returned a NACK.",
                                -1,
                                true},
                      FaultCase{"bad CRC status",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kStatusBits, 0, FaultTarget::kBlockWrite, 2, 0x20},
                                false,
                                QEL_E_PROGRAMMER,
                                kBadCrcSent,
                                2,
                                true},
                      FaultCase{"reply CRC error",
                                kUsbI2C,
                                true,
                                true,
                                {FaultKind::kReplyCrc, 0, FaultTarget::kFetch, 3},
                                false,
                                QEL_E_PROGRAMMER,
                                kBadCrcBack,
                                2,
                                true},
                      FaultCase{"swapped device on a write",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kStatusBits, 1},
                                true,
                                QEL_E_PROGRAMMER,
                                kNewDevice,
                                -1,
                                true},
                      FaultCase{"swapped device on a burn",
                                kHiPro,
                                false,
                                true,
                                {FaultKind::kStatusBits, 1},
                                true,
                                QEL_E_PROGRAMMER,
                                kNewDevice,
                                -1,
                                true},
                      FaultCase{"lost reply",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kLostReply, 0, FaultTarget::kBlockWrite, 2},
                                false,
                                QEL_E_DEVICESTATUS,
                                "No device was detected.",
                                2,
                                true},
                      FaultCase{"lost I2C reply",
                                kUsbI2C,
                                true,
                                true,
                                {FaultKind::kLostReply, 0, FaultTarget::kBlockWrite, 1},
                                false,
                                QEL_E_PROGRAMMER,
                                "I2C transaction attempt returned a NACK.",
                                1,
                                true},
                      FaultCase{"unplugged box",
                                kHiPro,
                                false,
                                false,
                                {FaultKind::kUnplug, 0, FaultTarget::kBlockWrite, 2},
                                false,
                                QEL_E_PROGRAMMER,
                                "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.",
                                2,
                                false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      // GoogleTest allows no spaces or punctuation in parameter names, so "lost I2C reply" becomes
      // "lostI2Creply".
      std::string name;
      for (const char* p = info.param.label; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

class RawModeTest : public EngineFixture {};

// Follows who owns the quiet state. A caller that sent its own quiet-on keeps it through a failure
// and through ordinary register writes, until it sends the quiet-off itself.
TEST_F(RawModeTest, CallerFramesGoOutAsTheyAreAndAFailedSequenceKeepsItsQuiet) {
  Ready(0);
  com::BStr kc101(u"KC101");
  // Builds one request per frame, sent in the order given. The same address serves for all, since
  // in raw mode the data bytes are the frame. The checks inside are EXPECT because an ASSERT
  // cannot be used where a value is returned.
  auto rawMemory = [&](std::vector<std::vector<BYTE>> frames) {
    com::ComPtr<IMemory> memory;
    EXPECT_EQ(engine->GetEmpty(0, 0, kc101.Get(), memory.Out()), S_OK);
    for (auto& f : frames) AddRequest(memory.Get(), 0x10, 0, true, f);
    return memory;
  };
  // The two frames differ in a single bit, 0x1B against 0x0B in the last byte.
  const auto quietOn = Bytes({0x13, 0x00, 0x1B}), quietOff = Bytes({0x13, 0x00, 0x0B});
  const auto block = Cat(Bytes({0x30, 0x40, 0x0B}), Pattern(0x55));  // NV page 0

  com::ComPtr<IMemory> good = rawMemory({quietOn, block, quietOff});
  ASSERT_EQ(engine->Write(0, 100, good.Get()), S_OK) << Text();
  EXPECT_EQ(PageBytes(Chip(0).NvPage(0)), Pattern(0x55));
  EXPECT_FALSE(Chip(0).Quiet());
  EXPECT_EQ(RequestData(good.Get(), 1)[0], 0xD2);  // the reply comes back into the request

  // The sequence fails after its own quiet-on: the model adds no quiet-off.
  com::ComPtr<IMemory> failing = rawMemory({quietOn, block, quietOff});
  // The block is the second of three frames, so the failure leaves the caller's quiet-off unsent
  // and the part stays quiet.
  wire->InjectFault({sim::FaultKind::kWrongAck, 0, sim::FaultTarget::kBlockWrite});
  EXPECT_EQ(engine->Write(0, 100, failing.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), kWrongModel);
  EXPECT_TRUE(Chip(0).Quiet());
  // While quiet is the caller's, register writes send no quiet frames of their own.
  com::ComPtr<IMemory> registers = Empty(0, 0);
  AddRequest(registers.Get(), 48, 512, false, Pattern(1));
  // The write succeeds and the part is still quiet afterwards; a quiet-off added by the model
  // would have ended the caller's state.
  ASSERT_EQ(engine->Write(0, 0, registers.Get()), S_OK);
  EXPECT_TRUE(Chip(0).Quiet());
  ASSERT_EQ(engine->Write(0, 100, rawMemory({quietOff}).Get()), S_OK);
  EXPECT_FALSE(Chip(0).Quiet());

  // Raw burns and raw reads are refused; a frame too long for the box fails with its own text.
  EXPECT_EQ(engine->Burn(0, 100, good.Get(), VARIANT_FALSE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgLowLevelCommand));
  com::ComPtr<IMemory> read = rawMemory({block});
  // ReadEx takes the address of a memory pointer, because it fills a memory that the caller
  // supplies.
  IMemory* slot = read.Get();
  EXPECT_EQ(engine->ReadEx(0, 100, &slot), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgLowLevelCommand));
  std::vector<BYTE> huge(400, 0);
  huge[0] = 0x70;
  huge[2] = 0x0B;
  EXPECT_EQ(engine->Write(0, 100, rawMemory({huge}).Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.");
}

// Status bit 0x20 reports a bad CRC and normally fails the operation. It is let pass when 0x80 is
// set with it, or when the operation directly follows a timing measurement.
TEST_F(RawModeTest, StatusBadCrcIsExcusedOnlyRightAfterTimingOr0x80) {
  Ready(0);
  com::ComPtr<IMemory> m0 = Empty(0, 0);
  // One read request serves all cases, as its content does not matter here, only the result of the
  // read.
  AddRequest(m0.Get(), 48, 1024, false, {});
  IMemory* slot = m0.Get();
  struct Case {
    bool measureFirst;
    std::uint8_t bits;
    HRESULT hr;
  };
  // 0xA0 is 0x80 and 0x20 together. The last case repeats the bits of the first and differs only
  // in the measurement before it.
  const Case cases[] = {{false, 0x20, QEL_E_PROGRAMMER}, {false, 0xA0, S_OK}, {true, 0x20, S_OK}};
  for (const Case& c : cases) {
    LONG timing = 0;
    if (c.measureFirst) {
      ASSERT_EQ(engine->Timing(0, &timing), S_OK);
    }
    // No transfers are skipped, so the bits hit the very first transfer of the read, the one right
    // after any measurement.
    wire->InjectFault({sim::FaultKind::kStatusBits, 0, sim::FaultTarget::kAny, 0, c.bits});
    EXPECT_EQ(engine->ReadEx(0, 0, &slot), c.hr) << int(c.bits) << " " << c.measureFirst;
    if (FAILED(c.hr)) {
      EXPECT_EQ(Text(), kBadCrcSent);
    }
  }
}

// Parameters are looked up by text, so the compiler cannot catch a misspelt name; this test
// compares each name the model uses with the layout of the memory it is used in.
TEST(KC101ParameterNames, EveryNameIsARowOfItsMemorysLayout) {
  const ControllerClass* cls = FindControllerClass(u"KC101");
  // Ends the test if the class is not found, as the pointer is dereferenced in the loop.
  ASSERT_TRUE(cls);
  for (const kc101::ParameterUse& use : kc101::kParameterUses) {
    const MemoryLayout* layout = FindMemoryLayout(*cls, use.memory, 0);
    ASSERT_TRUE(layout);
    bool found = false;
    // Once a row matches, found stays true for the remaining rows; the views compare characters,
    // not pointers.
    for (LONG i = 0; i < layout->count; ++i) found = found || std::u16string_view(layout->rows[i].name) == use.name;
    EXPECT_TRUE(found) << com::ToUtf8(use.name) << " in memory " << use.memory;
  }
}

}  // namespace
}  // namespace kwo::testing
