// Device tables, the trimmer configuration, the switches, the volume level
// and the program-word patches end to end: the layer drives a simulated KC101 through the HI-PRO
// component, over the single wire or I2C, on the programmer's manual clock.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include "box/block_bits.h"
#include "drivers/simulator_wire.h"
#include "otp_test_images.h"
#include "pal_messages.h"
#include "pal_object.h"
#include "pal_tables.h"
#include "simulated_hipro.h"

namespace pal {
namespace {

// A page index into the part's non-volatile image, not the sub-address that the recorded requests
// carry.
constexpr int kFlagPage = 27;

int Flag(const sim::KC101Chip& chip) { return (chip.NvImage()[kFlagPage][19] >> 3) & 3; }

// Makes a pattern of 20-bit words. The step is odd, so words of one pattern repeat only after 2^20
// entries, and a word that lands in the wrong place shows up in a comparison.
std::vector<LONG> Words(int n, LONG seed) {
  std::vector<LONG> words(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) words[std::size_t(i)] = (seed + 0x3579 * i) & 0xFFFFF;
  return words;
}

// Reads the simulated part directly and not through the layer, so a mistake shared by the layer's
// write and read paths cannot hide.
std::vector<LONG> ChipWords(const sim::KC101Chip& chip, int table, int first, int n) {
  std::vector<LONG> words;
  for (int i = 0; i < n; ++i) words.push_back(LONG(chip.TableWord(table, first + i)));
  return words;
}

class TrimmerEndToEnd : public testing::SimulatedHiProTest {
 protected:
  // The layer holds a pointer to the fixture's clock and was set up with its core, so it goes
  // before the base class takes those down.
  void TearDown() override {
    layer_.reset();
    SimulatedHiProTest::TearDown();
  }
  // Attaches a part, connects to it and puts a fresh layer on top, in that order. A later call
  // replaces the layer, so anything stored in the earlier one, such as look-up tables or the patch
  // folder, has to be set again.
  sim::KC101Chip& Part(int kind, sim::ProcessorDescription d = {}, bool i2c = false) {
    d.speaksI2C = d.speaksI2C || i2c;
    sim::KC101Chip& chip = Attach(fLeft, d);
    Connect(fLeft, i2c);
    layer_ = std::make_unique<CPal>();
    EXPECT_EQ(layer_->Init(Core(), kind), S_OK);
    // Puts the layer's waits on the manual clock, so that a time limit of seconds does not hold up
    // the test.
    layer_->SetDeviceClock(&clock_);
    return chip;
  }
  // One LUT of three positions on trimmer 0.
  void OneLut() {
    ASSERT_EQ(Layer().InitializeLUTs(kDefaultLutPairs), S_OK);
    const LONG values[3] = {1, 2, 3};
    ASSERT_EQ(Layer().StoreLUT(42, 3, values), S_OK);
    records_[0].Positions = 3;
    records_[0].IndexCount = 1;
    records_[0].Indices[0] = 0;
  }
  // The layer's own copy of the tables, to compare with the part. It has to be taken before
  // programming, which uses the stored tables up.
  std::vector<LONG> LayerLut() {
    std::vector<LONG> words(kLutTableWords);
    LONG actual = 0;
    EXPECT_EQ(Layer().GetLUTDefinitions(kLutTableWords, words.data(), &actual), S_OK);
    return words;
  }
  // Builds the table from records_ as they stand at the call, so the records must be filled in
  // first.
  std::vector<LONG> LayerTrimmerTable() {
    std::vector<LONG> words(kTrimmerTableWords);
    LONG actual = 0;
    EXPECT_EQ(Layer().GetTrimmerDefinitions(kTrimmers, records_, kTrimmerTableWords, words.data(), &actual), S_OK);
    return words;
  }
  CPal& Layer() { return *layer_; }

  std::unique_ptr<CPal> layer_;
  TrimmerRecord records_[kTrimmers];
};

TEST_F(TrimmerEndToEnd, TablesLandInThePartAndReadBack) {
  for (bool i2c : {false, true}) {
    SCOPED_TRACE(i2c ? "I2C" : "single wire");
    sim::KC101Chip& chip = Part(6, {}, i2c);
    // Different seeds keep the two tables apart: data written to the wrong table would not match.
    const std::vector<LONG> trimmer = Words(kTrimmerTableWords, 0x12345), lut = Words(kLutTableWords, 0x6789A);
    ASSERT_EQ(Layer().WriteDeviceTable(Programmer(), fLeft, 0, 0, kTrimmerTableWords, trimmer.data()), S_OK)
        << com::TakeErrorDescription();
    ASSERT_EQ(Layer().WriteDeviceTable(Programmer(), fLeft, 0, 1, kLutTableWords, lut.data()), S_OK)
        << com::TakeErrorDescription();
    EXPECT_EQ(chip.TableWordsTaken(0), kTrimmerTableWords);
    EXPECT_EQ(chip.TableWordsTaken(1), kLutTableWords);
    EXPECT_EQ(ChipWords(chip, 0, 0, kTrimmerTableWords), trimmer);
    EXPECT_EQ(ChipWords(chip, 1, 0, kLutTableWords), lut);

    // Starts at word 24, one whole block into the table, to show that a read honours its first
    // word and does not begin at the start.
    std::vector<LONG> back(24);
    ASSERT_EQ(Layer().ReadDeviceTable(Programmer(), fLeft, 1, 24, 24, back.data()), S_OK)
        << com::TakeErrorDescription();
    EXPECT_EQ(back, std::vector<LONG>(lut.begin() + 24, lut.begin() + 48));
    back.assign(kTrimmerTableWords, 0);
    ASSERT_EQ(Layer().ReadDeviceTable(Programmer(), fLeft, 0, 0, kTrimmerTableWords, back.data()), S_OK);
    EXPECT_EQ(back, trimmer);
  }
}

TEST_F(TrimmerEndToEnd, TheStatusPollWaitsForThePart) {
  struct Case {
    const char* name;
    // In the order used below: the status the part answers with, the number of polls it stays busy
    // first, and whether it stays busy for good.
    sim::TableStatus status;
    HRESULT expected;
    int polls;
  };
  // Three busy polls and the one that succeeds make 4. A refusal ends the wait at the first poll,
  // and a part that never finishes is given up after 100.
  const Case cases[] = {
      {"busy for three polls", {1, 3, false}, S_OK, 4},
      {"refused with 0", {0, 0, false}, kPalStatusError, 1},
      {"refused with 2", {2, 0, false}, kPalStatusError, 1},
      {"busy for ever", {1, 0, true}, kPalStatusError, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ProcessorDescription d;
    d.tableStatus = c.status;
    sim::KC101Chip& chip = Part(6, d);
    const std::vector<LONG> words = Words(16, 1);
    EXPECT_EQ(Layer().WriteDeviceTable(Programmer(), fLeft, 0, 0, 16, words.data()), c.expected);
    const std::string text = com::TakeErrorDescription();
    // A refusal and a timeout return the same code, so the text is what tells them apart.
    if (c.polls == 1) {
      EXPECT_EQ(text, PalMessageText(74));
    } else if (c.polls == 100) {
      EXPECT_EQ(text, "The device did not take the trimmer table within 10 seconds.");
    }
    EXPECT_EQ(chip.StatusPolls(), c.polls);
    // The words are in the part whatever it answers.
    EXPECT_EQ(ChipWords(chip, 0, 0, 16), words);
  }
}

// Programming, checking, reading back and clearing the configuration of a
// part that writes its tables whole.
TEST_F(TrimmerEndToEnd, ProgramReadAndClearTheConfiguration) {
  sim::KC101Chip& chip = Part(4, {}, true);
  OneLut();
  // Taken now because ProgramTrimmerAssignments consumes the stored tables, and there would be
  // nothing left to compare with afterwards.
  const std::vector<LONG> lut = LayerLut(), trimmer = LayerTrimmerTable();
  // Verifying leaves the stored tables in place; the programming that follows depends on that.
  ASSERT_EQ(Layer().VerifyTrimmerAssignments(Programmer(), fLeft, kTrimmers, records_), S_OK);
  ASSERT_EQ(Layer().ProgramTrimmerAssignments(Programmer(), fLeft, 0, kTrimmers, records_), S_OK)
      << com::TakeErrorDescription();
  EXPECT_EQ(ChipWords(chip, 1, 0, kLutTableWords), lut);
  EXPECT_EQ(ChipWords(chip, 0, 0, kTrimmerTableWords), trimmer);
  EXPECT_EQ(Flag(chip), 1);
  VARIANT_BOOL configured = VARIANT_FALSE;
  ASSERT_EQ(Layer().IsConfigured(Programmer(), fLeft, &configured), S_OK);
  EXPECT_EQ(configured, VARIANT_TRUE);
  // The tables were used up by the first call, so programming again needs InitializeLUTs and
  // StoreLUT first. The refusal leaves the configured part as it is.
  EXPECT_EQ(Layer().ProgramTrimmerAssignments(Programmer(), fLeft, 0, kTrimmers, records_), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(69));

  // Trimmer 0 at level 340 of step 170: position 2.
  chip.TrimmerLevels()[2] = 340;
  TrimmerAssignmentRecord record;
  // The key under which OneLut stored its table; the record is matched to a trimmer through it.
  record.Keys[0] = 42;
  record.KeyCount = 1;
  ASSERT_EQ(Layer().ReadTrimmerAssignments(Programmer(), fLeft, 1, 1, &record), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(record.Trimmer, 0);
  EXPECT_EQ(record.Position, 2);

  ASSERT_EQ(Layer().ClearTrimmerAssignments(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  // Sixteen words are enough to clear the configuration. The index lists behind them are not
  // rewritten.
  EXPECT_EQ(chip.TableWordsTaken(0), 16);
  EXPECT_EQ(ChipWords(chip, 0, 0, 16), std::vector<LONG>(16, 0));
  EXPECT_EQ(Flag(chip), 0);
  ASSERT_EQ(Layer().IsConfigured(Programmer(), fLeft, &configured), S_OK);
  EXPECT_EQ(configured, VARIANT_FALSE);
}

// The reply to the first trimmer-table block is lost: the new LUTs are in
// the part, its trimmer table was never taken and the flag stays clear, and
// the failure is returned.
TEST_F(TrimmerEndToEnd, AFaultBetweenTheTableWritesSurfaces) {
  sim::ProcessorDescription d;
  // Gives the part an earlier trimmer table, so the fault strikes a part that already has one in
  // place.
  const std::vector<LONG> old = Words(kTrimmerTableWords, 0x55555);
  d.tables.push_back({0, 0, std::vector<std::uint32_t>(old.begin(), old.end())});
  // Over the single wire: a box repeats an I2C write the part did not
  // acknowledge, so the lost reply would not show there.
  sim::KC101Chip& chip = Part(4, d);
  OneLut();
  // Taken before the call, as the stored tables are compared with the part after the failure.
  const std::vector<LONG> lut = LayerLut();
  // 1331 LUT words go in 56 blocks of up to 24.
  wire_->InjectFault({sim::FaultKind::kLostReply, fLeft, sim::FaultTarget::kBlockWrite, 56});
  EXPECT_TRUE(FAILED(Layer().ProgramTrimmerAssignments(Programmer(), fLeft, 0, kTrimmers, records_)));
  EXPECT_FALSE(com::TakeErrorDescription().empty());
  // Shows that the fault was really met. Without this, a failure for some other reason could pass
  // for the one under test.
  EXPECT_EQ(wire_->PendingFaults(), 0u);
  EXPECT_EQ(ChipWords(chip, 1, 0, kLutTableWords), lut);
  // The first data block may have reached the part, but the command that makes it take the table
  // is not sent after the failure, so its count stays 0.
  EXPECT_EQ(chip.TableWordsTaken(0), 0) << "no trimmer table command";
  EXPECT_EQ(Flag(chip), 0);
}

// The tables are the part's non-volatile memory: a part that keeps its
// memory in a file has them again at the next start.
TEST_F(TrimmerEndToEnd, ProgrammedTablesSurviveARestart) {
  const std::string file = ::testing::TempDir() + "trimmer-e2e-left.proc";
  // A file left by an interrupted run would otherwise supply the part with tables before the test
  // has written them.
  std::filesystem::remove(file);
  // Set before the simulator wire is made below, so that the part it provides keeps its memory in
  // this file.
  com::testing::ScopedEnv save{"QEL_SIMULATED_LEFT_SAVE", file.c_str()};
  com::testing::ScopedEnv left{"QEL_SIMULATED_LEFT", nullptr};
  drivers::SimulatedHiPro::Instance().SetWire(drivers::MakeSimulatorWire());
  Connect(fLeft);
  // Built by hand because Part attaches a part from a description, while here the part has to come
  // from the environment settings.
  layer_ = std::make_unique<CPal>();
  ASSERT_EQ(layer_->Init(Core(), 4), S_OK);
  layer_->SetDeviceClock(&clock_);
  OneLut();
  const std::vector<LONG> lut = LayerLut(), trimmer = LayerTrimmerTable();
  ASSERT_EQ(Layer().ProgramTrimmerAssignments(Programmer(), fLeft, 0, kTrimmers, records_), S_OK)
      << com::TakeErrorDescription();

  // The restart is a second part built from the saved file alone. It shares nothing in memory with
  // the first one, so what it holds must have been written out.
  sim::ProcessorDescription restarted;
  std::string error;
  ASSERT_TRUE(sim::LoadProcessorDescription(file, &restarted, &error)) << error;
  const sim::KC101Chip chip(restarted);
  EXPECT_EQ(ChipWords(chip, 1, 0, kLutTableWords), lut);
  EXPECT_EQ(ChipWords(chip, 0, 0, kTrimmerTableWords), trimmer);
  EXPECT_EQ(Flag(chip), 1);
  std::filesystem::remove(file);
}

// The incremental start takes the part's tables: blank ones, and refuses a
// broken one.
TEST_F(TrimmerEndToEnd, TablesAreTakenFromThePart) {
  {
    sim::ProcessorDescription d;
    d.blankTables = true;
    Part(1, d);
    ASSERT_EQ(Layer().CalculateTableUpdates(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
    EXPECT_TRUE(Layer().ExistingTables());
    // The free words begin behind the directory, which takes two words for each pair: 2 * 73 =
    // 146.
    EXPECT_EQ(Layer().LutNextFree(), 2 * kDefaultLutPairs);
  }
  {
    // Trimmer 0 links to word 4, whose entry links back to word 0.
    sim::ProcessorDescription d;
    d.tables.push_back({0, 0, {kTrimmerTag | 4, 0, 0, 0, kTrimmerTag | 0}});
    // Gives the look-up tables a first word that is not blank, unlike those of the part above.
    d.tables.push_back({1, 0, {1, 146}});
    Part(1, d);
    // The links run 0, 4, 0 and would go round for ever if they were simply followed, so the walk
    // has to notice the loop and refuse the table.
    EXPECT_EQ(Layer().CalculateTableUpdates(Programmer(), fLeft), kPalConfigError);
    EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(73));
  }
}

TEST_F(TrimmerEndToEnd, SwitchesAndTheVolumeLevel) {
  sim::KC101Chip& chip = Part(6);
  ASSERT_EQ(Layer().EnableMMI(Programmer(), fLeft, 0, 0), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(chip.MmiEnabled());
  ASSERT_EQ(Layer().EnableMMI(Programmer(), fLeft, 1, 0), S_OK);
  EXPECT_TRUE(chip.MmiEnabled());
  // The first argument is off and the second on: the two switches are set independently, and each
  // call states both.
  ASSERT_EQ(Layer().EnableMMI(Programmer(), fLeft, 0, 1), S_OK);
  EXPECT_FALSE(chip.MmiEnabled());
  EXPECT_TRUE(chip.MmiSecondSwitch());

  const LONG level = 0x12345;
  ASSERT_EQ(Layer().WriteDVCLevel(Programmer(), fLeft, &level), S_OK) << com::TakeErrorDescription();
  // Starts as zeros, so the comparison also covers the bytes behind the three that carry the
  // 20-bit level.
  sim::KC101Chip::Page expected{};
  expected[0] = 0x12, expected[1] = 0x34, expected[2] = 0x50;
  EXPECT_EQ(chip.DvcBlock(), expected);
  LONG back = 0;
  ASSERT_EQ(Layer().ReadDVCLevel(Programmer(), fLeft, &back), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(back, level);
  EXPECT_EQ(chip.TableWordsTaken(1), 0) << "the volume register is no table command";
}

// The patch a part gets follows its chip name and version; its words land in
// the program-word memory, image A before image B.
TEST_F(TrimmerEndToEnd, PatchesLandInTheProgramWords) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "otp-e2e";
  // Clears images left by an earlier run; one of them could match a case that expects no patch.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::vector<LONG> shortA = testing::ImageWords(testing::Kind::kAShort, 1),
                          a = testing::ImageWords(testing::Kind::kA, 3), b = testing::ImageWords(testing::Kind::kB, 4);
  // The image name is made of the chip name, the version and the letter of the image, and the
  // lookup must match both name and version. Installing just these three leaves 0.0.36 and the
  // unknown chip name without a patch.
  testing::InstallImage(folder, "HX731-0.0.21-A", shortA);
  testing::InstallImage(folder, "HX732-1.3.1-A", a);
  testing::InstallImage(folder, "HX732-1.3.1-B", b);
  struct Image {
    std::uint32_t start;
    // Points at the vectors declared above, which have to outlive the cases.
    const std::vector<LONG>* words;
  };
  struct Case {
    const char* name;
    std::array<int, 3> version;
    HRESULT expected;
    std::vector<Image> images;
  };
  const Case cases[] = {
      {"HX731", {0, 0, 21}, S_OK, {{0x9B00, &shortA}}},
      {"HX731", {0, 0, 36}, kPalConfigError, {}},
      {"HX732", {1, 3, 1}, S_OK, {{0x9B00, &a}, {0x9900, &b}}},
      {"HX912", {1, 3, 1}, kPalConfigError, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.version[0] << "." << c.version[1] << "." << c.version[2]);
    sim::ProcessorDescription d;
    d.chipName = c.name;
    d.chipVersion = c.version;
    sim::KC101Chip& chip = Part(6, d);
    // Repeated for each case because Part makes a new layer, which knows nothing of the folder.
    Layer().SetPatchFolder(folder.string());
    // Drops the commands from connecting and setting up, so the log holds those of the patch call
    // alone.
    chip.ClearCommandLog();
    EXPECT_EQ(Layer().EnableOTPWrites(Programmer(), fLeft), c.expected);
    if (FAILED(c.expected)) {
      EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(75));
    }
    // Maps each program-word address to its value. Where no patch applies the map stays empty, so
    // the comparison also proves that a refused part had nothing written.
    std::map<std::uint32_t, std::uint32_t> expected;
    for (const Image& image : c.images)
      for (std::size_t i = 0; i < image.words->size(); ++i)
        expected[image.start + std::uint32_t(i)] = std::uint32_t((*image.words)[i]);
    EXPECT_EQ(chip.ProgramWords(), expected);
    // The first program-word block of the log starts image A.
    std::vector<std::uint32_t> starts;
    // Picks out the program-word blocks and reads the start address from bits 4 to 19 of their
    // data. Those bits reach into the third byte, hence the test for at least three.
    for (const auto& logged : chip.CommandLog())
      if ((logged.address & 0xFF00) == 0xF300 && logged.data.size() >= 3)
        starts.push_back(kwo::GetBits(logged.data.data(), 4, 19));
    if (!c.images.empty()) {
      // Has to stop the test here, because front and back on an empty vector are undefined.
      ASSERT_FALSE(starts.empty());
      EXPECT_EQ(starts.front(), c.images.front().start);
      // Image B starts at 0x9900, below A's 0x9B00. A last block under 0x9B00 therefore means that
      // B was written after A, and this must hold exactly when the case has two images.
      EXPECT_EQ(starts.back() < 0x9B00, c.images.size() == 2);
    } else {
      EXPECT_TRUE(starts.empty());
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pal
