/*
 * Drives the main window with a test source and a hand-advanced clock, then reads the result from
 * its child widgets and the scope. Signals are played in 10 ms pieces up to the window's report
 * tick, every 750 ms, where the peak panel and cursor are updated and the repeat count returns to
 * 0. The tests need time to stay in step with that tick, so a window is opened when the clock
 * stands at a multiple of 750 ms. Frequencies are checked through bins of 7.8125 Hz, as 1000 Hz
 * lies on bin 128.
 */
#include "frm_main.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "scope_view.h"
#include "test_support.h"

namespace scope {
namespace {

using testing::ManualClock;
using testing::play;
using testing::samplesFor;
using testing::TestSource;
using testing::tone;
using testing::whiteNoise;

const QString kSearching = QStringLiteral("Peak:\r\nSearching");
const QString kNoInput = QStringLiteral("No audio input device was found.");

class Window : public ::testing::Test {
 protected:
  void open() {
    // The old window goes first; otherwise the new one would be built while the old one still used
    // the same source and clock.
    frm.reset();
    frm = std::make_unique<Tfrm_main>(source, clock);
  }
  // Widgets are found by object name, so renaming one in the window makes these lookups return
  // null.
  QLabel* peakPanel() const { return frm->findChild<QLabel*>("pnl_max"); }
  QSlider* slider() const { return frm->findChild<QSlider*>("sld_Gain"); }
  QPushButton* button(const char* name) const { return frm->findChild<QPushButton*>(name); }
  ScopeView* scopeView() const { return frm->scopeView(); }
  // Plays the signal up to the next 750 ms tick.
  void playUntilTick(const std::vector<int16_t>& signal) {
    // At 1450 ms this gives 750 - 700 = 50 ms; exactly on a tick it gives the full 750. The signal
    // must hold at least that many samples.
    const int ms = 750 - static_cast<int>(clock.now() % 750);
    play(source, clock, std::span(signal).first(samplesFor(ms)));
  }
  void expectPeakPanel(const QString& text, bool bold) {
    EXPECT_EQ(peakPanel()->text(), text);
    EXPECT_EQ(peakPanel()->font().bold(), bold);
  }
  static int peakBin(const std::vector<float>& channel) {
    return static_cast<int>(std::max_element(channel.begin(), channel.end()) - channel.begin());
  }

  // Declared ahead of frm, so the window is destroyed while its source and clock still exist.
  TestSource source;
  ManualClock clock;
  std::unique_ptr<Tfrm_main> frm;
};

TEST_F(Window, GainSliderSetsTheScopesMaximumWithAFloorOf500) {
  open();
  // Only position 1 falls under the floor: the function gives 466, the scope gets 500.
  const int expected[15] = {466, 769, 1047, 1304, 1544, 1768, 2544, 3177, 3713, 4176, 4586, 4952, 5283, 5585, 7691};
  for (int position = 1; position <= 15; ++position) {
    SCOPED_TRACE(position);
    slider()->setValue(position);
    EXPECT_EQ(Tfrm_main::yMaximumForPosition(position), expected[position - 1]);
    EXPECT_EQ(scopeView()->yMaximum(), std::max(500, expected[position - 1]));
  }
}

TEST_F(Window, OpensAsGiven) {
  open();
  // Moved before show to prove that showing puts the slider back to 6, with the sixth maximum of
  // the table above, 1768.
  slider()->setValue(2);
  frm->show();
  EXPECT_EQ(frm->windowTitle(), "Real Time Analyser");
  EXPECT_EQ(frm->minimumSize(), QSize(475, 350));
  EXPECT_EQ(slider()->value(), 6);
  EXPECT_EQ(scopeView()->yMaximum(), 1768);
  EXPECT_EQ(scopeView()->title(), "Veltaro Sound Capture Beta");
  EXPECT_EQ(slider()->toolTip(), "Graph Scale");
  EXPECT_EQ(scopeView()->cursorName(), "Maximum");
  EXPECT_FALSE(scopeView()->cursorVisible());
  EXPECT_EQ(scopeView()->cursorX(), 2);
  EXPECT_EQ(peakPanel()->text(), kSearching);
  EXPECT_TRUE(button("btn_pause")->isEnabled());
  EXPECT_FALSE(button("btn_play")->isEnabled());
  EXPECT_TRUE(source.capturing());
}

TEST_F(Window, SteadyToneIsReportedInWholeHertzWithTheCursorOnItsBin) {
  struct Case {
    double hz;
    const char* text;
    double bin;
  };
  // The report names the bin, not the tone: 1003 / 7.8125 is about 128.4, so bin 128 and 1000Hz.
  // Fractions are cut, not rounded: bin 513 is 4007.8125 Hz and reads 4007Hz.
  const Case cases[] = {
      {1000, "Peak:\r\n1000Hz", 128},
      {703.125, "Peak:\r\n703Hz", 90},
      {1003, "Peak:\r\n1000Hz", 128},
      {4007.8125, "Peak:\r\n4007Hz", 513},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    open();
    playUntilTick(tone(c.hz, 6000, samplesFor(750)));
    expectPeakPanel(c.text, true);
    EXPECT_TRUE(scopeView()->cursorVisible());
    EXPECT_EQ(scopeView()->cursorName(), "Peak Value");
    EXPECT_DOUBLE_EQ(scopeView()->cursorX(), c.bin);
    EXPECT_EQ(frm->peakRepeatCount(), 0);
  }
}

TEST_F(Window, NoiseKeepsSearchingAndHidesTheCursorAgain) {
  open();
  // A tone comes first, so that hiding the cursor is a real change and not its starting state.
  playUntilTick(tone(1000, 6000, samplesFor(750)));
  ASSERT_TRUE(scopeView()->cursorVisible());
  for (unsigned seed : {1u, 2u, 3u}) {
    playUntilTick(whiteNoise(8000, samplesFor(750), seed));
    expectPeakPanel(kSearching, false);
    EXPECT_FALSE(scopeView()->cursorVisible());
    EXPECT_EQ(frm->peakRepeatCount(), 0);
  }
}

TEST_F(Window, ButtonsSwapOnEachClick) {
  open();
  frm->show();
  struct Step {
    const char* click;
    bool byKey;
    bool paused, pauseEnabled, playEnabled;
  };
  const Step steps[] = {
      {"btn_pause", false, true, false, true},
      {"btn_pause", false, true, false, true},  // disabled: the click does nothing
      {"btn_play", false, false, true, false},
      {"btn_pause", true, true, false, true},
      {"btn_play", true, false, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.click) + (s.byKey ? " by key" : " by mouse"));
    if (s.byKey)
      QTest::keyClick(button(s.click), Qt::Key_Space);
    else
      QTest::mouseClick(button(s.click), Qt::LeftButton);
    EXPECT_EQ(frm->paused(), s.paused);
    EXPECT_EQ(scopeView()->hold(), s.paused);
    EXPECT_EQ(button("btn_pause")->isEnabled(), s.pauseEnabled);
    EXPECT_EQ(button("btn_play")->isEnabled(), s.playEnabled);
  }
}

TEST_F(Window, MouseUpSetsTheButtonsFromTheStateBeforeTheClick) {
  open();
  // The same call gives opposite results because the paused state differs: while running it
  // enables Play, while paused it enables Pause.
  frm->btn_MouseUp();
  EXPECT_FALSE(button("btn_pause")->isEnabled());
  EXPECT_TRUE(button("btn_play")->isEnabled());
  frm->btn_pauseClick();
  frm->btn_MouseUp();
  EXPECT_TRUE(button("btn_pause")->isEnabled());
  EXPECT_FALSE(button("btn_play")->isEnabled());
}

TEST_F(Window, PauseFreezesPeakReportAndPictureButStillClearsTheCount) {
  open();
  playUntilTick(tone(1000, 6000, samplesFor(750)));
  ASSERT_EQ(peakPanel()->text(), "Peak:\r\n1000Hz");

  // Most of an interval of a new tone, then Pause: the paused tick clears its
  // repeats, so noise after Play does not report it.
  const auto second = tone(2000, 6000, samplesFor(1500));
  // The clock goes from 750 to 1450 ms, so only 50 ms of noise remain before the tick that falls
  // in the pause.
  play(source, clock, std::span(second).first(samplesFor(700)));
  ASSERT_GT(frm->peakRepeatCount(), 100);
  std::vector<float> before = scopeView()->channel();
  frm->btn_pauseClick();
  playUntilTick(whiteNoise(8000, samplesFor(750)));
  EXPECT_EQ(frm->peakRepeatCount(), 0);
  // The tick clears the count but not the frequency it belonged to.
  EXPECT_EQ(frm->lastPeakFrequency(), 2000);
  expectPeakPanel("Peak:\r\n1000Hz", true);
  EXPECT_TRUE(scopeView()->cursorVisible());
  EXPECT_DOUBLE_EQ(scopeView()->cursorX(), 128);
  EXPECT_EQ(scopeView()->channel(), before);

  frm->btn_playClick();
  playUntilTick(whiteNoise(8000, samplesFor(750), 2));
  expectPeakPanel(kSearching, false);
  EXPECT_FALSE(scopeView()->cursorVisible());

  // Checks the picture between ticks, at 2450 ms; the playUntilTick below plays the remaining 550
  // ms to the report at 3000.
  play(source, clock, std::span(second).first(samplesFor(200)));
  EXPECT_EQ(peakBin(scopeView()->channel()), 256);
  playUntilTick(second);
  expectPeakPanel("Peak:\r\n2000Hz", true);
  EXPECT_DOUBLE_EQ(scopeView()->cursorX(), 256);
}

TEST_F(Window, NoInputDeviceLeavesTheScopeEmpty) {
  source.devicePresent = false;
  open();
  frm->show();
  expectPeakPanel(kNoInput, false);
  // Three report ticks pass, and none may put the searching text back.
  clock.advance(3 * 750);
  expectPeakPanel(kNoInput, false);
  EXPECT_TRUE(scopeView()->channel().empty());
  EXPECT_FALSE(scopeView()->cursorVisible());
}

TEST_F(Window, DeviceLostWhileCapturingSaysSoAndClearsTheScope) {
  open();
  playUntilTick(tone(1000, 6000, samplesFor(750)));
  ASSERT_TRUE(scopeView()->cursorVisible());
  source.unplug();
  clock.advance(2 * 750);
  expectPeakPanel(kNoInput, false);
  EXPECT_FALSE(scopeView()->cursorVisible());
  EXPECT_TRUE(scopeView()->channel().empty());
}

TEST_F(Window, ScreenshotWithAToneIsWrittenForReview) {
  open();
  frm->resize(640, 420);
  frm->show();
  auto signal = tone(1000, 3000, samplesFor(750));
  const auto second = tone(3000, 1500, samplesFor(750));
  const auto noise = whiteNoise(300, samplesFor(750));
  // All three have the same length, and the amplitudes add up to at most 4800, well inside 16
  // bits. The 1000 Hz part is the strongest, so it is the one reported.
  for (size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<int16_t>(signal[i] + second[i] + noise[i]);
  playUntilTick(signal);
  ASSERT_EQ(peakPanel()->text(), "Peak:\r\n1000Hz");
  const QImage shot = frm->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QStringLiteral(SCOPE_SCREENSHOT_DIR "/scopeview.png")));
}

}  // namespace
}  // namespace scope
