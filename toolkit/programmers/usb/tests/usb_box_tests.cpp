// The USB box against the simulated bus: frames, discovery and numbering,
// exclusivity, timing, exchanges, I2C and the failure messages.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

#include "com/registry.h"
#include "qel/qel_core.h"
#include "simulated_chip.h"
#include "temp_registry.h"
#include "usb/simulated.h"
#include "usb_box.h"
#include "usb_messages.h"
#include "usb_timing.h"

namespace kwo {
namespace {

using com::ComPtr;

// A processor behind the box: answers every transfer and records it.
class FakeChip final : public sim::SimulatedChip {
 public:
  // One recorded transfer. `line` keeps whole bytes only, bitCount / 8 rounded down, so a count of
  // 20 bits would leave two bytes here while `bits` still says 20.
  struct Exchange {
    std::size_t bits;
    std::vector<std::uint8_t> line;
  };

  std::string Controller() const override { return "FAKE"; }
  // The hook runs before the transfer is recorded or answered, so a hook that blocks keeps the
  // exchange unfinished. The reply counts up from 0xA0, which lets a test see both that bytes
  // arrived and that they kept their order.
  bool ExchangeSda(const sim::SdaTransfer& t) override {
    if (duringExchange) duringExchange();
    exchanges.push_back({t.bitCount, {t.line, t.line + t.bitCount / 8}});
    for (std::size_t i = 0; i < t.bitCount / 8; ++i) t.reply[i] = static_cast<std::uint8_t>(0xA0 + i);
    return true;
  }
  // The bit time follows from `rate` by integer division: 1000000 / 250000 gives 4 microseconds. A
  // rate of 0 must not be set, as it would divide by zero.
  bool MeasureTiming(std::uint32_t* bitTimeMicros) override {
    *bitTimeMicros = 1000000 / rate;
    return true;
  }
  std::uint32_t SdaBitRate() const override { return rate; }
  // Keeps the bytes of the latest write only; each call replaces what the one before left.
  bool I2CWrite(const std::uint8_t* data, std::size_t count) override {
    i2cWritten.assign(data, data + count);
    return true;
  }
  // Answers 1, 2, 3 and so on, so the last byte of a read equals its length as long as that is at
  // most 255.
  bool I2CRead(std::uint8_t* data, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    return true;
  }
  sim::FrameClass Classify(const std::uint8_t*, std::size_t, bool) const override { return sim::FrameClass::kOther; }

  std::uint32_t rate = 250000;
  std::vector<Exchange> exchanges;
  std::vector<std::uint8_t> i2cWritten;
  // Empty by default, and ExchangeSda then skips it. No lock guards it, so set or clear it only
  // while no exchange is running.
  std::function<void()> duringExchange;
};

// The simulated bus is one instance for the whole process, so boxes would leak from one test into
// the next if SetUp and TearDown did not both unplug them. The wire, the chips and the clock
// belong to the fixture and are new for each test.
class UsbBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus().UnplugAll();
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
  }
  // The core has to be released before the count is taken, or it would itself be counted as left
  // alive. Boxes and lists that are locals of the test body are already gone by this point.
  void TearDown() override {
    bus().UnplugAll();
    core_.Reset();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  static usb::SimulatedBus& bus() { return usb::SimulatedBus::Instance(); }

  // The default box number 0xFF stands for a box that lost its number, so discovery has to give it
  // one. Every box plugged here shares the fixture's one wire, and therefore the same two chips.
  std::shared_ptr<usb::SimulatedBox> Plug(const std::string& path, std::uint16_t product = usb::kGenericProduct,
                                          const std::string& identity = "DSP3", std::uint32_t serial = 1,
                                          std::uint8_t number = 0xFF) {
    usb::SimulatedBoxConfig config;
    config.portPath = path;
    config.productId = product;
    config.identity = identity;
    config.serial = serial;
    config.boxNumber = number;
    auto box = bus().Plug(config);
    box->SetWire(wire_);
    return box;
  }

  // Returns the serials in list order. When no list comes back the result is empty, so the
  // caller's comparison fails instead of a null pointer being used.
  std::vector<double> Listed(CUsbBox& box) {
    ComPtr<IValueList> list;
    EXPECT_EQ(box.get_ConnectedProgrammers(list.Out()), S_OK);
    std::vector<double> serials;
    if (!list) return serials;
    LONG n = 0;
    list->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      DOUBLE v = 0;
      list->get_Item(i, &v);
      serials.push_back(v);
    }
    return serials;
  }

  // ResetSettings runs a discovery on the bus, so plug the boxes and set their held state before
  // calling this. Pauses go to the manual clock.
  std::unique_ptr<CUsbBox> Connected() {
    auto box = std::make_unique<CUsbBox>(bus(), &clock_);
    EXPECT_EQ(box->ResetSettings(core_.Get()), S_OK);
    return box;
  }

  // The 0 is a window handle, not an index. With no serial selected, Open takes the first box of
  // the list.
  std::unique_ptr<CUsbBox> Opened() {
    auto box = Connected();
    EXPECT_EQ(box->Open(0), S_OK);
    return box;
  }

  // Opened, with the box synchronised to both chips (as the engine does first).
  std::unique_ptr<CUsbBox> Synchronised() {
    auto box = Opened();
    // The null result pointer is allowed: only the synchronising is wanted here, not the measured
    // value.
    for (LONG ear = 0; ear < 2; ++ear) EXPECT_EQ(box->MeasureTiming(ear, nullptr), S_OK);
    return box;
  }

  // The reference is borrowed from the wire, which owns the chip. Do not use it for an ear whose
  // chip has been detached.
  FakeChip& Chip(int ear) { return *chips_[ear]; }

  // Declared first, so it is set up before the other members and outlives them, the core included.
  com::testing::TempRegistry registry_;
  ManualDeviceClock clock_;
  ComPtr<ICore> core_;
  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  FakeChip* chips_[2] = {};

 public:
  UsbBoxTest() {
    for (int ear = 0; ear < 2; ++ear) {
      auto chip = std::make_unique<FakeChip>();
      // The raw pointer is taken before the move, because `chip` is null once the wire owns it.
      chips_[ear] = chip.get();
      wire_->Attach(ear, std::move(chip));
    }
  }
};

// Checks the text as well as the HRESULT, since different messages can share a code. Call it
// straight after the failing call, before another call can change the error text.
void ExpectMessage(HRESULT hr, UsbMessage id) {
  const UsbBoxMessage& m = UsbBoxMessageOf(id);
  EXPECT_EQ(hr, m.hr) << "message " << id;
  EXPECT_EQ(com::TakeErrorDescription(), com::ToUtf8(m.text)) << "message " << id;
}

// The expected numbers show the rule: 3 is already in use by 1-2, so the two boxes without a
// number get the free ones in list order, 1 for 1-3 and 2 for 1-1. The box at 1-4 has another
// vendor and must not appear.
TEST_F(UsbBoxTest, DiscoveryListsKindOneFirstAndNumbersBoxesThatLostTheirNumber) {
  // This box and the next have the same product id; only the identity string makes one kind 3 and
  // the other kind 2.
  auto dsp3 = Plug("1-1", usb::kGenericProduct, "DSP3", 0x01020304);
  auto dsp2 = Plug("1-2", usb::kGenericProduct, "DSP2", 0x0A0B0C0D, 3);
  auto ezusb = Plug("1-3", usb::kEzUsbProduct, "", 77);
  usb::SimulatedBoxConfig other;
  other.portPath = "1-4";
  other.vendorId = 0x1234;
  bus().Plug(other);

  CUsbBox box(bus(), &clock_);
  std::vector<UsbFoundBox> found;
  ASSERT_EQ(box.EnumerateBoxes(&found, kUsbFirstProduct, kUsbSecondProduct), S_OK);
  struct Row {
    const char* path;
    int kind;
    LONG serial;
    int number;
  };
  const Row expected[] = {
      {"1-3", 1, 77, 1},          // serial high byte first
      {"1-1", 3, 0x01020304, 2},  // DSP3: high byte first
      {"1-2", 2, 0x0A0B0C0D, 3},  // DSP2: low byte first, keeps its number
  };
  // Fatal on purpose: the loop below indexes `expected` by the size of `found`.
  ASSERT_EQ(found.size(), std::size(expected));
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].portPath, expected[i].path);
    EXPECT_EQ(found[i].kind, expected[i].kind) << expected[i].path;
    EXPECT_EQ(found[i].serial, expected[i].serial) << expected[i].path;
    EXPECT_EQ(found[i].boxNumber, expected[i].number) << expected[i].path;
    EXPECT_FALSE(found[i].held);
  }
  EXPECT_EQ(ezusb->BoxNumber(), 1);
  EXPECT_EQ(dsp3->BoxNumber(), 2);
  EXPECT_TRUE(dsp3->HighSpeed());
  EXPECT_FALSE(dsp2->HighSpeed());
  // Each entry still owns a session with the box's lock and claim. Without this the discovery in
  // Connected would find the boxes held.
  found.clear();

  // Connecting the core lists the same boxes and gives every box back.
  auto connected = Connected();
  EXPECT_EQ(Listed(*connected), (std::vector<double>{77, 0x01020304, 0x0A0B0C0D}));
  // Claiming through a separate device succeeds only if the discovery has released the interface.
  usb::CUsbDevice probe;
  ASSERT_EQ(probe.OpenDevice(bus(), "1-1"), usb::Status::kOk);
  EXPECT_EQ(probe.ClaimInterface(), usb::Status::kOk);
}

// Covers two ways of being held: 1-1 has its interface claimed elsewhere, 1-2 has only its lock
// taken. Both are listed with serial -1, because this process has never learnt their serials.
TEST_F(UsbBoxTest, HeldBoxesGetNoFrameNoResetAndKeepTheirNumber) {
  auto claimed = Plug("1-1", usb::kGenericProduct, "DSP3", 11);
  auto locked = Plug("1-2", usb::kGenericProduct, "DSP3", 12);
  auto free = Plug("1-3", usb::kGenericProduct, "DSP3", 13);
  claimed->HoldElsewhere(true);
  // Another process holds the lock of 1-2 and recorded its number 1 there.
  usb::BoxLock other;
  ASSERT_TRUE(other.TryAcquire(bus().LockDirectory(), "1-2"));
  other.Record(12, 1);

  auto box = Connected();
  EXPECT_EQ(Listed(*box), (std::vector<double>{-1, -1, 13}));
  EXPECT_TRUE(claimed->Frames().empty());
  EXPECT_TRUE(locked->Frames().empty());
  EXPECT_EQ(claimed->PortResets() + locked->PortResets(), 0);
  EXPECT_EQ(free->BoxNumber(), 2);  // 1 is taken by the held box

  // The first box is held: message 0; the free one by its serial opens.
  ExpectMessage(box->Open(0), kUsbInUse);
  // The selection is by serial, so the held boxes earlier in the list are passed over.
  ASSERT_EQ(box->put_SelectedProgrammer(13), S_OK);
  EXPECT_EQ(box->Open(0), S_OK);
  EXPECT_EQ(box->OpenedPortPath(), "1-3");
}

TEST_F(UsbBoxTest, SecondObjectOnTheSameBoxGetsMessageZeroUntilTheFirstCloses) {
  Plug("1-1", usb::kGenericProduct, "DSP3", 4711);
  auto first = Opened();
  auto second = Connected();
  // This process knows the serial of the box it holds.
  EXPECT_EQ(Listed(*second), std::vector<double>{4711});
  ExpectMessage(second->Open(0), kUsbInUse);
  // `second` is not connected again: once the lock and the claim are gone, its Open alone must
  // succeed.
  ASSERT_EQ(first->Close(), S_OK);
  EXPECT_EQ(second->Open(0), S_OK);
}

// The simulated bus, with a probe of the box's lock file each time a handle
// gives its interface back.
class ReleaseWatchingBus final : public usb::Transport {
 public:
  std::vector<usb::DeviceEntry> Enumerate() override { return Bus().Enumerate(); }
  // Wraps the device only on success; on failure `*out` stays as the caller left it.
  usb::Status Open(const std::string& portPath, std::unique_ptr<usb::RawDevice>* out) override {
    std::unique_ptr<usb::RawDevice> raw;
    const usb::Status status = Bus().Open(portPath, &raw);
    if (status == usb::Status::kOk) *out = std::make_unique<Device>(std::move(raw), this, portPath);
    return status;
  }
  // Has to be the simulated bus's own directory, so that the probe and the box under test compete
  // for the same lock file.
  std::string LockDirectory() override { return Bus().LockDirectory(); }

  // One entry for each release, in order; true means the lock was still held at that moment.
  std::vector<bool> lockHeldAtRelease;

 private:
  static usb::SimulatedBus& Bus() { return usb::SimulatedBus::Instance(); }
  class Device final : public usb::RawDevice {
   public:
    // The bus pointer is not owned, so the bus has to outlive each device it hands out.
    Device(std::unique_ptr<usb::RawDevice> inner, ReleaseWatchingBus* bus, std::string path)
        : inner_(std::move(inner)), bus_(bus), path_(std::move(path)) {}
    usb::TransferResult Control(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                std::span<std::uint8_t> data, unsigned timeoutMs) override {
      return inner_->Control(type, request, value, index, data, timeoutMs);
    }
    usb::TransferResult Bulk(std::uint8_t endpoint, std::span<std::uint8_t> data, unsigned timeoutMs) override {
      return inner_->Bulk(endpoint, data, timeoutMs);
    }
    usb::Status ClaimInterface(std::uint8_t number) override { return inner_->ClaimInterface(number); }
    // The probe must come before the inner release. Failing to get the lock is the good result,
    // hence the negation; a lock it did get is dropped when `probe` goes out of scope.
    void ReleaseInterface(std::uint8_t number) override {
      usb::BoxLock probe;
      bus_->lockHeldAtRelease.push_back(!probe.TryAcquire(bus_->LockDirectory(), path_));
      inner_->ReleaseInterface(number);
    }
    usb::Status Reset() override { return inner_->Reset(); }

   private:
    std::unique_ptr<usb::RawDevice> inner_;
    ReleaseWatchingBus* bus_;
    std::string path_;
  };
};

TEST_F(UsbBoxTest, TheInterfaceIsGivenBackBeforeTheLock) {
  Plug("1-1");
  ReleaseWatchingBus watched;
  {
    // The inner scope destroys the box before the log is compared, so an extra release from its
    // destructor would show up as a third entry.
    CUsbBox box(watched, &clock_);
    ASSERT_EQ(box.ResetSettings(core_.Get()), S_OK);
    ASSERT_EQ(box.Open(0), S_OK);
    ASSERT_EQ(box.Close(), S_OK);
  }
  // The core's discovery and Close each gave the claimed box back.
  EXPECT_EQ(watched.lockHeldAtRelease, std::vector<bool>(2, true));
}

TEST_F(UsbBoxTest, OpenChoosesTheBoxBySerialNumber) {
  struct Case {
    const char* what;
    int boxes;
    INT selected;
    HRESULT hr;
    const char* path;
  };
  const Case cases[] = {
      {"no box at all", 0, -1, QEL_E_PROGRAMMER, ""},
      {"first box found", 2, -1, S_OK, "1-1"},
      {"second box by its serial", 2, 202, S_OK, "1-2"},
      {"a serial no box has", 2, 999, QEL_E_PROGRAMMER, ""},
  };
  for (const auto& c : cases) {
    bus().UnplugAll();
    // Serials are 101 and 202 for ports 1-1 and 1-2, so 202 selects the second box and 999 matches
    // neither.
    for (int i = 0; i < c.boxes; ++i) Plug("1-" + std::to_string(i + 1), usb::kGenericProduct, "DSP3", 101 * (i + 1));
    auto box = Connected();
    box->put_SelectedProgrammer(c.selected);
    const HRESULT hr = box->Open(0);
    EXPECT_EQ(hr, c.hr) << c.what;
    EXPECT_EQ(box->OpenedPortPath(), c.path) << c.what;
    // Both failing cases return QEL_E_PROGRAMMER; only the text tells a missing box from one that
    // could not be opened.
    const std::string text = com::TakeErrorDescription();
    if (c.boxes == 0) {
      EXPECT_EQ(text, "The DSP Programmer was not found") << c.what;
    } else if (c.selected == 999) {
      EXPECT_EQ(text, "The DSP Programmer could not be opened.") << c.what;
    }
  }
}

// Where the second count is twice the first, the rows fit a period of first count / 30; in the
// others with a non-zero first count, first count / 18 truncated. The frequency is 4000000 /
// period, truncated: 6600 / 30 = 220 and 4000000 / 220 = 18181; 19998 / 18 = 1111 gives 3600.
TEST(UsbTiming, PeriodAndTimingPairFromTheCounts) {
  struct Case {
    unsigned m1, m2;
    bool inRange;
    LONG frequency = 0, a = 0, b = 0, period = 0;
  };
  const Case cases[] = {
      {480, 960, true, 250000, 0, 1, 16},          // the fast table row
      {600, 1200, true, 200000, 1, 3, 20},         // the middle row
      {30000, 60000, true, 4000, 150, 350, 1000},  // the slow row
      {19998, 19998, true, 3600, 235, 295, 1111},  // 3600 exactly: the formula (second rule)
      {6600, 13200, true, 18181, 44, 55, 220},     // the formula
      {540, 1080, true, 222222, 0, 1, 18},         // the formula
      {20016, 0, false},                           // 3597: too slow
      {425, 850, false},                           // 282352: too fast
      {0, 5, false},                               // first count 0
      {17, 17, false},                             // trunc(17 / 18) = 0
      {17, 34, false},                             // real period kept: far too fast
  };
  for (const auto& c : cases) {
    const auto t = ComputeUsbTiming(c.m1, c.m2);
    ASSERT_EQ(t.has_value(), c.inRange) << c.m1 << "/" << c.m2;
    // Rows out of range have no result to read, and their remaining columns are only defaults.
    if (!t) continue;
    EXPECT_EQ(t->frequency, c.frequency) << c.m1;
    EXPECT_EQ(t->first, c.a) << c.m1;
    EXPECT_EQ(t->second, c.b) << c.m1;
    EXPECT_EQ(static_cast<LONG>(t->period), c.period) << c.m1;
  }
}

TEST_F(UsbBoxTest, MeasureTimingSendsBothMarkersAndTheNewTiming) {
  auto sim = Plug("1-1");
  auto box = Opened();
  sim->SetTimingCounts(0, 30000, 60000);
  // Drops the frames that opening the box sent, so that the count below covers the measurement
  // alone.
  sim->ClearLog();
  LONG timing = 0;
  ASSERT_EQ(box->MeasureTiming(0, &timing), S_OK);
  EXPECT_EQ(timing, 1000);
  EXPECT_EQ(sim->TimingPair(0), (std::pair<std::uint16_t, std::uint16_t>(150, 350)));
  const auto frames = sim->Frames();
  // Two marker frames, told apart by byte 72, and then the frame with the new pair. Each value of
  // the pair travels high byte first: 1 * 256 + 94 = 350.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0][0], 11);
  EXPECT_EQ(frames[0][72], 0xFB);
  EXPECT_EQ(frames[0][1], 0x21);
  EXPECT_EQ(frames[1][72], 0xF6);
  EXPECT_EQ(frames[2][0], 14);
  // 150 fits a byte: no high byte; 350 needs one.
  EXPECT_EQ((std::vector<int>{frames[2][1], frames[2][2], frames[2][3], frames[2][4]}),
            (std::vector<int>{0, 150, 1, 94}));

  // The chip's own rate (250000: a period of 16) on the right ear.
  ASSERT_EQ(box->MeasureTiming(1, &timing), S_OK);
  EXPECT_EQ(timing, 16);
  EXPECT_EQ(sim->TimingPair(1), (std::pair<std::uint16_t, std::uint16_t>(0, 1)));

  // A first count of 0 gives no period, so the measurement must fail with a message instead of
  // dividing by it.
  sim->SetTimingCounts(0, 0, 0);
  const HRESULT hr = box->MeasureTiming(0, &timing);
  EXPECT_EQ(hr, QEL_E_DEVICESTATUS);
  ExpectMessage(hr, kUsbTimingOutOfRange);
}

TEST_F(UsbBoxTest, ExchangeCarriesTheByteCountsAndTheAnswer) {
  auto sim = Plug("1-1");
  auto box = Synchronised();
  sim->ClearLog();
  const BYTE sent[2] = {0x12, 0x34};
  BYTE reply[3] = {};
  // Bit counts are rounded up to whole bytes: 12 bits sent become 2 bytes and 20 bits in all
  // become 3, the values expected in bytes 72 and 71.
  ASSERT_EQ(box->ExchangeBits(1, sent, reply, 12, 20), S_OK);
  const auto frame = sim->Frames().back();
  EXPECT_EQ(frame[0], 2);
  EXPECT_EQ(frame[1], 0x12);
  EXPECT_EQ(frame[2], 0x34);
  EXPECT_EQ(frame[71], 3);  // bytes of the whole exchange
  EXPECT_EQ(frame[72], 2);  // bytes sent
  EXPECT_EQ((std::vector<int>{reply[0], reply[1], reply[2]}), (std::vector<int>{0xA0, 0xA1, 0xA2}));

  BYTE big[80] = {};
  // 70 and 74 bytes both lie above the short frame's limit of 69. The second call sends a single
  // byte, so it shows that the whole length is checked and not just the part sent.
  ExpectMessage(box->ExchangeBits(1, big, big, 8 * 70, 8 * 70), kUsbByteCount);
  ExpectMessage(box->ExchangeBits(1, big, big, 8, 8 * 74), kUsbByteCount);
}

TEST_F(UsbBoxTest, BurnOfAnAnalogFamilyIsRefusedBeforeAnythingIsSent) {
  auto sim = Plug("1-1");
  auto box = Synchronised();
  sim->ClearLog();
  const BYTE sent[3] = {0x1F, 0x70, 0xFB};
  BYTE reply[3] = {};
  // This call and the accepted one below differ only in the flag, 1 here and 0 there. The log was
  // cleared after synchronising, so an empty log proves that the refusal came before any frame.
  ExpectMessage(box->ProgramBits(0, sent, reply, 24, 24, 1, 2), kUsbCannotBurnAnalog);
  EXPECT_TRUE(sim->Frames().empty());

  const auto before = clock_.Slept();
  ASSERT_EQ(box->ProgramBits(0, sent, reply, 24, 24, 0, 2), S_OK);
  ASSERT_EQ(sim->Frames().size(), 1u);
  const auto frame = sim->Frames().back();
  EXPECT_EQ(frame[0], 12);
  EXPECT_EQ(frame[71], 3);
  // A burn carries 0xFF where a plain exchange has the number of bytes sent.
  EXPECT_EQ(frame[72], 0xFF);
  EXPECT_EQ(Chip(0).exchanges.back().line, std::vector<std::uint8_t>(sent, sent + 3));
  EXPECT_EQ(clock_.Slept() - before, 1u + 15u);  // the frame's pause, then the short burn pause
}

TEST_F(UsbBoxTest, BoxNumberFFMeansUnpluggedUntilReopened) {
  auto sim = Plug("1-1");
  auto box = Opened();
  ASSERT_EQ(box->SelectSide(0), S_OK);
  // The reset makes the box forget its number, so it answers 0xFF although it is still plugged in.
  // The object has to refuse it until Open gives it a number again.
  sim->SimulateReset();
  ExpectMessage(box->SelectSide(0), kUsbUnplugged);
  BYTE reply[1];
  const BYTE sent[1] = {0};
  ExpectMessage(box->ExchangeBits(0, sent, reply, 8, 8), kUsbUnplugged);
  ASSERT_EQ(box->Open(0), S_OK);  // renumbers
  EXPECT_EQ(sim->BoxNumber(), 1);
  EXPECT_EQ(box->SelectSide(0), S_OK);

  // With the chip gone but the box still answering, the message must be the one for a missing
  // device, not for an unplugged box.
  wire_->Detach(1);
  ExpectMessage(box->SelectSide(1), kUsbNoDevice);

  // A box the wire reports unplugged answers 0xFF as well.
  wire_->Unplug();
  ExpectMessage(box->ExchangeBits(0, sent, reply, 8, 8), kUsbUnplugged);
}

TEST_F(UsbBoxTest, I2CReadOfAHundredBytesUsesTheLongFrame) {
  auto sim = Plug("1-1");
  auto box = Opened();
  sim->ClearLog();
  // The address goes out shifted left by one bit: 0x2A becomes 0x54 in byte 1 of the frame.
  ASSERT_EQ(box->SetI2CAddress(0x2A), S_OK);
  BYTE data[100] = {};
  // 100 is above the limit of 69, so the long frame is used and the count takes two bytes, high
  // byte first: 0 * 256 + 100.
  ASSERT_EQ(box->I2CRead(1, data, 100), S_OK);
  const auto frame = sim->Frames().back();
  ASSERT_EQ(frame.size(), kLongFrameSize);
  EXPECT_EQ(frame[0], 9);
  EXPECT_EQ(frame[1], 0x54);
  EXPECT_EQ(frame[263], 0);
  EXPECT_EQ(frame[264], 100);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[99], 100);

  const BYTE bytes[5] = {0x84, 0, 0, 0xE7, 0x9A};
  ASSERT_EQ(box->I2CWrite(0, bytes, 5), S_OK);
  const auto write = sim->Frames().back();
  EXPECT_EQ(write.size(), kShortFrameSize);
  EXPECT_EQ(write[0], 17);
  EXPECT_EQ(write[72], 5);
  EXPECT_EQ(Chip(0).i2cWritten, std::vector<std::uint8_t>(bytes, bytes + 5));
}

// The rows fit one attempt per 5 ms of timeout: 10 ms gives 2 and 1000 ms gives 200. With 199
// refusals the 200th attempt still succeeds; with 200 none is left.
TEST_F(UsbBoxTest, I2CRepeatsNotAcknowledgedTransactionsUpToTheAttemptCount) {
  auto sim = Plug("1-1");
  auto box = Opened();
  struct Case {
    LONG timeoutMs;
    int nacks;
    HRESULT hr;
    std::size_t frames;
  };
  const Case cases[] = {
      {2000, 2, S_OK, 3},
      {10, 5, QEL_E_PROGRAMMER, 2},  // two attempts
      {1000, 199, S_OK, 200},        // 1000 ms: 200 attempts
      {1000, 200, QEL_E_PROGRAMMER, 200},
      {0, 5, S_OK, 0},  // no attempt: nothing sent
  };
  for (const auto& c : cases) {
    box->SetI2CTimeout(c.timeoutMs);
    // Has to replace the old count, not add to it: the 10 ms row uses only two of its five
    // refusals, and the three left over would make the 199 row fail.
    sim->NackI2C(c.nacks);
    sim->ClearLog();
    BYTE data[3];
    const HRESULT hr = box->I2CRead(0, data, 3);
    EXPECT_EQ(hr, c.hr) << c.timeoutMs << "/" << c.nacks;
    EXPECT_EQ(sim->Frames().size(), c.frames) << c.timeoutMs << "/" << c.nacks;
    if (FAILED(c.hr)) {
      EXPECT_EQ(com::TakeErrorDescription(), "I2C transaction attempt returned a NACK.");
    }
  }
}

TEST_F(UsbBoxTest, BoxesWithoutI2CRefuseIt) {
  Plug("1-1", usb::kGenericProduct, "DSP2");
  auto box = Opened();
  // Starts with the opposite of the expected answer, so a call that writes nothing is caught.
  VARIANT_BOOL supported = VARIANT_TRUE;
  ASSERT_EQ(box->GetI2CSupported(&supported), S_OK);
  EXPECT_EQ(supported, VARIANT_FALSE);
  BYTE data[2];
  ExpectMessage(box->I2CRead(0, data, 2), kUsbNoI2C);
  ExpectMessage(box->SetHighSpeedMode(0), kUsbNoI2C);
  EXPECT_EQ(box->SetProtocol(0, fI2C), E_FAIL);
  // Unlike the two refusals above, this one is a bare E_FAIL with no error text.
  EXPECT_FALSE(com::HasErrorInfo());
  EXPECT_EQ(box->SetProtocol(0, fSDA), S_OK);
}

TEST_F(UsbBoxTest, LostAnswerFlushesAndHoldsTheBoxProcessor) {
  struct Case {
    std::uint16_t product;
    std::uint8_t flushEndpoint;
    std::uint16_t holdRegister;
  };
  for (const Case c : {Case{usb::kGenericProduct, 0x02, 0xE600}, Case{usb::kEzUsbProduct, 0x04, 0x7F92}}) {
    bus().UnplugAll();
    auto sim = Plug("1-1", c.product, c.product == usb::kEzUsbProduct ? "" : "DSP3");
    ASSERT_EQ(sim->FlushEndpoint(), c.flushEndpoint);
    auto box = Opened();
    ASSERT_EQ(box->SelectSide(0), S_OK);  // the kind-1 pipes come from the endpoint order
    sim->ClearLog();
    // Exactly one answer is lost, so the recovery runs once and the box can answer again
    // afterwards.
    sim->DropAnswers(1);
    ExpectMessage(box->SelectSide(0), kUsbReadError);
    EXPECT_EQ(sim->FlushCount(), 1);
    const auto writes = sim->VendorWrites();
    ASSERT_EQ(writes.size(), 2u);
    // The same register is written twice, 1 to hold the processor and then 0 to let it run. In the
    // other order the box would stay held and the last check would fail.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(writes[i].requestType, 0x40);
      EXPECT_EQ(writes[i].request, 0xA0);
      EXPECT_EQ(writes[i].value, c.holdRegister);
      EXPECT_EQ(writes[i].data, std::vector<std::uint8_t>{static_cast<std::uint8_t>(i == 0 ? 1 : 0)});
    }
    EXPECT_EQ(box->SelectSide(0), S_OK);  // the next frame is answered again
  }
}

TEST_F(UsbBoxTest, PacketLengthsOutsideOneTo64AreRefused) {
  Plug("1-1");
  auto box = Opened();
  BYTE packet[65] = {};
  // The values sit just outside both ends of the range, plus a negative one, which would turn into
  // a huge size if it were converted to unsigned before the check.
  for (LONG n : {0, 65, -1}) {
    ExpectMessage(box->WritePacket(packet, n, 0), kUsbByteCount);
    ExpectMessage(box->ReadPacket(packet, n, 1), kUsbByteCount);
  }
}

TEST_F(UsbBoxTest, TopSpeedPerUserThenPerMachineThenDefault) {
  CUsbBox box(bus(), &clock_);
  struct Case {
    std::optional<DWORD> user, machine;
    LONG speed;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 256000},
      {std::nullopt, 128000, 128000},
      {0, 128000, 128000},  // 0 per user counts as missing
      {64000, 128000, 64000},
      {0, 0, 256000},
  };
  for (const auto& c : cases) {
    // Both trees are removed for each row, so an absent value is really missing and not left from
    // the row before. The same box serves all rows, so a speed remembered from an earlier call
    // would fail.
    com::reg::DeleteTree(HKEY_CURRENT_USER, u"Software\\Mirelle");
    com::reg::DeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\KwoUSB");
    if (c.user) com::reg::WriteDword(HKEY_CURRENT_USER, u"Software\\Mirelle\\DSP Programmer", u"SetTopSpeed", *c.user);
    if (c.machine) com::reg::WriteDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\KwoUSB", u"SetTopSpeed", *c.machine);
    LONG speed = 0;
    ASSERT_EQ(box.GetTopSpeed(&speed), S_OK);
    EXPECT_EQ(speed, c.speed);
  }
}

TEST_F(UsbBoxTest, ListSelectionAndProtocolAnswerDuringALongExchange) {
  Plug("1-1", usb::kGenericProduct, "DSP3", 5);
  auto box = Synchronised();
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false;
  // Waiting gives up `m`, which lets the test thread set `release`. The predicate guards against
  // spurious wake-ups and against a release that came before the wait.
  Chip(0).duringExchange = [&] {
    std::unique_lock lock(m);
    inside = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  // The checks made while this thread runs are EXPECT and not ASSERT: a fatal one would leave the
  // test with the thread still joinable, which ends the process.
  std::thread burn([&] {
    const BYTE sent[1] = {0};
    BYTE reply[1];
    box->ProgramBits(0, sent, reply, 8, 8, 1, 0);
  });
  {
    std::unique_lock lock(m);
    // Nothing is checked until the burn is known to be inside the chip; otherwise the calls below
    // could run before the device lock is taken and prove nothing.
    cv.wait(lock, [&] { return inside; });
  }
  // The device lock is held by the burn; these must not wait for it.
  EXPECT_EQ(Listed(*box), std::vector<double>{5});
  EXPECT_EQ(box->put_SelectedProgrammer(5), S_OK);
  INT selected = 0;
  EXPECT_EQ(box->get_SelectedProgrammer(&selected), S_OK);
  EXPECT_EQ(selected, 5);
  LONG protocol = -1;
  EXPECT_EQ(box->GetProtocol(0, &protocol), S_OK);
  EXPECT_EQ(protocol, fSDA);
  VARIANT_BOOL i2c = VARIANT_FALSE;
  EXPECT_EQ(box->GetI2CSupported(&i2c), S_OK);
  EXPECT_EQ(i2c, VARIANT_TRUE);
  {
    // Set under the mutex so that the waiting hook cannot miss the change between testing its
    // predicate and going to sleep.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  burn.join();
  // Only after the join, when no exchange can be calling it. The hook refers to locals of this
  // test, so it must not stay installed beyond them.
  Chip(0).duringExchange = nullptr;
}

}  // namespace
}  // namespace kwo
