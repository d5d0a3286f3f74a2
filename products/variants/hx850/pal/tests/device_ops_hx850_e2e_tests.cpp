// The device operations end to end on the HI-PRO component and simulated
// KC155 parts: what the processor holds comes back through each operation,
// and what an operation sends changes the part as it should.
#include <cmath>
#include <limits>

#include "com/errorinfo.h"
#include "hx850_test_support.h"
#include "kc155_chip.h"
#include "pal_messages_hx850.h"
#include "pal_object_hx850.h"
#include "qel/testing/servers.h"
#include "simulated_hipro.h"

namespace hx850::test {
namespace {

using com::ComPtr;
constexpr HRESULT kDeviceError = MakeHResult(0x800405E9);

class DeviceOnKC155 : public pal::testing::SimulatedHiProTest {
 protected:
  void SetUp() override {
    SimulatedHiProTest::SetUp();
    qel::testing::RegisterServers({QEL_SERVER_PATH});
    previous_ = &pal::PalUseMessageTables(Hx850MessageTables());
    pal_->SetDeviceClock(&clock_);
  }
  void TearDown() override {
    log_.Reset();
    pal_.reset();
    pal::PalUseMessageTables(*previous_);
    SimulatedHiProTest::TearDown();
    CoFreeUnusedLibraries();
  }
  // A part on the ear, identified and initialised, and a layer for its hybrid value.
  sim::KC155Chip& Start(int hybrid, sim::KC155Options options = {}, EarConstants ear = fLeft, int hybridId = -1) {
    sim::ProcessorDescription d;
    d.controller = "KC155";
    d.serial = 77 + ear;
    d.hybrid = hybridId < 0 ? hybrid : hybridId;
    auto chip = std::make_unique<sim::KC155Chip>(d, options);
    sim::KC155Chip& kept = *chip;
    wire_->Attach(ear, std::move(chip));
    Connect(ear);
    if (!pal_->Initialised()) {
      EXPECT_EQ(pal_->Init(Core()), S_OK);
    }
    pal_->SetHybridValue(hybrid);
    pal_->SelectPageLayout();
    return kept;
  }
  HRESULT ReadLog(LONG* counters) {
    log_.Reset();
    LONG actual = 0;
    return pal_->ReadLog(Programmer(), fLeft, 4, counters, &actual, &corrupted_, log_.Out());
  }
  std::vector<sim::Hx850LogEntry> Logged() {
    std::vector<sim::Hx850LogEntry> out;
    LONG n = 0;
    if (log_) log_->get_Count(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IDataLogEntry> e;
      log_->get_Item(i, e.Out());
      ComPtr<IDataLogEntry2> e2 = e.As<IDataLogEntry2>();
      LONG time = 0, battery = 0, leq = 0, ec = 0;
      INT memory = 0;
      e->get_TimeStamp(&time);
      e->get_LogBattLevel(&battery);
      e->get_LogMemory(&memory);
      e->get_LogLEQ(&leq);
      if (e2) e2->get_LogEC(&ec);
      out.push_back({int(time), int(battery), int(memory), 0, (int(leq) - 55) / 3, int(ec)});
    }
    return out;
  }
  static std::vector<sim::Hx850LogEntry> Entries(int n, bool pageLog) {
    std::vector<sim::Hx850LogEntry> out;
    for (int i = 0; i < n; ++i)
      out.push_back(
          {i % (pageLog ? 256 : 64), i % (pageLog ? 16 : 4), i % 3, 1 + i % 63, i % 16, pageLog ? i % 16 : 0});
    return out;
  }
  static void SameEntries(const std::vector<sim::Hx850LogEntry>& got, const std::vector<sim::Hx850LogEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].time, want[i].time) << i;
      EXPECT_EQ(got[i].battery, want[i].battery) << i;
      EXPECT_EQ(got[i].memory, want[i].memory) << i;
      EXPECT_EQ(got[i].leq, want[i].leq) << i;
      EXPECT_EQ(got[i].ec, want[i].ec) << i;
    }
  }
  // The plain pages the part was asked to select since the last clear.
  static std::vector<int> SelectedLogPages(const sim::KC155Chip& chip) {
    std::vector<int> out;
    for (const auto& f : chip.ExecutedFrames())
      if (f.command == 0x39) out.push_back(f.address / 2);
    return out;
  }

  kwo::ManualDeviceClock clock_;
  std::unique_ptr<CPalHx850> pal_ = std::make_unique<CPalHx850>();
  const pal::PalMessageTables* previous_ = nullptr;
  ComPtr<IDataLog> log_;
  VARIANT_BOOL corrupted_ = 1;
};

TEST_F(DeviceOnKC155, SimpleOperationsReadAndChangeThePart) {
  sim::KC155Options options;
  options.algMajor = 1, options.algMinor = 6, options.firmwareName = "QX55B1";
  sim::KC155Chip& chip = Start(kHybrid35, options);
  int major = 0, minor = 0, memory = -1;
  ASSERT_EQ(pal_->ReadAlgVersion(Programmer(), fLeft, &major, &minor), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(major * 10 + minor, 16);
  BSTR id = nullptr;
  ASSERT_EQ(pal_->ReadFirmwareID(Programmer(), fLeft, &id), S_OK);
  EXPECT_EQ(std::u16string(id), u"QX55B1 1.6");
  SysFreeString(id);
  ASSERT_EQ(hipro_->SwitchToMemory(fLeft, 2), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(pal_->ReadMemNo(Programmer(), fLeft, &memory), S_OK);
  EXPECT_EQ(memory, 2);

  ASSERT_EQ(pal_->Mute(Programmer(), fLeft, VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip.Muted());
  ASSERT_EQ(pal_->Mute(Programmer(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(chip.Muted());
  ASSERT_EQ(pal_->EnableADMFreeze(Programmer(), fLeft, 1), S_OK);
  EXPECT_TRUE(chip.Frozen());
  ASSERT_EQ(pal_->EnableADMFreeze(Programmer(), fLeft, 0), S_OK);
  EXPECT_FALSE(chip.Frozen());

  ASSERT_EQ(pal_->WriteDeviceValue(Programmer(), fLeft, -0.75), S_OK);
  ASSERT_EQ(pal_->SetLivePolarPlotParams(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(pal_->LivePolarWeight(), -0.75);
  ASSERT_EQ(pal_->WriteDeviceValue(Programmer(), fLeft, 0.5), S_OK);
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kFetch});
  EXPECT_TRUE(FAILED(pal_->SetLivePolarPlotParams(Programmer(), fLeft)));
  EXPECT_EQ(pal_->LivePolarWeight(), -0.75);

  pal_->State().SampleRateIndex = 0;
  pal_->SetToneSettings(1000, 0);
  ASSERT_EQ(pal_->EnableToneGenerator(Programmer(), fLeft, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(chip.ToneOn());
  EXPECT_EQ(Bits(chip.ToneParameters(), 0, 15), 4096u);
  ASSERT_EQ(pal_->EnableToneGenerator(Programmer(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(chip.ToneOn());
}

TEST_F(DeviceOnKC155, LevelDetectorsAndTheNoiseGuard) {
  sim::KC155Chip& chip = Start(kHybrid35);
  chip.SetLevels(0x7FFFFF, 524287, {1, 2, 3, 200}, {0, 524287, 1, 2, 3, 4, 5, 0xFFFFF});
  double data[20] = {};
  LONG actual = 0;
  ASSERT_EQ(pal_->ReadLevelDetectors(Programmer(), fLeft, 20, data, &actual), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(actual, 14);
  EXPECT_NEAR(data[0], 16.0, 1e-4);
  EXPECT_EQ(data[1], 1.0);
  EXPECT_EQ(data[4], 3.0);
  EXPECT_EQ(data[5], 200.0);
  EXPECT_EQ(data[7], 1.0);
  EXPECT_EQ(data[8], 1.0 / 524287);
  double vc = 0;
  ASSERT_EQ(pal_->ReadVCLevel(Programmer(), fLeft, &vc), S_OK);
  EXPECT_EQ(vc, 200.0);

  SAFEARRAY* out = nullptr;
  ASSERT_EQ(pal_->ReadLevelDetectorsSafe(Programmer(), fLeft, 3, &out), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(out, 1, &upper);
  EXPECT_EQ(upper, 2);
  SafeArrayDestroy(out);

  PutBits(chip.RunningPage(112), 245, 247, 4);
  EXPECT_EQ(pal_->ReadLevelDetectors(Programmer(), fLeft, 20, data, &actual), kDeviceError);
}

TEST_F(DeviceOnKC155, RingLogReadsBackEntryByEntry) {
  sim::KC155Chip& chip = Start(kHybrid33);
  auto entries = Entries(40, false);
  entries[3].vc = 0;  // a volume-control code of 0 is no entry
  sim::Hx850LogImage::Ring(entries, {11, 22, 33, 44}).Install(chip);
  LONG counters[4] = {};
  ASSERT_EQ(ReadLog(counters), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(std::vector<LONG>(counters, counters + 4), (std::vector<LONG>{11, 22, 33, 44}));
  EXPECT_EQ(corrupted_, VARIANT_FALSE);
  auto expected = entries;
  expected.erase(expected.begin() + 3);
  SameEntries(Logged(), expected);

  // Wrapped: the slot written next is the oldest and is left out.
  entries = Entries(200, false);
  sim::Hx850LogImage::Ring(entries, {1, 2, 3, 4}).Install(chip);
  ASSERT_EQ(ReadLog(counters), S_OK);
  SameEntries(Logged(), std::vector(entries.end() - 185, entries.end()));

  auto spoilt = sim::Hx850LogImage::Ring(Entries(30, false), {1, 2, 3, 4});
  spoilt.Spoil(945);
  spoilt.Install(chip);
  ASSERT_EQ(ReadLog(counters), S_OK);
  EXPECT_EQ(corrupted_, VARIANT_TRUE);
  EXPECT_EQ(Logged().size(), 18u);
}

TEST_F(DeviceOnKC155, PageLogReadsTheRingBackFromTheWritePosition) {
  sim::KC155Chip& chip = Start(kHybrid35);
  auto entries = Entries(10, true);
  sim::Hx850LogImage::Pages(entries, {5, 6, 7, 8}).Install(chip);
  LONG counters[4] = {};
  ASSERT_EQ(ReadLog(counters), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(counters[3], 8);
  SameEntries(Logged(), entries);

  // Three pages back from page 1843.
  ASSERT_EQ(pal_->SetLogLength(3), S_OK);
  sim::Hx850LogImage::Pages(Entries(3, true), {0, 0, 0, 0}).Install(chip);
  chip.ClearExecutedFrames();
  ASSERT_EQ(ReadLog(counters), S_OK);
  EXPECT_EQ(SelectedLogPages(chip), (std::vector<int>{1842, 1966, 1967, 1843}));
  EXPECT_EQ(Logged().size(), 3u);

  ASSERT_EQ(pal_->SetLogLength(125), S_OK);
  entries = Entries(800, true);
  auto image = sim::Hx850LogImage::Pages(entries, {1, 2, 3, 4});
  image.Install(chip);
  ASSERT_EQ(ReadLog(counters), S_OK);
  // The newest page's later slots are the previous round's: left out.
  SameEntries(Logged(), std::vector(entries.end() - 746, entries.end()));
  image.Spoil(1850);
  image.Install(chip);
  ASSERT_EQ(ReadLog(counters), S_OK);
  EXPECT_EQ(corrupted_, VARIANT_TRUE);
  EXPECT_EQ(Logged().size(), 740u);
}

TEST_F(DeviceOnKC155, ASpoiltLogHeaderFailsBeforeAnyRingPage) {
  sim::KC155Chip& chip = Start(kHybrid35);
  auto image = sim::Hx850LogImage::Pages(Entries(10, true), {5, 6, 7, 8});
  image.Install(chip);
  PutBits(chip.PlainPage(2 * 1842), 104, 123, 750);  // the counter past the ring
  for (int round = 0; round < 2; ++round) {
    chip.ClearExecutedFrames();
    LONG counters[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadLog(counters), kDeviceError);
    EXPECT_EQ(std::vector<LONG>(counters, counters + 4), (std::vector<LONG>(4, 0)));
    EXPECT_EQ(SelectedLogPages(chip), std::vector<int>{1842});
    image.Install(chip);
    PutBits(chip.PlainPage(2 * 1842), 80, 95, 0);  // the counters' sum
  }
}

TEST_F(DeviceOnKC155, ResetLogClearsThePagesAndLeavesLoggingAsItWas) {
  sim::KC155Chip& chip = Start(kHybrid35);
  sim::Hx850LogImage::Pages(Entries(20, true), {5, 6, 7, 8}).Install(chip);
  PutBits(chip.StoredPage(872), 0, 0, 1);
  chip.ClearExecutedFrames();
  ASSERT_EQ(pal_->ResetLog(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(chip.PlainPage(2 * 1843), Page{});
  EXPECT_EQ(chip.PlainPage(2 * 1842), Page{});
  EXPECT_EQ(Bits(chip.StoredPage(872), 0, 0), 1u);
  std::vector<int> held;
  for (const auto& f : chip.ExecutedFrames())
    if (f.command == 0x0E && f.address == 872) held.push_back(f.data.at(0) >> 7);
  EXPECT_EQ(held, (std::vector<int>{0, 1}));
  EXPECT_EQ(clock_.Slept() >= 7000, true);
}

TEST_F(DeviceOnKC155, IndicatorsRoundTripWithTheirAmplitudeCorrection) {
  sim::KC155Chip& chip = Start(kHybrid35);
  pal_->State().SampleRateIndex = 0;
  const double f[6] = {1000, 7000, 8000, 2000, 5000, 300};
  const int amp[6] = {20, 50, 10, 30, 12, 1}, start[6] = {1, 2, 3, 4, 5, 6}, end[6] = {7, 8, 9, 10, 11, 12},
            decay[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(pal_->SetIndicator(Programmer(), fLeft, 3, 6, f, amp, start, end, decay, VARIANT_TRUE, 42), S_OK)
      << com::TakeErrorDescription();
  EXPECT_EQ(Bits(chip.StoredPage(2 * (1028 + 48)), 108, 123), 12785u);

  SAFEARRAY *fa = nullptr, *aa = nullptr, *sa = nullptr, *ea = nullptr, *da = nullptr;
  VARIANT_BOOL faded = 0;
  int total = 0;
  ASSERT_EQ(pal_->GetIndicatorSafe(Programmer(), fLeft, 3, 2, &fa, &aa, &sa, &ea, &da, &faded, &total), S_OK)
      << com::TakeErrorDescription();
  LONG upper = -1;
  SafeArrayGetUBound(fa, 1, &upper);
  EXPECT_EQ(upper, 5);
  double* freq = nullptr;
  LONG* a = nullptr;
  SafeArrayAccessData(fa, reinterpret_cast<void**>(&freq));
  SafeArrayAccessData(aa, reinterpret_cast<void**>(&a));
  EXPECT_NEAR(freq[0], 1000, 0.1);
  EXPECT_EQ(a[0], 20);
  EXPECT_NEAR(freq[1], 7000, 5);
  EXPECT_EQ(a[1], 50);
  EXPECT_EQ(freq[2], 8000);
  EXPECT_EQ(a[2], 10);
  for (int t = 3; t < 6; ++t) EXPECT_EQ(a[t], amp[t]) << t;
  SafeArrayUnaccessData(fa);
  SafeArrayUnaccessData(aa);
  EXPECT_EQ(faded, VARIANT_TRUE);
  EXPECT_EQ(total, 42);
  for (SAFEARRAY* s : {fa, aa, sa, ea, da}) SafeArrayDestroy(s);
}

TEST_F(DeviceOnKC155, EveryStimulusEndsWithTheNoiseOff) {
  sim::KC155Chip& chip = Start(kHybrid35);
  ASSERT_EQ(pal_->StimulateNoise(Programmer(), fLeft, 3, -40, 500), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(Bits(chip.RunningPage(112), 238, 244), 87u);
  EXPECT_EQ(Bits(chip.RunningPage(112), 245, 247), 0u);

  // The start's first block arrives but its answer is lost.
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kBlockWrite});
  EXPECT_TRUE(FAILED(pal_->StimulateNoise(Programmer(), fLeft, 1, -10, 500)));
  EXPECT_EQ(Bits(chip.RunningPage(112), 245, 247), 0u);
  const int bands[2] = {0, 5}, levels[2] = {-1, -127};
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kBlockWrite, 3});
  pal_->StimulateNoiseMultiple(Programmer(), fLeft, 2, bands, levels, 300);
  EXPECT_EQ(Bits(chip.RunningPage(112), 245, 247), 0u);
}

TEST_F(DeviceOnKC155, FeedbackPathScalesByItsExponentAndRecoversFromASlip) {
  sim::KC155Chip& chip = Start(kHybrid35);
  std::array<Page, 4> blocks{};
  PutBits(blocks[0], 200, 219, 12);
  PutBits(blocks[0], 0, 19, 0xFFFFF);
  PutBits(blocks[0], 20, 39, 0x80000);
  PutBits(blocks[3], 180, 199, 5);
  chip.SetFeedbackPath(blocks);
  LONG path[60] = {};
  LONG actual = 0;
  ASSERT_EQ(pal_->ReadFBPath(Programmer(), fLeft, 5, 60, path, &actual), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(actual, 44);
  EXPECT_EQ(std::vector<LONG>(path, path + 6), (std::vector<LONG>{0, 0, 0, 0, -1, 524288}));
  EXPECT_EQ(path[43], 5);

  PutBits(blocks[0], 200, 219, 0);
  chip.SetFeedbackPath(blocks);
  ASSERT_EQ(pal_->ReadFBPath(Programmer(), fLeft, 1, 60, path, &actual), S_OK);
  EXPECT_EQ(actual, 40);
  EXPECT_EQ(path[0], -4096);
  EXPECT_EQ(path[1], std::numeric_limits<LONG>::max());

  chip.SlipFeedbackPath();
  EXPECT_EQ(pal_->ReadFBPath(Programmer(), fLeft, 1, 60, path, &actual), kDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(),
            "An error occurred during the read of the feedback path.  Please try again. [BXNL]");
  EXPECT_EQ(chip.NextFeedbackBlock(), 0);
  EXPECT_EQ(pal_->ReadFBPath(Programmer(), fLeft, 1, 60, path, &actual), S_OK);

  PutBits(blocks[0], 200, 219, 13);
  chip.SetFeedbackPath(blocks);
  EXPECT_EQ(pal_->ReadFBPath(Programmer(), fLeft, 1, 60, path, &actual), kDeviceError);
  EXPECT_EQ(chip.NextFeedbackBlock(), 0);
}

TEST_F(DeviceOnKC155, APrivacyCodeGoesFromTheTransmitterToTheInstrument) {
  sim::KC155Options transmitter;
  transmitter.privacyCode = 0xB5A3;
  Start(kHybrid35, transmitter, fLeft, 17);
  sim::KC155Chip& instrument = Start(kHybrid35, {}, fRight, 18);
  instrument.StoredPage(360).fill(0xFF);
  PutBits(instrument.StoredPage(360), 2, 17, 0);

  EXPECT_EQ(pal_->ReadPrivacyCode(Programmer(), fRight), kDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), "The connected device is not supported by the calling function. [BXNL]");
  ASSERT_EQ(pal_->ReadPrivacyCode(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(pal_->PrivacyCode(), 0xB5A3);
  EXPECT_EQ(pal_->BurnPrivacyCode(Programmer(), fLeft), kDeviceError);

  ASSERT_EQ(pal_->BurnPrivacyCode(Programmer(), fRight), S_OK) << com::TakeErrorDescription();
  const Page& page = instrument.StoredPage(360);
  EXPECT_EQ(page[0], 0xC0 | (0xB5A3 >> 10));
  EXPECT_EQ(page[1], (0xB5A3 >> 2) & 0xFF);
  EXPECT_EQ(page[2], ((0xB5A3 & 3) << 6) | 0x3F);
  for (int i = 3; i < 32; ++i) EXPECT_EQ(page[std::size_t(i)], 0xFF) << i;

  // The stuck page is caught by the read-back.
  instrument.StoredPage(360).fill(0);
  instrument.SetStoredStuck(true);
  EXPECT_TRUE(FAILED(pal_->BurnPrivacyCode(Programmer(), fRight)));
}

TEST_F(DeviceOnKC155, TheMovedCodeGoesIntoTheNextSixteenBits) {
  sim::KC155Options transmitter;
  transmitter.privacyCode = 31906;
  Start(kHybrid35, transmitter, fLeft, 11);
  sim::KC155Chip& instrument = Start(kHybrid35, {}, fRight, 12);
  instrument.StoredPage(360).fill(0x5A);
  const Page before = instrument.StoredPage(360);
  ASSERT_EQ(pal_->ReadPrivacyCode(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(pal_->BurnPrivacyCode(Programmer(), fRight), S_OK) << com::TakeErrorDescription();
  const Page& page = instrument.StoredPage(360);
  EXPECT_EQ(Bits(page, 18, 33), 31906u);
  EXPECT_EQ(Bits(page, 0, 17), Bits(before, 0, 17));
  EXPECT_EQ(Bits(page, 34, 255), Bits(before, 34, 255));
}

}  // namespace
}  // namespace hx850::test
