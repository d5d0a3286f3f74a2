// Mute, the second indicator read and the data log: on the real toolkit with
// the test holding the simulated wire, and on a scripted product for the
// families the toolkit has no library for here.
#include <fstream>
#include <sstream>

// The simulator's headers before Qt's, whose keywords they would meet.
#include "simulated_sides.h"
//
#include "device_features.h"
#include "scripted_platform_product.h"

namespace fitting::device {
namespace {

// Records each launch instead of starting a process; the test sets starts to false to play a
// program that fails to start.
class Runner : public store::ProcessRunner {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
    bool wait;
  };
  std::vector<Run> runs;
  bool starts = true;
  bool Start(const std::string& program, const std::vector<std::string>& args, bool wait) override {
    runs.push_back({program, args, wait});
    return starts;
  }
};

// Puts the id into the text, so an expected string shows which message was looked up.
class FeatureUi : public testing::ScriptedUi {
 public:
  std::string MessageText(int id) override { return "message " + std::to_string(id); }
};

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both sides are read from the simulated processors first; a test then keeps those products or
// swaps one for a scripted product through Script. The link and the features share state_ with the
// test, so what a test sets there is what the features act on.
class FeatureTest : public testing::SimulatedSidesTest {
 protected:
  void SetUp() override {
    // The older log format, which a processor without extra memories keeps.
    describe_ = [](sim::ProcessorDescription& d) {
      d.newerLogFormat = false;
      d.logHeader = {11, 12, 13, 14};
    };
    SimulatedSidesTest::SetUp();
    std::filesystem::create_directories(bin_);
    // Empty files are enough here: the viewer is never run, but a missing one stops the launch, as
    // the test that removes config.xml shows.
    for (const char* name : LogViewerFiles) std::ofstream(bin_ / name) << "";
    DeviceHost host = Host();
    host.messages = &ui_;
    host.waiter = &ui_;
    host.pauser = &ui_;
    host.panels = &ui_;
    host.programFolder = bin_;
    host.userDataFolder = folder_ / "user";
    link_ = std::make_unique<DeviceLink>(state_, host);
    features_ = std::make_unique<DeviceFeatures>(*link_, &runner_);
  }
  void TearDown() override {
    // The features were built on a reference to the link, so they go first, and both go before the
    // base fixture is torn down.
    features_.reset();
    link_.reset();
    SimulatedSidesTest::TearDown();
  }
  void Read() {
    link_->ReadDevices(-1);
    ASSERT_EQ(state_.SideState, (std::array<int32_t, 2>{2, 2}));
    // Messages shown while reading are dropped, so a test's expectations cover only the feature it
    // calls.
    ui_.messageIds.clear();
  }
  // A scripted product in place of the side's read one.
  fitting::testing::ScriptedProduct& Script(int side, int form) {
    auto product = com::Make<fitting::testing::ScriptedProduct>();
    state_.SideProducts[side] = com::ComPtr<IDispatch>(static_cast<IProduct*>(product.Get()));
    state_.ProductFormCode[side] = form;
    // This second reference keeps the returned product alive after the state lets go of its own,
    // so a test can still inspect its recorded calls.
    scripted_[side] = product;
    return *product;
  }
  // Changes the setting in the left side's product only, so it has to follow Read, which puts that
  // product in place.
  void SetLogInterval(int value) {
    com::ComPtr<IParameters> ext;
    state_.SideProducts[0].As<IProduct>()->get_ExtParameters(ext.Out());
    com::Variant key = com::Variant::Str(u"LogInterval");
    com::ComPtr<IParameter> item;
    ASSERT_EQ(ext->get_Item(&key, item.Out()), S_OK);
    ASSERT_EQ(item->put_Value(value), S_OK);
  }
  std::filesystem::path Csv() const { return folder_ / "user" / "Trailog Data" / "Trailog.csv"; }

  FeatureUi ui_;
  Runner runner_;
  std::filesystem::path bin_ = folder_ / "bin";
  std::array<com::ComPtr<fitting::testing::ScriptedProduct>, 2> scripted_;
  std::unique_ptr<DeviceLink> link_;
  std::unique_ptr<DeviceFeatures> features_;
};

// The five lines are the version, one per entry, the counters and a last value. Entries are
// converted on the way: vc 50 becomes -10.1 and 63 becomes 0, while leq 2 becomes 61 and 0 becomes
// 55.
TEST_F(FeatureTest, ALogOfTwoEntriesIsFiveLinesAndOpensTheViewer) {
  chips_[0]->AppendLogEntry({.time = 5, .battery = 3, .memory = 1, .vc = 50, .leq = 2, .ec = 4});
  chips_[0]->AppendLogEntry({.time = 6, .battery = 2, .memory = 0, .vc = 63, .leq = 0, .ec = 1});
  Read();
  SetLogInterval(3);
  features_->ReadDataLog(0);
  EXPECT_TRUE(ui_.messageIds.empty());
  EXPECT_EQ(Contents(Csv()),
            "--Version 5.0--\r\n"
            "5,3,1,-10.1,61,4\r\n"
            "6,2,0,0,55,1\r\n"
            "11,12,13,14,0,0\r\n"
            "14\r\n");
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(runner_.runs[0].program, (bin_ / "Trailog.exe").string());
  EXPECT_EQ(runner_.runs[0].args, std::vector<std::string>{Csv().string()});
  EXPECT_TRUE(runner_.runs[0].wait);
  // Reading the left log leaves only the left side selected.
  EXPECT_EQ(state_.SideSelection, (std::array<bool, 2>{true, false}));
}

TEST_F(FeatureTest, ALogThatCannotBeShownSaysWhyAndKeepsTheLastFile) {
  struct Case {
    const char* what;
    int entries;
    int spoiltPage;  // 0: none
    // 7 means the product's own interval is left alone; any other value is set after the read.
    int interval;
    bool unplug;
    std::vector<int> messages;
    bool written;
  };
  const Case cases[] = {
      {"one entry", 1, 0, 7, false, {57}, false},
      {"a spoilt page", 13, 1844, 7, false, {55}, true},
      {"an interval beyond the table", 3, 0, 12, false, {59}, false},
      {"the box unplugged", 3, 0, 7, true, {59}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 0; n < c.entries; ++n) chips_[0]->AppendLogEntry({.time = n, .vc = 63});
    if (c.spoiltPage) chips_[0]->SpoilLogPage(c.spoiltPage);
    Read();
    std::filesystem::create_directories(Csv().parent_path());
    // Known contents show whether a failed read touched the earlier file.
    std::ofstream(Csv(), std::ios::binary) << "last";
    if (c.interval != 7) SetLogInterval(c.interval);
    // The box goes only after Read, so the product is in place and it is the log read that fails.
    if (c.unplug) wire_->Unplug();
    runner_.runs.clear();
    features_->ReadDataLog(0);
    wire_->Replug();
    EXPECT_EQ(ui_.messageIds, c.messages);
    const std::string file = Contents(Csv());
    if (c.written) {
      // The spoilt page's six entries are left out.
      EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 7 + 3);
      EXPECT_EQ(runner_.runs.size(), 1u);
    } else {
      EXPECT_EQ(file, "last");
      EXPECT_TRUE(runner_.runs.empty());
    }
    // The next case reads side 0 anew, so the products of this one are released before the side is
    // attached again.
    testing::ReleaseToolkitObjects(state_);
    Attach(0);
  }
}

TEST_F(FeatureTest, WithoutTheViewerTheFileIsWrittenAndNothingStarts) {
  chips_[0]->AppendLogEntry({.time = 1});
  chips_[0]->AppendLogEntry({.time = 2});
  Read();
  std::filesystem::remove(bin_ / "config.xml");
  features_->ReadDataLog(0);
  // The file is written even though a viewer file is missing; the notice names the missing file
  // and no launch is tried.
  EXPECT_EQ(ui_.plains, std::vector<std::string>{"E404: " + (bin_ / "config.xml").string()});
  EXPECT_TRUE(std::filesystem::exists(Csv()));
  EXPECT_TRUE(runner_.runs.empty());

  // All there but the viewer cannot start: message 58 and its command line.
  std::ofstream(bin_ / "config.xml") << "";
  // The launch is now tried and refused, which is reported through Text rather than by message id.
  runner_.starts = false;
  features_->ReadDataLog(0);
  EXPECT_EQ(ui_.texts, std::vector<std::string>{"message 58 :: " + (bin_ / "Trailog.exe").string() + " \"" +
                                                Csv().string() + "\""});
}

TEST_F(FeatureTest, AVersionTwoLogWritesFourCounters) {
  Read();
  auto& product = Script(0, 15);
  product.log = {{1, 2, 3, 0.25, 4, 5}, {6, 7, 0, -3.5, 8, 9}};
  // Six counters are offered but only the first four, 21 to 24, reach the file.
  product.counters = {21, 22, 23, 24, 25, 26};
  product.exts->Add("LogInterval", 0, 11, 11);
  features_->ReadDataLog(0);
  EXPECT_EQ(Contents(Csv()), "--Version 2.0--\r\n1,2,3,0.25,4,5\r\n6,7,0,-3.5,8,9\r\n21,22,23,24\r\n878\r\n");
}

TEST_F(FeatureTest, ClearingTheLogSaysWhetherItWasCleared) {
  Read();
  auto& product = Script(1, 52);
  features_->ClearDataLog(1);
  EXPECT_EQ(product.logResets, 1);
  // This 52 is the message for a cleared log, unrelated to the form code 52 given to Script; 53
  // below reports a failure.
  EXPECT_EQ(ui_.messageIds, std::vector<int>{52});

  // The real product with the box unplugged.
  ui_.messageIds.clear();
  wire_->Unplug();
  features_->ClearDataLog(0);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{53});
  EXPECT_EQ(state_.SideSelection, (std::array<bool, 2>{true, false}));
}

TEST_F(FeatureTest, MuteReachesTheProcessorAndRetriesAfterReplugging) {
  Read();
  state_.SideMuted[0] = true;
  wire_->Unplug();
  ui_.answers = {ui::mrRetry};
  // ScriptedUi runs this before it hands back the answer, so the box is plugged in again by the
  // time Retry is acted on and the second attempt succeeds with a single message.
  ui_.onMessage = [&] { wire_->Replug(); };
  features_->MuteSide(0);
  EXPECT_EQ(ui_.messageIds, std::vector<int>{37});
  EXPECT_EQ(state_.SideState[0], 2);
  EXPECT_TRUE(chips_[0]->Quiet());
  // MuteSide sends the state held in SideMuted rather than toggling it, so the flag is set before
  // each call.
  state_.SideMuted[0] = false;
  features_->MuteSide(0);
  EXPECT_FALSE(chips_[0]->Quiet());
}

TEST_F(FeatureTest, MuteOnScriptedProducts) {
  Read();
  // A family without muting: a plain notice and no call.
  auto& other = Script(1, 35);
  features_->MuteSide(1);
  EXPECT_EQ(ui_.plains, std::vector<std::string>{"Product not defined for mute function!"});
  EXPECT_TRUE(other.mutes.empty());

  // A mute that keeps failing: Retry, then Cancel leaves the side offline.
  auto& failing = Script(0, 15);
  // Each failed attempt shows message 37: Retry leads to a second identical call, and Cancel ends
  // the loop with the side's state at 0.
  failing.muteResult = [] { return com::ReportError(E_FAIL, u"no answer"); };
  state_.SideMuted[0] = true;
  ui_.answers = {ui::mrRetry, ui::mrCancel};
  features_->MuteSide(0);
  EXPECT_EQ(ui_.messageIds, (std::vector<int>{37, 37}));
  EXPECT_EQ(failing.mutes, (std::vector<std::pair<int, bool>>{{0, true}, {0, true}}));
  EXPECT_EQ(state_.SideState[0], 0);
  EXPECT_EQ(ui_.simulationLabels, (std::vector<int>{0, 0}));
  // With the side's state at 0 the product is not called again, so the count stays at two.
  features_->MuteSide(0);  // no device now
  EXPECT_EQ(failing.mutes.size(), 2u);
}

TEST_F(FeatureTest, TheSecondIndicatorAsksTheProductOfTheSideAddressed) {
  // Before any read there is no product to ask and the result is -1, unlike the 0 that a failing
  // product gives at the end.
  EXPECT_EQ(features_->ReadIndicator2Level(1, 2), -1);
  Read();
  auto& left = Script(0, 52);
  auto& right = Script(1, 52);
  left.indicator2Setting = 11;
  right.indicator2Setting = 22;
  // The current side is the left while the right is asked for, so 22 rather than 11 proves that
  // the argument picks the product.
  state_.CurrentSide = 0;
  EXPECT_EQ(features_->ReadIndicator2Level(1, 2), 22);
  EXPECT_TRUE(left.indicator2Ears.empty());
  EXPECT_EQ(right.indicator2Ears, std::vector<int>{1});
  right.indicator2Result = com::ReportError(E_FAIL, u"no indicator");
  EXPECT_EQ(features_->ReadIndicator2Level(1, 2), 0);
}

}  // namespace
}  // namespace fitting::device
