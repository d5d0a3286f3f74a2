/*
 * Checks the bit-level coding that pages are built with: ranges of a bit image, the image's byte
 * form, and the numeric codes stored in its fields. Image tests write through one accessor and
 * read through another, so a wrong bit order can't cancel itself out. Code tests compare against
 * worked constants first and then decode again, which shows both the exact code and the loss
 * allowed. Each test builds its own images, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "pal_bits.h"

namespace pal {
namespace {

TEST(BitRange, SetKeepsLowBitsMostSignificantFirst) {
  BitImage image;
  // Two cells hold only the low two bits of 5 (101b), which are 01: cell 1 stays 0, cell 2 becomes
  // 1, and the neighbours must not change.
  image.Range(1, 2).Set(5);
  EXPECT_EQ(image.Cell(0), 0);
  EXPECT_EQ(image.Cell(1), 0);
  EXPECT_EQ(image.Cell(2), 1);
  EXPECT_EQ(image.Cell(3), 0);

  // The lowest bit goes into cell 10, so 0011b fills the cells as 1, 1, 0, 0 and reads back as
  // 1100b.
  image.Range(10, 13).SetLsbFirst(0b0011);
  EXPECT_EQ(image.Range(10, 13).Get(), 0b1100);
  // Get does not extend the sign: six set cells read as 63, not -1.
  image.Range(20, 25).Set(-1);
  EXPECT_EQ(image.Range(20, 25).Get(), 63);
}

TEST(BitRange, GetReadsFirstCellAsTopBit) {
  BitImage image;
  image.Cell(7) = 1;
  image.Cell(9) = 1;
  EXPECT_EQ(image.Range(7, 9).Get(), 5);
  image.Range(100, 131).Set(static_cast<int>(0x80000001u));
  EXPECT_EQ(static_cast<uint32_t>(image.Range(100, 131).Get()), 0x80000001u);

  BitImage other;
  other.Range(0, 2).CopyFrom(image.Range(7, 9));
  EXPECT_EQ(other.Range(0, 2).Get(), 5);
}

TEST(BitImage, BytesRoundTripMostSignificantBitFirst) {
  BitImage image;
  PageImage bytes{};
  image.ToBytes(bytes.data(), kPageBytes);
  EXPECT_EQ(bytes, PageImage{});

  PageImage in;
  // The bytes run from 0x81 to 0xA0, all different, so swapped bytes would show.
  std::iota(in.begin(), in.end(), uint8_t{0x81});
  image.FromBytes(in.data(), kPageBytes);
  EXPECT_EQ(image.Range(0, 7).Get(), 0x81);
  EXPECT_EQ(image.Cell(0), 1);
  EXPECT_EQ(image.Cell(7), 1);
  image.ToBytes(bytes.data(), kPageBytes);
  EXPECT_EQ(bytes, in);
  image.Clear();
  EXPECT_EQ(image.Range(0, 31).Get(), 0);
}

TEST(FieldCodes, FixedPointVectors) {
  struct Case {
    double value;
    int n, f;
    bool round;
    int adjust;
    int code;
  };
  // The code is value * (2^f + adjust), rounded or truncated, then masked to n bits. For the first
  // row 0.999 * 131071 = 130939.9, which rounds to 130940.
  const Case cases[] = {
      {0.999, 18, 17, true, -1, 130940},                                     // the front-end scale's default
      {-1.0, 9, 8, true, 0, 0x100},                                          // -256 masked to 9 bits
      {1.0, 16, 14, true, 0, 0x4000},       {1.0, 19, 12, true, -1, 4095},   // 1.0 is the largest code with adjust -1
      {-0.5, 16, 14, true, 0, 0xE000},      {0.1, 20, 18, false, 0, 26214},  // truncated: 26214.4
      {-0.00001, 20, 18, true, 0, 0xFFFFD}, {0.0, 16, 14, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const int code = QuantizeFixed(c.value, c.n, c.f, c.round, c.adjust);
    EXPECT_EQ(code, c.code);
    // One code step is the tolerance because truncation can lose almost a whole step.
    const double step = 1.0 / (std::ldexp(1.0, c.f) + c.adjust);
    EXPECT_NEAR(DequantizeSigned(code, c.n, c.f, c.adjust), c.value, step);
  }
  EXPECT_DOUBLE_EQ(DequantizeUnsigned(0xFFFF, 7, -1), 65535.0 / 127.0);
  // Out-of-range values wrap rather than fail.
  EXPECT_EQ(QuantizeFixed(1e30, 16, 14, true, 0), QuantizeFixed(1e30, 16, 14, true, 0) & 0xFFFF);
  EXPECT_EQ(QuantizeFixed(std::nan(""), 16, 14, true, 0), 0);
}

TEST(FieldCodes, BiquadNegatesFeedbackTerms) {
  BitImage image;
  FilterSection s{.Enabled = 1, .Num0 = 1.0, .Num1 = -0.25, .Num2 = 0.125, .Den1 = 0.5, .Den2 = -1.5};
  // Five 16-bit fields with 14 fraction bits fill cells 3 to 82. Den1 = 0.5 is stored as -0.5, or
  // 0xE000, and Den2 = -1.5 as +1.5, or 0x6000. Enabled is not written, so cell 83 stays 0.
  EncodeBiquad(image, 3, s);
  EXPECT_EQ(image.Range(3, 18).Get(), 0x4000);
  EXPECT_EQ(image.Range(19, 34).Get(), 0xF000);
  EXPECT_EQ(image.Range(35, 50).Get(), 0x0800);
  EXPECT_EQ(image.Range(51, 66).Get(), 0xE000);
  EXPECT_EQ(image.Range(67, 82).Get(), 0x6000);
  EXPECT_EQ(image.Cell(83), 0);

  // The odd value 7 shows that decoding leaves Enabled to the caller.
  FilterSection back{.Enabled = 7};
  DecodeBiquad(image, 3, back);
  EXPECT_EQ(back.Enabled, 7);
  EXPECT_EQ(back.Num0, 1.0);
  EXPECT_EQ(back.Num1, -0.25);
  EXPECT_EQ(back.Num2, 0.125);
  EXPECT_EQ(back.Den1, 0.5);
  EXPECT_EQ(back.Den2, -1.5);
}

TEST(FieldCodes, AttenuationAndLevelVectors) {
  EXPECT_EQ(AttenuationToCode(0), 255);
  EXPECT_EQ(AttenuationToCode(6), 127);
  EXPECT_EQ(AttenuationToCode(42), 1);
  struct Case {
    int code, db;
  };
  // 255 is a blank byte and 0 computes above the range: both give the default.
  const Case back[] = {{2, 38}, {5, 32}, {255, 42}, {127, 6}, {1, 42}, {0, 42}, {3, 36}, {-1, 42}};
  for (const auto& c : back) EXPECT_EQ(CodeToAttenuation(c.code), c.db) << c.code;
  // The loop starts at 1 because 0 dB gives code 255, which decodes to the default 42.
  for (int db = 1; db <= 30; ++db) EXPECT_EQ(CodeToAttenuation(AttenuationToCode(db)), db) << db;

  EXPECT_EQ(LevelToQ19(1), 0x7FFFF);
  EXPECT_EQ(LevelToQ19(255), 0);
  // 128 lies halfway between levels 1 and 255, so half of 0x7FFFF, 262143.5, comes out as 262144.
  EXPECT_EQ(LevelToQ19(128), 262144);
  EXPECT_EQ(LogCodeToWord(0), 514);
  EXPECT_EQ(LogCodeToWord(2048), 0);
}

// Six mantissa bits sit below a five-bit signed exponent. 1.5 gives mantissa 32 with exponent 0;
// 0x7C0 | 16 has exponent -1 and mantissa 16, hence 1.25 / 2.
TEST(FieldCodes, LogCode) {
  EXPECT_EQ(EncodeLogCode(1.0), 0);
  EXPECT_EQ(EncodeLogCode(0.0), EncodeLogCode(1e-6));
  EXPECT_EQ(EncodeLogCode(-5.0), EncodeLogCode(1e-6));
  EXPECT_EQ(EncodeLogCode(2.0), 1 << 6);
  EXPECT_EQ(EncodeLogCode(1.5), 32);
  // A mantissa that rounds to 64 moves to the next exponent.
  EXPECT_EQ(EncodeLogCode(1.999), 1 << 6);
  // Out of the exponent's range the code saturates instead of wrapping.
  EXPECT_DOUBLE_EQ(DecodeLogCode(EncodeLogCode(1e-6)), std::ldexp(1.0, -16));
  EXPECT_DOUBLE_EQ(DecodeLogCode(EncodeLogCode(1e9)), std::ldexp(127.0 / 64.0, 15));
  EXPECT_DOUBLE_EQ(DecodeLogCode(EncodeLogCode(0.5)), 0.5);
  EXPECT_LT(DecodeLogCode(0x400), 1.0);
  EXPECT_DOUBLE_EQ(DecodeLogCode((0x7C0) | 16), 1.25 / 2);
  for (int code = 0; code < 2048; ++code) EXPECT_EQ(EncodeLogCode(DecodeLogCode(code)), code) << code;
}

TEST(FieldCodes, SmallFloatsAndBytes) {
  EXPECT_DOUBLE_EQ(PiecewiseLog2(8.0), 3.0);
  // The fraction is linear between powers of two: 12 is 1.5 * 8, so the result is 3.5 rather than
  // the true 3.585.
  EXPECT_DOUBLE_EQ(PiecewiseLog2(12.0), 3.5);
  EXPECT_DOUBLE_EQ(PiecewiseExp2(3.5), 12.0);
  for (double y : {-2.25, 0.0, 0.5, 7.75}) EXPECT_NEAR(PiecewiseLog2(PiecewiseExp2(y)), y, 1e-12);
  // 12 = 1.1b x 2^3: exponent 3 above the mantissa bits 100.
  EXPECT_EQ(FloatCode(12, 8, 3), 3 << 3 | 0b100);
  EXPECT_EQ(FloatCode(1, 8, 3), 0);
  // 1000 is 1.953 * 2^9, and its mantissa is cut to 111b; rounding up would spill into the
  // exponent.
  EXPECT_EQ(FloatCode(1000, 8, 3), (9 << 3 | 0b111) & 0xFF);
  EXPECT_EQ(FloatBits(1.0), 0x3F800000);
  EXPECT_DOUBLE_EQ(BitsToFloat(0xC0200000), -2.5);
  EXPECT_EQ(ReverseByte(0x01), 0x80);
  // Only the low byte counts: 0xE3 reversed is 0xC7.
  EXPECT_EQ(ReverseByte(0x1E3), 0xC7);
}

}  // namespace
}  // namespace pal
