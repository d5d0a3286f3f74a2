// Golden fields of the HX850 pages: what a record puts into which bits, and
// what the bits decode to.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hx850_test_support.h"

namespace hx850::test {
namespace {

// An inclusive bit range of a page and the unsigned value expected in it, or put into it for
// decoding. The value has 64 bits, so a wider range must be split, as the four entries that cover
// all 256 bits of page 12 are.
struct Field {
  int first;
  int last;
  std::uint64_t value;
};

// One encoding check: setup changes a new set of records, the page is encoded for the given
// hybrid, and the listed fields are compared. Bits that no field names are not checked.
struct EncodeCase {
  const char* name;
  int page;
  int hybridValue;
  std::function<void(Records&)> setup;
  std::vector<Field> fields;
};

// Leaves the records as constructed. It serves the encode cases that check defaults and the decode
// cases that need no preparation.
void NoChange(Records&) {}

// Many expected values follow from a scale. Slopes are signed with 256 steps per unit, so -0.5 is
// -128, or 512 - 128 = 384 in nine bits. The channel count is stored less one, so 8 gives 7.
// TailFraction 0.5 gives 0.5 * 32768 = 16384. A 0 dB level gives 524287, or 2^19 - 1. Descriptors
// have a 4-bit kind and 24 bits that hold codes of 4, 8, 7 and 5 bits; for kind 7 they hold the
// 16-bit raw code and eight zeros.
const EncodeCase kEncodeCases[] = {
    {"routing pair in place",
     0,
     35,
     [](Records& r) { r.record.RoutingCodeC[0] = 1, r.record.RoutingCodeC[1] = 2; },
     {{1, 2, 1}, {10, 11, 2}}},
    {"routing pair swapped for mode 5",
     0,
     35,
     [](Records& r) {
       // Different values for the two codes make a swap visible: the 1 moves from bits 1..2 to
       // bits 10..11.
       r.record.RoutingCodeC[0] = 1, r.record.RoutingCodeC[1] = 2;
       r.state.InputSwap = 1, r.record.FrontEndMode = 5;
     },
     {{1, 2, 2}, {10, 11, 1}}},
    {"routing pair kept for mode 3",
     0,
     35,
     [](Records& r) {
       r.record.RoutingCodeC[0] = 1, r.record.RoutingCodeC[1] = 2;
       // InputSwap is set here as well, so the unswapped result comes from the mode alone. Modes 0
       // and 5 swap, mode 3 does not.
       r.state.InputSwap = 1, r.record.FrontEndMode = 3;
     },
     {{1, 2, 1}, {10, 11, 2}}},
    {"enable pair swapped on page 1 for mode 0",
     1,
     35,
     [](Records& r) { r.record.RoutingFlagB[0] = 1, r.state.InputSwap = 1; },
     {{3, 3, 0}, {4, 4, 1}, {5, 5, 1}}},
    {"raw filter descriptor",
     0,
     35,
     [](Records& r) { r.record.FilterSpec[0] = {7, 15, 255, 127, 31, 0xBEEF}; },
     {{137, 140, 7}, {141, 156, 0xBEEF}, {157, 164, 0}}},
    {"coded filter descriptor",
     1,
     35,
     [](Records& r) { r.record.FilterSpec[1] = {3, 9, 200, 100, 20, 0xFFFF}; },
     {{140, 143, 3}, {144, 147, 9}, {148, 155, 200}, {156, 162, 100}, {163, 167, 20}}},
    {"compression slopes",
     2,
     35,
     [](Records& r) { r.record.Channel[0].CompressionSlope = -0.5, r.record.Channel[1].CompressionSlope = -1; },
     {{24, 32, 384}, {78, 86, 256}}},
    {"channel count 8", 3, 35, [](Records& r) { r.record.ChannelCount = 8; }, {{235, 237, 7}}},
    {"channel count 1", 3, 35, [](Records& r) { r.record.ChannelCount = 1; }, {{235, 237, 0}}},
    {"feedback canceller on", 3, 35, [](Records& r) { r.record.FeedbackCancel = 1; }, {{210, 214, 10}}},
    {"feedback canceller off", 3, 35, [](Records& r) { r.record.FeedbackMode = 10; }, {{210, 214, 7}}},
    {"front-end level 1.0", 0, 35, [](Records& r) { r.record.FrontEndLevel = 1.0; }, {{36, 55, 0}}},
    {"front-end level 0.75",
     0,
     35,
     [](Records& r) { r.record.FrontEndLevel = 0.75; },
     {{36, 44, 0}, {45, 49, 31}, {50, 55, 32}}},
    {"hybrid 35 carries the melody index",
     1,
     35,
     [](Records& r) { r.record.TailCodeI = 5, r.record.TailCodeH = 63, r.record.TailFraction = 0.5; },
     {{17, 19, 5}, {20, 38, 0}}},
    {"other hybrids carry the rate and fraction",
     1,
     33,
     [](Records& r) { r.record.TailCodeI = 5, r.record.TailCodeH = 42, r.record.TailFraction = 0.5; },
     {{17, 22, 42}, {23, 38, 16384}}},
    {"page without a layout",
     12,
     35,
     [](Records& r) { r.record.ChannelCount = 8, r.state.Page11WordA = 1; },
     {{0, 63, 0}, {64, 127, 0}, {128, 191, 0}, {192, 255, 0}}},

    {"reset page 7", 7, 35, NoChange, {{0, 7, 103}, {8, 39, 0}}},
    {"channels 4 and 5 on page 7",
     7,
     35,
     [](Records& r) {
       // A level of 1.0 is stored as 4095, well inside the 19 bits of 129..147.
       r.record.Channel[4].ChannelCodeA = 100, r.record.Channel[5].DeviceLevelB = 1.0;
       r.record.Channel[4].SquelchRatioCode = 2, r.record.Channel[5].TimeCodeA = 11;
     },
     {{49, 55, 100}, {129, 147, 4095}, {188, 189, 2}, {216, 219, 11}}},
    {"channels 6 and 7 and the noise codes on page 8",
     8,
     35,
     [](Records& r) {
       r.record.Channel[6].TimeCodeF = 9, r.record.Channel[7].SquelchRatioCode = 3;
       // The threshold is signed in 20 bits with 4095 steps per unit, so -1.0 becomes 2^20 - 4095.
       r.record.Channel[7].ChannelFlag = 1, r.record.Channel[7].SquelchThresholdScaledLog2 = -1.0;
       r.record.NoiseReductionMax = 6;
     },
     {{172, 175, 9},
      {150, 151, 3},
      {200, 201, 1},
      {128, 147, 0x100000 - 4095},
      {202, 209, 120},
      {213, 215, 6},
      {221, 228, 0x55},
      {229, 236, 120},
      {237, 240, 9}}},
    {"default page 11", 11, 35, NoChange, {{2, 17, 8352}, {18, 33, 31906}, {131, 150, 233636}}},
    {"raw noise descriptors",
     9,
     35,
     [](Records& r) {
       // Kind 7 selects the raw form, so the codes 1 to 4 must not show up: the eight bits after
       // each raw code are expected to be 0. The second descriptor starts 28 bits after the first.
       r.record.NoiseSpec[0] = {7, 1, 2, 3, 4, 0x1234};
       r.record.NoiseSpec[1] = {7, 1, 2, 3, 4, 0xFEDC};
     },
     {{162, 165, 7}, {166, 181, 0x1234}, {182, 189, 0}, {190, 193, 7}, {194, 209, 0xFEDC}, {210, 217, 0}}},
    {"noise descriptors of page 10",
     10,
     35,
     [](Records& r) { r.record.NoiseSpec[3] = {2, 1, 2, 3, 4, 0}; },
     {{190, 193, 2}, {194, 197, 1}, {198, 205, 2}, {206, 212, 3}, {213, 217, 4}}},

    {"default page 63",
     63,
     35,
     NoChange,
     {{0, 15, 833}, {16, 31, 331}, {32, 39, 100}, {130, 145, 2048}, {146, 153, 255}, {154, 217, 0}, {218, 255, 0}}},
    {"default page 47", 47, 35, NoChange, {{32, 47, 1000}, {65, 80, 10}}},
    {"default page 31",
     31,
     35,
     NoChange,
     {{0, 1, 3},
      {4, 4, 1},
      {5, 5, 1},
      {6, 6, 1},
      {162, 162, 1},
      {164, 171, 184},
      {172, 179, 117},
      {197, 204, 1},
      {205, 224, 0x7FFFF},
      {236, 242, 45}}},
    {"tone 1.0", 31, 35, [](Records& r) { r.state.ToneFrequency[0] = 1.0; }, {{48, 55, 170}}},
    // The field is 8 bits wide: a code past 255 keeps its low bits.
    {"tone code past 255", 31, 35, [](Records& r) { r.state.ToneFrequency[4] = 261.0 / 170.0; }, {{128, 135, 5}}},
    {"calibrated tone scale",
     31,
     35,
     [](Records& r) {
       r.state.CalFlagA = 1, r.state.CalCodeA = 200, r.state.CalFlagB = 1, r.state.CalCodeB = 100;
       r.state.Page31Frequency = 2.0;  // 2.0 x 0.6 x 100 / 1.0
     },
     {{37, 44, 120}}},
    {"0 dB level", 31, 35, [](Records& r) { r.state.Page31LevelDbA = 0; }, {{15, 34, 524287}}},
    {"second echo from flag D",
     31,
     35,
     [](Records& r) { r.state.Page31FlagC = 0, r.state.Page31FlagD = 1; },
     {{2, 2, 0}, {3, 3, 1}, {158, 158, 0}, {159, 159, 1}}},
    {"both echoes from flag C", 31, 35, [](Records& r) { r.state.Page31FlagC = 1; }, {{2, 2, 1}, {3, 3, 1}}},
    {"movable codes on page 31 for hybrid 33",
     31,
     33,
     [](Records& r) { r.state.MovableCodeA = 5, r.state.MovableCodeB = 3; },
     {{243, 245, 5}, {246, 248, 3}}},
    {"no movable codes on page 27 for hybrid 33",
     27,
     33,
     [](Records& r) { r.state.MovableCodeA = 5, r.state.MovableCodeB = 3; },
     {{84, 95, 0}}},
    {"movable codes on page 27 for hybrid 35",
     27,
     35,
     [](Records& r) { r.state.MovableCodeA = 45, r.state.MovableCodeB = 17; },
     {{84, 89, 45}, {90, 95, 17}}},
    {"no movable codes on page 31 for hybrid 35",
     31,
     35,
     [](Records& r) { r.state.MovableCodeA = 5, r.state.MovableCodeB = 3; },
     {{243, 248, 0}}},
};

// The records are rebuilt for each case, because both the setup and Encode itself can change them.
// The case name and the bit range appear in a failure message.
TEST(Hx850PageEncode, FieldsLandInTheirBits) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    Records r;
    c.setup(r);
    const Page page = Encode(c.page, r, c.hybridValue);
    for (const auto& f : c.fields) EXPECT_EQ(Bits(page, f.first, f.last), f.value) << f.first << ".." << f.last;
  }
}

// Encode takes the records by reference and writes derived values back. On page 3 FeedbackCancel
// decides FeedbackMode, 10 when on and 7 when off, whatever mode was stored. Code that reads these
// members after an encode sees the derived values.
TEST(Hx850PageEncode, SideEffectsLandInTheRecords) {
  Records r;
  r.record.FeedbackCancel = 1;
  Encode(3, r, 35);
  EXPECT_EQ(r.record.FeedbackMode, 10);
  // The mode is still 10 from the first encode, so this also shows that an old value is
  // overwritten.
  r.record.FeedbackCancel = 0;
  Encode(3, r, 35);
  EXPECT_EQ(r.record.FeedbackMode, 7);

  r.state.Page31FlagC = 0, r.state.Page31FlagD = 1;
  // Both echoes start at the opposite of the expected result, so an encode that left them alone
  // would fail. Echo A follows flag C, while echo B is set by flag C or flag D.
  r.state.Page31EchoA = 1, r.state.Page31EchoB = 0;
  Encode(31, r, 35);
  EXPECT_EQ(r.state.Page31EchoA, 0);
  EXPECT_EQ(r.state.Page31EchoB, 1);
}

// Pages 4 to 6 of a reset record: every section off, N0 = 1.0, the rest 0.
TEST(Hx850PageEncode, ResetSectionsAreIdentities) {
  for (int page = 4; page <= 6; ++page) {
    SCOPED_TRACE(page);
    Records r;
    const Page bytes = Encode(page, r, 35);
    for (int s = 0; s < 3; ++s) {
      // A section takes 81 bits: one enable bit and five coefficients of 16 bits. Three sections
      // end at bit 242, and the 13 bits that remain on the page are expected to be 0.
      const int start = 81 * s;
      EXPECT_EQ(Bits(bytes, start, start), 0u);
      // Coefficients are signed 16-bit values with 16384 steps per unit, so 1.0 is 0x4000.
      EXPECT_EQ(Bits(bytes, start + 1, start + 16), 0x4000u);
      EXPECT_EQ(Bits(bytes, start + 17, start + 80), 0u);
    }
    EXPECT_EQ(Bits(bytes, 243, 255), 0u);
  }
}

TEST(Hx850PageEncode, SectionsOfEachPage) {
  // Section index of the first section of pages 4, 5, 6; pre1 and post4 live on pages 0 and 1.
  const int firstSection[] = {0, 3, 6};
  for (int page = 4; page <= 6; ++page) {
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE(::testing::Message() << "page " << page << " section " << s);
      Records r;
      // Pages 4, 5 and 6 hold sections 0 to 2, 3 to 5 and 6 to 8. The reference points into the
      // record, so the assignment below is what Encode sees.
      FilterSectionHx850& section = r.record.Section[firstSection[page - 4] + s];
      // The members are the enable, N0, N1, N2, D1 and D2. N0 gives 0.5 * 16384 = 0x2000 and N1
      // gives -4096, which is 0xF000. D1 changes sign, so 0.5 becomes -8192, or 0xE000, and D2
      // turns from -0.75 into 12288, or 0x3000. No two coefficients share a code, so a mixed-up
      // pair would show.
      section = {1, 0.5, -0.25, 0.125, 0.5, -0.75};
      const Page bytes = Encode(page, r, 35);
      const int start = 81 * s;
      EXPECT_EQ(Bits(bytes, start, start), 1u);
      EXPECT_EQ(Bits(bytes, start + 1, start + 16), 0x2000u);
      EXPECT_EQ(Bits(bytes, start + 17, start + 32), 0xF000u);
      EXPECT_EQ(Bits(bytes, start + 33, start + 48), 0x0800u);
      EXPECT_EQ(Bits(bytes, start + 49, start + 64), 0xE000u);  // D1 negated
      EXPECT_EQ(Bits(bytes, start + 65, start + 80), 0x3000u);  // D2 negated
    }
  }
}

// One decoding check. The fields are put into a blank page, so bits that are not listed decode as
// 0. before prepares values that the decoder must use, keep or overwrite, and check looks at the
// records afterwards.
struct DecodeCase {
  const char* name;
  int page;
  int hybridValue;
  std::vector<Field> fields;
  std::function<void(Records&)> before;
  std::function<void(const Records&)> check;
};

const DecodeCase kDecodeCases[] = {
    {"compression slopes",
     2,
     35,
     {{24, 32, 384}, {78, 86, 256}},
     NoChange,
     [](const Records& r) {
       // The nine bits are signed: 384 - 512 is -128, and -128 / 256 is -0.5. Both values are
       // exact in binary, so plain equality holds.
       EXPECT_EQ(r.record.Channel[0].CompressionSlope, -0.5);
       EXPECT_EQ(r.record.Channel[1].CompressionSlope, -1.0);
     }},
    {"channel count 8",
     3,
     35,
     {{235, 237, 7}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.ChannelCount, 8); }},
    {"channel count 1",
     3,
     35,
     {{235, 237, 0}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.ChannelCount, 1); }},
    {"front-end level 1.0",
     0,
     35,
     {{36, 55, 0}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.FrontEndLevel, 1.0); }},
    {"front-end level 0.75",
     0,
     35,
     {{45, 49, 31}, {50, 55, 32}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.FrontEndLevel, 0.75); }},
    {"raw descriptor keeps the codes",
     0,
     35,
     {{137, 140, 7}, {141, 156, 0x1234}, {157, 164, 0xFF}},
     [](Records& r) { r.record.FilterSpec[0] = {0, 1, 2, 3, 4, 0}; },
     [](const Records& r) {
       // Kind 7 reads just the raw code. The ones in bits 157..164 are ignored, and the four codes
       // keep what the record held before.
       const FilterSpecHx850& s = r.record.FilterSpec[0];
       EXPECT_EQ(s.Kind, 7);
       EXPECT_EQ(s.RawCode, 0x1234);
       EXPECT_EQ(s.CodeA, 1);
       EXPECT_EQ(s.CodeB, 2);
       EXPECT_EQ(s.CodeC, 3);
       EXPECT_EQ(s.CodeD, 4);
     }},
    {"coded descriptor keeps the raw code",
     9,
     35,
     {{190, 193, 2}, {194, 197, 9}, {213, 217, 31}},
     [](Records& r) { r.record.NoiseSpec[1].RawCode = 0x4321; },
     [](const Records& r) {
       // The reverse of the raw case: another kind fills the codes from the page and leaves
       // RawCode as it was.
       const FilterSpecHx850& s = r.record.NoiseSpec[1];
       EXPECT_EQ(s.Kind, 2);
       EXPECT_EQ(s.CodeA, 9);
       EXPECT_EQ(s.CodeD, 31);
       EXPECT_EQ(s.RawCode, 0x4321);
     }},
    {"bit 5 holds the second enable",
     1,
     35,
     {{4, 4, 1}, {5, 5, 0}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.RoutingFlagB[1], 0); }},
    {"bit 4 is ignored",
     1,
     35,
     {{4, 4, 0}, {5, 5, 1}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.record.RoutingFlagB[1], 1); }},
    {"page 1 swaps by the mode it carries",
     1,
     35,
     {{3, 3, 1}, {12, 16, 5}},
     [](Records& r) { r.state.InputSwap = 1, r.record.FrontEndMode = 3; },
     [](const Records& r) {
       // The page brings mode 5 in bits 12..16 while the record still holds 3. Mode 3 would not
       // swap, so the swapped flags show that the new mode is taken over before the pair is
       // assigned.
       EXPECT_EQ(r.record.FrontEndMode, 5);
       EXPECT_EQ(r.record.RoutingFlagB[0], 0);
       EXPECT_EQ(r.record.RoutingFlagB[1], 1);
     }},
    {"page 0 swaps by the record's mode",
     0,
     35,
     {{1, 2, 1}, {10, 11, 2}},
     [](Records& r) { r.state.InputSwap = 1, r.record.FrontEndMode = 5; },
     [](const Records& r) {
       // Here the mode already in the record decides, so the result of page 0 depends on
       // FrontEndMode being right when the page is decoded.
       EXPECT_EQ(r.record.RoutingCodeC[0], 2);
       EXPECT_EQ(r.record.RoutingCodeC[1], 1);
     }},
    {"attenuation code 1",
     31,
     35,
     {{197, 204, 1}},
     [](Records& r) { r.state.AttenuationDb = 0; },
     [](const Records& r) { EXPECT_EQ(r.state.AttenuationDb, 42); }},
    // A blank byte and the computed 0 dB of code 255 both read as the 42 dB default.
    {"attenuation code 0",
     31,
     35,
     {{197, 204, 0}},
     [](Records& r) { r.state.AttenuationDb = 0; },
     [](const Records& r) { EXPECT_EQ(r.state.AttenuationDb, 42); }},
    {"attenuation code 255",
     31,
     35,
     {{197, 204, 255}},
     [](Records& r) { r.state.AttenuationDb = 0; },
     [](const Records& r) { EXPECT_EQ(r.state.AttenuationDb, 42); }},
    {"attenuation code 127",
     31,
     35,
     {{197, 204, 127}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.state.AttenuationDb, 6); }},
    {"tone code 170",
     31,
     35,
     {{48, 55, 170}},
     NoChange,
     [](const Records& r) { EXPECT_NEAR(r.state.ToneFrequency[0], 1.0029, 0.0001); }},
    {"full-scale dB19 level",
     31,
     35,
     {{15, 34, 524287}},
     NoChange,
     [](const Records& r) { EXPECT_NEAR(r.state.Page31LevelDbA, 0.0, 1e-9); }},
    {"echo bits",
     31,
     35,
     {{2, 2, 1}, {3, 3, 1}, {158, 158, 0}, {159, 159, 0}},
     NoChange,
     [](const Records& r) {
       // Decoding takes the echoes from bits 2 and 3 and the flags from bits 158 and 159
       // independently. The echoes can therefore be 1 with both flags 0, a state that Encode would
       // not write.
       EXPECT_EQ(r.state.Page31EchoA, 1);
       EXPECT_EQ(r.state.Page31EchoB, 1);
       EXPECT_EQ(r.state.Page31FlagC, 0);
       EXPECT_EQ(r.state.Page31FlagD, 0);
     }},
    // A blank level reads as the 1e-6 floor, a blank attenuation as none.
    {"blank page 31 levels",
     31,
     35,
     {},
     NoChange,
     [](const Records& r) {
       // The floor of 1e-6 keeps the logarithm finite: 20 * log10(1e-6) is -120 dB.
       EXPECT_NEAR(r.state.Page31LevelDbA, -120.0, 1e-9);
       EXPECT_NEAR(r.state.ToneLevelDb[0], 0.0, 1e-9);
       EXPECT_NEAR(r.state.Page31LevelDbB, 0.0, 1e-9);
     }},
    {"blank page 27 levels",
     27,
     35,
     {},
     NoChange,
     [](const Records& r) {
       EXPECT_NEAR(r.state.Page27LevelDbA, -120.0, 1e-9);
       EXPECT_NEAR(r.state.Page27LevelDbB, -120.0, 1e-9);
     }},
    {"movable codes from page 27 for hybrid 35",
     27,
     35,
     {{84, 89, 45}, {90, 95, 17}},
     NoChange,
     [](const Records& r) {
       // On page 27 each code has six bits, room for 45 and 17. The three-bit fields that hybrid
       // 33 uses on page 31 end at 7.
       EXPECT_EQ(r.state.MovableCodeA, 45);
       EXPECT_EQ(r.state.MovableCodeB, 17);
     }},
    {"page 27 leaves movable codes alone for hybrid 33",
     27,
     33,
     {{84, 89, 45}, {90, 95, 17}},
     [](Records& r) { r.state.MovableCodeA = 1, r.state.MovableCodeB = 2; },
     [](const Records& r) {
       // The bits are the same as in the hybrid 35 case, so the surviving 1 and 2 show that the
       // hybrid decides whether page 27 is the source.
       EXPECT_EQ(r.state.MovableCodeA, 1);
       EXPECT_EQ(r.state.MovableCodeB, 2);
     }},
    {"movable codes from page 31 for hybrid 33",
     31,
     33,
     {{243, 245, 5}, {246, 248, 3}},
     NoChange,
     [](const Records& r) {
       EXPECT_EQ(r.state.MovableCodeA, 5);
       EXPECT_EQ(r.state.MovableCodeB, 3);
     }},
    {"clock rate in kHz",
     63,
     35,
     {{130, 145, 4096}},
     NoChange,
     [](const Records& r) { EXPECT_EQ(r.state.ClockRate, 4096000.0f); }},
};

// before must run ahead of DecodePage, since several cases depend on the mode, descriptor or codes
// already in the records. Tone values do not survive a round trip exactly: 1.0 encodes to 170, and
// 170 decodes to about 1.0029.
TEST(Hx850PageDecode, BitsDecodeToValues) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    Records r;
    c.before(r);
    Page page{};
    for (const auto& f : c.fields) PutBits(page, f.first, f.last, f.value);
    DecodePage(c.page, r.record, r.state, c.hybridValue, PageLayoutKindHx850::ElevenPage, page);
    c.check(r);
  }
}

TEST(Hx850PageDecode, PageWithoutLayoutChangesNothing) {
  // Several of these lie directly beside a page that has a layout, such as 26 and 28 around 27, so
  // a page number off by one would be noticed. All bits are set to make a stray read visible in
  // the snapshots.
  for (int page : {12, 13, 14, 15, 26, 28, 30, 32, 46, 48, 62}) {
    SCOPED_TRACE(page);
    Records r;
    const auto record = Snapshot(r.record), state = Snapshot(r.state);
    Page ones;
    ones.fill(0xFF);
    DecodePage(page, r.record, r.state, 35, PageLayoutKindHx850::ElevenPage, ones);
    EXPECT_EQ(Snapshot(r.record), record);
    EXPECT_EQ(Snapshot(r.state), state);
  }
}

// The flag index depends on the layout. With seven pages, the control pages 31, 47 and 63 use
// flags 7 to 9; with eleven they move to 11 to 13. Page 27 has flag 14 in both.
TEST(Hx850PageDecode, EachPageSetsItsFlag) {
  struct Case {
    int page;
    int sevenPageFlag;
    int elevenPageFlag;
  };
  // Flags can be shared: pages 10 and 11 both set flag 10, and in the seven-page layout pages 7
  // and 31 both set flag 7. Such a flag does not tell which of the two was decoded. -1 stands for
  // no flag.
  const Case cases[] = {{0, 0, 0},    {3, 3, 3},   {6, 6, 6},   {7, 7, 7},   {10, 10, 10}, {11, 10, 10},
                        {27, 14, 14}, {31, 7, 11}, {47, 8, 12}, {63, 9, 13}, {12, -1, -1}};
  for (const auto& c : cases) {
    for (auto layout : {PageLayoutKindHx850::SevenPage, PageLayoutKindHx850::ElevenPage}) {
      const int flag = layout == PageLayoutKindHx850::SevenPage ? c.sevenPageFlag : c.elevenPageFlag;
      SCOPED_TRACE(::testing::Message() << "page " << c.page << " flag " << flag);
      Records r;
      DecodePage(c.page, r.record, r.state, 35, layout, Page{});
      // The page is blank, so the flag records that decoding took place and says nothing about the
      // content. Checking the whole array also catches a second flag being set.
      for (int i = 0; i < kPageDecodedFlagsHx850; ++i) EXPECT_EQ(r.record.PageDecoded[i], i == flag ? 1 : 0) << i;
    }
  }
}

}  // namespace
}  // namespace hx850::test
