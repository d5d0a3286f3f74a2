// The bytes the device operations send and the waits between them, on the
// recording programmer: command words, the simple operations, level
// detectors, the log reset, indicators and noise stimuli.
#include <cmath>

#include "device_commands_hx850.h"
#include "hx850_test_support.h"
#include "layer_fixture_hx850.h"
#include "recording_programmer.h"

namespace hx850::test {
namespace {

using pal::testing::RecordedTransfer;
using pal::testing::RecordingProgrammer;
using pal::testing::Step;
using Bytes = std::vector<BYTE>;

Bytes W(int code, int address, int qualifier = 0) {
  const auto b = CommandWord{code, address, qualifier}.Bytes();
  return Bytes(b.begin(), b.end());
}

Bytes WithPayload(Bytes head, const Bytes& payload = Bytes(32, 0)) {
  head.insert(head.end(), payload.begin(), payload.end());
  return head;
}

Bytes Head(const Bytes& request) { return Bytes(request.begin(), request.begin() + 3); }

Page PayloadOf(const Bytes& request) {
  Page p{};
  std::copy_n(request.begin() + 3, 32, p.begin());
  return p;
}

TEST(CommandWordHx850, PacksCodeAddressLsbFirstQualifierAndTail) {
  const struct {
    CommandWord word;
    Bytes bytes;
  } cases[] = {
      {{36, 944}, {0x24, 0x1B, 0x8B}},       {{40, 70}, {0x28, 0xC4, 0x0B}},    {{56, 436}, {0x38, 0x5B, 0x0B}},
      {{62, 4}, {0x3E, 0x40, 0x0B}},         {{104, 81}, {0x69, 0x14, 0x0B}},   {{106, 81}, {0x6B, 0x14, 0x0B}},
      {{112, 169}, {0x71, 0x2A, 0x0B}},      {{112, 181}, {0x71, 0x5A, 0x0B}},  {{112, 177}, {0x71, 0x1A, 0x0B}},
      {{112, 173}, {0x71, 0x6A, 0x0B}},      {{114, 3}, {0x73, 0x80, 0x0B}},    {{122, 1, 1}, {0x7B, 0x00, 0x1B}},
      {{126, 1}, {0x7F, 0x00, 0x0B}},        {{128, 0}, {0x80, 0x00, 0x0B}},    {{228, 1842}, {0xE4, 0x99, 0xCB}},
      {{228, 944}, {0xE4, 0x1B, 0x8B}},      {{228, 1967}, {0xE5, 0xEB, 0xCB}}, {{248, 436}, {0xF8, 0x5B, 0x0B}},
      {{254, 0}, {0xFE, 0x00, 0x0B}},        {{254, 2}, {0xFE, 0x80, 0x0B}},    {{254, 8}, {0xFE, 0x20, 0x0B}},
      {{254, 12}, {0xFE, 0x60, 0x0B}},       {{248, 1028}, {0xF8, 0x40, 0x4B}}, {{248, 1044}, {0xF8, 0x50, 0x4B}},
      {{56, 1028 + 80}, {0x38, 0x54, 0x4B}}, {{127, 3}, {0x7F, 0x80, 0x0B}},    {{127, 7}, {0x7F, 0xC0, 0x0B}},
      {{127, 31}, {0x7F, 0xF0, 0x0B}},       {{123, 1, 1}, {0x7B, 0x00, 0x1B}}, {{123, 1, 0}, {0x7B, 0x00, 0x0B}},
      {{251, 3}, {0xFB, 0x80, 0x0B}},        {{56, 56}, {0x38, 0x38, 0x0B}},    {{56, 152}, {0x38, 0x32, 0x0B}},
      {{56, 168}, {0x38, 0x2A, 0x0B}},       {{228, 16}, {0xE4, 0x10, 0x0B}},
  };
  for (const auto& c : cases) {
    const auto b = c.word.Bytes();
    EXPECT_EQ(Bytes(b.begin(), b.end()), c.bytes) << c.word.Code << "@" << c.word.Address;
  }
}

class DeviceCommandsTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    pal_->SetDeviceClock(&clock_);
  }
  void TearDown() override {
    prg_.Reset();
    LayerTest::TearDown();
  }
  void As(int hybrid, int sampleRateIndex = 1) {
    InitAs(hybrid);
    pal_->State().SampleRateIndex = sampleRateIndex;
  }
  const std::vector<RecordedTransfer>& T() const { return prg_->Transfers(); }
  std::vector<Bytes> Sent(std::size_t i) const {
    std::vector<Bytes> out;
    for (const auto& r : T().at(i).requests) out.push_back(r.data);
    return out;
  }
  std::vector<std::string> TransferKinds() const {
    std::vector<std::string> out;
    for (const auto& t : T()) out.push_back(t.method + "(" + std::to_string(t.memory) + ")");
    return out;
  }

  kwo::ManualDeviceClock clock_;
  com::ComPtr<RecordingProgrammer> prg_ = com::Make<RecordingProgrammer>();
};

TEST_F(DeviceCommandsTest, VersionFirmwareAndMemoryNumberComeFromTheirBlocks) {
  As(kHybrid35);
  prg_->Answer(6, {0x47, 'A', 'B', 'C', 'D', 'E', 'F'});
  prg_->Answer(4, {0, 0, 0x2F});
  int major = 0, minor = 0, memory = 0;
  ASSERT_EQ(pal_->ReadAlgVersion(prg_.Get(), fRight, &major, &minor), S_OK);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 7);
  BSTR id = nullptr;
  ASSERT_EQ(pal_->ReadFirmwareID(prg_.Get(), fRight, &id), S_OK);
  EXPECT_EQ(std::u16string(id), u"ABCDEF 1.7");
  SysFreeString(id);
  ASSERT_EQ(pal_->ReadMemNo(prg_.Get(), fRight, &memory), S_OK);
  EXPECT_EQ(memory, 2);
  ASSERT_EQ(T().size(), 3u);
  EXPECT_EQ(T()[0], (RecordedTransfer{"ReadEx", 1, -1, {pal::testing::Request(38, 6)}}));
  EXPECT_EQ(T()[2].requests, std::vector{pal::testing::Request(38, 4)});
  EXPECT_EQ(prg_->Calls().front(), "GetEmpty(1, 0, KC155)");

  prg_->FailAt(Step::kReadEx, E_FAIL);
  EXPECT_EQ(pal_->ReadAlgVersion(prg_.Get(), fRight, &major, &minor), E_FAIL);
  EXPECT_EQ(minor, 7);
}

TEST_F(DeviceCommandsTest, MuteOnAnyNonZeroFlagAndFreezeOnlyOnLaterHybrids) {
  As(kHybrid33);
  for (VARIANT_BOOL flag : {VARIANT_TRUE, VARIANT_BOOL(1), VARIANT_FALSE}) {
    prg_->ClearRecords();
    ASSERT_EQ(pal_->Mute(prg_.Get(), fLeft, flag), S_OK);
    EXPECT_EQ(T().at(0), (RecordedTransfer{"Write", 0, -1, {pal::testing::Request(18, flag ? 43 : 42)}})) << flag;
  }
  prg_->ClearRecords();
  ASSERT_EQ(pal_->EnableADMFreeze(prg_.Get(), fLeft, 1), S_OK);
  ASSERT_EQ(pal_->EnableADMFreeze(prg_.Get(), fLeft, 0), S_OK);
  EXPECT_EQ(Sent(0), std::vector<Bytes>{W(254, 8)});
  EXPECT_EQ(Sent(1), std::vector<Bytes>{W(254, 12)});
  EXPECT_EQ(T()[0].memory, 100);

  pal_->SetHybridValue(kHybrid31);
  prg_->ClearRecords();
  EXPECT_EQ(pal_->EnableADMFreeze(prg_.Get(), fLeft, 1), kDeviceError);
  EXPECT_EQ(Reported(), "The connected product does not support this functionality. [BXNL]");
  EXPECT_TRUE(prg_->Calls().empty());
}

TEST_F(DeviceCommandsTest, LiveValueIsQ14BothWaysAndAFailedReadKeepsTheWeight) {
  As(kHybrid35);
  for (auto [value, hi, lo] : {std::tuple{-0.5, 0xE0, 0x00}, {2.0, 0x80, 0x00}, {0.25, 0x10, 0x00}}) {
    prg_->ClearRecords();
    ASSERT_EQ(pal_->WriteDeviceValue(prg_.Get(), fLeft, value), S_OK);
    Bytes payload(32, 0);
    payload[0] = BYTE(hi), payload[1] = BYTE(lo);
    EXPECT_EQ(Sent(0), std::vector<Bytes>{WithPayload(W(62, 4), payload)}) << value;
  }
  prg_->ClearRecords();
  prg_->Answer(0, {0xC0, 0x00});
  double value = 0;
  ASSERT_EQ(pal_->ReadDeviceValue(prg_.Get(), fLeft, &value), S_OK);
  EXPECT_EQ(value, -1.0);
  EXPECT_EQ(TransferKinds(), (std::vector<std::string>{"Write(100)", "ReadEx(-1)"}));
  EXPECT_EQ(Sent(0), std::vector<Bytes>{W(254, 0)});
  EXPECT_EQ(T()[1].requests.at(0).address, 0);

  prg_->Answer(0, {0x20, 0x00});
  ASSERT_EQ(pal_->SetLivePolarPlotParams(prg_.Get(), fLeft), S_OK);
  EXPECT_EQ(pal_->LivePolarWeight(), 0.5);
  for (Step step : {Step::kWrite, Step::kReadEx}) {
    prg_->FailAt(step, E_FAIL);
    EXPECT_EQ(pal_->SetLivePolarPlotParams(prg_.Get(), fLeft), E_FAIL);
    EXPECT_EQ(pal_->LivePolarWeight(), 0.5);
  }
  prg_->FailAt(Step::kWrite, E_FAIL);
  EXPECT_EQ(pal_->WriteDeviceValue(prg_.Get(), fLeft, 1.0), E_FAIL);
}

TEST_F(DeviceCommandsTest, ToneGeneratorSendsItsStepsWithTwoSettlingPauses) {
  As(kHybrid35, 0);
  pal_->SetToneSettings(1000, 0);
  ASSERT_EQ(pal_->EnableToneGenerator(prg_.Get(), fLeft, VARIANT_TRUE), S_OK);
  ASSERT_EQ(T().size(), 2u);
  const auto first = Sent(0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(Bytes(first[0].begin(), first[0].begin() + 3), W(40, 70));
  const Page tone = PayloadOf(first[0]);
  EXPECT_EQ(Bits(tone, 0, 15), 4096u);
  EXPECT_EQ(Bits(tone, 16, 24), 15u);
  EXPECT_EQ(Bits(tone, 25, 44), 524287u);
  EXPECT_EQ(Bits(tone, 45, 255), 0u);
  EXPECT_EQ(first[1], W(112, 169));
  EXPECT_EQ(Sent(1), (std::vector<Bytes>{W(104, 81), W(112, 181)}));
  EXPECT_EQ(clock_.Slept(), 384u);
  EXPECT_EQ(clock_.SleepCount(), 2u);

  pal_->SetHybridValue(kHybrid33);
  prg_->ClearRecords();
  ASSERT_EQ(pal_->EnableToneGenerator(prg_.Get(), fLeft, VARIANT_TRUE), S_OK);
  EXPECT_EQ(Sent(0), std::vector<Bytes>{W(112, 169)});

  // The first write's failure does not stop the switch; the last one's is the answer.
  prg_->ClearRecords();
  prg_->FailAt(Step::kWrite, E_FAIL);
  ASSERT_EQ(pal_->EnableToneGenerator(prg_.Get(), fLeft, VARIANT_FALSE), S_OK);
  EXPECT_EQ(Sent(0), std::vector<Bytes>{W(112, 177)});
  EXPECT_EQ(Sent(1), (std::vector<Bytes>{W(106, 81), W(112, 173)}));
  prg_->FailAt(Step::kWrite, E_FAIL, 2);
  EXPECT_EQ(pal_->EnableToneGenerator(prg_.Get(), fLeft, VARIANT_FALSE), E_FAIL);
}

Bytes NoiseModePage(int mode) {
  Page p{};
  PutBits(p, 245, 247, std::uint64_t(mode));
  return Bytes(p.begin(), p.end());
}

TEST_F(DeviceCommandsTest, LevelDetectorsReadWhatTheCountAndHybridAsk) {
  As(kHybrid33);
  prg_->Answer(50, {0x7F, 0xFF, 0xFF});
  prg_->Answer(65, {0x01, 0x02, 0x03, 0x04, 0x80});
  double data[20] = {};
  LONG actual = 0;
  ASSERT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 4, data, &actual), S_OK);
  EXPECT_EQ(actual, 4);
  EXPECT_NEAR(data[0], 8388607.0 / 524287.0, 1e-12);
  EXPECT_EQ(data[2], 2.0);
  EXPECT_EQ(data[3], 4.0);
  // The noise page, then the detectors; no channel read for four values.
  ASSERT_EQ(TransferKinds(), (std::vector<std::string>{"ReadEx(-1)", "ReadEx(-1)"}));
  EXPECT_EQ(T()[0].requests, std::vector{pal::testing::Request(38, 112)});
  EXPECT_EQ(T()[1].requests,
            (std::vector{pal::testing::Request(34, 50), pal::testing::Request(34, 51), pal::testing::Request(34, 65)}));

  prg_->ClearRecords();
  ASSERT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 20, data, &actual), S_OK);
  EXPECT_EQ(actual, 14);
  ASSERT_EQ(T().size(), 3u);
  EXPECT_EQ(T()[2].memory, 100);
  EXPECT_EQ(Sent(2), (std::vector<Bytes>{W(254, 2), WithPayload(W(128, 0))}));

  pal_->SetHybridValue(kHybrid32);
  prg_->ClearRecords();
  std::fill(std::begin(data), std::end(data), 9.0);
  ASSERT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 20, data, &actual), S_OK);
  EXPECT_EQ(actual, 14);
  EXPECT_EQ(T().size(), 1u);
  for (int k = 6; k < 14; ++k) EXPECT_EQ(data[k], 0.0) << k;
  EXPECT_EQ(data[14], 9.0);

  double vc = 0;
  prg_->ClearRecords();
  ASSERT_EQ(pal_->ReadVCLevel(prg_.Get(), fLeft, &vc), S_OK);
  EXPECT_EQ(vc, 9.0);  // bits 25..32
  EXPECT_EQ(T().size(), 1u);
}

TEST_F(DeviceCommandsTest, NoiseOnlyProgramsStopTheDetectorsBeforeTheyAreRead) {
  As(kHybrid35);
  double data[14] = {};
  LONG actual = -1;
  for (int mode : {3, 4}) {
    prg_->ClearRecords();
    prg_->Answer(112, NoiseModePage(mode));
    EXPECT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 14, data, &actual), kDeviceError);
    EXPECT_EQ(Reported(),
              "Channel Level Detectors cannot be read while Noise Only options are selected for Tinnitus. [BXNL]");
    EXPECT_EQ(T().size(), 1u);
    EXPECT_EQ(actual, -1);
  }
  prg_->Answer(112, NoiseModePage(2));
  EXPECT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 14, data, &actual), S_OK);
  // A noise page that cannot be read skips the guard.
  prg_->Answer(112, NoiseModePage(4));
  prg_->FailAt(Step::kReadEx, E_FAIL);
  EXPECT_EQ(pal_->ReadLevelDetectors(prg_.Get(), fLeft, 6, data, &actual), S_OK);

  SAFEARRAY* held = SafeArrayCreateVector(VT_R8, 0, 1);
  EXPECT_EQ(pal_->ReadLevelDetectorsSafe(prg_.Get(), fLeft, 3, &held), kBadArgument);
  SafeArrayDestroy(held);
}

TEST_F(DeviceCommandsTest, ResetLogHoldsLoggingOffClearsThePagesAndRestartsByFirmware) {
  As(kHybrid35);
  prg_->Answer(6, {0x46});
  ASSERT_EQ(pal_->ResetLog(prg_.Get(), fLeft), E_NOTIMPL);  // the fake's Init
  EXPECT_EQ(TransferKinds(), (std::vector<std::string>{"ReadEx(100)", "Write(100)", "Write(100)", "ReadEx(100)",
                                                       "Write(100)", "ReadEx(-1)", "Write(100)"}));
  EXPECT_EQ(Sent(0), (std::vector<Bytes>{W(248, 436), WithPayload(W(128, 0))}));
  EXPECT_EQ(Head(Sent(1).at(0)), W(56, 436));
  const auto pages = Sent(2);
  ASSERT_EQ(pages.size(), 126u);
  EXPECT_EQ(pages.front(), WithPayload(W(36, 1842)));
  EXPECT_EQ(pages.back(), WithPayload(W(36, 1967)));
  EXPECT_EQ(Sent(6), (std::vector<Bytes>{W(122, 1, 1), W(114, 3)}));
  EXPECT_EQ(prg_->Calls().back(), "Init");
  EXPECT_EQ(clock_.Slept(), 10000u);

  prg_->ClearRecords();
  clock_.ResetSlept();
  prg_->Answer(6, {0x47});
  ASSERT_EQ(pal_->ResetLog(prg_.Get(), fLeft), S_OK);
  EXPECT_EQ(Sent(6), std::vector<Bytes>{W(126, 1)});
  EXPECT_EQ(clock_.Slept(), 7000u);

  // Hybrid 33 clears its 16 pages and always restarts the older way.
  pal_->SetHybridValue(kHybrid33);
  prg_->ClearRecords();
  clock_.ResetSlept();
  pal_->ResetLog(prg_.Get(), fLeft);
  EXPECT_EQ(Sent(2).size(), 16u);
  EXPECT_EQ(Sent(2).front(), WithPayload(W(36, 944)));
  EXPECT_EQ(clock_.Slept(), 3000u);

  // A failed clearing still puts logging back on.
  prg_->ClearRecords();
  prg_->FailAt(Step::kWrite, E_FAIL, 2);
  EXPECT_EQ(pal_->ResetLog(prg_.Get(), fLeft), E_FAIL);
  EXPECT_EQ(TransferKinds(),
            (std::vector<std::string>{"ReadEx(100)", "Write(100)", "Write(100)", "ReadEx(100)", "Write(100)"}));

  pal_->SetHybridValue(kHybrid32);
  prg_->ClearRecords();
  EXPECT_EQ(pal_->ResetLog(prg_.Get(), fLeft), kDeviceError);
  EXPECT_TRUE(prg_->Calls().empty());
}

TEST_F(DeviceCommandsTest, LogLengthTakesOneToOneHundredTwentyFivePages) {
  LONG length = 0;
  ASSERT_EQ(pal_->GetLogLength(&length), S_OK);
  EXPECT_EQ(length, 125);
  for (LONG bad : {0, 126, -1}) {
    EXPECT_EQ(pal_->SetLogLength(bad), kDeviceError);
    EXPECT_EQ(Reported(), "The number of log pages to read must be between 1 and 125. [BXNL]");
  }
  EXPECT_EQ(pal_->SetLogLength(1), S_OK);
  EXPECT_EQ(pal_->SetLogLength(125), S_OK);
  pal_->GetLogLength(&length);
  EXPECT_EQ(length, 125);
}

TEST_F(DeviceCommandsTest, IndicatorsStoreCoefficientsAndBoostedAmplitudes) {
  As(kHybrid35, 0);
  const double f[6] = {1000, 7000, 8000, 3000, 500, 1600};
  const int amp[6] = {20, 50, 10, 5, 7, 62}, start[6] = {1, 2, 3, 4, 5, 127}, end[6] = {6, 7, 8, 9, 10, 11},
            decay[6] = {0, 1, 2, 3, 4, 15};
  ASSERT_EQ(pal_->SetIndicator(prg_.Get(), fLeft, 5, 6, f, amp, start, end, decay, VARIANT_TRUE, 99), S_OK);
  ASSERT_EQ(T().size(), 1u);
  EXPECT_EQ(T()[0].memory, 100);
  const Bytes sent = Sent(0).at(0);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), W(56, 1028 + 80));
  const Page p = PayloadOf(sent);
  EXPECT_EQ(Bits(p, 108, 123), 12785u);
  EXPECT_EQ(Bits(p, 204, 209), 20u);
  EXPECT_EQ(Bits(p, 210, 215), 63u);               // 50 + 20, held at the top
  EXPECT_EQ(Bits(p, 108 + 32, 123 + 32), 65534u);  // 8000 Hz goes as 7990 Hz, at the top code
  EXPECT_EQ(Bits(p, 204 + 18, 209 + 18), 7u);      // 3000 Hz: + 2
  EXPECT_EQ(Bits(p, 204 + 24, 209 + 24), 7u);      // below 1500 Hz unchanged
  EXPECT_EQ(Bits(p, 204 + 30, 209 + 30), 63u);     // 62 + 1
  EXPECT_EQ(Bits(p, 35, 41), 127u);
  EXPECT_EQ(Bits(p, 84 + 20, 87 + 20), 15u);
  EXPECT_EQ(Bits(p, 240, 246), 99u);
  EXPECT_EQ(Bits(p, 247, 247), 1u);
  EXPECT_EQ(Bits(p, 248, 255), 0u);

  prg_->ClearRecords();
  ASSERT_EQ(pal_->PlayIndicator(prg_.Get(), fLeft, 7), S_OK);
  EXPECT_EQ(Sent(0), std::vector<Bytes>{W(127, 31)});

  SAFEARRAY* arrays[5] = {SafeArrayCreateVector(VT_R8, 0, 5)};
  for (int i = 1; i < 5; ++i) arrays[i] = SafeArrayCreateVector(VT_I4, 0, 5);
  EXPECT_EQ(pal_->SetIndicatorSafe(prg_.Get(), fLeft, 0, &arrays[0], &arrays[1], &arrays[2], &arrays[3], &arrays[4],
                                   VARIANT_FALSE, 0, -1),
            kBadArgument);
  EXPECT_EQ(Reported(), "The array must be as large as specified.");
  for (SAFEARRAY* a : arrays) SafeArrayDestroy(a);
}

TEST_F(DeviceCommandsTest, FadeOutFollowsAnyNonZeroFlagAndSendsNothingForOtherProducts) {
  As(kHybrid31);
  for (VARIANT_BOOL flag : {VARIANT_TRUE, VARIANT_BOOL(1), VARIANT_FALSE}) {
    prg_->ClearRecords();
    ASSERT_EQ(pal_->FadeOutAudio(prg_.Get(), fLeft, flag), S_OK);
    EXPECT_EQ(Sent(0), std::vector<Bytes>{W(123, 1, flag ? 1 : 0)});
  }
  pal_->SetHybridValue(0);
  prg_->ClearRecords();
  EXPECT_EQ(pal_->FadeOutAudio(prg_.Get(), fLeft, VARIANT_TRUE), S_OK);
  EXPECT_TRUE(T().empty());
}

TEST_F(DeviceCommandsTest, NoiseStimulusStartsWaitsAndStops) {
  As(kHybrid33, 0);
  ASSERT_EQ(pal_->StimulateNoise(prg_.Get(), fLeft, 2, 0, 1000), S_OK);
  ASSERT_EQ(TransferKinds(), (std::vector<std::string>{"ReadEx(-1)", "Write(100)", "Write(100)"}));
  EXPECT_EQ(T()[0].requests, std::vector{pal::testing::Request(38, 112)});
  const auto start = Sent(1);
  ASSERT_EQ(start.size(), 4u);
  EXPECT_EQ(Bytes(start[0].begin(), start[0].begin() + 3), W(56, 56));
  EXPECT_EQ(Bits(PayloadOf(start[0]), 238, 244), 127u);
  EXPECT_EQ(Bits(PayloadOf(start[0]), 245, 247), 4u);
  EXPECT_EQ(Bytes(start[1].begin(), start[1].begin() + 3), W(56, 152));
  const Page sections = PayloadOf(start[1]);
  EXPECT_EQ(Bits(sections, 0, 0), 1u);
  EXPECT_EQ(Bits(sections, 1, 16), 738u);     // band 2's band-pass at 16 kHz
  EXPECT_EQ(Bits(sections, 49, 64), 26183u);  // D1 goes negated
  EXPECT_EQ(Bits(sections, 81, 81), 1u);
  EXPECT_EQ(Bits(sections, 82, 97), 239u);
  const Page last = PayloadOf(start[2]);
  EXPECT_EQ(Bits(last, 81, 81), 0u);
  EXPECT_EQ(Bits(last, 82, 97), 16384u);
  EXPECT_EQ(start[3], W(123, 1, 0));
  const auto stop = Sent(2);
  ASSERT_EQ(stop.size(), 2u);
  EXPECT_EQ(stop[0], W(123, 1, 1));
  EXPECT_EQ(Bits(PayloadOf(stop[1]), 245, 247), 0u);
  EXPECT_EQ(Bits(PayloadOf(stop[1]), 238, 244), 127u);
  EXPECT_EQ(clock_.Slept(), 840u);

  const struct {
    int hybrid, rate, duration;
    std::uint64_t slept;
  } waits[] = {{kHybrid33, 1, 100, 0}, {kHybrid33, 1, 160, 0}, {kHybrid35, 1, 1000, 890}, {kHybrid35, 0, 1000, 840}};
  for (const auto& w : waits) {
    As(w.hybrid, w.rate);
    clock_.ResetSlept();
    ASSERT_EQ(pal_->StimulateNoise(prg_.Get(), fLeft, 0, -20, w.duration), S_OK);
    EXPECT_EQ(clock_.Slept(), w.slept) << w.hybrid << " " << w.duration;
  }
}

TEST_F(DeviceCommandsTest, NoiseArgumentsOutsideTheirFieldsAreRefusedBeforeTheDevice) {
  As(kHybrid35);
  for (auto [band, level] : {std::pair{6, -10}, {-1, -10}, {0, -128}, {0, 1}}) {
    EXPECT_EQ(pal_->StimulateNoise(prg_.Get(), fLeft, band, level, 500), kBadArgument) << band << " " << level;
    const int bands[2] = {0, band}, levels[2] = {-10, level};
    EXPECT_EQ(pal_->StimulateNoiseMultiple(prg_.Get(), fLeft, 2, bands, levels, 500), kBadArgument);
  }
  EXPECT_TRUE(prg_->Calls().empty());
  pal_->SetHybridValue(kHybrid32);
  EXPECT_EQ(pal_->StimulateNoise(prg_.Get(), fLeft, 0, 0, 500), kDeviceError);
  EXPECT_EQ(Reported(), "The connected product does not support this functionality. [BXNL]");
  EXPECT_TRUE(prg_->Calls().empty());
}

TEST_F(DeviceCommandsTest, AFailedStartIsStoppedAllTheSame) {
  As(kHybrid35);
  prg_->FailAt(Step::kWrite, E_FAIL);
  EXPECT_EQ(pal_->StimulateNoise(prg_.Get(), fLeft, 1, -30, 1000), E_FAIL);
  EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.");
  ASSERT_EQ(T().size(), 3u);
  EXPECT_EQ(Sent(2).at(0), W(123, 1, 1));
  EXPECT_EQ(clock_.Slept(), 0u);
}

TEST_F(DeviceCommandsTest, NoiseSequencesPauseBetweenBurstsAndPassOverOneThatFailed) {
  As(kHybrid33);
  const int bands[3] = {0, 3, 5}, levels[3] = {-10, -20, -30};
  ASSERT_EQ(pal_->StimulateNoiseMultiple(prg_.Get(), fLeft, 3, bands, levels, 500), S_OK);
  EXPECT_EQ(T().size(), 7u);  // the noise page, then three starts and stops
  EXPECT_EQ(clock_.Slept(), 3u * (340 + 1000));
  EXPECT_EQ(Bits(PayloadOf(Sent(5).at(0)), 238, 244), 97u);

  prg_->ClearRecords();
  ASSERT_EQ(pal_->StimulateNoiseMultiple(prg_.Get(), fLeft, 0, bands, levels, 500), S_OK);
  EXPECT_EQ(TransferKinds(), std::vector<std::string>{"ReadEx(-1)"});

  // The second start fails: its stop goes out, the third burst still plays.
  prg_->ClearRecords();
  clock_.ResetSlept();
  prg_->FailAt(Step::kWrite, E_FAIL, 3);
  ASSERT_EQ(pal_->StimulateNoiseMultiple(prg_.Get(), fLeft, 3, bands, levels, 500), S_OK);
  EXPECT_EQ(T().size(), 7u);
  EXPECT_EQ(clock_.Slept(), 2u * (340 + 1000));
  // A failed last burst is the sequence's answer.
  prg_->ClearRecords();
  prg_->FailAt(Step::kWrite, E_FAIL, 5);
  EXPECT_EQ(pal_->StimulateNoiseMultiple(prg_.Get(), fLeft, 3, bands, levels, 500), E_FAIL);
}

TEST_F(DeviceCommandsTest, FeedbackPathWithoutNumberedBlocksFlushesAndFails) {
  As(kHybrid35);
  LONG path[60] = {};
  LONG actual = 0;
  EXPECT_EQ(pal_->ReadFBPath(prg_.Get(), fLeft, 1, 60, path, &actual), kDeviceError);
  EXPECT_EQ(Reported(), "An error occurred during the read of the feedback path.  Please try again. [BXNL]");
  ASSERT_EQ(TransferKinds(), (std::vector<std::string>{"ReadEx(100)", "ReadEx(100)"}));
  std::vector<Bytes> pairs;
  for (int i = 0; i < 4; ++i) pairs.push_back(W(251, 3)), pairs.push_back(WithPayload(W(128, 0)));
  EXPECT_EQ(Sent(0), pairs);
  EXPECT_EQ(Sent(1), pairs);  // the answers carried no number: every block again

  SAFEARRAY* held = SafeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_EQ(pal_->ReadFBPathSafe(prg_.Get(), fLeft, 1, 40, &held), kBadArgument);
  SafeArrayDestroy(held);
}

TEST_F(DeviceCommandsTest, BurningAPrivacyCodeBeforeReadingOneAsksNothingOfTheProgrammer) {
  As(kHybrid35);
  EXPECT_EQ(pal_->BurnPrivacyCode(prg_.Get(), fLeft), kDeviceError);
  EXPECT_EQ(Reported(), "The privacy code has not been read from the transmitter yet.  Please try again. [BXNL]");
  EXPECT_TRUE(prg_->Calls().empty());
}

}  // namespace
}  // namespace hx850::test
