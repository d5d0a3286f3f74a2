// Indicators, the data log, noise stimuli, level detectors, the feedback
// path, trimmer levels and the tone generator end to end: the layer drives a
// simulated KC101 through the HI-PRO component over the single wire, on the
// same manual clock as the programmer.
#include <gtest/gtest.h>

#include <memory>

#include "pal_messages.h"
#include "pal_object.h"
#include "qel/testing/servers.h"
#include "simulated_hipro.h"

namespace pal {
namespace {

constexpr double kLogVC[64] = {
    -48.0, -47.1, -46.2, -45.4, -44.6, -44.0, -43.3, -42.7, -42.1, -41.1, -40.2, -39.4, -38.6, -37.9, -37.3, -36.7,
    -36.1, -35.1, -34.2, -33.4, -32.6, -31.9, -31.3, -30.7, -30.1, -29.1, -28.2, -27.3, -26.6, -25.9, -25.2, -24.6,
    -24.1, -23.1, -22.1, -21.3, -20.6, -19.9, -19.2, -18.6, -18.1, -17.0, -16.1, -15.3, -14.5, -13.8, -13.2, -12.6,
    -12.0, -11.0, -10.1, -9.3,  -8.5,  -7.8,  -7.2,  -6.6,  -6.0,  -5.0,  -4.1,  -3.3,  -2.5,  -1.8,  -1.2,  0.0};

// Makes the entry for number n reproducible, so a test can rebuild what it wrote without storing
// it. The fields vary at different rates, which exposes mixed-up fields or entries: n = 10 gives
// 70 % 64 = 6 for the volume code. Entries 0 and 750 share a ring slot but differ in time, 0
// against 238. The memory number has eight values in the newer format and four in the older.
sim::LogEntry EntryNumber(int n, bool newer) {
  return {n % 256, n % 16, n % (newer ? 8 : 4), (n * 7) % 64, n % 16, (n / 3) % 16, n % 4};
}

// Fixture that pairs one simulated part with one layer. Tests call Part first, then act through
// Layer() and check the result on the chip itself or by reading it back through the layer.
class DeviceFeaturesEndToEnd : public testing::SimulatedHiProTest {
 protected:
  void TearDown() override {
    // The layer is destroyed while the simulator and its connection still stand.
    layer_.reset();
    SimulatedHiProTest::TearDown();
  }
  // A connected part of that description and a layer of that kind on it.
  sim::KC101Chip& Part(int kind, const sim::ProcessorDescription& d = {}) {
    sim::KC101Chip& chip = Attach(fLeft, d);
    Connect(fLeft);
    // A further call replaces the previous layer, so a test can go through several kinds in turn.
    layer_ = std::make_unique<CPal>();
    EXPECT_EQ(layer_->Init(Core(), kind), S_OK);
    // Sharing the clock makes the layer's waits simulated time, which tests can read from Slept.
    layer_->SetDeviceClock(&clock_);
    // Drops the commands sent while connecting, so the log starts with the test's own.
    chip.ClearCommandLog();
    return chip;
  }
  CPal& Layer() { return *layer_; }

  std::unique_ptr<CPal> layer_;
};

TEST_F(DeviceFeaturesEndToEnd, IndicatorRoundTrip) {
  sim::ProcessorDescription d;
  d.extraMemories = 2;  // the software interface version
  Part(1, d);
  const double f[6] = {500, 1000, 2000, 4000, 7000, 8000};
  const int a[6] = {10, 20, 30, 40, 60, 5}, s[6] = {0, 10, 20, 30, 40, 50}, e[6] = {9, 19, 29, 39, 49, 59},
            decay[6] = {1, 2, 3, 4, 5, 15};
  ASSERT_EQ(Layer().SetIndicator(Programmer(), fLeft, 3, 6, f, a, s, e, decay, VARIANT_TRUE, 100), S_OK)
      << com::TakeErrorDescription();
  double rf[6];
  LONG ra[6], rs[6], re[6], rd[6], actual = 0;
  VARIANT_BOOL faded = 0;
  int duration = 0;
  ASSERT_EQ(Layer().GetIndicator(Programmer(), fLeft, 3, 6, rf, ra, rs, re, rd, &actual, &faded, &duration), S_OK)
      << com::TakeErrorDescription();
  // Frequencies may come back up to 1 off; the other values must match exactly, apart from the
  // limited level.
  for (int m = 0; m < 6; ++m) EXPECT_NEAR(rf[m], f[m], 1.0) << m;
  EXPECT_EQ(std::vector<LONG>(ra, ra + 6), (std::vector<LONG>{10, 20, 30, 40, 50, 5}));  // 60 at 7 kHz reads 50
  EXPECT_EQ(std::vector<LONG>(rs, rs + 6), std::vector<LONG>(s, s + 6));
  EXPECT_EQ(std::vector<LONG>(re, re + 6), std::vector<LONG>(e, e + 6));
  EXPECT_EQ(std::vector<LONG>(rd, rd + 6), std::vector<LONG>(decay, decay + 6));
  EXPECT_EQ(faded, VARIANT_TRUE);
  EXPECT_EQ(duration, 100);
}

TEST_F(DeviceFeaturesEndToEnd, LogWrittenByThePartReadsBackEntryByEntry) {
  qel::testing::RegisterServers({QEL_SERVER_PATH});
  struct Case {
    const char* what;
    int kind;
    int version;
    bool newer;
    int entries;
    int spoilt;         // a ring page whose checksum is spoilt, or 0
    int firstExpected;  // the oldest entry read back
  };
  // 760 entries wrap the 750-entry ring by ten; the newest page then still
  // holds two entries of the first round, which are passed over.
  const Case cases[] = {{"newer, wrapped", 1, 1, true, 760, 1900, 12},
                        {"older", 1, 0, false, 20, 0, 0},
                        {"newer, kind 14", 14, 0, true, 7, 0, 0}};
  for (const Case& c : cases) {
    sim::ProcessorDescription d;
    d.extraMemories = c.version;
    d.newerLogFormat = c.newer;
    d.logHeader = {101, 102, 103, 104, 105, 106};
    sim::KC101Chip& chip = Part(c.kind, d);
    for (int n = 0; n < c.entries; ++n) chip.AppendLogEntry(EntryNumber(n, c.newer));
    if (c.spoilt) chip.SpoilLogPage(c.spoilt);
    LONG words[6] = {}, actual = 0;
    VARIANT_BOOL corrupted = 0;
    com::ComPtr<IDataLog> log;
    ASSERT_EQ(Layer().ReadLog(Programmer(), fLeft, 6, words, &actual, &corrupted, log.Out()), S_OK)
        << c.what << ": " << com::TakeErrorDescription();
    EXPECT_EQ(corrupted, c.spoilt ? VARIANT_TRUE : VARIANT_FALSE) << c.what;
    // The older format carries four counters, so the last two words keep the zeros they were
    // initialised with. Kind 14 uses the newer format even though its version is 0.
    const std::vector<LONG> counters = (c.newer && c.kind == 14) || c.version > 0
                                           ? std::vector<LONG>{101, 102, 103, 104, 105, 106}
                                           : std::vector<LONG>{101, 102, 103, 104, 0, 0};
    EXPECT_EQ(std::vector<LONG>(words, words + 6), counters) << c.what;
    std::vector<int> expected;
    for (int n = c.firstExpected; n < c.entries; ++n) {
      // The same mapping as in the part: entry n goes to slot n % 750, six to a page. Numbers are
      // collected in rising order because the log returns the oldest entry first.
      const int page = 1843 + (n % 750) / 6;
      if (page != c.spoilt) expected.push_back(n);
    }
    LONG count = 0;
    ASSERT_EQ(log->get_Count(&count), S_OK);
    ASSERT_EQ(count, LONG(expected.size())) << c.what;
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<IDataLogEntry> item;
      ASSERT_EQ(log->get_Item(i, item.Out()), S_OK);
      com::ComPtr<IDataLogEntry3> entry = item.As<IDataLogEntry3>();
      ASSERT_TRUE(entry);
      const sim::LogEntry want = EntryNumber(expected[std::size_t(i)], c.newer);
      LONG time = 0, battery = 0, leq = 0, ec = 0;
      INT memory = 0, streaming = 0;
      double vc = 0;
      entry->get_TimeStamp(&time);
      entry->get_LogBattLevel(&battery);
      entry->get_LogMemory(&memory);
      entry->get_LogVC(&vc);
      entry->get_LogLEQ(&leq);
      entry->get_LogEC(&ec);
      entry->get_LogStreaming(&streaming);
      // Converting every field to double lets one comparison cover the whole entry. The level
      // field is a code in steps of 3 from 55, so code 15 must read as 100.
      ASSERT_EQ(std::vector<double>(
                    {double(time), double(battery), double(memory), vc, double(leq), double(ec), double(streaming)}),
                std::vector<double>({double(want.time), double(want.battery), double(want.memory), kLogVC[want.vc],
                                     double(55 + 3 * want.leq), double(want.ec), double(want.streaming)}))
          << c.what << " entry " << i;
    }
  }
  // By now the log and entry pointers have gone out of scope, so none of them holds a server.
  CoFreeUnusedLibraries();
}

TEST_F(DeviceFeaturesEndToEnd, ResetClearsTheLog) {
  qel::testing::RegisterServers({QEL_SERVER_PATH});
  sim::ProcessorDescription d;
  d.logHeader = {1, 2, 3, 4, 5, 6};
  sim::KC101Chip& chip = Part(14, d);
  for (int n = 0; n < 40; ++n) chip.AppendLogEntry(EntryNumber(n, true));
  ASSERT_EQ(Layer().ResetLog(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  EXPECT_GE(clock_.Slept(), 7000u);
  // The header page is cleared together with the ring.
  for (int page = 1842; page <= 1967; ++page) EXPECT_EQ(chip.LogPage(page), sim::KC101Chip::Page{}) << page;
  LONG words[6] = {9, 9, 9, 9, 9, 9}, actual = 0;
  VARIANT_BOOL corrupted = 0;
  com::ComPtr<IDataLog> log;
  // An all-zero header still passes its checksum, as the sum of zeros is zero, so reading a
  // cleared log succeeds and gives no entries.
  ASSERT_EQ(Layer().ReadLog(Programmer(), fLeft, 6, words, &actual, &corrupted, log.Out()), S_OK)
      << com::TakeErrorDescription();
  LONG count = -1;
  log->get_Count(&count);
  EXPECT_EQ(count, 0);
  log.Reset();
  CoFreeUnusedLibraries();
}

// Whether a stimulus runs to its end or fails on the way, the part must be left with stimulus mode
// 0 and its audio quiet. The failing calls matter most, because the caller gets an error while the
// part may already have been started.
TEST_F(DeviceFeaturesEndToEnd, EveryStimulusEndsSilent) {
  sim::KC101Chip& chip = Part(1);
  ASSERT_EQ(Layer().StimulateNoise(Programmer(), fLeft, 3, -20, 500), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(chip.StimulusMode(), 0);
  EXPECT_TRUE(chip.Quiet());
  // The top bit of byte 0 is the page's first bit.
  EXPECT_EQ(chip.RamPage(9)[0] >> 7, 1);  // section 0 was enabled in its filter page
  // The audio came on between the stimulus and the stop.
  std::vector<std::uint16_t> audio;
  // The mask ignores the lowest bit, so both audio commands match and are kept in the order sent.
  for (const auto& entry : chip.CommandLog())
    if ((entry.address & 0xFFFE) == 0x3000) audio.push_back(entry.address);
  EXPECT_EQ(audio, (std::vector<std::uint16_t>{0x3000, 0x3001}));

  // A start that fails on the wire after the stimulus page went in.
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kBlockWrite, 1});
  // The reply is lost, not the write, so the part has taken the page although the layer sees a
  // failure. The layer must therefore still stop the stimulus.
  EXPECT_NE(Layer().StimulateNoise(Programmer(), fLeft, 1, -30, 500), S_OK);
  com::TakeErrorDescription();
  EXPECT_EQ(chip.StimulusMode(), 0);
  EXPECT_TRUE(chip.Quiet());

  const int centres[3] = {0, 2, 4}, levels[3] = {-10, -20, -30};
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kBlockWrite, 1});
  EXPECT_NE(Layer().StimulateNoiseMultiple(Programmer(), fLeft, 3, centres, levels, 300), S_OK);
  com::TakeErrorDescription();
  EXPECT_EQ(chip.StimulusMode(), 0);
  EXPECT_TRUE(chip.Quiet());
}

TEST_F(DeviceFeaturesEndToEnd, DetectorsTrimmerLevelsAndTone) {
  sim::ProcessorDescription d;
  // Seventeen detectors are supplied but eighteen values are read; the last one must come back as
  // 0.
  for (std::uint32_t i = 0; i < 17; ++i) d.levelDetectors.push_back(i == 0 ? 0x01000 : 0x7FFFF - i);
  d.trimmerLevels = {11, 222, 3333, 44, 5, 0xFFFFF};
  sim::KC101Chip& chip = Part(13, d);
  double values[18];
  LONG actual = 0;
  ASSERT_EQ(Layer().ReadLevelDetectors(Programmer(), fLeft, 18, values, &actual), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(actual, 18);
  // The first detector has its own scale: 0x01000 is 4096 and reads as 2.0, while the others are
  // fractions of 0x7FFFF.
  EXPECT_EQ(values[0], 2.0);
  for (int i = 1; i < 17; ++i) EXPECT_DOUBLE_EQ(values[i], (0x7FFFF - i) / double(0x7FFFF)) << i;
  EXPECT_EQ(values[17], 0.0);

  double vc = 0;
  ASSERT_EQ(Layer().ReadVCLevel(Programmer(), fLeft, &vc), S_OK) << com::TakeErrorDescription();
  // The volume-control level is the second of the trimmer levels.
  EXPECT_EQ(vc, 222.0);
  LONG levels[6] = {};
  ASSERT_EQ(Layer().ReadTrimmerLevels(Programmer(), fLeft, 6, levels, &actual), S_OK);
  // 0xFFFFF must come back as a positive 20-bit number, not as -1.
  EXPECT_EQ(std::vector<LONG>(levels, levels + 6), (std::vector<LONG>{11, 222, 3333, 44, 5, 0xFFFFF}));

  Layer().SetClockFrequency(2048000.0f);
  // Setup takes no programmer: it only prepares the codes, and enabling sends them. The chip is
  // compared with the layer's own codes, so this checks their delivery, not their values.
  ASSERT_EQ(Layer().SetupToneGenerator(-20, 1500), S_OK);
  ASSERT_EQ(Layer().EnableToneGenerator(Programmer(), fLeft, VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip.ToneOn());
  EXPECT_EQ(chip.ToneFrequencyCode(), std::uint32_t(Layer().ToneFrequencyCode()));
  EXPECT_EQ(chip.ToneLevelCode(), std::uint32_t(Layer().ToneLevelCode()));
  ASSERT_EQ(Layer().EnableToneGenerator(Programmer(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(chip.ToneOn());

  ASSERT_EQ(Layer().Mute(Programmer(), fLeft, VARIANT_TRUE), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip.Quiet());
  // Turning the fade off also lifts the mute set just before.
  ASSERT_EQ(Layer().FadeOutAudio(Programmer(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_FALSE(chip.Quiet());
}

TEST_F(DeviceFeaturesEndToEnd, FeedbackPathAndItsDrain) {
  sim::KC101Chip& chip = Part(1);
  // Odd entries are negative, so a lost sign would show.
  for (int i = 0; i < 64; ++i) chip.FeedbackPath()[std::size_t(i)] = i % 2 ? -i : i * 1000;
  std::vector<LONG> path(68);
  LONG actual = 0;
  ASSERT_EQ(Layer().ReadFBPath(Programmer(), fLeft, 5, 68, path.data(), &actual), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(actual, 68);
  // The 64 coefficients start at index 4 of the 68 values and arrive scaled by 4096: entry 2 is
  // 2000 on the part and 8192000 here.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(path[std::size_t(4 + i)], (i % 2 ? -i : i * 1000) * 4096) << i;

  chip.MisnumberNextFeedbackPage(4, 5);  // the sixth page comes as page 4
  EXPECT_EQ(Layer().ReadFBPath(Programmer(), fLeft, 1, 68, path.data(), &actual), kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(),
            "An error occurred during the read of the feedback path.  Please try again. [TAVPL]");
  // After the error the part must be back at page 1. Otherwise the retry below would start in the
  // middle of a sequence and fail on its page numbers too.
  EXPECT_EQ(chip.NextFeedbackPage(), 1);
  ASSERT_EQ(Layer().ReadFBPath(Programmer(), fLeft, 1, 68, path.data(), &actual), S_OK) << com::TakeErrorDescription();
}

// The layer builds this frame itself, in single-wire form, so the same call on an I2C part has no
// effect. The test fixes that limit: the mute does not happen and the part counts a refused frame.
TEST_F(DeviceFeaturesEndToEnd, RawFramesAreForTheSingleWire) {
  sim::ProcessorDescription onI2C;
  onI2C.speaksI2C = true;
  sim::KC101Chip& chip = Attach(fRight, onI2C);
  Connect(fRight, true);
  CPal layer;
  ASSERT_EQ(layer.Init(Core(), 1), S_OK);
  // Taken after connecting, so only frames sent by the call below can raise the count.
  const std::uint64_t refused = chip.BadCrcFrames();
  layer.Mute(Programmer(), fRight, VARIANT_TRUE);
  com::TakeErrorDescription();
  // Over I2C the frame has no CRC and keeps its 0xB code: the part refuses it.
  EXPECT_FALSE(chip.Quiet());
  EXPECT_GT(chip.BadCrcFrames(), refused);
}

}  // namespace
}  // namespace pal
