// The device operations end to end: the HI-PRO component drives simulated
// KC101 processors over the single wire and over I2C, and the chip's own
// state shows what arrived.
#include <gtest/gtest.h>

#include "pal_device.h"
#include "simulated_hipro.h"

namespace pal {
namespace {

using Logged = sim::KC101Chip::LoggedCommand;

// The helpers compare what the layer sent with what the simulated chip holds. Each test attaches a
// chip, connects to that side, then checks the return code together with the chip's log, memory or
// mode flags, so a call that reports success without reaching the chip still fails.
class DeviceOperationsEndToEnd : public testing::SimulatedHiProTest {
 protected:
  // The program-word blocks the chip took, as (command, address) pairs.
  static std::vector<std::pair<int, int>> WordBlocks(const sim::KC101Chip& chip) {
    // An entry counts as a block when the high byte of its address is 0xF3, so 0xF316 passes and
    // 0x1A00 does not. Command 0x10 is skipped even in that range. Log order is kept, so the
    // callers check the sequence of blocks as well as their number.
    std::vector<std::pair<int, int>> blocks;
    for (const Logged& entry : chip.CommandLog())
      if ((entry.address & 0xFF00) == 0xF300 && entry.command != 0x10)
        blocks.emplace_back(entry.command, entry.address);
    return blocks;
  }
  static std::vector<LONG> Words(LONG count) {
    // The multiplier is odd, so no two words of a run are equal and a swapped or shifted word
    // shows up. Word 0 is 0x00123 and word 1 is 0x09F5A; word 26 is the first to pass 20 bits, and
    // the mask brings it back to 0x012B9.
    std::vector<LONG> words;
    for (LONG i = 0; i < count; ++i) words.push_back(LONG((i * 0x9E37 + 0x123) & 0xFFFFF));
    return words;
  }
  static void ExpectWordsFrom(const sim::KC101Chip& chip, LONG start, const std::vector<LONG>& words) {
    // Equal sizes plus every expected address found means that the chip holds no stray words
    // elsewhere. The fatal checks return from this helper only, so the calling test carries on
    // after a failure here.
    ASSERT_EQ(chip.ProgramWords().size(), words.size());
    for (std::size_t j = 0; j < words.size(); ++j) {
      const auto found = chip.ProgramWords().find(std::uint32_t(start) + std::uint32_t(j));
      // The iterator must be checked before it is dereferenced below; a missing address would
      // otherwise crash the run.
      ASSERT_NE(found, chip.ProgramWords().end()) << j;
      EXPECT_EQ(found->second, std::uint32_t(words[j])) << j;
    }
  }
};

TEST_F(DeviceOperationsEndToEnd, ProgramWordsOverTheSingleWire) {
  sim::KC101Chip& chip = Attach(fLeft, {});
  Connect(fLeft);
  // Connecting also talks to the chip, so the log is emptied here to leave only the write's own
  // commands. The error text streamed after an assertion is fetched only if that assertion fails.
  chip.ClearCommandLog();
  const std::vector<LONG> words = Words(50);
  ASSERT_EQ(WriteProgramWords(true, Programmer(), fLeft, -1, 0x0400, words.data(), 50), S_OK)
      << com::TakeErrorDescription();
  ExpectWordsFrom(chip, 0x0400, words);
  // Two blocks go out with command 0x50 and the shorter remainder with 0x30. The comparison is
  // exact, so a change in how words are split into blocks fails here even if all 50 words still
  // arrive.
  EXPECT_EQ(WordBlocks(chip), (std::vector<std::pair<int, int>>{{0x50, 0xF316}, {0x50, 0xF316}, {0x30, 0xF303}}));
}

TEST_F(DeviceOperationsEndToEnd, ProgramWordsOverI2C) {
  sim::ProcessorDescription onI2C;
  onI2C.speaksI2C = true;
  sim::KC101Chip& chip = Attach(fRight, onI2C);
  // The second argument asks for the I2C connection and has to go with speaksI2C in the chip's
  // description above.
  Connect(fRight, true);
  chip.ClearCommandLog();
  const std::vector<LONG> words = Words(100);
  ASSERT_EQ(WriteProgramWords(true, Programmer(), fRight, -1, 0x1000, words.data(), 100), S_OK)
      << com::TakeErrorDescription();
  ExpectWordsFrom(chip, 0x1000, words);
  EXPECT_EQ(WordBlocks(chip), (std::vector<std::pair<int, int>>{{0x70, 0xF300 | 63}, {0x70, 0xF300 | 28}}));
}

TEST_F(DeviceOperationsEndToEnd, IdentityInBothNameForms) {
  sim::ProcessorDescription r, other;
  r.chipName = "RKC101Q";
  r.chipVersion = {3, 4, 5};
  r.extraMemories = 2;  // byte 18: the software interface version
  other.chipName = "KC101B";
  other.chipVersion = {1, 0, 29};
  Attach(fLeft, r);
  Attach(fRight, other);
  Connect(fLeft);
  Connect(fRight);
  com::BStr left, right;
  ASSERT_EQ(ReadFirmwareID(Programmer(), fLeft, left.Out()), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(ReadFirmwareID(Programmer(), fRight, right.Out()), S_OK) << com::TakeErrorDescription();
  // The firmware ID keeps five characters of the name that starts with R, so RKC101Q becomes
  // RKC10, but all six of KC101B. The version numbers follow, joined by dots.
  EXPECT_EQ(com::ToUtf8(left.Get()), "RKC10 3.4.5");
  EXPECT_EQ(com::ToUtf8(right.Get()), "KC101B 1.0.29");
  char name[7] = {};
  LONG major = 0, minor = 0, build = 0;
  ASSERT_EQ(ReadChipIdentity(Programmer(), fLeft, name, 7, &major, &minor, &build), S_OK);
  // The explicit length of 7 brings the closing zero into the comparison. This call yields six
  // characters of the name, RKC101, where the firmware ID above gave five.
  EXPECT_EQ(std::string(name, 7), std::string("RKC101\0", 7));
  LONG interface = 0;
  ASSERT_EQ(ReadSWIntVersion(Programmer(), fLeft, &interface), S_OK);
  EXPECT_EQ(interface, 2);
}

TEST_F(DeviceOperationsEndToEnd, ParameterSpaceMoveShowsInTheStatus) {
  sim::ProcessorDescription d;
  d.parameterSpaces = {4, {5, 1023, 1023, 1023}};
  sim::KC101Chip& chip = Attach(fLeft, d);
  Connect(fLeft);
  SHORT spaces = 0, current = 0, remaining = 0;
  ASSERT_EQ(GetParameterSpaceStatus(1, Programmer(), fLeft, &spaces, &current, &remaining), S_OK);
  // Four spaces, the first slot's 5 as the current one, and 6 moves remaining; the slots holding
  // 1023 are not reported as current.
  EXPECT_EQ(std::vector<SHORT>({spaces, current, remaining}), (std::vector<SHORT>{4, 5, 6}));
  chip.ClearCommandLog();
  ASSERT_EQ(MoveParameterSpace(Programmer(), fLeft, 3), S_OK) << com::TakeErrorDescription();
  // The last logged command has to be checked before the next status call, which talks to the chip
  // again. The whole entry is compared, so the command must also carry no data.
  EXPECT_EQ(chip.CommandLog().back(), (Logged{0x10, 0x5006, {}}));
  ASSERT_EQ(GetParameterSpaceStatus(1, Programmer(), fLeft, &spaces, &current, &remaining), S_OK);
  // The move to space 3 uses up one of the remaining moves, 6 to 5, while the number of spaces
  // stays at 4.
  EXPECT_EQ(std::vector<SHORT>({spaces, current, remaining}), (std::vector<SHORT>{4, 3, 5}));
}

TEST_F(DeviceOperationsEndToEnd, LiveValueAndFreeze) {
  sim::KC101Chip& chip = Attach(fLeft, {});
  Connect(fLeft);
  // These values are exact in binary, which is why the value read back can be compared for
  // equality without a tolerance.
  for (double value : {0.75, -1.0, 1.5}) {
    ASSERT_EQ(WriteLiveValue(Programmer(), fLeft, value), S_OK) << com::TakeErrorDescription();
    double read = 0;
    ASSERT_EQ(ReadLiveValue(Programmer(), fLeft, &read), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(read, value);
  }
  // The last argument is the switch: -1 freezes and 0 releases. The chip's own flag is checked
  // after each call, so both directions are proved on the same connection.
  ASSERT_EQ(EnableADMFreeze(14, Programmer(), fLeft, -1), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip.Frozen());
  ASSERT_EQ(EnableADMFreeze(14, Programmer(), fLeft, 0), S_OK) << com::TakeErrorDescription();
  EXPECT_FALSE(chip.Frozen());
}

TEST_F(DeviceOperationsEndToEnd, FreezeOverI2C) {
  sim::ProcessorDescription onI2C;
  onI2C.speaksI2C = true;
  sim::KC101Chip& chip = Attach(fRight, onI2C);
  Connect(fRight, true);
  ASSERT_EQ(EnableADMFreeze(1, Programmer(), fRight, -1), S_OK) << com::TakeErrorDescription();
  EXPECT_TRUE(chip.Frozen());
  EXPECT_EQ(chip.CommandLog().back().address, 0x1A00);
  EXPECT_EQ(chip.CommandLog().back().data.size(), 3u);  // the command's data went across
  // A frame with a bad CRC would be counted here, so zero shows that the chip accepted the framing
  // of everything sent since it was attached, the connection included.
  EXPECT_EQ(chip.BadCrcFrames(), 0u);
}

TEST_F(DeviceOperationsEndToEnd, ResetThenInitAgain) {
  sim::ProcessorDescription d;
  d.pages.push_back({true, 9, {0x11, 0x22}});
  sim::KC101Chip& chip = Attach(fLeft, d);
  Connect(fLeft);
  ASSERT_FALSE(chip.CrcMode());  // Init dropped the CRCs on the single wire
  // A marker in RAM and the known bytes of page 9 tell the two memories apart: the reset must
  // clear the first and leave the second alone.
  chip.RamPage(3)[0] = 0x77;
  ASSERT_EQ(ResetDevice(Programmer(), fLeft), S_OK) << com::TakeErrorDescription();
  // CRC mode was off just before the reset, so finding it on shows that the chip really restarted.
  // The device has to be connected again before the live value is read below.
  EXPECT_TRUE(chip.CrcMode());
  EXPECT_EQ(chip.RamPage(3)[0], 0);
  EXPECT_EQ(chip.NvPage(9)[1], 0x22);
  Connect(fLeft);
  double read = 0;
  EXPECT_EQ(ReadLiveValue(Programmer(), fLeft, &read), S_OK) << com::TakeErrorDescription();
}

}  // namespace
}  // namespace pal
