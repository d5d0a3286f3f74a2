// Program-word blocks against the recording programmer: sizes, addresses,
// subaddresses, headers and terminators by link, and the refusals.
#include <gtest/gtest.h>

#include <numeric>

#include "pal_bits.h"
#include "pal_device.h"
#include "pal_messages.h"
#include "recording_programmer.h"

namespace pal {
namespace {

using testing::RecordedRequest;
using testing::RecordingProgrammer;
using testing::Step;

// Makes distinct test words. The marker 0x7F00000 occupies bits 20 to 26, and even the 72nd word's
// 0x4CCC8 stays below bit 20, so the two parts never overlap and masking with 0xFFFFF recovers the
// expected value.
std::vector<LONG> Words(LONG count) {
  std::vector<LONG> words(static_cast<std::size_t>(count));
  // Bits above 19 must be dropped: every word carries some.
  for (LONG i = 0; i < count; ++i) words[std::size_t(i)] = LONG(0x7F00000 | (0x1111 * (i + 1)));
  return words;
}

// Reads bits first to last, both included, by loading the recorded bytes into a BitImage, so the
// checks can use bit positions across byte borders.
int Field(const RecordedRequest& block, int first, int last) {
  BitImage image;
  image.FromBytes(block.data.data(), int(block.data.size()));
  return image.Range(first, last).Get();
}

class ProgramWordTest : public testing::RecordingProgrammerTest {
 protected:
  // Expects all blocks to have gone out in a single Write with memory -1. A test that writes
  // several times therefore needs a new programmer before calling this again. A count of zero
  // still makes the one Write, with no blocks in it.
  const std::vector<RecordedRequest>& Blocks() {
    EXPECT_EQ(programmer_->Transfers().size(), 1u);
    EXPECT_EQ(programmer_->Transfers().back().method, "Write");
    EXPECT_EQ(programmer_->Transfers().back().memory, -1);
    return programmer_->Transfers().back().requests;
  }
};

TEST_F(ProgramWordTest, BlocksBySizeAndLink) {
  struct Block {
    LONG address;
    LONG subAddress;
    std::size_t bytes;
    int firstWord;  // index of the block's first word
    int words;
  };
  struct Case {
    LONG count;
    bool i2c;
    std::vector<Block> blocks;
  };
  // A block needs 20 bits for the header, 20 per word and 20 for the terminator. Ten words take
  // 240 bits and fit 32 bytes; eleven take 260 and need 64 bytes; 23 take 500, so a 24th word
  // starts a second block unless I2C allows 256 bytes.
  const Case cases[] = {
      {0, false, {}},
      {10, false, {{48, 0x1F300 | 9, 32, 0, 10}}},
      {11, false, {{80, 0x1F300 | 10, 64, 0, 11}}},
      {23, false, {{80, 0x1F300 | 22, 64, 0, 23}}},
      {24, false, {{80, 0x1F300 | 22, 64, 0, 23}, {48, 0x1F300, 32, 23, 1}}},
      {24, true, {{112, 0x1F300 | 23, 256, 0, 24}}},
      {64, true, {{112, 0x1F300 | 56, 256, 0, 64}}},
      {72, true, {{112, 0x1F300 | 63, 256, 0, 71}, {48, 0x1F300, 32, 71, 1}}},
  };
  const LONG start = 0x0200;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << (c.i2c ? " words over I2C" : " words"));
    programmer_ = com::Make<RecordingProgrammer>();
    if (c.i2c) programmer_->OfferI2C(fI2C);
    const std::vector<LONG> words = Words(c.count);
    ASSERT_EQ(WriteProgramWords(true, programmer_.Get(), fRight, -1, start, words.data(), c.count), S_OK);
    const auto& blocks = Blocks();
    ASSERT_EQ(blocks.size(), c.blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const Block& want = c.blocks[b];
      const RecordedRequest& got = blocks[b];
      EXPECT_EQ(got.address, want.address);
      EXPECT_EQ(got.subAddress, want.subAddress);
      EXPECT_TRUE(got.absolute);
      ASSERT_EQ(got.data.size(), want.bytes);
      // Blocks of more than 63 words use a step of 8. The low part of the subaddress is the word
      // count minus the step: 10 - 1 = 9, 64 - 8 = 56 and 71 - 8 = 63.
      const int k = want.words > 63 ? 8 : 1;
      EXPECT_EQ(Field(got, 0, 0), 1);
      EXPECT_EQ(Field(got, 1, 3), k - 1);
      // Each block's header carries its own start address: with 23 words already sent from 0x200,
      // the second block begins at 0x217.
      EXPECT_EQ(Field(got, 4, 19), start + want.firstWord);
      for (int j = 0; j < want.words; ++j)
        EXPECT_EQ(Field(got, 20 * (j + 1), 20 * (j + 2) - 1), words[std::size_t(want.firstWord + j)] & 0xFFFFF) << j;
      // The terminator follows the last word directly, wherever that falls, so its position moves
      // with the word count.
      EXPECT_EQ(Field(got, 20 * (want.words + 1), 20 * (want.words + 2) - 1), 0x0FFFF);
    }
  }
}

TEST_F(ProgramWordTest, LaterBlocksKeepWhatTheImageHeld) {
  const std::vector<LONG> words = Words(24);
  ASSERT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0x10, words.data(), 24), S_OK);
  const auto& blocks = Blocks();
  ASSERT_EQ(blocks.size(), 2u);
  // The one-word block ends at bit 59; from bit 64 on it carries the first block's words.
  EXPECT_EQ(std::vector<BYTE>(blocks[1].data.begin() + 8, blocks[1].data.end()),
            std::vector<BYTE>(blocks[0].data.begin() + 8, blocks[0].data.begin() + 32));
  EXPECT_EQ(Field(blocks[0], 480, 499), 0x0FFFF);  // 23 words: the terminator in bits 480..499
}

TEST_F(ProgramWordTest, WithoutHeaderTheFirstTwentyBitsStayClear) {
  const std::vector<LONG> words = Words(3);
  // The fourth argument selects the header: -1 writes it, 0 leaves it out. The non-zero start
  // address would show up in these bits if a header were written anyway.
  ASSERT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, 0, 0x1234, words.data(), 3), S_OK);
  EXPECT_EQ(Field(Blocks()[0], 0, 19), 0);
}

TEST_F(ProgramWordTest, NoI2CProtocolMeansSingleWireBlocks) {
  const std::vector<LONG> words = Words(24);
  programmer_->OfferI2C(fSDA);
  ASSERT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0, words.data(), 24), S_OK);
  EXPECT_EQ(Blocks().size(), 2u);
  programmer_ = com::Make<RecordingProgrammer>();
  programmer_->OfferI2C(fI2C);
  // I2C is on offer here, but asking for the protocol fails. That failure does not end the write;
  // it only falls back to the smaller blocks, 23 words and then 1.
  programmer_->FailAt(Step::kGetProtocol, E_FAIL);
  ASSERT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0, words.data(), 24), S_OK);
  EXPECT_EQ(Blocks().size(), 2u);
  // Takes away any error text from the failed protocol query, so that it cannot reach a later
  // check.
  com::TakeErrorDescription();
}

TEST_F(ProgramWordTest, RefusalsAndFailures) {
  const std::vector<LONG> words = Words(17);
  // Not initialised: row 0 without device access.
  EXPECT_EQ(WriteProgramWords(false, programmer_.Get(), fLeft, -1, 0, words.data(), 17), kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), "The TAVPL must be initialized before that method may be used. [TAVPL]");
  // A header run past word address 0xFFFF would wrap.
  EXPECT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0xFFF0, words.data(), 17), E_INVALIDARG);
  com::TakeErrorDescription();
  // Both refusals come before the first call to the programmer, so nothing has been sent.
  EXPECT_TRUE(programmer_->Calls().empty());
  // Sixteen words from 0xFFF0 end exactly at 0xFFFF, the last address a 16-bit header field can
  // hold; the seventeenth would need 0x10000. Without a header there is no such field to wrap, so
  // the next call accepts all 17.
  EXPECT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0xFFF0, words.data(), 16), S_OK);
  EXPECT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, 0, 0xFFF0, words.data(), 17), S_OK);
  // The write's failure is the result.
  programmer_->FailAt(Step::kWrite, 0x800405F1);
  EXPECT_EQ(WriteProgramWords(true, programmer_.Get(), fLeft, -1, 0, words.data(), 17), HRESULT(0x800405F1));
  EXPECT_EQ(com::TakeErrorDescription(), "Injected programmer failure.");
}

}  // namespace
}  // namespace pal
