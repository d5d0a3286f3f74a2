// The feedback-path read and the trimmer levels against the recording
// programmer.
#include <gtest/gtest.h>

#include "layer_fixture.h"
#include "pal_messages.h"

namespace pal {
namespace {

using testing::PageOf;
using testing::RecordedTransfer;
using testing::Request;

// Page s of the path: field j holds base + j, the sequence number at 220.
std::vector<BYTE> PathPage(int sequence, int base) {
  BitImage image;
  // Eleven 20-bit fields fill bits 0 to 219, and the sequence number takes the next 20. Six pages
  // therefore carry 66 fields, two more than the 64 coefficients.
  for (int j = 0; j < 11; ++j) image.Range(20 * j, 20 * j + 19).Set(base + j);
  image.Range(220, 239).Set(sequence);
  std::vector<BYTE> page(32);
  image.ToBytes(page.data(), 32);
  return page;
}

class FeedbackPathTest : public testing::LayerTest {
 protected:
  void Serve(std::vector<int> sequence) {
    std::vector<std::vector<BYTE>> pages;
    // The base depends on the page's position, not on its sequence number, so fields count on from
    // page to page: coefficient 63 is field 8 of the sixth page, 55 + 8.
    for (std::size_t i = 0; i < sequence.size(); ++i) pages.push_back(PathPage(sequence[i], int(i) * 11));
    programmer_->AnswerInTurn(0x7000, pages);
  }
};

TEST_F(FeedbackPathTest, DelayZerosThenSixtyFourCoefficients) {
  CPal& layer = Layer(1);
  // The leading zeros number one less than the delay and never fewer than none: delay 5 gives 4
  // zeros and 68 values, while delays 1 and 0 both give 64.
  for (auto [delay, count] : {std::pair{1, 64}, {5, 68}, {0, 64}}) {
    Serve({1, 2, 3, 4, 5, 6});
    std::vector<LONG> path(80, -7);
    LONG actual = 0;
    ASSERT_EQ(layer.ReadFBPath(programmer_.Get(), fLeft, delay, 80, path.data(), &actual), S_OK);
    EXPECT_EQ(actual, count);
    const int zeros = count - 64;
    for (int i = 0; i < zeros; ++i) EXPECT_EQ(path[std::size_t(i)], 0);
    // Each 20-bit field is moved up 12 bits, a factor of 4096, so field value 63 is read as 63 *
    // 4096.
    EXPECT_EQ(path[std::size_t(zeros + 63)], 63 * 4096);
    // The array was filled with -7, so this shows that nothing is written past the reported count.
    EXPECT_EQ(path[std::size_t(count)], -7);
    const auto t = Take();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].requests, std::vector<testing::RecordedRequest>(6, Request(176, 0x7000)));
  }
  // Fields are 20-bit two's complement in the top of the value.
  programmer_->AnswerInTurn(0x7000, {PageOf({{0, 19, 0xFFFFF}, {20, 39, 0x7FFFF}, {220, 239, 1}}), PathPage(2, 0),
                                     PathPage(3, 0), PathPage(4, 0), PathPage(5, 0), PathPage(6, 0)});
  LONG path[64], actual = 0;
  ASSERT_EQ(layer.ReadFBPath(programmer_.Get(), fLeft, 1, 64, path, &actual), S_OK);
  // All ones is -1 in 20 bits and becomes -4096; 0x7FFFF is the largest positive field.
  EXPECT_EQ(path[0], -4096);
  EXPECT_EQ(path[1], 0x7FFFF * 4096);
}

TEST_F(FeedbackPathTest, OutOfSequenceDrainsToTheEnd) {
  CPal& layer = Layer(14);
  // The sixth page carries number 4 where 6 is due. Pages 5 and 6 are then still to come, so a
  // second transfer makes two more reads and leaves the device at the end of its sequence.
  Serve({1, 2, 3, 4, 5, 4});
  LONG path[64] = {}, actual = 0;
  EXPECT_EQ(layer.ReadFBPath(programmer_.Get(), fLeft, 1, 64, path, &actual), kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(),
            "An error occurred during the read of the feedback path.  Please try again. [TAVPL]");
  EXPECT_EQ(actual, 64);  // what was read stays
  const auto t = Take();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].requests, std::vector<testing::RecordedRequest>(2, Request(176, 0x7000)));

  programmer_->FailAt(testing::Step::kReadEx, MakeHResult(0x800405F2));
  // The programmer's code is passed on, but the text is the layer's own, the same as for a broken
  // sequence.
  EXPECT_EQ(layer.ReadFBPath(programmer_.Get(), fLeft, 1, 64, path, &actual), MakeHResult(0x800405F2));
  EXPECT_EQ(com::TakeErrorDescription(),
            "An error occurred during the read of the feedback path.  Please try again. [TAVPL]");
  // Layers of these two kinds refuse the read before making any call to the programmer.
  for (int kind : {4, 5}) {
    CPal& other = Layer(kind);
    EXPECT_EQ(other.ReadFBPath(programmer_.Get(), fLeft, 1, 64, path, &actual), kPalDeviceError);
    com::TakeErrorDescription();
  }
  EXPECT_TRUE(programmer_->Calls().empty());
}

TEST_F(FeedbackPathTest, ArrayHoldsTheDelayAndThePath) {
  CPal& layer = Layer(1);
  Serve({1, 2, 3, 4, 5, 6});
  com::SafeArray path;
  ASSERT_EQ(layer.ReadFBPathSafe(programmer_.Get(), fLeft, 5, 10, path.Out()), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(path.Get(), 1, &upper);
  // Delay 5 gives 4 zeros and 64 coefficients, 68 elements, so the last index is 67.
  EXPECT_EQ(upper, 67);
  SAFEARRAY* held = path.Get();
  // The output pointer must be null on entry. An array already held there is refused, and it still
  // belongs to the wrapper that owns it.
  EXPECT_EQ(layer.ReadFBPathSafe(programmer_.Get(), fLeft, 5, 10, &held), MakeHResult(0x800A0005));
}

TEST_F(FeedbackPathTest, TrimmerLevelsAndTheVolumeControl) {
  CPal& layer = Layer(1);
  // Read as 20-bit words, these bytes begin with 0x12345, 0xFFFF0 and 0x00001.
  programmer_->Answer(0x2800, {0x12, 0x34, 0x5F, 0xFF, 0xF0, 0x00, 0x00, 0x10});
  struct Case {
    LONG max;
    LONG actual;
  };
  // The count is limited to the range 0 to 6: asking for 10 gives 6, and a negative maximum gives
  // none. The element just after the last level must keep its -1.
  for (const Case& c : {Case{2, 2}, Case{10, 6}, Case{0, 0}, Case{-3, 0}}) {
    LONG levels[8];
    std::fill_n(levels, 8, -1);
    LONG actual = -1;
    ASSERT_EQ(layer.ReadTrimmerLevels(programmer_.Get(), fLeft, c.max, levels, &actual), S_OK);
    EXPECT_EQ(actual, c.actual);
    if (c.actual > 0) {
      EXPECT_EQ(levels[0], 0x12345);
    }
    if (c.actual > 1) {
      EXPECT_EQ(levels[1], 0xFFFF0);
    }
    if (c.actual > 2) {
      EXPECT_EQ(levels[2], 0x00001);
    }
    EXPECT_EQ(levels[c.actual], -1) << c.max;
  }
  EXPECT_EQ(Take().back(), (RecordedTransfer{"ReadEx", 0, -1, {Request(176, 0x2800)}}));
  double vc = 0;
  ASSERT_EQ(layer.ReadVCLevel(programmer_.Get(), fLeft, &vc), S_OK);
  // The volume control is the second level, taken as unsigned: 0xFFFF0 does not turn negative.
  EXPECT_EQ(vc, double(0xFFFF0));

  programmer_->FailAt(testing::Step::kReadEx, MakeHResult(0x800405F2));
  LONG levels[6] = {5, 5, 5, 5, 5, 5}, actual = 9;
  EXPECT_EQ(layer.ReadTrimmerLevels(programmer_.Get(), fLeft, 6, levels, &actual), MakeHResult(0x800405F2));
  com::TakeErrorDescription();
  // On failure the levels are cleared to zero, but the count keeps the caller's value, so the
  // return code has to be checked before the count is used.
  EXPECT_EQ(std::vector<LONG>(levels, levels + 6), std::vector<LONG>(6, 0));
  EXPECT_EQ(actual, 9);

  com::SafeArray array;
  ASSERT_EQ(layer.ReadTrimmerLevelsSafe(programmer_.Get(), fLeft, 3, array.Out()), S_OK);
  LONG upper = -1;
  SafeArrayGetUBound(array.Get(), 1, &upper);
  EXPECT_EQ(upper, 2);
  // The recorded calls are taken away here, so the empty list at the end shows that the refused
  // array never reached the programmer.
  Take();
  SAFEARRAY* held = array.Get();
  EXPECT_EQ(layer.ReadTrimmerLevelsSafe(programmer_.Get(), fLeft, 3, &held), MakeHResult(0x800A0005));
  EXPECT_TRUE(programmer_->Calls().empty());
}

}  // namespace
}  // namespace pal
