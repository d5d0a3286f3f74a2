// The layer's memories and device operations on a simulated KC152 behind the
// HI-PRO component, end to end.
#include <algorithm>
#include <cstring>

#include "hx420_test_support.h"
#include "kc152_chip.h"
#include "processor_description.h"
#include "simulated_hipro.h"

namespace hx420::test {
namespace {

// Puts a real layer, programmer and component in front of a simulated chip, so a test can write
// through the public path and then look at the chip's memory directly.
class Hx420OnKC152 : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    // The message tables are shared by the module, so the former ones are remembered here and put
    // back in TearDown for tests of other parts.
    previous_ = &pal::PalUseMessageTables(Hx420MessageTables());
    sim::ProcessorDescription d;
    d.controller = "KC152";
    d.serial = 0x420420;
    d.hybrid = 42;
    d.valid = {true, true, true, true, false, false};
    auto chip = std::make_unique<sim::KC152Chip>(d);
    // Taken before ownership moves to the wire. The pointer is for looking only and is valid as
    // long as the wire keeps the chip.
    chip_ = chip.get();
    wire_->Attach(fLeft, std::move(chip));
    Connect(fLeft);
    pal_ = std::make_unique<CPalHx420>();
    ASSERT_EQ(pal_->Init(Core()), S_OK);
    // Word address 256 is entry 8 of rawPage, where Fitting leaves its 0x77 mark; the added page
    // has to travel with the main ones for that mark to come back.
    ASSERT_EQ(pal_->AddPage(256), S_OK);
  }
  void TearDown() override {
    // The layer holds references to the core, so it goes before the base class takes the
    // connection down.
    pal_.reset();
    pal::PalUseMessageTables(*previous_);
    SimulatedHiProTest::TearDown();
  }

  // Gains, slopes and thresholds differ from channel to channel, so swapped channels would show up
  // in the comparison.
  static PalParamsHx420 Fitting() {
    PalParamsHx420 p;
    const double gains[4] = {10, 15, 20, 25};
    for (int c = 0; c < 4; ++c) {
      p.channels[c].lowLevelGain = gains[c];
      p.channels[c].compressionSlope = -0.25 * c;
      p.channels[c].lowerThreshold = -60 + 5 * c;
      p.channels[c].upperThreshold = -30 + 5 * c;
    }
    p.delayA = 20;
    p.volumeLevel = -3;
    p.filters[kPre1] = {1, 0, 0.9, -0.5, 0.1, -0.4, 0.2};
    p.rawPage[8][5] = 0x77;
    return p;
  }

  // The record comes by reference because the codes left in it by the request are what the tests
  // compare with the part afterwards.
  HRESULT Burn(int location, PalParamsHx420& p, com::ComPtr<IUnknown>* since = nullptr) {
    com::ComPtr<IUnknown> out;
    // The pointer is passed in and out: the reference is released to a raw pointer, may be
    // replaced by the call, and is taken back before the result is looked at, so it is not lost on
    // failure.
    IUnknown* previous = since ? since->Detach() : nullptr;
    HRESULT hr = pal_->GetControllerMemoryEx(location, fResistor, since ? &previous : nullptr, &p, out.Out());
    if (since) *since = com::ComPtr<IUnknown>::Attach(previous);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMemory> memory;
    out->QueryInterface(IID_IMemory, memory.OutVoid());
    // Register chunks are written to the running part; the other locations go through Burn to the
    // non-volatile store.
    return location == fRegisters ? Programmer()->Write(fLeft, 0, memory.Get())
                                  : Programmer()->Burn(fLeft, 0, memory.Get(), VARIANT_TRUE);
  }

  PalParamsHx420 ReadBack() {
    com::ComPtr<IUnknown> layout;
    EXPECT_EQ(pal_->GetFull(fResistor, layout.Out()), S_OK);
    com::ComPtr<IMemory> memory;
    layout->QueryInterface(IID_IMemory, memory.OutVoid());
    // ReadEx may exchange the memory it is given, so the reference is handed over raw and whatever
    // comes back is owned again.
    IMemory* raw = memory.Detach();
    EXPECT_EQ(Programmer()->ReadEx(fLeft, 0, &raw), S_OK) << com::TakeErrorDescription();
    memory = com::ComPtr<IMemory>::Attach(raw);
    // Decoding goes into a new record, so a matching code can only have come from the part and not
    // from the record that was burned.
    PalParamsHx420 back;
    EXPECT_EQ(pal_->SetControllerMemoryEx(memory.Get(), &back), S_OK) << com::TakeErrorDescription();
    return back;
  }

  static void ExpectSameCodes(const PalParamsHx420& a, const PalParamsHx420& b) {
    for (int c = 0; c < 4; ++c) {
      // Codes are signed in the record but return as unsigned 16-bit words: -64 reads back as
      // 65472. Only the first argument is masked, so the record that was sent has to come first.
      EXPECT_EQ(a.channels[c].lowLevelGainCode & 0xFFFF, b.channels[c].lowLevelGainCode) << c;
      EXPECT_EQ(a.channels[c].highLevelGainCode & 0xFFFF, b.channels[c].highLevelGainCode) << c;
      EXPECT_EQ(a.channels[c].slopeCode & 0xFFFF, b.channels[c].slopeCode) << c;
      EXPECT_EQ(a.channels[c].kneeCode & 0xFFFF, b.channels[c].kneeCode) << c;
      EXPECT_EQ(a.channels[c].lowerThresholdCode & 0xFFFF, b.channels[c].lowerThresholdCode) << c;
    }
    EXPECT_EQ(a.delayCoefA, b.delayCoefA);
    EXPECT_EQ(a.gainShift, b.gainShift);
    EXPECT_EQ(b.filters[kPre1].enabled, 1);
    // Coefficients are stored in fixed point, so they return close to the original but not exactly
    // equal.
    EXPECT_NEAR(b.filters[kPre1].den1, a.filters[kPre1].den1, 1e-4);
    EXPECT_EQ(b.rawPage[8][5], 0x77);
  }

  const pal::PalMessageTables* previous_ = nullptr;
  sim::KC152Chip* chip_ = nullptr;
  std::unique_ptr<CPalHx420> pal_;
};

TEST_F(Hx420OnKC152, BurnedPagesReadBackAsTheSameCodes) {
  PalParamsHx420 p = Fitting();
  ASSERT_EQ(Burn(fROM, p), S_OK) << com::TakeErrorDescription();
  ExpectSameCodes(p, ReadBack());
}

TEST_F(Hx420OnKC152, BurnedRegistersLandInTheirPagesToo) {
  PalParamsHx420 p = Fitting();
  ASSERT_EQ(Burn(fROMandRegisters, p), S_OK) << com::TakeErrorDescription();
  // This reads the stored pages, so it shows that the combined location filled them and not just
  // the registers.
  ExpectSameCodes(p, ReadBack());
  // The chunk of register 158 lands at words 4..9 of page 0.
  EXPECT_EQ(chip_->RegisterBlock(1, 0, 158)[0], chip_->StoredBlock(0, 4)[0]);
}

TEST_F(Hx420OnKC152, RegisterWriteLeavesTheStoreAlone) {
  PalParamsHx420 p = Fitting();
  ASSERT_EQ(Burn(fROM, p), S_OK) << com::TakeErrorDescription();
  const auto before = chip_->StoredBlock(0, 0);
  // Copied byte by byte, so that the comparison still holds the old contents if the block is a
  // view of the chip's memory.
  const std::vector<std::uint8_t> stored(before.begin(), before.end());
  PalParamsHx420 louder = Fitting();
  louder.volumeLevel = -1;
  ASSERT_EQ(Burn(fRegisters, louder), S_OK) << com::TakeErrorDescription();
  const auto after = chip_->StoredBlock(0, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(after.begin(), after.end()), stored);
  // Register 182 carries byte 44 of the image of page 0. Comparing it with the louder record shows
  // that the write reached the running part while the store kept the first one.
  EXPECT_EQ(chip_->RegisterBlock(1, 0, 182)[0], Encode(0, louder, pal_->State())[44]);
  EXPECT_GT(chip_->RegisterWrites(), 0u);
}

TEST_F(Hx420OnKC152, ToneVolumeControlAndDetectors) {
  ASSERT_EQ(pal_->EnableToneGenerator(Programmer(), fLeft, VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip_->ToneOn());
  ASSERT_EQ(pal_->EnableToneGenerator(Programmer(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(chip_->ToneOn());
  EXPECT_NE(std::find(chip_->Commands().begin(), chip_->Commands().end(), 135), chip_->Commands().end());

  // The level is the register byte over 255: 128 / 255 = 0.502.
  chip_->RegisterBlock(1, 0, 186)[0] = 128;
  double vc = 0;
  ASSERT_EQ(pal_->ReadVCLevel(Programmer(), fLeft, &vc), S_OK) << com::TakeErrorDescription();
  EXPECT_NEAR(vc, 0.502, 0.001);

  // Only the first detector's three bytes are filled, so the exact 0 expected from the second
  // shows that the readings do not run into each other.
  const std::uint8_t first[] = {0x10, 0x00, 0x00};
  std::copy(std::begin(first), std::end(first), chip_->RegisterBlock(1, 0, 198).begin());
  double values[3] = {};
  long actual = 0;
  ASSERT_EQ(pal_->ReadLevelDetectors(Programmer(), fLeft, 3, values, &actual), S_OK);
  EXPECT_EQ(actual, 3);
  EXPECT_NEAR(values[0], 0.25, 0.0001);
  EXPECT_EQ(values[1], 0.0);
}

TEST_F(Hx420OnKC152, ScratchAreasRoundTrip) {
  // Each address is word 480 of a memory of 512 words: 480, 480 + 512 = 992, and so on through the
  // four memories.
  const int addresses[4] = {480, 992, 1504, 2016};
  // 200 bytes fill three areas of 64 and leave 8 bytes for the fourth, which covers a partly used
  // last area.
  ASSERT_EQ(pal_->InitScratch(200, 4, addresses), S_OK);
  std::uint8_t data[256] = {};
  // Because 3 is odd, the 256 values are all different, so a shifted or swapped byte cannot go
  // unnoticed.
  for (int k = 0; k < 256; ++k) data[k] = std::uint8_t(3 * k + 1);
  com::ComPtr<IUnknown> out;
  ASSERT_EQ(pal_->ScratchArrayToMemory(200, data, out.Out()), S_OK);
  com::ComPtr<IMemory> memory;
  out->QueryInterface(IID_IMemory, memory.OutVoid());
  // Scratch areas are addressed absolutely, outside the numbered memories.
  ASSERT_EQ(Programmer()->Burn(fLeft, -1, memory.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();

  ASSERT_EQ(pal_->GetFull(fScratch, out.Out()), S_OK);
  out->QueryInterface(IID_IMemory, memory.OutVoid());
  IMemory* raw = memory.Detach();
  ASSERT_EQ(Programmer()->ReadEx(fLeft, -1, &raw), S_OK) << com::TakeErrorDescription();
  memory = com::ComPtr<IMemory>::Attach(raw);
  std::uint8_t back[256] = {};
  long actual = 0;
  ASSERT_EQ(pal_->MemoryToScratchArray(memory.Get(), 256, back, &actual), S_OK);
  // The buffer offers 256 bytes, but only the 200 declared in InitScratch are delivered.
  EXPECT_EQ(actual, 200);
  EXPECT_EQ(std::memcmp(back, data, 192), 0);
  EXPECT_EQ(std::memcmp(back + 192, data + 192, 8), 0);
}

// A part described in text: its stored control page is what the layer reads,
// and its status word is the static bit of that page.
TEST(Hx420KC152Description, WordAddressedPagesAndKC152Settings) {
  sim::ProcessorDescription d;
  std::string error;
  ASSERT_TRUE(
      sim::ParseProcessorDescription("controller KC152\nlibrary-version 3\nalgorithm-version 7\n"
                                     "static-mode on\nnv-page 1856 00 05\nram-page 186 80\n",
                                     &d, &error))
      << error;
  auto chip = sim::MakeSimulatedChip(d, &error);
  auto* kc152 = dynamic_cast<sim::KC152Chip*>(chip.get());
  ASSERT_NE(kc152, nullptr) << error;
  // Bit 427 falls in byte 53, the second byte of word 26. Counted from the top of that byte it is
  // bit 3, hence the mask 0x10, and word 26 of the page is 320 + 26 = 346.
  EXPECT_TRUE(kc152->StaticMode());
  // Page 1856 lies in memory 3 at 1856 - 3 * 512 = 320. Values in the description are hexadecimal,
  // so the "80" given for register 186 is 0x80.
  EXPECT_EQ(kc152->StoredBlock(3, 320)[1], 0x05);
  EXPECT_EQ(kc152->RegisterBlock(1, 0, 186)[0], 0x80);
  // The static bit is bit 427 of page 1856: word 26.
  EXPECT_EQ(kc152->StoredBlock(3, 346)[1] & 0x10, 0x10);
  // The same page line is refused for another controller, and a register number of 512 is refused
  // even for this one.
  EXPECT_FALSE(sim::ParseProcessorDescription("controller KC101\nnv-page 1856 00\n", &d, &error));
  EXPECT_FALSE(sim::ParseProcessorDescription("controller KC152\nram-page 512 00\n", &d, &error));
}

}  // namespace
}  // namespace hx420::test
