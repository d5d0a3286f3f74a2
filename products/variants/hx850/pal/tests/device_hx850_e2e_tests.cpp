// End to end on the HI-PRO component and a simulated KC155: records burnt
// into a hybrid-35 part come back through every read path, the control
// memory keeps the part's identity and valid bits, and a second burn with
// the returned image sends only the pages that changed.
#include <algorithm>
#include <random>

#include "com/errorinfo.h"
#include "kc155_chip.h"
#include "pal_messages_hx850.h"
#include "pal_object_hx850.h"
#include "paramaccess/paramaccess.h"
#include "simulated_hipro.h"

namespace hx850::test {
namespace {

using com::ComPtr;

constexpr std::uint32_t kSerial = 0x00A1B2C3;

sim::ProcessorDescription Part(int hybrid) {
  sim::ProcessorDescription d;
  d.controller = "KC155";
  d.serial = kSerial;
  d.hybrid = hybrid;
  d.manufacturer = 17;
  d.library = 0x1234;
  d.product = 42;
  d.valid = {true, true, true, true, false, false};
  return d;
}

std::vector<std::vector<std::uint8_t>> PagesOf(IMemory* memory) {
  ComPtr<IMemory2> m;
  memory->QueryInterface(IID_IMemory2, m.OutVoid());
  ComPtr<IRequests> list;
  m->get_Requests(list.Out());
  LONG n = 0;
  list->get_Count(&n);
  std::vector<std::vector<std::uint8_t>> pages;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IRequest> r;
    list->get_Item(i, r.Out());
    std::uint8_t bytes[32];
    LONG got = 0;
    r->GetData(32, bytes, &got);
    pages.emplace_back(bytes, bytes + got);
  }
  return pages;
}

class Hx850OnKC155 : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    previous_ = &pal::PalUseMessageTables(Hx850MessageTables());
  }
  void TearDown() override {
    pal_.reset();
    control_.Reset();
    pal::PalUseMessageTables(*previous_);
    SimulatedHiProTest::TearDown();
  }
  // A part of the hybrid on the left ear, identified and initialised, and a
  // layer set up for it as the adaptor does.
  void Start(int hybrid) {
    auto chip = std::make_unique<sim::KC155Chip>(Part(hybrid));
    chip_ = chip.get();
    wire_->Attach(fLeft, std::move(chip));
    ComPtr<IControllerInfo> info;
    ASSERT_EQ(hipro_->WhichChip(fLeft, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
    LONG timing = 0;
    ASSERT_EQ(hipro_->Init(fLeft, control_.Out(), &timing), S_OK) << com::TakeErrorDescription();
    ASSERT_EQ(pal_->Init(Core()), S_OK);
    pal_->SetHybridValue(hybrid);
    pal_->SelectPageLayout();
    pal_->AddPage(14);
  }

  // Physical values in range, different for each seed.
  static PalParamsHx850 RandomRecord(unsigned seed) {
    std::mt19937 rng(seed);
    auto range = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    PalParamsHx850 r;
    r.Reset();
    for (int c = 0; c < 4; ++c) {
      ChannelRecordHx850& ch = r.Channel[c];
      ch.LowLevelGainDb = range(0, 30);
      ch.CompressionSlope = -range(0, 6) / 10.0;
      ch.LowerThresholdDb = -range(50, 80);
      ch.UpperThresholdDb = ch.LowerThresholdDb + range(10, 40);
      ch.HighLevelGainDb = ch.LowLevelGainDb + ch.CompressionSlope * (ch.UpperThresholdDb - ch.LowerThresholdDb);
      ch.TimeCodeA = range(0, 15), ch.TimeCodeB = range(0, 15);
    }
    for (int& code : r.BandGainCode) code = range(0, 31);
    r.WidebandGainDb = range(-10, 20);
    r.OutputThresholdDb = -range(1, 20);
    r.OutputLimitDb = -range(0, 6);
    r.VolumeLevelDb = -range(0, 20);
    r.DirectionalDelay = range(0, 60);
    r.FrontEndMode = range(0, 2);
    r.NoiseLevelDb = range(-20, 20);
    for (int i = 0; i < 32; ++i) r.RawPageImage[14][i] = std::uint8_t(range(0, 255));
    return r;
  }

  ComPtr<IMemory> Burn(int memoryNumber, int kind, PalParamsHx850 r, IMemory** earlier = nullptr) {
    ComPtr<IMemory> m;
    EXPECT_EQ(pal_->GetControllerMemoryEx(1, kind, earlier, r, m.Out()), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(hipro_->Burn(fLeft, SHORT(memoryNumber), m.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
    return m;
  }

  // The layer's read layout of the kind, executed on the part's memory.
  ComPtr<IMemory> ReadFull(int kind, int memoryNumber) {
    ComPtr<IMemory> layout;
    EXPECT_EQ(pal_->GetFull(kind, layout.Out()), S_OK);
    IMemory* filled = layout.Detach();
    EXPECT_EQ(hipro_->ReadEx(fLeft, SHORT(memoryNumber), &filled), S_OK) << com::TakeErrorDescription();
    return ComPtr<IMemory>::Attach(filled);
  }

  sim::KC155Chip* chip_ = nullptr;
  ComPtr<IMemory> control_;
  std::unique_ptr<CPalHx850> pal_ = std::make_unique<CPalHx850>();
  const pal::PalMessageTables* previous_ = nullptr;
};

TEST_F(Hx850OnKC155, ABurntRecordComesBackThroughEveryReadPath) {
  Start(kHybrid35);
  for (unsigned seed : {1u, 2u}) {
    const int memory = int(seed);
    ComPtr<IMemory> written = Burn(memory, 0, RandomRecord(seed));
    const auto pages = PagesOf(written.Get());
    ASSERT_EQ(pages.size(), 12u);

    ComPtr<IMemory> full = ReadFull(0, memory);
    EXPECT_EQ(PagesOf(full.Get()), pages) << seed;

    PalParamsHx850 decoded;
    decoded.Reset();
    ASSERT_EQ(pal_->DecodeMemoryChecked(full.Get(), decoded), S_OK) << com::TakeErrorDescription();
    PalParamsHx850 read;
    read.Reset();
    ASSERT_EQ(pal_->ReadMemory(full.Get(), read), S_OK) << com::TakeErrorDescription();

    PalParamsHx850 expected = RandomRecord(seed);
    ComPtr<IMemory> reference;
    ASSERT_EQ(pal_->GetControllerMemoryEx(1, 0, nullptr, expected, reference.Out()), S_OK);
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(decoded.Channel[c].ChannelCodeA, expected.Channel[c].ChannelCodeA) << seed << " " << c;
      EXPECT_NEAR(read.Channel[c].LowLevelGainDb, RandomRecord(seed).Channel[c].LowLevelGainDb, 0.25);
    }
    for (int g = 0; g < 16; ++g) EXPECT_EQ(decoded.BandGainCode[g], expected.BandGainCode[g]);
    EXPECT_EQ(decoded.TailCodeB, expected.TailCodeB);
    EXPECT_EQ(std::vector<std::uint8_t>(decoded.RawPageImage[14], decoded.RawPageImage[14] + 32), pages.back());
    EXPECT_NEAR(read.DirectionalDelay, RandomRecord(seed).DirectionalDelay, 0.05);
  }
}

TEST_F(Hx850OnKC155, TheControlMemoryKeepsTheIdentityAndValidBits) {
  Start(kHybrid35);
  PalStateHx850* state = nullptr;
  pal_->GetState(&state);
  state->ReferenceLevelA = 3.5;
  state->Page31FlagB = 0;
  // The burn takes the identity and controller version from the memory's
  // parameters, as Init gave them.
  PalParamsHx850 r = RandomRecord(3);
  ComPtr<IMemory> m;
  ASSERT_EQ(pal_->GetControllerMemoryEx(1, 1, nullptr, r, m.Out()), S_OK);
  ComPtr<IParameters> from, to;
  control_->get_Parameters(from.Out());
  m->get_Parameters(to.Out());
  for (const OLECHAR* name : {u"SerialID", u"HybridID", u"ManID", u"LibraryID", u"ProductID", u"ControllerVersion"})
    qel::SetParamValue(to.Get(), name, qel::GetParamValue(from.Get(), name));
  ASSERT_EQ(hipro_->Burn(fLeft, 4, m.Get(), VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(chip_->Serial(), kSerial);
  EXPECT_EQ(chip_->Hybrid(), kHybrid35);
  for (int memory = 0; memory < 4; ++memory) EXPECT_TRUE(chip_->Valid(memory)) << memory;

  ComPtr<IMemory> full = ReadFull(1, 4);
  // Every page reads back as written, apart from the bits the part keeps:
  // the identity fields of page 63 and the valid bits of page 31.
  const auto written = PagesOf(m.Get()), back = PagesOf(full.Get());
  ASSERT_EQ(back.size(), 4u);
  EXPECT_TRUE(std::equal(written[0].begin(), written[0].begin() + 19, back[0].begin()));
  EXPECT_EQ(written[0][19] >> 6, back[0][19] >> 6);
  EXPECT_EQ(written[1], back[1]);
  EXPECT_TRUE(std::equal(written[2].begin(), written[2].begin() + 31, back[2].begin()));
  EXPECT_EQ(written[2][31] >> 4, back[2][31] >> 4);
  EXPECT_EQ(back[2][31] & 0x0F, 0x0F);  // memories 0 to 3 still valid
  EXPECT_EQ(written[3], back[3]);
  state->Reset();
  PalParamsHx850 read;
  read.Reset();
  ASSERT_EQ(pal_->ReadMemory(full.Get(), read), S_OK) << com::TakeErrorDescription();
  EXPECT_NEAR(state->ReferenceLevelA, 3.5, 0.01);
  EXPECT_EQ(state->Page31FlagB, 0);
}

TEST_F(Hx850OnKC155, ASecondBurnSendsOnlyTheChangedPages) {
  Start(kHybrid35);
  // The first image holds no page data: every page counts as changed.
  ComPtr<IMemory> image;
  ASSERT_EQ(pal_->GetFull(0, image.Out()), S_OK);
  IMemory* earlier = image.Detach();
  Burn(0, 0, RandomRecord(5), &earlier);
  const auto before = chip_->StoredWrites();
  PalParamsHx850 changed = RandomRecord(5);
  changed.NoiseLevelDb += 1;
  ComPtr<IMemory> second = Burn(0, 0, changed, &earlier);
  const auto sent = PagesOf(second.Get()).size();
  EXPECT_GE(sent, 1u);
  EXPECT_LT(sent, 12u);
  EXPECT_EQ(chip_->StoredWrites() - before, sent);
  ComPtr<IMemory> third = Burn(0, 0, changed, &earlier);
  EXPECT_TRUE(PagesOf(third.Get()).empty());
  EXPECT_EQ(chip_->StoredWrites() - before, sent);
  earlier->Release();
}

}  // namespace
}  // namespace hx850::test
