/*
 * Checks the page codec bit by bit: parameter and state records are encoded into a page chosen by
 * its address, then single bit fields are compared or the page is decoded into fresh records.
 * Pages 0 to 224, in steps of 32, mark themselves in pagePresent at address / 32, while page 1856
 * carries fields of the state record and has a decoded flag there. Each test builds its own
 * records, so the tests do not depend on each other's order.
 */
#include <cmath>

#include "hx420_test_support.h"

namespace hx420::test {
namespace {

// Both positions are inclusive: {0, 0, 1} is a single bit and {144, 159, 16000} a 16-bit word.
struct Field {
  int first, last;
  std::uint64_t value;
};

TEST(Hx420PageCodec, ResetRecordsGivePage0AsTheDeviceExpects) {
  PalParamsHx420 p;
  PalStateHx420 s;
  const Page page = Encode(0, p, s);
  const Field fields[] = {{0, 0, 1},           {25, 25, 1},        {29, 29, 1},         {32, 35, 0b1101},
                          {38, 40, 0b100},     {41, 45, 0b00011},  {46, 47, 0b10},      {48, 50, 0b101},
                          {144, 159, 16000},   {160, 175, 2048},   {185, 204, 52429},   {352, 359, 255},
                          {360, 370, 63},      {387, 390, 0b1001}, {321, 325, 0b10111}, {326, 330, 0b10000},
                          {331, 335, 0b10111}, {336, 340, 0b10000}};
  for (const Field& f : fields) EXPECT_EQ(Bits(page, f.first, f.last), f.value) << "bits " << f.first;
  EXPECT_EQ(Bits(page, 53, 63), 0u);
}

TEST(Hx420PageCodec, ResetStateGivesPage1856AsTheDeviceExpects) {
  PalParamsHx420 p;
  PalStateHx420 s;
  // Encoding also writes to the state: this 7 must give way to 1, in bits 160 to 175 of the page
  // and, as the last check shows, in s itself.
  s.controlWord160 = 7;
  const Page page = Encode(1856, p, s);
  const Field fields[] = {{0, 2, 0b101},          {3, 4, 0b10},           {5, 9, 0b00011},       {32, 34, 0b011},
                          {37, 41, 0b10101},      {42, 46, 0b11010},      {160, 175, 1},         {176, 207, 0x447A0000},
                          {208, 239, 0x49FA0000}, {336, 343, 255},        {346, 349, 0b1011},    {427, 427, 1},
                          {432, 447, 14},         {272, 303, 0x40D1DB23}, {304, 335, 0x4026D917}};
  for (const Field& f : fields) EXPECT_EQ(Bits(page, f.first, f.last), f.value) << "bits " << f.first;
  EXPECT_EQ(s.controlWord160, 1);
}

TEST(Hx420PageCodec, FieldCodesAtTheirEdges) {
  PalParamsHx420 p;
  PalStateHx420 s;
  // Levels in dB are stored as 32767 * 10^(dB / 20), rounded: -35 gives 583, a band gain of -42
  // gives 260 and the -25 below gives 1843. A band gain of 1 gives 36765, so encoding does not cap
  // at 32767.
  p.hrxThreshold[0][0] = -35;
  p.attenuatorShift[0] = 3;
  p.bandGain[0] = 0;
  p.bandGain[1] = -42;
  p.bandGain[2] = 1;
  // The coefficient is stored with its sign turned and scaled by 16384: -1.5 becomes 24576, which
  // is 0x6000.
  p.filters[kMicComp1].den1 = -1.5;
  s.deviceHrxThreshold[3] = -25;
  const Page p96 = Encode(96, p, s), p160 = Encode(160, p, s), p32 = Encode(32, p, s), p1856 = Encode(1856, p, s);
  EXPECT_EQ(Bits(p96, 60, 75), 583u);
  EXPECT_EQ(Bits(p96, 48, 49), 3u);
  EXPECT_EQ(Bits(p160, 0, 15), 32767u);
  EXPECT_EQ(Bits(p160, 16, 31), 260u);
  EXPECT_EQ(Bits(p160, 32, 47), 36765u);
  EXPECT_EQ(Bits(p160, 296, 303), 4u);
  EXPECT_EQ(Bits(p160, 344, 351), 5u);
  EXPECT_EQ(Bits(p32, 0, 15), 0x4000u);
  EXPECT_EQ(Bits(p32, 16, 47), 0u);
  EXPECT_EQ(Bits(p32, 48, 63), 0x6000u);
  EXPECT_EQ(Bits(p1856, 95, 109), 1843u);
}

TEST(Hx420PageCodec, InvertedCodesReadBackLimited) {
  // The five bits hold the complement of the code: 26 is 11010, whose complement 00101 is 5.
  // Stored 5 gives 26, which is limited to 15. Stored 0 is a case of its own and reads as 0, not
  // as the limit.
  const std::pair<int, int> cases[] = {{0, 0}, {5, 15}, {26, 5}};
  for (auto [stored, decoded] : cases) {
    Page page{};
    PutBits(page, 321, 325, std::uint64_t(stored));
    PalParamsHx420 p;
    PalStateHx420 s;
    DecodePage(0, p, s, page.data());
    EXPECT_EQ(p.fastAttackCode, decoded) << stored;
  }
}

TEST(Hx420PageCodec, EnableBitsAreDoubledAndBothCopiesDecode) {
  PalParamsHx420 p;
  PalStateHx420 s;
  p.filters[3].enabled = 1;
  const Page page = Encode(0, p, s);
  // One enabled filter must set exactly two bits, 5 and 15 for index 3; the loop also proves that
  // the other 22 bits stay clear.
  for (int bit = 1; bit <= 24; ++bit) EXPECT_EQ(Bits(page, bit, bit), bit == 5 || bit == 15 ? 1u : 0u) << bit;
  PalParamsHx420 back;
  DecodePage(0, back, s, page.data());
  EXPECT_EQ(back.filters[3].enabled, 1);
  EXPECT_EQ(back.filters[3].enabledFirstCopy, 1);
  EXPECT_EQ(back.pagePresent[0], 1);
}

// Band gains are -42..0 dB: a word that holds no such gain reads as the floor.
TEST(Hx420PageCodec, BandGainWordsWithoutAGainReadAsFloor) {
  // 32767 is 0 dB and 260 the code of -42. Zero has no logarithm, and the last two words have the
  // top bit set, so they lie above the 0 dB code.
  const std::pair<std::uint64_t, int> cases[] = {{32767, 0}, {260, -42}, {0, -42}, {0x8000, -42}, {0xFFFF, -42}};
  for (auto [word, gain] : cases) {
    Page page{};
    PutBits(page, 0, 15, word);
    PalParamsHx420 p;
    PalStateHx420 s;
    DecodePage(160, p, s, page.data());
    EXPECT_EQ(p.bandGain[0], gain) << word;
    EXPECT_EQ(p.pagePresent[5], 1);
  }
}

TEST(Hx420PageCodec, FixedFloatsResetOnDecodeOthersRead) {
  PalParamsHx420 p;
  PalStateHx420 s;
  s.telecoilCalibration = 3.5f;
  Page page = Encode(1856, p, s);
  PutBits(page, 176, 207, 0x40000000);  // 2.0
  PutBits(page, 208, 239, 0x40000000);
  PalStateHx420 back;
  // Start values that differ from the page's 2.0 and from the expected results show that decoding
  // really overwrites both fields.
  back.referenceFrequency = 5.0f;
  back.clockFrequency = 7.0f;
  DecodePage(1856, p, back, page.data());
  EXPECT_EQ(back.referenceFrequency, 1000.0f);
  EXPECT_EQ(back.clockFrequency, 2048000.0f);
  EXPECT_EQ(back.telecoilCalibration, 3.5f);
  EXPECT_EQ(back.controlPage1856Decoded, 1);
}

TEST(Hx420PageCodec, AttenuationTablesAndPage96ThresholdOrder) {
  Page page{};
  PalParamsHx420 p;
  PalStateHx420 s;
  DecodePage(192, p, s, page.data());
  // A zero word has no finite attenuation in dB, so the table must answer 120 for it.
  EXPECT_NEAR(p.noiseReductionTable[0], 120.0, 1e-9);
  PalParamsHx420 q;
  // Two different thresholds in one row, so that a swap between encoding and decoding would show.
  q.hrxThreshold[1][0] = -10;
  q.hrxThreshold[1][1] = -30;
  const Page p96 = Encode(96, q, s);
  PalParamsHx420 back;
  DecodePage(96, back, s, p96.data());
  EXPECT_NEAR(back.hrxThreshold[1][0], -10, 0.01);
  EXPECT_NEAR(back.hrxThreshold[1][1], -30, 0.01);
}

TEST(Hx420PageCodec, EveryPageRoundTripsASeededRecord) {
  std::srand(420);
  // The draws follow one another in a fixed order from a fixed seed, so adding or moving a call
  // changes the values of the fields after it.
  auto uni = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
  PalParamsHx420 p;
  PalStateHx420 s;
  for (auto& f : p.filters) f = {1, 0, uni(-1.9, 1.9), uni(-1.9, 1.9), uni(-1.9, 1.9), uni(-1.9, 1.9), uni(-0.9, 0.9)};
  for (auto& row : p.hrxThreshold) row[0] = uni(-60, 0), row[1] = uni(-60, 0);
  for (int& g : p.bandGain) g = int(uni(-42, 0));
  for (double& x : p.noiseReductionTable) x = uni(0, 40);
  for (auto& ch : p.channels) ch.kneeCode = int(uni(0, 65535)), ch.slopeCode = int(uni(0, 65535));
  p.memoryToneLevel = uni(-40, 0);
  p.widebandGain = uni(-20, 29);
  p.volumeLevel = uni(-20, 0);
  p.stacking = 1;
  p.channelSize[0] = 1;
  s.controlFilter[1] = {1, 0, 0.5, -0.25, 0.125, -1.0, 0.5};
  s.deviceWordC = -5;
  PalParamsHx420 back;
  PalStateHx420 sBack;
  for (int page : {0, 32, 64, 96, 128, 160, 192, 224, 1856, 1888}) {
    const Page image = Encode(page, p, s);
    DecodePage(page, back, sBack, image.data());
    // Encoding rounds, so the decoded record need not equal the first one; the re-encoded image
    // must. Below, den1 may therefore differ by one step of 1/16384, while whole-number gains must
    // come back exactly.
    EXPECT_EQ(Encode(page, back, sBack), image) << "page " << page;
  }
  EXPECT_EQ(back.bandGain[3], p.bandGain[3]);
  EXPECT_EQ(sBack.deviceWordC, -5);
  EXPECT_NEAR(back.filters[5].den1, p.filters[5].den1, 1.0 / 16384);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(back.pagePresent[k], 1);
}

TEST(Hx420PageCodec, OtherAddressesAreZeroAndDecodeNothing) {
  PalParamsHx420 p;
  PalStateHx420 s;
  EXPECT_EQ(Encode(256, p, s), Page{});
  Page ones;
  // With all bits set, a page that was decoded by mistake would leave traces in the record.
  ones.fill(0xFF);
  PalParamsHx420 back;
  DecodePage(480, back, s, ones.data());
  for (int k = 0; k < 8; ++k) EXPECT_EQ(back.pagePresent[k], 0);
}

}  // namespace
}  // namespace hx420::test
