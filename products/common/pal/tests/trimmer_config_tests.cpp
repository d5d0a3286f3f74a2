// The trimmer configuration on the device against the recording
// programmer: table writes and the configured flag, clearing, reading the
// assignments back, the incremental start, switches and the volume level.
#include <gtest/gtest.h>

#include <vector>

#include "device_requests.h"
#include "layer_fixture.h"
#include "pal_messages.h"
#include "pal_tables.h"

namespace pal {
namespace {

using testing::RecordedTransfer;
using testing::Request;
using testing::Step;

const std::vector<BYTE> kTaken = {0x00, 0x00, 0x10};
// A sub-address here. By the page expression used further down, (1132 >> 2) & 63 gives page 27,
// the index at which the end-to-end tests find the same flag.
constexpr LONG kFlagPage = 1132;

// The flag is the two bits 3 and 4 of byte 19: 0x08 gives 1, 0x10 gives 2, and both 0x18 and 0xFF
// give 3.
int Flag(const std::vector<BYTE>& page) { return (page[19] >> 3) & 3; }

class TrimmerConfigTest : public testing::LayerTest {
 protected:
  // Leaves a layer ready to program: one stored table of three values, and trimmer 0 with three
  // positions referring to it by index 0. The answer at address 0 is queued here because
  // programming asks for it after a table write.
  CPal& Configured(int kind) {
    CPal& layer = Layer(kind);
    programmer_->Answer(0, kTaken);
    EXPECT_EQ(layer.InitializeLUTs(kDefaultLutPairs), S_OK);
    const LONG values[3] = {1, 2, 3};
    EXPECT_EQ(layer.StoreLUT(42, 3, values), S_OK);
    records_[0].Positions = 3;
    records_[0].IndexCount = 1;
    records_[0].Indices[0] = 0;
    return layer;
  }
  // The table commands among the transfers, in order.
  static std::vector<LONG> Commands(const std::vector<RecordedTransfer>& t) {
    // Keeps the requests to address 0x10 and returns their sub-addresses, in which the command and
    // its word count are combined. Requests that carry table data go to other addresses and drop
    // out.
    std::vector<LONG> c;
    for (const RecordedTransfer& x : t)
      for (const auto& r : x.requests)
        if (r.address == 0x10) c.push_back(r.subAddress);
    return c;
  }
  TrimmerRecord records_[kTrimmers];
};

TEST_F(TrimmerConfigTest, ProgrammingWritesBothTablesThenBurnsTheFlag) {
  CPal& layer = Configured(4);
  // All bits set makes the flag read 3, which counts as not configured, and gives the rest of the
  // page a pattern that would show if it were lost.
  programmer_->Answer(kFlagPage, std::vector<BYTE>(32, 0xFF));
  ASSERT_EQ(layer.ProgramTrimmerAssignments(programmer_.Get(), fLeft, 0, kTrimmers, records_), S_OK)
      << com::TakeErrorDescription();
  const std::vector<RecordedTransfer> t = Take();
  // The look-up tables go first. The low bits are the number of words: 0x4D33 is 0x4800 | 1331 and
  // 0x3866 is 0x3800 | 102, both tables at full length.
  EXPECT_EQ(Commands(t), (std::vector<LONG>{0x4D33, 0x3866}));
  // The flag is burned last, so a part is not marked as configured before both tables are in it.
  ASSERT_EQ(t.back().method, "Burn");
  ASSERT_EQ(t.back().requests.size(), 1u);
  EXPECT_EQ(t.back().requests[0].subAddress, kFlagPage);
  EXPECT_EQ(Flag(t.back().requests[0].data), 1);
  // The rest of the page goes back as it was read.
  EXPECT_EQ(t.back().requests[0].data[0], 0xFF);
  // The look-up table was consumed.
  EXPECT_EQ(layer.ProgramTrimmerAssignments(programmer_.Get(), fLeft, 0, kTrimmers, records_), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(69));
}

TEST_F(TrimmerConfigTest, OtherKindsWriteOnlyTheWordsInUse) {
  CPal& layer = Configured(1);
  // Free words start at 146, after the 73 pairs of the directory. Three values and then 29 more
  // bring the next free word to 146 + 3 + 29 = 178.
  std::vector<LONG> more(29, 5);
  ASSERT_EQ(layer.StoreLUT(43, 29, more.data()), S_OK);  // next free word 178
  ASSERT_EQ(layer.LutNextFree(), 178);
  // The lists follow 16 words of entries: one index for trimmer 0 and four for trimmer 1 end at 16
  // + 1 + 4 = 21.
  records_[1].Positions = 4;
  records_[1].IndexCount = 4;  // lists end at word 21
  ASSERT_EQ(layer.ProgramTrimmerAssignments(programmer_.Get(), fLeft, 0, kTrimmers, records_), S_OK);
  EXPECT_EQ(Commands(Take()), (std::vector<LONG>{0x4800 | 178, 0x3800 | 21}));
}

TEST_F(TrimmerConfigTest, AFailureBetweenTheTableWritesSurfaces) {
  CPal& layer = Configured(4);
  // The failing write is recorded too, so both commands appear in the list although the call
  // returns the error. What must be absent is the burn.
  programmer_->FailAt(Step::kWrite, E_FAIL, 2);
  EXPECT_EQ(layer.ProgramTrimmerAssignments(programmer_.Get(), fLeft, 0, kTrimmers, records_), E_FAIL);
  const std::vector<RecordedTransfer> t = Take();
  EXPECT_EQ(Commands(t), (std::vector<LONG>{0x4D33, 0x3866}));
  for (const RecordedTransfer& x : t) EXPECT_NE(x.method, "Burn");
}

TEST_F(TrimmerConfigTest, VerifyBuildsTheTablesWithoutTheDevice) {
  CPal& layer = Configured(6);
  EXPECT_EQ(layer.VerifyTrimmerAssignments(programmer_.Get(), fLeft, kTrimmers, records_), S_OK);
  EXPECT_TRUE(Take().empty());
  // With the 16 entry words this comes to 106 words, more than the 102 the trimmer table has.
  records_[0].IndexCount = 90;
  EXPECT_EQ(layer.VerifyTrimmerAssignments(programmer_.Get(), fLeft, kTrimmers, records_), kPalConfigError);
  EXPECT_EQ(com::TakeErrorDescription(), PalMessageText(70));
}

TEST_F(TrimmerConfigTest, ConfiguredFlagByByte19) {
  CPal& layer = Layer(6);
  const std::pair<BYTE, VARIANT_BOOL> cases[] = {
      {0x08, VARIANT_TRUE}, {0x10, VARIANT_TRUE}, {0x18, VARIANT_FALSE}, {0xFF, VARIANT_FALSE}, {0x00, VARIANT_FALSE}};
  for (const auto& [byte, expected] : cases) {
    SCOPED_TRACE(int(byte));
    std::vector<BYTE> page(32, 0);
    page[19] = byte;
    programmer_->Answer(kFlagPage, page);
    // Neither VARIANT_TRUE nor VARIANT_FALSE, so the check fails if the call returns without
    // writing an answer.
    VARIANT_BOOL answer = 7;
    ASSERT_EQ(layer.IsConfigured(programmer_.Get(), fLeft, &answer), S_OK);
    EXPECT_EQ(answer, expected);
  }
}

TEST_F(TrimmerConfigTest, ClearingSendsSixteenZeroWordsAndFlagZero) {
  CPal& layer = Layer(6);
  programmer_->Answer(0, kTaken);
  std::vector<BYTE> page(32, 0);
  page[19] = 0x08;
  programmer_->Answer(kFlagPage, page);
  ASSERT_EQ(layer.ClearTrimmerAssignments(programmer_.Get(), fLeft), S_OK);
  const std::vector<RecordedTransfer> t = Take();
  // Sixteen words of 20 bits fill 40 bytes; the request still carries a block of 64, with zeros to
  // its end.
  EXPECT_EQ(t[0].requests[0], Request(0x50, 0x800, std::vector<BYTE>(64, 0)));
  // 0x3800 | 16, and no look-up table command: clearing rewrites just the entries of the trimmer
  // table.
  EXPECT_EQ(Commands(t), (std::vector<LONG>{0x3810}));
  EXPECT_EQ(t.back().method, "Burn");
  EXPECT_EQ(Flag(t.back().requests[0].data), 0);
}

TEST_F(TrimmerConfigTest, ReadingAssignmentsBack) {
  std::vector<BYTE> flag(32, 0);
  flag[19] = 0x08;
  // Level 2 (trimmer 0) at bits 40-59.
  programmer_->Answer(0x2800, testing::PageOf({{40, 59, 340}}));
  // A directory pair of key and first word. The key 42 is the one the record asks for below, and
  // 146 is the first word after the directory.
  const LONG directory[2] = {42, 146};
  std::vector<BYTE> dir(32, 0);
  PackTableWords(2, directory, dir.data(), nullptr);
  programmer_->Answer(0xC00, dir);
  struct Case {
    const char* name;
    LONG step, index;
    HRESULT expected;
    LONG trimmer, position;
  };
  // The position is the level divided by the step: 340 / 170 = 2. A step of zero gives position -1
  // and still succeeds. On the failing index the record keeps the 9 it was preset with.
  const Case cases[] = {
      {"on trimmer 0", 170, 0, S_OK, 0, 2},
      {"zero step", 0, 0, S_OK, 0, -1},
      {"index past the table", 170, 700, kPalConfigError, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPal& layer = Layer(6);
    programmer_->Answer(kFlagPage, flag);
    // Entry 0 lists one index at word 4, inside the first block read.
    const LONG table[5] = {0, kTrimmerTag | c.step, 4, 1, c.index};
    std::vector<BYTE> block(32, 0);
    PackTableWords(5, table, block.data(), nullptr);
    programmer_->Answer(0x800, block);
    TrimmerAssignmentRecord record;
    record.Keys[0] = 42;
    record.KeyCount = 1;
    record.Trimmer = record.Position = 9;
    EXPECT_EQ(layer.ReadTrimmerAssignments(programmer_.Get(), fLeft, -1, 1, &record), c.expected);
    EXPECT_EQ(record.Trimmer, c.trimmer);
    EXPECT_EQ(record.Position, c.position);
  }
  // Without a configuration the records stay as they are.
  CPal& layer = Layer(6);
  // The flag alone decides here: with 0 the call succeeds without touching the record.
  programmer_->Answer(kFlagPage, std::vector<BYTE>(32, 0));
  TrimmerAssignmentRecord untouched;
  untouched.Trimmer = 3;
  EXPECT_EQ(layer.ReadTrimmerAssignments(programmer_.Get(), fLeft, -1, 1, &untouched), S_OK);
  EXPECT_EQ(untouched.Trimmer, 3);
}

TEST_F(TrimmerConfigTest, IncrementalStartFromTheDevice) {
  // A blank first LUT word: the copy is the fill pattern from word 16, and
  // no further LUT words are read.
  CPal& layer = Layer(1);
  programmer_->Answer(0xC00, {0xFF, 0xFF, 0xF0});
  ASSERT_EQ(layer.CalculateTableUpdates(programmer_.Get(), fLeft), S_OK) << com::TakeErrorDescription();
  const std::vector<RecordedTransfer> t = Take();
  // One transfer reads the trimmer table, in five requests because 102 words at 24 a block need
  // five. The other reads the first block of the look-up tables and stops there.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].requests.size(), 5u);  // 102 trimmer words
  EXPECT_EQ(t[1].requests, (std::vector<testing::RecordedRequest>{Request(0xD0, 0xC00)}));
  EXPECT_EQ(layer.LutCapacity(), 73);
  EXPECT_EQ(layer.LutNextFree(), 146);
  std::vector<LONG> lut(kLutTableWords);
  LONG actual = 0;
  ASSERT_EQ(layer.GetLUTDefinitions(kLutTableWords, lut.data(), &actual), S_OK);
  EXPECT_EQ(std::vector<LONG>(lut.begin(), lut.begin() + 40), TableFill(40, 16));

  // A blank parameter space on a kind-6 device: no table is read.
  CPal& six = Layer(6);
  // The sub-addresses are taken from the layer's own control memory, so the test does not repeat
  // its layout.
  com::ComPtr<IMemory> full;
  ASSERT_EQ(six.GetFull(fControl, full.Out()), S_OK);
  com::ComPtr<IMemory2> memory2;
  ASSERT_EQ(full->QueryInterface(IID_IMemory2, memory2.OutVoid()), S_OK);
  com::ComPtr<IRequests> requests;
  ASSERT_EQ(memory2->get_Requests(requests.Out()), S_OK);
  LONG n = 0;
  requests->get_Count(&n);
  static constexpr BYTE kBlank[32] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFF, 0xF0, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 0xF0, 0x00, 0x00, 0x00, 0x00,
                                      0x0F, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (LONG i = 0; i < n; ++i) {
    com::ComPtr<IRequest> request;
    requests->get_Item(i, request.Out());
    LONG sub = 0;
    request->get_SubAddress(&sub);
    // Skips page 63 and answers the first other page; the break leaves the remaining requests
    // without a prepared answer.
    if (((sub >> 2) & 63) != 63) {
      programmer_->Answer(sub, std::vector<BYTE>(kBlank, kBlank + 32));
      break;
    }
  }
  // Drops what was recorded so far, so that the count below covers CalculateTableUpdates alone.
  // Its single transfer is the read of the parameter space.
  programmer_->ClearRecords();
  ASSERT_EQ(six.CalculateTableUpdates(programmer_.Get(), fLeft), S_OK);
  EXPECT_EQ(Take().size(), 1u);
  EXPECT_EQ(six.LutCapacity(), 73);
  EXPECT_EQ(six.LutCount(), 0);
  EXPECT_EQ(six.LutNextFree(), 146);
}

TEST_F(TrimmerConfigTest, SwitchesAndVolumeLevel) {
  CPal& layer = Layer(6);
  ASSERT_EQ(layer.EnableMMI(programmer_.Get(), fLeft, -1, 0), S_OK);
  ASSERT_EQ(layer.EnableMMI(programmer_.Get(), fLeft, 0, 0), S_OK);
  ASSERT_EQ(layer.EnableMMI(programmer_.Get(), fLeft, 0, -1), S_OK);
  // The first argument clears bit 0 when it is set, the second sets bit 1: (-1, 0) gives 0x1000,
  // (0, 0) gives 0x1001 and (0, -1) gives 0x1003.
  EXPECT_EQ(Commands(Take()), (std::vector<LONG>{0x1000, 0x1001, 0x1003}));

  // Wider than 20 bits on purpose. The low 20 bits, 0x12345, are sent, packed from the top of the
  // first byte as 12 34 50.
  const LONG level = 0x7F12345;
  ASSERT_EQ(layer.WriteDVCLevel(programmer_.Get(), fLeft, &level), S_OK);
  std::vector<BYTE> expected(32, 0);
  expected[0] = 0x12, expected[1] = 0x34, expected[2] = 0x50;
  EXPECT_EQ(Take()[0].requests, (std::vector<testing::RecordedRequest>{Request(0x30, 0x4800, expected)}));
  programmer_->Answer(0x4800, {0xAB, 0xCD, 0xEF});
  LONG read = 0;
  ASSERT_EQ(layer.ReadDVCLevel(programmer_.Get(), fLeft, &read), S_OK);
  // Three bytes hold 24 bits, and the last four are not part of the level: AB CD EF reads as
  // 0xABCDE.
  EXPECT_EQ(read, 0xABCDE);
  // Empties the record, so that the check after the refused call sees that call's transfers alone.
  Take();

  // The array stays the test's own: the call is refused before any transfer, and the test destroys
  // the array afterwards.
  SAFEARRAY* held = SafeArrayCreateVector(VT_I4, 0, 1);
  EXPECT_EQ(layer.ReadTrimmerLevelsSafe(programmer_.Get(), fLeft, 6, &held), kPalBadArgument);
  EXPECT_TRUE(Take().empty());
  SafeArrayDestroy(held);
}

}  // namespace
}  // namespace pal
