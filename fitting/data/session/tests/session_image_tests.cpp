/*
 * Checks the session codecs against byte buffers filled at fixed offsets, so a shifted field shows
 * up even if encoder and decoder agree with each other. The tests decode a buffer, compare single
 * fields, often the last element of an array, and mostly encode again to compare the bytes. Older
 * layouts are also converted to the current image.
 */
#include <gtest/gtest.h>

#include "session_image.h"

namespace fitting {
namespace {

// Golden values written by hand at the stored offsets, not through the codec.
void Put32(std::vector<uint8_t>& b, std::size_t at, int32_t v) {
  // Writes the low byte first; the cast to unsigned makes the shifts of negative values well
  // defined.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST(SessionImage, Version3GoldenLoadsAndRoundTrips) {
  std::vector<uint8_t> b(37144, 0);
  // Index order is side, route, frequency: (1 * 2 + 0) * 11 + 3 = 25, times 4 bytes gives offset
  // 100.
  Put32(b, 0 + ((1 * 2 + 0) * 11 + 3) * 4, 45);    // right air, 750 Hz
  Put32(b, 0 + ((0 * 2 + 1) * 11 + 10) * 4, -66);  // left bone, 8 kHz
  Put16(b, 176 + (1 * 10 + 6) * 2, 3);             // right last memory index
  Put16(b, 176 + (0 * 10 + 2) * 2, 52);            // left circuit
  Put32(b, 220, 105);                              // right UCL value
  Put16(b, 224, 1);
  Put16(b, 226, 9);
  Put16(b, 228, 3);
  // The last parameter of the last memory: 232 + 6415 * 4 = 25892, so its four bytes end right
  // where the next array starts at 25896.
  Put32(b, 232 + ((1 * 8 + 7) * 401 + 400) * 4, -99);
  Put32(b, 232 + ((0 * 8 + 0) * 401 + 0) * 4, 17);
  Put32(b, 25896 + ((1 * 4 + 3) * 11 + 10) * 4, -1);
  b[26248 + 424 + 423] = 0xA5;
  Put32(b, 36728 + (1 * 30 + 29) * 4, 0x7FFFFFFF);
  Put32(b, 36728 + (0 * 30 + 0) * 4, 4);

  const TSessionImage s = DecodeSessionImage(b);
  EXPECT_EQ(s.Audiogram[1][0][3], 45);
  EXPECT_EQ(s.Audiogram[0][1][10], -66);
  EXPECT_EQ(s.DeviceCodes[1][6], 3);
  EXPECT_EQ(s.DeviceCodes[0][2], 52);
  EXPECT_EQ(s.UclValue[1], 105);
  EXPECT_EQ(s.Binaural, 1);
  EXPECT_EQ(s.ClientFlags, 9);
  EXPECT_EQ(s.Version, 3);
  EXPECT_EQ(s.MemoryParams[1][7][400], -99);
  EXPECT_EQ(s.MemoryParams[0][0][0], 17);
  EXPECT_EQ(s.ExtraAudiometry[1][3][10], -1);
  EXPECT_EQ(s.CarriedBlock[1][423], 0xA5);
  EXPECT_EQ(s.SideDeviceInfo[1][29], 0x7FFFFFFF);
  EXPECT_EQ(s.SideDeviceInfo[0][0], 4);
  EXPECT_EQ(EncodeSessionImage(s), b);
  EXPECT_EQ(StoredVersion(b), 3);
}

// The header shares its first 230 bytes' offsets with the image, but holds the two side ids at 232
// and 236, where the image has its first parameters.
TEST(SessionImage, HeaderGoldenLoadsAndRoundTrips) {
  std::vector<uint8_t> b(240, 0);
  Put16(b, 176 + (0 * 10 + 0) * 2, 12);
  Put16(b, 176 + (1 * 10 + 9) * 2, 8);
  Put16(b, 228, 4);
  Put32(b, 232, 1001);
  Put32(b, 236, -2);
  const TSessionHeader h = DecodeSessionHeader(b);
  EXPECT_EQ(h.DeviceCodes[0][0], 12);
  EXPECT_EQ(h.DeviceCodes[1][9], 8);
  EXPECT_EQ(h.Version, 4);
  EXPECT_EQ(h.SideID[0], 1001);
  EXPECT_EQ(h.SideID[1], -2);
  EXPECT_EQ(EncodeSessionHeader(h), b);
  EXPECT_EQ(StoredVersion(b), 4);
}

TEST(SessionImage, OlderLayoutsCarryTheirFields) {
  std::vector<uint8_t> a(9868, 0);
  Put32(a, 0 + ((1 * 2 + 1) * 11 + 0) * 4, 25);
  Put16(a, 176 + (1 * 10 + 1) * 2, 4);
  Put32(a, 216, 90);
  // (7 * 301 + 300) * 4 + 236 = 9864, the last four bytes of the 9868. This layout has four
  // memories, so memory 4 must come out as zeros after the conversion.
  Put32(a, 236 + ((1 * 4 + 3) * 301 + 300) * 4, 1234);
  Put32(a, 236, 1500);
  const TSessionImage fromA = FromImage9868(DecodeImage9868(a));
  EXPECT_EQ(fromA.Audiogram[1][1][0], 25);
  EXPECT_EQ(fromA.DeviceCodes[1][1], 4);
  EXPECT_EQ(fromA.UclValue[0], 90);
  EXPECT_EQ(fromA.MemoryParams[1][3][300], 1234);
  EXPECT_EQ(fromA.MemoryParams[0][0][0], 1500);
  EXPECT_EQ(fromA.MemoryParams[1][4][0], 0);
  EXPECT_EQ(EncodeImage9868(DecodeImage9868(a)), a);

  std::vector<uint8_t> c(23104, 0);
  Put16(c, 224, 1);
  Put16(c, 226, 2);
  Put16(c, 228, 1);
  // This layout has five memories of 301 values: 2 * 5 * 301 * 4 = 12040 bytes from 232, which
  // puts the next array at 12272.
  Put32(c, 232 + ((1 * 5 + 4) * 301 + 300) * 4, 77);
  Put32(c, 12272 + ((1 * 4 + 1) * 11 + 5) * 4, 95);
  c[12624 + 424 + 1] = 0x5A;
  c[20000] = 0xFF;  // past the carried block: not taken over
  const TSessionImage fromC = FromImage23104(DecodeImage23104(c));
  EXPECT_EQ(fromC.Binaural, 1);
  EXPECT_EQ(fromC.ClientFlags, 2);
  EXPECT_EQ(fromC.Version, 1);
  EXPECT_EQ(fromC.MemoryParams[1][4][300], 77);
  EXPECT_EQ(fromC.ExtraAudiometry[1][1][5], 95);
  EXPECT_EQ(fromC.CarriedBlock[1][1], 0x5A);
  EXPECT_EQ(EncodeSessionImage(fromC).size(), 37144u);
  // The byte at 20000 must survive here, because the older struct keeps what the conversion drops.
  EXPECT_EQ(EncodeImage23104(DecodeImage23104(c)), c);
}

// 230 bytes end just after the two bytes of Version. Fields beyond the end read as zero, and with
// one byte less StoredVersion gives -1.
TEST(SessionImage, ShortValueReadsAsFarAsItGoes) {
  std::vector<uint8_t> b(230, 0);
  Put32(b, 216, 0x01020304);
  b[228] = 3;  // the low byte of Version only
  const TSessionImage s = DecodeSessionImage(b);
  EXPECT_EQ(s.UclValue[0], 0x01020304);
  EXPECT_EQ(s.Version, 3);
  EXPECT_EQ(s.MemoryParams[0][0][0], 0);
  EXPECT_EQ(StoredVersion(std::vector<uint8_t>(229, 0)), -1);
}

}  // namespace
}  // namespace fitting
