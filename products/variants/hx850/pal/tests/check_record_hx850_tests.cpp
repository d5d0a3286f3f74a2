// The record check: each failure with its message and prefix, and the
// records that must pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com/errorinfo.h"
#include "hx850_test_support.h"
#include "pal_check_hx850.h"
#include "pal_messages_hx850.h"

namespace hx850::test {
namespace {

constexpr HRESULT kCheckFailed = MakeHResult(0x800405E8);

class Hx850CheckRecord : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = &pal::PalUseMessageTables(Hx850MessageTables()); }
  void TearDown() override { pal::PalUseMessageTables(*previous_); }

  // A reset record with the I/O values the reset leaves open set to a valid curve.
  static PalParamsHx850 ValidRecord() {
    PalParamsHx850 r;
    r.Reset();
    for (auto& ch : r.Channel) {
      ch.LowerThreshold = 0.01, ch.UpperThreshold = 0.1, ch.SquelchThreshold = 0.001;
      ch.LowLevelGainLin = 10, ch.KneeGainLin = 5, ch.HighLevelGainLin = 2;
      ch.CompressionSlope = -0.5, ch.InputLevel = 1;
    }
    r.WidebandGainLin = 1;
    r.VolumeLevelLin = 1;
    return r;
  }

 private:
  const pal::PalMessageTables* previous_ = nullptr;
};

struct FailCase {
  const char* name;
  std::function<void(PalParamsHx850&)> setup;
  int hybridValue;
  int secondValue;
  std::string text;
};

const FailCase kFailures[] = {
    {"upper below lower", [](PalParamsHx850& r) { r.Channel[0].UpperThreshold = 0.005; }, 35, 0,
     "channel 1: The upper threshold must be greater than the lower threshold. [BXNL]"},
    {"expanding slope", [](PalParamsHx850& r) { r.Channel[1].CompressionSlope = 0.1; }, 35, 0,
     "channel 2: The compression ratio must be greater than 1. [BXNL]"},
    {"slope below -1", [](PalParamsHx850& r) { r.Channel[1].CompressionSlope = -1.01; }, 35, 0,
     "channel 2: The compression ratio must be greater than 1. [BXNL]"},
    {"low-level gain", [](PalParamsHx850& r) { r.Channel[2].LowLevelGainLin = 127.5; }, 35, 0,
     "channel 3: The low level gain must be less than 42 dB and greater than the high level gain. [BXNL]"},
    {"knee gain", [](PalParamsHx850& r) { r.Channel[3].KneeGainLin = 128; }, 35, 0,
     "channel 4: The high level gain must be less than 42 dB. [BXNL]"},
    {"knee gain of channel 6",
     [](PalParamsHx850& r) {
       r.ChannelCount = 8;
       for (int& size : r.ChannelSize) size = 10;
       r.Channel[5].KneeGainLin = 128;
     },
     35, 0, "channel 6: The high level gain must be less than 42 dB. [BXNL]"},
    {"flat thresholds with two gains", [](PalParamsHx850& r) { r.Channel[0].UpperThreshold = 0.01; }, 35, 0,
     "channel 1: The I/O curve has been configured in an invalid way. [BXNL]"},
    {"squelch above lower",
     [](PalParamsHx850& r) { r.Channel[1].SquelchThreshold = 0.02, r.Channel[1].SquelchRatioCode = 1; }, 35, 0,
     "channel 2: The lower threshold must be greater than the squelch threshold. [BXNL]"},
    {"upper against input level", [](PalParamsHx850& r) { r.Channel[0].InputLevel = 20; }, 35, 1,
     "channel 1: The upper threshold is set too high.  This is causing an invalid IO configuration.[BXNL]"},
    // Negative linear values are the only way past the upper test to the lower one.
    {"lower against input level",
     [](PalParamsHx850& r) {
       auto& ch = r.Channel[0];
       ch.UpperThreshold = -0.1, ch.LowerThreshold = -0.2, ch.SquelchThreshold = -0.5, ch.InputLevel = -8;
     },
     35, 1, "channel 1: The lower threshold is set too high. This is causing an invalid IO configuration. [BXNL]"},
    {"squelch against input level",
     [](PalParamsHx850& r) { r.Channel[2].SquelchThreshold = 0.5, r.Channel[2].InputLevel = 5; }, 35, 1,
     "channel 3: The squelch threshold is set too high. This is causing an invalid IO configuration. [BXNL]"},
    {"narrow channel", [](PalParamsHx850& r) { r.ChannelSize[0] = 2; }, 35, 0,
     "The crossover frequencies must be at least 375Hz apart. [BXNL]"},
    {"negative predelay", [](PalParamsHx850& r) { r.FeedbackPredelay = -1; }, 31, 0,
     "The Feedback Canceller's acoustic predelay must be greater than or equal to 1 for HX855 devices. [BXNL]"},
    {"1:3 squelch with the canceller",
     [](PalParamsHx850& r) { r.FeedbackCancel = 1, r.Channel[1].SquelchRatioCode = 2; }, 33, 0,
     "channel 2: When the Feedback Canceller is enabled the Squelch Ratio cannot be 1:3. [BXNL]"},
    {"wideband gain", [](PalParamsHx850& r) { r.WidebandGainLin = 63096; }, 35, 0,
     "The wideband gain values must be less than 96 dB. [BXNL]"},
    {"noise reduction limits", [](PalParamsHx850& r) { r.NoiseReductionMin = 3, r.NoiseReductionMax = 2; }, 35, 0,
     "The maximum NR must be greater than or equal to the minimum NR. [BXNL]"},
    {"volume level", [](PalParamsHx850& r) { r.VolumeLevelLin = 1.01; }, 35, 0,
     "The internal volume control level must be less than 0 dB. [BXNL]"},
    {"section coefficient", [](PalParamsHx850& r) { r.Section[3] = {1, 1.0, 2.0, 0, 0, 0}; }, 35, 0,
     "pre2: Filter has coefficients that are out of range (-2, 2). [BXNL]"},
    {"unstable section", [](PalParamsHx850& r) { r.Section[9] = {1, 1.0, 0, 0, 0, 1.5}; }, 35, 0,
     "pre1: Filter failed stability check. [BXNL]"},
    {"noise section coefficient", [](PalParamsHx850& r) { r.NoiseSection[1] = {1, -2.0, 0, 0, 0, 0}; }, 35, 0,
     "noise2: Filter has coefficients that are out of range (-2, 2). [BXNL]"},
    {"lowcut above highcut", [](PalParamsHx850& r) { r.NoiseSpec[0].CodeB = 10, r.NoiseSpec[2].CodeB = 5; }, 35, 0,
     "The corner frequency of the lowcut filter must be lower than that of the highcut filter. [BXNL]"},
    // The order of the steps: the first failure wins.
    {"channel before size", [](PalParamsHx850& r) { r.ChannelSize[0] = 2, r.Channel[3].KneeGainLin = 128; }, 35, 0,
     "channel 4: The high level gain must be less than 42 dB. [BXNL]"},
    {"sections before noise sections",
     [](PalParamsHx850& r) { r.NoiseSection[0] = {1, 3.0, 0, 0, 0, 0}, r.Section[10] = {1, 1.0, 0, 0, 0, 1.0}; }, 35, 0,
     "post4: Filter failed stability check. [BXNL]"},
};

TEST_F(Hx850CheckRecord, EachFailureReportsItsMessage) {
  for (const auto& c : kFailures) {
    SCOPED_TRACE(c.name);
    PalParamsHx850 r = ValidRecord();
    c.setup(r);
    const auto before = Snapshot(r);
    EXPECT_EQ(CheckRecord(r, c.hybridValue, c.secondValue), kCheckFailed);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
    EXPECT_EQ(Snapshot(r), before);
  }
}

struct PassCase {
  const char* name;
  std::function<void(PalParamsHx850&)> setup;
  int hybridValue;
  int secondValue;
};

void Unchanged(PalParamsHx850&) {}

const PassCase kPasses[] = {
    {"reset record, hybrid 0", Unchanged, 0, 0},
    {"reset record, hybrid 32", Unchanged, 32, 0},
    {"reset record, hybrid 35", Unchanged, 35, 1},
    {"sizes of three bands",
     [](PalParamsHx850& r) { r.ChannelSize[0] = r.ChannelSize[1] = r.ChannelSize[2] = r.ChannelSize[3] = 3; }, 35, 0},
    {"narrow channel beyond the count", [](PalParamsHx850& r) { r.ChannelCount = 3, r.ChannelSize[3] = 0; }, 35, 0},
    {"flat thresholds with one gain",
     [](PalParamsHx850& r) { r.Channel[0].UpperThreshold = 0.01, r.Channel[0].HighLevelGainLin = 10; }, 35, 0},
    {"predelay 0", [](PalParamsHx850& r) { r.FeedbackPredelay = 0; }, 35, 0},
    {"hybrid 0 skips the canceller checks",
     [](PalParamsHx850& r) { r.FeedbackPredelay = -1, r.FeedbackCancel = 1, r.Channel[0].SquelchRatioCode = 2; }, 0, 0},
    {"1:3 squelch without the canceller", [](PalParamsHx850& r) { r.Channel[0].SquelchRatioCode = 2; }, 35, 0},
    {"input levels unchecked without the second value", [](PalParamsHx850& r) { r.Channel[0].InputLevel = 100; }, 35,
     0},
    {"squelch above lower with no ratio", [](PalParamsHx850& r) { r.Channel[0].SquelchThreshold = 0.05; }, 35, 0},
    {"disabled sections out of range",
     [](PalParamsHx850& r) {
       r.Section[0] = {0, 5.0, -5.0, 2.0, 1.5, 1.5};
       r.NoiseSection[3] = {0, 5.0, 0, 0, 0, 1.9};
     },
     35, 0},
    {"bad channel beyond the count", [](PalParamsHx850& r) { r.Channel[4].KneeGainLin = 1000; }, 35, 0},
};

TEST_F(Hx850CheckRecord, ValidRecordsPass) {
  for (const auto& c : kPasses) {
    SCOPED_TRACE(c.name);
    PalParamsHx850 r = ValidRecord();
    c.setup(r);
    EXPECT_EQ(CheckRecord(r, c.hybridValue, c.secondValue), S_OK) << com::TakeErrorDescription();
  }
}

}  // namespace
}  // namespace hx850::test
