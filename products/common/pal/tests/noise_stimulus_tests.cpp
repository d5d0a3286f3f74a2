// Noise stimuli, level detectors, the tone generator and the audio commands
// against the recording programmer: frames, waits on the clock, refusals,
// and the stop that follows every start.
#include <gtest/gtest.h>

#include "layer_fixture.h"
#include "pal_messages.h"

namespace pal {
namespace {

using testing::FieldOf;
using testing::PageOf;
using testing::RecordedTransfer;
using testing::Request;
using testing::Step;

// FailAt injects this code, and the calls must hand it back unchanged instead of turning it into
// one of their own.
constexpr HRESULT kFailed = MakeHResult(0x800405F2);
// The two audio frames differ only in bit 0x10 of the last byte, which is set to switch the sound
// off.
const std::vector<BYTE> kAudioOff{0x13, 0x00, 0x1B};
const std::vector<BYTE> kAudioOn{0x13, 0x00, 0x0B};

// The min keeps a frame shorter than three bytes from being read past its end.
std::vector<BYTE> Head(const testing::RecordedRequest& r) {
  return std::vector<BYTE>(r.data.begin(), r.data.begin() + std::min<std::size_t>(3, r.data.size()));
}

class NoiseTest : public testing::LayerTest {};

TEST_F(NoiseTest, StimulusFramesLevelAndMode) {
  CPal& layer = Layer(1, 1);
  // The answered page holds a marker in bits 0 to 7 and mode 2 in bits 245 to 247, so the frames
  // show which bits a stimulus replaces and which it keeps.
  programmer_->Answer(524, PageOf({{0, 7, 0xA5}, {245, 247, 2}}));
  ASSERT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, 2, -20, 300), S_OK) << com::TakeErrorDescription();
  const auto t = Take();
  // One stimulus is three transfers: the page is read, the start is written, and the stop is
  // written.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 524)}}));
  ASSERT_EQ(t[1].memory, 100);
  ASSERT_EQ(t[1].requests.size(), 4u);
  EXPECT_EQ(Head(t[1].requests[0]), (std::vector<BYTE>{0x30, 0x20, 0xCB}));
  // The level goes out as 127 plus the dB value, so -20 becomes 107. The page lies behind three
  // head bytes, which the last argument of FieldOf skips.
  EXPECT_EQ(FieldOf(t[1].requests[0].data, 238, 244, 3), 107);
  EXPECT_EQ(FieldOf(t[1].requests[0].data, 245, 247, 3), 4);
  EXPECT_EQ(FieldOf(t[1].requests[0].data, 0, 7, 3), 0xA5);  // the rest of the page is kept
  EXPECT_EQ(Head(t[1].requests[1]), (std::vector<BYTE>{0x30, 0x22, 0x4B}));
  EXPECT_EQ(Head(t[1].requests[2]), (std::vector<BYTE>{0x30, 0x22, 0x8B}));
  // Sections 0 and 1 of the 32 kHz table at centre 2, then section 2 alone (3 stays off).
  const auto& a = t[1].requests[1].data;
  EXPECT_EQ(FieldOf(a, 0, 0, 3), 1);
  EXPECT_EQ(FieldOf(a, 1, 16, 3), 377);
  EXPECT_EQ(FieldOf(a, 49, 64, 3), 30680);  // Den1 negated: -(-30680)
  EXPECT_EQ(FieldOf(a, 81, 81, 3), 1);
  EXPECT_EQ(FieldOf(a, 82, 97, 3), 60);
  const auto& b = t[1].requests[2].data;
  EXPECT_EQ(FieldOf(b, 1, 16, 3), 2445);
  EXPECT_EQ(FieldOf(b, 81, 81, 3), 0);
  EXPECT_EQ(FieldOf(b, 82, 97, 3), 16384);  // a pass-through section
  // The sound is switched on only after the page and the filter sections are in place. The stop
  // below goes the other way and switches the sound off before it writes the page.
  EXPECT_EQ(t[1].requests[3].data, kAudioOn);
  ASSERT_EQ(t[2].requests.size(), 2u);
  EXPECT_EQ(t[2].memory, 100);
  EXPECT_EQ(t[2].requests[0].data, kAudioOff);
  // The stop writes mode 0, not the 2 that was read at first, and leaves the level as the start
  // set it.
  EXPECT_EQ(FieldOf(t[2].requests[1].data, 245, 247, 3), 0);
  EXPECT_EQ(FieldOf(t[2].requests[1].data, 238, 244, 3), 107);
}

TEST_F(NoiseTest, WaitsByRateAndLength) {
  struct Case {
    int rate;
    int duration;
    std::uint64_t single;
    std::uint64_t series;  // two stimuli
  };
  // A single stimulus waits its length less 110 at rate 1 or 160 at rate 0, and not at all if that
  // is negative: 300 gives 190 or 140, and 100 at rate 1 gives 0. A series takes off 80 at both
  // rates and then adds a pause of 1000 after each stimulus, so a length of 50 still waits 1000
  // each time.
  const Case cases[] = {{1, 300, 190, 2 * (220 + 1000)}, {0, 300, 140, 2 * (220 + 1000)}, {1, 100, 0, 2 * (20 + 1000)},
                        {0, 150, 0, 2 * (70 + 1000)},    {0, 160, 0, 2 * (80 + 1000)},    {0, 50, 0, 2 * 1000}};
  for (const Case& c : cases) {
    CPal& layer = Layer(4, c.rate);
    clock_.ResetSlept();
    ASSERT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, 0, -40, c.duration), S_OK);
    EXPECT_EQ(clock_.Slept(), c.single) << c.rate << " " << c.duration;
    clock_.ResetSlept();
    // Centre 5 and level -127 are the last values accepted at their ends; 6 and -128 are refused
    // in the next test.
    const int centres[2] = {0, 5}, levels[2] = {-10, -127};
    ASSERT_EQ(layer.StimulateNoiseMultiple(programmer_.Get(), fLeft, 2, centres, levels, c.duration), S_OK);
    EXPECT_EQ(clock_.Slept(), c.series) << c.rate << " " << c.duration;
  }
}

TEST_F(NoiseTest, RefusalsTouchNoDevice) {
  for (int kind : {6, 8}) {
    CPal& layer = Layer(kind);
    EXPECT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, 0, -20, 300), kPalDeviceError);
    EXPECT_EQ(com::TakeErrorDescription(), "The connected product does not support this functionality. [TAVPL]");
  }
  CPal& layer = Layer(1);
  // One step past each end of both ranges: levels -128 and 1, centres 6 and -1.
  const std::pair<int, int> bad[] = {{0, -128}, {0, 1}, {6, -20}, {-1, -20}};
  for (auto [centre, level] : bad) {
    EXPECT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, centre, level, 300), E_INVALIDARG) << centre << level;
    // The bad entry comes second, so a series that checked each stimulus only when its turn came
    // would already have played the first one and failed the check for no calls below.
    const int centres[2] = {0, centre}, levels[2] = {-20, level};
    EXPECT_EQ(layer.StimulateNoiseMultiple(programmer_.Get(), fLeft, 2, centres, levels, 300), E_INVALIDARG);
    com::TakeErrorDescription();
  }
  EXPECT_TRUE(programmer_->Calls().empty());
}

TEST_F(NoiseTest, EveryStartIsStopped) {
  CPal& layer = Layer(1);
  // Writes are counted from the call to FailAt, and without a count the first one fails.
  programmer_->FailAt(Step::kWrite, kFailed);  // the start
  EXPECT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, 1, -30, 300), kFailed);
  EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.");
  auto t = Take();
  // The failed start is recorded too: page read, failed start, then the stop that is sent all the
  // same.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].requests.at(0).data, kAudioOff);
  // A start that failed has nothing to play, so its wait is left out.
  EXPECT_EQ(clock_.Slept(), 0u);

  // A failed stop still switches the sound off.
  programmer_->FailAt(Step::kWrite, kFailed, 2);
  EXPECT_EQ(layer.StimulateNoise(programmer_.Get(), fLeft, 1, -30, 300), kFailed);
  EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.");
  t = Take();
  // Page read, start, failed stop, and then one more write that carries only the audio-off frame.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[3], (RecordedTransfer{"Write", 0, 100, {Request(0, 0, kAudioOff)}}));

  // In a series a failed start is stopped and the next stimulus still plays.
  const int centres[3] = {0, 1, 2}, levels[3] = {-10, -20, -30};
  programmer_->FailAt(Step::kWrite, kFailed, 3);  // the second start
  clock_.ResetSlept();
  // The first failure is what the series returns, even though the third stimulus starts and stops
  // without error.
  EXPECT_EQ(layer.StimulateNoiseMultiple(programmer_.Get(), fLeft, 3, centres, levels, 300), kFailed);
  com::TakeErrorDescription();
  t = Take();
  ASSERT_EQ(t.size(), 7u);  // one page read, then start and stop three times
  for (int i : {2, 4, 6}) EXPECT_EQ(t[std::size_t(i)].requests.at(0).data, kAudioOff) << i;
  // Only the two stimuli that started are waited for; the failed one adds neither its length nor
  // the pause after it.
  EXPECT_EQ(clock_.Slept(), 2u * (220 + 1000));
}

TEST_F(NoiseTest, SeriesArrays) {
  CPal& layer = Layer(1);
  // The arrays have lower bound 1, so index 3 below is the last element. Elements that are not put
  // stay zero, which is both a valid centre and a valid level.
  com::SafeArray centres(SafeArrayCreateVector(VT_I4, 1, 3)), levels(SafeArrayCreateVector(VT_I4, 1, 3));
  LONG index = 3, value = -5;
  SafeArrayPutElement(levels.Get(), &index, &value);
  SAFEARRAY *c = centres.Get(), *l = levels.Get(), *missing = nullptr;
  // A missing level array is not an error: the call succeeds and leaves the device alone.
  EXPECT_EQ(layer.StimulateNoiseMultipleSafe(programmer_.Get(), fLeft, &c, &missing, 300, 3), S_OK);
  EXPECT_TRUE(programmer_->Calls().empty());
  EXPECT_EQ(layer.StimulateNoiseMultipleSafe(programmer_.Get(), fLeft, &c, &l, 300, 4), MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The array must be as large as specified.");
  // A count of -1 takes the whole array, here three stimuli and so one read plus three starts and
  // stops.
  ASSERT_EQ(layer.StimulateNoiseMultipleSafe(programmer_.Get(), fLeft, &c, &l, 300, -1), S_OK);
  const auto t = Take();
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(FieldOf(t[5].requests[0].data, 238, 244, 3), 122);  // the third level, from the lower bound on
}

TEST_F(NoiseTest, LevelDetectors) {
  CPal& layer = Layer(14);
  // Each value takes 20 bits. The first page holds values 0 to 8 and the second holds 9 to 17, so
  // bits 140 to 159 of the second page are value 16.
  std::initializer_list<testing::PageField> first = {{0, 19, 0x01000}, {20, 39, 0x7FFFF}, {160, 179, 0x40000}};
  programmer_->Answer(0x5800, PageOf(first));
  programmer_->Answer(0x0800, PageOf({{0, 19, 0x7FFFF}, {140, 159, 0x7FFFF}}));
  struct Case {
    LONG n;
    LONG actual;
    std::size_t reads;  // after the stimulus page
  };
  // Nine values still fit the first page and need one read, while 12 need both. A request for 30
  // is cut to the 18 that exist.
  for (const Case& c : {Case{4, 4, 1}, Case{12, 12, 2}, Case{30, 18, 2}, Case{9, 9, 1}}) {
    double values[18];
    // Filled with -1.0 so that a value the call never writes cannot pass for a reading.
    std::fill_n(values, 18, -1.0);
    LONG actual = 0;
    ASSERT_EQ(layer.ReadLevelDetectors(programmer_.Get(), fLeft, c.n, values, &actual), S_OK);
    EXPECT_EQ(actual, c.actual);
    const auto t = Take();
    ASSERT_EQ(t.size(), 1 + c.reads);
    EXPECT_EQ(t[0].requests.at(0).subAddress, 524);
    // Value 0 has a scale of its own: 0x01000 reads as 2.0 here and 0x1F000 as 0.5 further down,
    // where division by 0x7FFFF would give about 0.008 and 0.24. The values after it are plain
    // fractions of 0x7FFFF.
    EXPECT_EQ(values[0], 2.0);
    EXPECT_EQ(values[1], 1.0);
    if (c.n > 8) {
      EXPECT_DOUBLE_EQ(values[8], 0x40000 / double(0x7FFFF));
    }
    if (c.n > 16) {
      EXPECT_EQ(values[16], 1.0);
    }
    if (c.n > 17) {
      EXPECT_EQ(values[17], 0.0);
    }
  }
  programmer_->Answer(0x5800, PageOf({{0, 19, 0x1F000}}));
  double values[4];
  LONG actual = 0;
  ASSERT_EQ(layer.ReadLevelDetectors(programmer_.Get(), fLeft, 4, values, &actual), S_OK);
  EXPECT_EQ(values[0], 0.5);
  Take();

  // The noise-only tinnitus modes block the detectors.
  for (int mode : {3, 4, 5}) {
    programmer_->Answer(524, PageOf({{245, 247, mode}}));
    EXPECT_EQ(layer.ReadLevelDetectors(programmer_.Get(), fLeft, 4, values, &actual), kPalDeviceError);
    EXPECT_EQ(com::TakeErrorDescription(),
              "Channel Level Detectors cannot be read while Noise Only options are selected for Tinnitus. [TAVPL]");
  }
  // One transfer for each refused mode: the mode page is read and the detector pages are not.
  EXPECT_EQ(Take().size(), 3u);
  CPal& other = Layer(4);
  ASSERT_EQ(other.ReadLevelDetectors(programmer_.Get(), fLeft, 4, values, &actual), S_OK);
  // Kind 4 reads the detectors straight away, without the mode page that kind 14 reads first.
  EXPECT_EQ(Take().size(), 1u);

  com::SafeArray detectors;
  ASSERT_EQ(other.ReadLevelDetectorsSafe(programmer_.Get(), fLeft, 30, detectors.Out()), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(detectors.Get(), 1, &upper);
  EXPECT_EQ(upper, 17);
}

TEST_F(NoiseTest, ToneGeneratorCodes) {
  CPal& layer = Layer(1);
  layer.SetClockFrequency(0);
  EXPECT_EQ(layer.SetupToneGenerator(0, 1000), kPalConfigError);  // no division by a zero clock
  EXPECT_EQ(com::TakeErrorDescription(), "The chip clock frequency is not set.");
  layer.SetClockFrequency(2048000.0f);
  // -6.0206 dB is a hair under one half, so the product lies just below 262143.5 and rounds down.
  ASSERT_EQ(layer.SetupToneGenerator(-6.0206, 1000), S_OK);
  EXPECT_EQ(layer.ToneLevelCode(), 262143);     // half of 2^19 - 1, rounded
  EXPECT_EQ(layer.ToneFrequencyCode(), 65536);  // 1000 x 2^20 x 128 / 2048000
  // The setup only works out and keeps the two codes; they reach the device when the generator is
  // enabled.
  EXPECT_TRUE(programmer_->Calls().empty());
  ASSERT_EQ(layer.EnableToneGenerator(programmer_.Get(), fRight, VARIANT_TRUE), S_OK);
  ASSERT_EQ(layer.EnableToneGenerator(programmer_.Get(), fRight, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Take(), (std::vector<RecordedTransfer>{
                        {"Write", 1, -1, {Request(48, 0x7803, PageOf({{0, 19, 65536}, {20, 39, 262143}}))}},
                        {"Write", 1, -1, {Request(16, 0x7801)}}}));
}

TEST_F(NoiseTest, MuteAndFadeOnAnySetFlag) {
  CPal& layer = Layer(1);
  // VARIANT_TRUE is -1, so the plain 1 checks that a set flag is recognised by being non-zero and
  // not by comparison with VARIANT_TRUE.
  const std::pair<VARIANT_BOOL, const std::vector<BYTE>*> cases[] = {
      {VARIANT_TRUE, &kAudioOff}, {1, &kAudioOff}, {0, &kAudioOn}};
  for (auto [flag, frame] : cases) {
    ASSERT_EQ(layer.Mute(programmer_.Get(), fLeft, flag), S_OK);
    ASSERT_EQ(layer.FadeOutAudio(programmer_.Get(), fLeft, flag), S_OK);
    const RecordedTransfer expected{"Write", 0, 100, {Request(0, 0, *frame)}};
    EXPECT_EQ(Take(), (std::vector<RecordedTransfer>{expected, expected})) << flag;
  }
}

}  // namespace
}  // namespace pal
