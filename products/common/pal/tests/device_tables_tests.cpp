// Table words on the wire: 20-bit packing, blocks by protocol, the table
// command and the status poll, and table reads, against the recording
// programmer.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "device_requests.h"
#include "layer_fixture.h"
#include "pal_messages.h"
#include "pal_tables.h"

namespace pal {
namespace {

using testing::RecordedTransfer;

// Status answers carry a 20-bit word, highest bits first: these bytes hold 1, which means taken,
// and the busy answer holds 0xFFFFF. Other values are treated as errors, as the status poll cases
// show for 0 and 2.
const std::vector<BYTE> kTaken = {0x00, 0x00, 0x10};
const std::vector<BYTE> kBusy = {0xFF, 0xFF, 0xF0};

std::vector<LONG> Ramp(LONG n) {
  std::vector<LONG> w(static_cast<std::size_t>(n));
  // Consecutive values make each word unique, so a block that starts at the wrong word cannot
  // match.
  std::iota(w.begin(), w.end(), 0x12340);
  return w;
}

class DeviceTableTest : public testing::LayerTest {};

TEST(TableWords, PackingIsTwentyBitsMostSignificantFirst) {
  const LONG pair[2] = {0x12345, 0x6789A};
  BYTE bytes[5] = {};
  LONG count = 0;
  // The count comes back in bytes: two words fill 40 bits, exactly 5 bytes. One word needs 3
  // bytes, and the unused low half of the last one is zero.
  PackTableWords(2, pair, bytes, &count);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + count), (std::vector<BYTE>{0x12, 0x34, 0x56, 0x78, 0x9A}));
  PackTableWords(1, pair, bytes, &count);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + count), (std::vector<BYTE>{0x12, 0x34, 0x50}));
  // Only the low 20 bits go out; a negative word as its 20-bit complement.
  const LONG wide[2] = {0x7F12345, -1};
  PackTableWords(2, wide, bytes, &count);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 5), (std::vector<BYTE>{0x12, 0x34, 0x5F, 0xFF, 0xFF}));
  LONG back[2] = {};
  // Unpacking does not extend the sign, so the -1 packed above returns as 0xFFFFF. Callers that
  // need signed values must convert them themselves.
  UnpackTableWords(2, bytes, back);
  EXPECT_EQ(back[0], 0x12345);
  EXPECT_EQ(back[1], 0xFFFFF);
}

TEST_F(DeviceTableTest, TrimmerTableOverTheSingleWire) {
  CPal& layer = Layer(6);
  programmer_->Answer(0, kTaken);
  const std::vector<LONG> words = Ramp(kTrimmerTableWords);
  ASSERT_EQ(layer.WriteDeviceTable(programmer_.Get(), fRight, 0, 0, kTrimmerTableWords, words.data()), S_OK)
      << com::TakeErrorDescription();
  const std::vector<RecordedTransfer> t = Take();
  ASSERT_EQ(t.size(), 2u);
  // Five data blocks and the table command travel in one write, and the status is read in a second
  // transfer. The fatal size checks guard the indexing below.
  ASSERT_EQ(t[0].requests.size(), 6u);
  // A 64-byte block carries 24 words, and the sub-address advances by half the word count: 12 for
  // each block, so word 96 lands at 0x800 + 48 = 0x830.
  const LONG subs[5] = {0x800, 0x80C, 0x818, 0x824, 0x830};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[0].requests[std::size_t(i)].address, i < 4 ? 0x50 : 0x30);
    EXPECT_EQ(t[0].requests[std::size_t(i)].subAddress, subs[i]);
    EXPECT_EQ(t[0].requests[std::size_t(i)].data.size(), i < 4 ? 64u : 32u);
  }
  // The last block's 6 words take 15 bytes; the rest of it is zero.
  std::vector<BYTE> last(32, 0);
  // The byte count is optional here, hence the null pointer. The buffer is zeroed first because
  // packing fills only the bytes it needs.
  PackTableWords(6, words.data() + 96, last.data(), nullptr);
  EXPECT_EQ(t[0].requests[4].data, last);
  EXPECT_EQ(t[0].requests[5], testing::Request(0x10, 0x3866));
  EXPECT_EQ(t[1].method, "ReadEx");
  EXPECT_EQ(t[1].requests, (std::vector<testing::RecordedRequest>{testing::Request(0xA0, 0)}));
}

TEST_F(DeviceTableTest, LookUpTableOverI2C) {
  CPal& layer = Layer(6);
  programmer_->OfferI2C(fI2C);
  programmer_->Answer(0, kTaken);
  const std::vector<LONG> words = Ramp(kLutTableWords);
  ASSERT_EQ(layer.WriteDeviceTable(programmer_.Get(), fLeft, 0, 1, kLutTableWords, words.data()), S_OK);
  const std::vector<RecordedTransfer> t = Take();
  // Fourteen blocks plus the table command. Each block carries up to 100 words, 250 bytes, in a
  // request of 256, and its sub-address moves on by 50. The last block is sent at full size too,
  // unlike the shorter final block on the single wire.
  ASSERT_EQ(t[0].requests.size(), 15u);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(t[0].requests[std::size_t(i)].address, 0x70);
    EXPECT_EQ(t[0].requests[std::size_t(i)].subAddress, 0xC00 + 50 * i);
    EXPECT_EQ(t[0].requests[std::size_t(i)].data.size(), 256u);
  }
  EXPECT_EQ(t[0].requests[14], testing::Request(0x10, 0x4D33));
}

TEST_F(DeviceTableTest, StatusPoll) {
  const LONG word = 1;
  struct Case {
    const char* name;
    std::vector<std::vector<BYTE>> answers;
    HRESULT expected;
    std::uint64_t polls;
  };
  const std::vector<Case> cases = {
      {"busy twice, then taken", {kBusy, kBusy, kTaken}, S_OK, 3},
      {"status 0", {{0x00, 0x00, 0x00}}, kPalStatusError, 1},
      {"status 2", {{0x00, 0x00, 0x20}}, kPalStatusError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPal& layer = Layer(6);
    programmer_->AnswerInTurn(0, c.answers);
    // The sleep counters are cleared so that each case measures its own polls. There is one sleep
    // of 100 for each poll, even when the first answer settles the matter: busy, busy, taken makes
    // 3 sleeps and 300 in total.
    clock_.ResetSlept();
    EXPECT_EQ(layer.WriteDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &word), c.expected);
    EXPECT_EQ(clock_.SleepCount(), c.polls);
    EXPECT_EQ(clock_.Slept(), 100 * c.polls);
    if (FAILED(c.expected)) {
      EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(74));
    }
  }
  // A device that stays busy is given up on.
  CPal& layer = Layer(6);
  programmer_->Answer(0, kBusy);
  clock_.ResetSlept();
  EXPECT_EQ(layer.WriteDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &word), kPalStatusError);
  // At 100 for each poll this is a limit of 100 polls. The code is the same as for a bad status,
  // but the text differs, so a caller can tell the two apart only by the description.
  EXPECT_EQ(clock_.Slept(), 10000u);
  EXPECT_NE(com::TakeErrorDescription().find("did not take"), std::string::npos);
}

TEST_F(DeviceTableTest, FailuresEndTheTransfer) {
  const LONG word = 1;
  CPal& layer = Layer(6);
  programmer_->FailAt(testing::Step::kWrite, E_FAIL);
  EXPECT_EQ(layer.WriteDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &word), E_FAIL);
  // A failed write ends the operation at once: no status read follows it, and the programmer's own
  // code is returned unchanged. The same holds below when the status read fails.
  EXPECT_EQ(Take().size(), 1u);
  programmer_->FailAt(testing::Step::kReadEx, E_ABORT);
  EXPECT_EQ(layer.WriteDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &word), E_ABORT);
  // This layer was not set up through the fixture, and both table calls refuse it with the device
  // error.
  CPal fresh;
  EXPECT_EQ(fresh.WriteDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &word), kPalDeviceError);
  LONG out = 0;
  EXPECT_EQ(fresh.ReadDeviceTable(programmer_.Get(), fLeft, 0, 0, 1, &out), kPalDeviceError);
}

TEST_F(DeviceTableTest, ReadsByBlockFromTheFirstWord) {
  CPal& layer = Layer(6);
  const LONG pair[2] = {0x12345, 0x6789A};
  std::vector<BYTE> answer(32, 0);
  PackTableWords(2, pair, answer.data(), nullptr);
  // Reading starts at word 24, and half of that, 0x0C, is added to the table's base 0xC00. The
  // answer is only 32 bytes long, while 24 words need 60.
  programmer_->Answer(0xC0C, answer);
  std::vector<LONG> words(24, -1);
  ASSERT_EQ(layer.ReadDeviceTable(programmer_.Get(), fLeft, 1, 24, 24, words.data()), S_OK);
  const std::vector<RecordedTransfer> t = Take();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].requests, (std::vector<testing::RecordedRequest>{testing::Request(0xD0, 0xC0C)}));
  EXPECT_EQ(words[0], 0x12345);
  EXPECT_EQ(words[1], 0x6789A);
  // Word 23 lies beyond the bytes answered. The zero shows that it was written all the same, since
  // the array started out as -1.
  EXPECT_EQ(words[23], 0);

  // Over I2C every block is read whole, 100 words at a time.
  programmer_->OfferI2C(fI2C);
  std::vector<LONG> lut(kLutTableWords);
  ASSERT_EQ(layer.ReadDeviceTable(programmer_.Get(), fLeft, 1, 0, kLutTableWords, lut.data()), S_OK);
  const std::vector<RecordedTransfer> all = Take();
  ASSERT_EQ(all[0].requests.size(), 14u);
  // The last block starts at word 1300, so its sub-address is 0xC00 + 650 = 0xE8A.
  EXPECT_EQ(all[0].requests[13], testing::Request(0xF0, 0xC00 + 13 * 50));
}

}  // namespace
}  // namespace pal
