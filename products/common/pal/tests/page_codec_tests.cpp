/*
 * Checks the translation between the parameter record and device state on one side and 256-bit
 * page images on the other. Golden tests place the expected bits by hand and compare whole pages,
 * rule tests cover the fields that depend on other fields, and a generator of random records
 * checks that decoding undoes encoding. Codec holds all that the two directions share. Encoding
 * may change the record and state, and some pages decode correctly only after others, so the order
 * of calls matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "pal_bits.h"
#include "pal_codec.h"

namespace pal {
namespace {

// Reads and writes page bits without the codec's own bit image, so the
// expected pages below state the layout independently.
int Field(const PageImage& page, int first, int last) {
  // The first bit is the most significant: with byte 0 at 0xC0, bits 0 to 1 give 3 and bits 0 to 2
  // give 6.
  int v = 0;
  for (int k = first; k <= last; ++k) v = v << 1 | ((page[k / 8] >> (7 - k % 8)) & 1);
  return v;
}
void Put(PageImage& page, int first, int last, int value) {
  // Works from the last bit back, so the lowest bit of the value lands on the last page bit and
  // anything wider than the field is dropped. Bits are cleared as well as set, which lets a test
  // overwrite a field in an encoded page.
  for (int k = last; k >= first; --k, value >>= 1) {
    const uint8_t bit = uint8_t(0x80 >> (k % 8));
    page[k / 8] = (value & 1) ? page[k / 8] | bit : page[k / 8] & ~bit;
  }
}

constexpr int kControlPages[] = {31, 37, 47, 56, 63, 75, 27, 33};

// One device's worth of codec input and output. storedKind is the kind read from page 63 or 75,
// and -1 means that none has been read yet.
struct Codec {
  int kind = 1;
  int storedKind = -1;
  PalParams record;
  PalState state;

  Codec() {
    record.Reset();
    state.Reset();
  }
  PageImage Encode(int page) {
    PageImage out;
    // Filled with a pattern first, so a byte that EncodePage leaves unwritten differs from the
    // expected page instead of passing as zero.
    out.fill(0xA5);
    // The record and state are not read-only here: encoding page 3 sets Page3Code210, and encoding
    // page 63 sets CtlY146.
    EncodePage(page, kind, storedKind, record, state, out.data());
    return out;
  }
  void Decode(int page, const PageImage& in) { DecodePage(page, kind, record, state, storedKind, in.data()); }
};

TEST(PageCodec, ResetRecordPages) {
  for (int kind : {1, 4, 14}) {
    SCOPED_TRACE(kind);
    Codec c;
    c.kind = kind;
    const PageImage page2 = c.Encode(2);
    EXPECT_EQ(page2[0], 6);
    EXPECT_EQ(page2[1], 8);
    EXPECT_EQ(page2[2], 12);
    const PageImage page3 = c.Encode(3);
    const PageImage page7 = c.Encode(7);
    if (kind == kSixteenChannelKind) {
      // A page carries the channel count less one. Three bits on page 3 hold up to 8 channels, so
      // the sixteen-channel kind leaves them zero and uses four bits on page 7; both forms show a
      // reset count of 4.
      EXPECT_EQ(Field(page3, 235, 237), 0);
      EXPECT_EQ(Field(page7, 250, 253), 3);
    } else {
      EXPECT_EQ(Field(page3, 235, 237), 3);
    }
    EXPECT_EQ(Field(page3, 210, 214), 7);
    // Every section of a reset record is disabled, unity: 0x4000 and four zero words.
    const struct {
      int page, bit;
    } sections[] = {{0, 56}, {1, 59}, {4, 0},   {4, 81}, {4, 162}, {5, 0},  {5, 81}, {5, 162},
                    {6, 0},  {6, 81}, {6, 162}, {9, 0},  {9, 81},  {10, 0}, {10, 81}};
    // A section takes 81 bits, one enable bit and five 16-bit words, which is why neighbours on a
    // page start at 0, 81 and 162.
    for (const auto& s : sections) {
      SCOPED_TRACE(testing::Message() << "page " << s.page << " bit " << s.bit);
      const PageImage page = c.Encode(s.page);
      EXPECT_EQ(Field(page, s.bit, s.bit), 0);
      EXPECT_EQ(Field(page, s.bit + 1, s.bit + 16), 0x4000);
      for (int w = 1; w < 5; ++w) EXPECT_EQ(Field(page, s.bit + 1 + 16 * w, s.bit + 16 + 16 * w), 0);
    }
  }
}

TEST(PageCodec, GoldenProgramPages) {
  // Kind 1, page 0: the front end, straight routing, a shape entry, the selects.
  Codec a;
  a.record.InputRoute[4] = 1;
  a.record.InputRoute[3] = 2;
  a.record.InputScale = 0.5;
  a.record.LevelReference = 2.0;
  a.record.Section[9] = {.Enabled = 1, .Num0 = 0.5, .Num1 = 0, .Num2 = 0, .Den1 = -0.25, .Den2 = 0};
  a.record.Shape[0] = {.Type = 3, .ParamA = 9, .Corner = 200, .ParamB = 100, .ParamC = 17};
  a.record.SelectA[7] = 31;
  a.record.Page0Code208 = 0x5AA;
  // The fraction is cut off, not rounded: 5.9 goes out as 5.
  a.record.WidebandShift = 5.9;
  a.record.SelectB[3] = 21;
  // The expected page starts as all zeros and is compared whole, so a field missing below must
  // encode as zero and a stray bit anywhere fails the test.
  PageImage page0{};
  Put(page0, 0, 0, 1);
  Put(page0, 1, 2, 1);    // entry 4
  Put(page0, 16, 17, 2);  // entry 3
  Put(page0, 9, 9, 1);
  Put(page0, 18, 35, 65536);  // 0.5 x 131071, rounded
  Put(page0, 36, 55, 1 << 6);
  Put(page0, 56, 56, 1);
  // Section words have 14 fraction bits, so 0.5 is 0x2000. The Den words are stored negated, so
  // -0.25 becomes +0.25, or 0x1000.
  Put(page0, 57, 72, 0x2000);
  Put(page0, 105, 120, 0x1000);  // -(-0.25)
  Put(page0, 137, 140, 3);
  Put(page0, 141, 144, 9);
  Put(page0, 145, 152, 200);
  Put(page0, 153, 159, 100);
  Put(page0, 160, 164, 17);
  Put(page0, 200, 204, 31);
  Put(page0, 208, 218, 0x5AA);
  Put(page0, 222, 227, 5);
  Put(page0, 249, 253, 21);
  EXPECT_EQ(a.Encode(0), page0);

  // Kind 4, page 3: time blocks, delay codes and the fields only compact kinds carry here.
  Codec b;
  b.kind = 4;
  b.record.Channel[1].CodeA = 3;
  b.record.Channel[3].CodeH = 12;
  b.record.DelaySamples = 1;
  b.record.DelayCoefA = 0x8001;
  b.record.DelayCoefB = 0x1234;
  b.record.Page8Code221 = 6;
  b.record.ChannelSize[3] = 99;
  b.record.Page3Fraction190 = -0.25;
  b.record.FeedbackCancellerOn = 1;
  b.record.SelectC[0] = 4;
  b.record.ChannelCount = 2;
  b.record.Page3Code250 = 63;
  PageImage page3{};
  for (int ch = 0; ch < 4; ++ch) {
    const int base = 24 * ch;
    // Four time blocks of 24 bits, each with six 4-bit codes. The reset codes are 5, 5, 10, 10, 5
    // and 10, with two of them changed above.
    Put(page3, base, base + 3, ch == 1 ? 3 : 5);
    Put(page3, base + 4, base + 7, 5);
    Put(page3, base + 8, base + 11, 10);
    Put(page3, base + 12, base + 15, 10);
    Put(page3, base + 16, base + 19, 5);
    Put(page3, base + 20, base + 23, ch == 3 ? 12 : 10);
  }
  for (int first : {96, 101, 106, 111}) Put(page3, first, first + 4, 12);
  Put(page3, 116, 116, 1);
  Put(page3, 117, 132, 0x8001);
  Put(page3, 133, 148, 0x1234);
  Put(page3, 150, 153, 6);
  Put(page3, 154, 157, 5);
  Put(page3, 158, 165, 99);
  // -0.25 with 18 fraction bits is -65536, which is 0xF0000 in 20-bit two's complement.
  Put(page3, 190, 209, 0xF0000);
  // The same field is 7 in a reset record, where the canceller is off.
  Put(page3, 210, 214, 10);  // set from the feedback canceller
  Put(page3, 215, 219, 4);
  Put(page3, 235, 237, 1);
  Put(page3, 250, 255, 63);
  EXPECT_EQ(b.Encode(3), page3);
  // The derived code is written back into the record, so a comparison with the record from before
  // the encoding would differ here.
  EXPECT_EQ(b.record.Page3Code210, 10);

  // Kind 14, page 7: channels 4 and 5 and the sixteen-channel tail.
  Codec k;
  k.kind = kSixteenChannelKind;
  // Sizes are cleared so that only entries 7 and 10 show up in the expected page.
  for (int i = 0; i < 16; ++i) k.record.ChannelSize[i] = 0;
  k.record.ChannelSize[7] = 0xC3;
  k.record.ChannelSize[10] = 0x81;
  k.record.ChannelCount = 16;
  for (int ch = 4; ch < 6; ++ch) {
    auto& r = k.record.Channel[ch];
    r = ChannelRecord{};
    r.SlopeWord = -0.5;
    r.Code7 = 0x55;
    r.CurveWordA = 1.0;
    r.CurveWordB = -2.0;
    r.GainWord = 0.25;
    r.SquelchRatio = 2;
    r.CodeF = 0xF;
    r.ChannelFlag = 1;
  }
  // Kind 14 uses bits 242 to 249 for ChannelSize[10], so this value must leave no trace there.
  k.record.Page7Code242 = 31;  // not carried by kind 14
  PageImage page7{};
  Put(page7, 32, 39, 0xC3);
  for (int b2 : {40, 94}) {
    Put(page7, b2, b2 + 8, 0x180);  // -0.5 in 9 bits
    Put(page7, b2 + 9, b2 + 15, 0x55);
    // These words scale by 4095 and not 4096: 1.0 becomes 4095, and -2.0 becomes -8190, written as
    // its 19-bit two's complement.
    Put(page7, b2 + 16, b2 + 34, 4095);
    Put(page7, b2 + 35, b2 + 53, (1 << 19) - 8190);
  }
  // 0.25 x 4095 is 1023.75, which rounds to 1024.
  Put(page7, 148, 167, 1024);
  Put(page7, 168, 187, 1024);
  Put(page7, 188, 189, 2);
  Put(page7, 190, 191, 2);
  Put(page7, 204, 207, 0xF);
  Put(page7, 228, 231, 0xF);
  Put(page7, 240, 241, 3);
  Put(page7, 242, 249, 0x81);
  Put(page7, 250, 253, 15);
  EXPECT_EQ(k.Encode(7), page7);
}

TEST(PageCodec, GoldenControlPagesOfDefaultState) {
  Codec c;
  PageImage w{};
  Put(w, 0, 1, 3);
  Put(w, 4, 6, 7);
  Put(w, 162, 162, 1);
  Put(w, 197, 204, 1);  // 42 dB
  Put(w, 205, 224, 0x7FFFF);
  Put(w, 236, 242, 45);
  // Pages 31 and 37 have one layout under two numbers, as do 47 and 56, 63 and 75, and 27 and 33.
  // Kind 14 uses the second number of each pair.
  EXPECT_EQ(c.Encode(31), w);
  EXPECT_EQ(c.Encode(37), w);

  PageImage x{};
  // These words count in steps of 1/127, so the default behind 833 is 833 / 127, about 6.56.
  Put(x, 0, 15, 833);
  Put(x, 16, 31, 331);
  Put(x, 32, 47, 1000);
  Put(x, 65, 80, 10);
  Put(x, 82, 97, 0x4000);
  // -1.0 with 14 fraction bits is -16384, or 0xC000 in 16 bits.
  Put(x, 130, 145, 0xC000);  // Den1 1.0, negated
  Put(x, 163, 178, 0x4000);
  Put(x, 211, 226, 0xC000);
  EXPECT_EQ(c.Encode(47), x);

  PageImage y{};
  Put(y, 0, 15, 833);
  Put(y, 16, 31, 331);
  Put(y, 32, 39, 100);
  // The clock is carried in whole kHz.
  Put(y, 130, 145, 2048);
  Put(y, 146, 153, 255);
  // A storedKind of -1 keeps only its low eight bits here.
  Put(y, 186, 193, 0xFF);  // no kind reported yet
  EXPECT_EQ(c.Encode(63), y);

  PageImage z{};
  Put(z, 5, 14, 219);
  Put(z, 112, 127, 1);
  Put(z, 157, 162, 15);
  Put(z, 163, 166, 8);
  Put(z, 167, 169, 6);
  EXPECT_EQ(c.Encode(27), z);
  EXPECT_EQ(c.Encode(33), z);
}

TEST(PageCodec, RoutingSwapFollowsStateAndInputMode) {
  struct Case {
    int routeSwap, inputMode;
    bool swapped;
  };
  // The swapped order needs RouteSwap set and an input mode of 0 or 5; either one alone changes
  // nothing.
  const Case cases[] = {{0, 0, false}, {0, 5, false}, {1, 5, true}, {1, 0, true}, {1, 3, false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.routeSwap << " " << t.inputMode);
    Codec c;
    for (int i = 0; i < 8; ++i) c.record.InputRoute[i] = i % 4;
    c.record.InputRoute[4] = 1;
    c.record.InputRoute[5] = 2;
    c.record.InputMode = t.inputMode;
    c.record.MicFlagA = 1;
    c.record.MicFlagD = 1;
    c.state.RouteSwap = t.routeSwap;
    const PageImage page0 = c.Encode(0);
    EXPECT_EQ(Field(page0, 1, 2), t.swapped ? 2 : 1);
    const PageImage page1 = c.Encode(1);
    EXPECT_EQ(Field(page1, 3, 5), t.swapped ? 0b011 : 0b100);
    EXPECT_EQ(Field(page1, 9, 10), t.swapped ? 0b10 : 0b01);

    Codec back;
    // No page carries RouteSwap, so the reading side has to be given it.
    back.state.RouteSwap = t.routeSwap;
    // Page 1 brings the input mode that decides whether page 0 was written in the swapped order,
    // so it has to be decoded first.
    back.Decode(1, page1);
    back.Decode(0, page0);
    EXPECT_EQ(back.record.MicFlagA, 1);
    EXPECT_EQ(back.record.MicFlagB, 0);
    EXPECT_EQ(back.record.MicFlagD, 1);
    // After decoding, the entries are back in their own places: the swap exists only on the page
    // and never shows in the record.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back.record.InputRoute[i], c.record.InputRoute[i]) << i;
  }
}

TEST(PageCodec, FieldRulesAndDecodeExceptions) {
  {  // Eight channels go out as 7 and come back as 8.
    Codec c;
    c.record.ChannelCount = 8;
    const PageImage page3 = c.Encode(3);
    EXPECT_EQ(Field(page3, 235, 237), 7);
    Codec back;
    back.Decode(3, page3);
    EXPECT_EQ(back.record.ChannelCount, 8);
  }
  {  // Page Y always carries 255 in bits 146-153; a blank clock reads as 2048 kHz; 192 reports kind 4.
    Codec c;
    c.state.CtlY146 = 3;
    PageImage y = c.Encode(63);
    EXPECT_EQ(Field(y, 146, 153), 255);
    EXPECT_EQ(c.state.CtlY146, 255);
    // Two clock codes count as blank, 0 and 0x3FC0. The rate of 1 set below shows that a blank
    // code replaces the old rate and does not just leave it alone.
    for (int blank : {0, 0x3FC0}) {
      Put(y, 130, 145, blank);
      Put(y, 186, 193, 192);
      Codec back;
      back.state.ClockRate = 1;
      back.Decode(75, y);
      EXPECT_EQ(back.state.ClockRate, 2048000.0f);
      EXPECT_EQ(back.storedKind, 4);
    }
    // A zero code in either of the first two words reads as that word's default instead of 0.
    Put(y, 0, 31, 0);
    Codec back;
    back.Decode(63, y);
    EXPECT_EQ(back.state.CtlY0, 833.0 / 127.0);
    EXPECT_EQ(back.state.CtlY16, 331.0 / 127.0);
  }
  {  // Page X: a CtlX48 code of 15 means unset, whatever bit 64 holds.
    PageImage x{};
    Put(x, 48, 63, 15);
    Put(x, 64, 64, 1);
    Codec back;
    // The old value 3 must not survive: unset means 0 here, not unchanged.
    back.state.CtlX48 = 3;
    back.Decode(47, x);
    EXPECT_EQ(back.state.CtlX48, 0);
    EXPECT_EQ(back.state.CtlX64, 0);
    EXPECT_EQ(back.state.CtlX0, 833.0 / 127.0);
    // Code 16 is an ordinary value again, so only 15 is special, and bit 64 now counts.
    Put(x, 48, 63, 16);
    back.Decode(56, x);
    EXPECT_EQ(back.state.CtlX48, 16 / 127.0);
    EXPECT_EQ(back.state.CtlX64, 1);
  }
  {  // Page W derives bits 2 and 3 and keeps the last bit 163 read.
    Codec c;
    c.state.CtlW159 = 1;
    PageImage w = c.Encode(31);
    // Bit 2 follows CtlW158 and bit 3 follows CtlW159; neither has a field of its own in the
    // state.
    EXPECT_EQ(Field(w, 2, 3), 0b01);
    c.state.CtlW158 = 1;
    w = c.Encode(31);
    EXPECT_EQ(Field(w, 2, 3), 0b11);
    Put(w, 163, 163, 1);
    c.Decode(31, w);
    // The codec keeps this bit as it was read and puts it back when the page is next written.
    EXPECT_EQ(c.state.RetainedBit, 1);
    EXPECT_EQ(Field(c.Encode(31), 163, 163), 1);
  }
  {  // Page W's attenuation: the dB itself with a log word under one setting, else code and Q19.
    Codec c;
    c.state.AttenuationDb = 6;
    PageImage w = c.Encode(31);
    // Without the setting, 6 dB goes out as code 127, and the word after it is worked out from
    // that code instead of from the dB value.
    EXPECT_EQ(Field(w, 197, 204), 127);
    EXPECT_EQ(Field(w, 205, 224), LevelToQ19(127));
    c.state.CtlW187 = 1;
    w = c.Encode(31);
    EXPECT_EQ(Field(w, 197, 204), 6);
    EXPECT_EQ(Field(w, 205, 224), LogCodeToWord(EncodeLogCode(std::pow(10.0, -6 / 20.0))));
    Codec back;
    back.state.CtlW187 = 0;
    back.Decode(31, w);  // bits 187-188 come before, and say 1
    EXPECT_EQ(back.state.AttenuationDb, 6);
    // The byte holds the dB value only while CtlW187 is 1 and CtlZ61 is 0. With CtlZ61 set, the
    // same 6 is taken as a code, so page Z has to be decoded before page W.
    back.state.CtlZ61 = 1;
    back.Decode(31, w);
    EXPECT_EQ(back.state.AttenuationDb, CodeToAttenuation(6));
  }
  {  // Page 9 of kind 1 clears Page9Code231 under two page-Z settings.
    for (int z96 : {1, 2, 3}) {
      Codec c;
      c.record.Page9Code231 = 0x3FF;
      c.state.CtlZ96 = z96;
      // Only the page shows zero for settings 2 and 3; with setting 1 the ten bits go out as they
      // are.
      EXPECT_EQ(Field(c.Encode(9), 231, 240), z96 == 1 ? 0x3FF : 0) << z96;
    }
  }
  {  // A type-7 shape entry carries a word and leaves the other parameters alone when read.
    Codec c;
    c.record.Shape[1] = {.Type = 7, .ParamA = 1, .Corner = 2, .ParamB = 3, .ParamC = 4, .Word = 0xBEEF};
    // The word lies over the bits where other types keep ParamA, Corner and part of ParamB, and
    // the rest of the entry up to bit 167 is zero.
    const PageImage page1 = c.Encode(1);
    EXPECT_EQ(Field(page1, 140, 143), 7);
    EXPECT_EQ(Field(page1, 144, 159), 0xBEEF);
    EXPECT_EQ(Field(page1, 160, 167), 0);
    Codec back;
    // ParamB cannot be recovered from a type-7 entry, so the value already in the record has to
    // stay.
    back.record.Shape[1].ParamB = 99;
    back.Decode(1, page1);
    EXPECT_EQ(back.record.Shape[1].Word, 0xBEEF);
    EXPECT_EQ(back.record.Shape[1].ParamB, 99);
  }
}

TEST(PageCodec, UnknownPagesAreBlankAndDecodeNothing) {
  PageImage ones;
  ones.fill(0xFF);
  for (int page : {14, 17, 18, 26, 64, -1, 1000}) {
    Codec c;
    // Encode starts from a filled buffer, so an all-zero page shows that an unknown page is
    // cleared and not skipped.
    EXPECT_EQ(c.Encode(page), PageImage{}) << page;
    const PalParams record = c.record;
    const PalState state = c.state;
    c.Decode(page, ones);
    // The record includes the PageDecoded marks, so this also shows that an unknown page is not
    // marked as decoded.
    EXPECT_TRUE(c.record == record) << page;
    EXPECT_TRUE(c.state == state) << page;
  }
}

TEST(PageCodec, DecodeMarksEverySlotOfThePage) {
  Codec c;
  c.Decode(2, c.Encode(2));
  c.Decode(75, c.Encode(75));
  // Page numbers and slots differ: page 2 is slot 2, but page 75 is slot 18. The codec here has
  // kind 1, so a page of another kind's set is marked too.
  for (int slot = 0; slot < kPageSlots; ++slot) EXPECT_EQ(c.record.PageDecoded[slot], slot == 2 || slot == 18) << slot;
}

TEST(PageTable, SlotsByMemoryTypeAndKind) {
  auto used = [](int kind, int type) {
    std::vector<int> pages;
    // The range includes both ends. It can still hold slots that the kind does not use, so a
    // caller has to test each slot with IsSlotSkipped.
    const SlotRange r = SlotsOfMemoryType(type);
    for (int slot = r.First; slot <= r.Last; ++slot)
      if (!IsSlotSkipped(kind, slot)) pages.push_back(kPageTable[slot].Page);
    return pages;
  };
  const std::vector<int> elevenPages = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(used(1, 0), elevenPages);
  EXPECT_EQ(used(13, 0), elevenPages);
  // Kind 4 has no pages 7 and 8.
  EXPECT_EQ(used(4, 0), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 9, 10}));
  EXPECT_EQ(used(14, 0).size(), 14u);
  EXPECT_EQ(used(1, 1), (std::vector<int>{63, 47, 31, 27}));
  EXPECT_EQ(used(8, 1), (std::vector<int>{63, 47, 31, 27}));
  EXPECT_EQ(used(14, 1), (std::vector<int>{75, 56, 37, 33}));
  // A memory type without pages must give a range whose loop does not run at all.
  EXPECT_TRUE(used(1, 3).empty());
  // Slots differ in how much of their page is compared. Comparing 154 bits stops after the
  // constant 255 in bits 146 to 153 and so leaves out the stored kind in bits 186 to 193.
  EXPECT_EQ(kPageTable[14].ComparedBits, 154);
  EXPECT_EQ(kPageTable[16].ComparedBits, 252);
  EXPECT_EQ(kPageTable[20].ComparedBits, 256);
}

// Records whose every carried field holds a value the pages can carry
// exactly, so that decode(encode(x)) must give x back.
class RecordGenerator {
 public:
  explicit RecordGenerator(uint32_t seed) : rng_(seed) {}

  // The test for 32 is needed because shifting a 32-bit value by its full width is undefined. A
  // 32-bit draw may come out negative.
  int Bits(int n) { return static_cast<int>(rng_() & (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1))); }
  // Values start as a random code and are converted to a number, so encoding them gives that code
  // again with nothing lost to rounding.
  double Fixed(int n, int f, int adjust) { return DequantizeSigned(Bits(n), n, f, adjust); }
  double Log() { return DecodeLogCode(Bits(11)); }
  void Section(FilterSection& s) {
    s.Enabled = Bits(1);
    s.Num0 = Fixed(16, 14, 0);
    s.Num1 = Fixed(16, 14, 0);
    s.Num2 = Fixed(16, 14, 0);
    // -(-2.0) does not fit: the negated words stay inside the Q2.14 range.
    s.Den1 = -DequantizeSigned(Bits(15), 15, 14, 0);
    s.Den2 = -DequantizeSigned(Bits(15), 15, 14, 0);
  }
  void Shape(ShapeEntry& e) {
    e.Type = Bits(4);
    e.ParamA = Bits(4);
    e.Corner = Bits(8);
    e.ParamB = Bits(7);
    e.ParamC = Bits(5);
    e.Word = Bits(16);
  }
  void Channel(ChannelRecord& c) {
    for (int* code : {&c.CodeA, &c.CodeB, &c.CodeE, &c.CodeF, &c.CodeG, &c.CodeH}) *code = Bits(4);
    c.SlopeWord = Fixed(9, 8, 0);
    c.Code7 = Bits(7);
    c.CurveWordA = Fixed(19, 12, -1);
    c.CurveWordB = Fixed(19, 12, -1);
    c.GainWord = Fixed(20, 12, -1);
    c.SquelchRatio = Bits(2);
    c.ChannelFlag = Bits(1);
    c.ChannelMode = Bits(3);
  }

  void Fill(PalParams& p, int kind) {
    p.MainEnable = Bits(1);
    p.AuxEnable = Bits(1);
    for (int& r : p.InputRoute) r = Bits(2);
    p.InputScale = Fixed(18, 17, -1);
    p.LevelReference = Log();
    for (int& v : p.SelectA) v = Bits(5);
    for (int& v : p.SelectB) v = Bits(5);
    for (int& v : p.SelectC) v = Bits(5);
    for (int* f : {&p.Page1Bit0, &p.Page1Bit1, &p.Page1Bit2, &p.MicFlagA, &p.MicFlagB, &p.Page1Bit6, &p.MicFlagC,
                   &p.MicFlagD, &p.FeedbackCancellerOn, &p.DelaySamples, &p.Page3Bit149, &p.Page9Bit218})
      *f = Bits(1);
    p.Page1Code7 = Bits(2);
    // Half the records use the modes that allow the swapped orders.
    p.InputMode = Bits(1) ? (Bits(1) ? 0 : 5) : Bits(5);
    p.DelayCoefA = Bits(16);
    p.DelayCoefB = Bits(16);
    p.FeedbackSetting = Bits(7);
    p.Page1Code47 = Bits(4);
    p.Page4Code243 = Bits(5);
    p.Page0Code205 = Bits(3);
    for (int& size : p.ChannelSize) size = Bits(8);
    // Gives 1 to 16 for the sixteen-channel kind and 1 to 8 for the others, and never 0, since the
    // count is stored less one.
    p.ChannelCount = 1 + Bits(kind == kSixteenChannelKind ? 4 : 3);
    p.Page5Code243 = Bits(5);
    p.Page5Code248 = Bits(5);
    p.Page6Code243 = Bits(4);
    p.Page6Code247 = Bits(4);
    p.Page6Code251 = Bits(5);
    p.Page0Code219 = Bits(3);
    for (auto& c : p.Channel) Channel(c);
    // Whole numbers only, because encoding cuts off a fraction.
    p.WidebandShift = Bits(6);
    p.Page2Code240 = Bits(11);
    p.Page3Code96 = Bits(5);
    p.Page3Code101 = Bits(5);
    p.Page3Code106 = Bits(5);
    p.Page3Code111 = Bits(5);
    p.Page0Code208 = Bits(11);
    p.Page1Code17 = Bits(3);
    p.Page3Code166 = Bits(2);
    p.Page3Code168 = Bits(2);
    p.Page3Fraction190 = Fixed(20, 18, 0);
    p.Page3Code250 = Bits(6);
    for (auto& s : p.Section) Section(s);
    for (auto& e : p.Shape) Shape(e);
    p.NoiseReductionMin = Bits(3);
    p.NoiseReductionMax = Bits(3);
    p.Page8Code202 = Bits(8);
    p.Page8Code229 = Bits(8);
    p.Page8Code216 = Bits(5);
    p.Page8Code221 = Bits(4);
    p.Page8Code225 = Bits(4);
    p.Page8Code237 = Bits(4);
    for (auto& s : p.NoiseSection) Section(s);
    for (auto& e : p.NoiseShape) Shape(e);
    p.Page3Code238 = Bits(7);
    p.Page3Code245 = Bits(3);
    p.Page3Code248 = Bits(2);
    for (int& v : p.Page10Code218) v = Bits(5);
    p.Page9Code231 = Bits(10);
    p.Page9Code241 = Bits(5);
    p.Page9Code246 = Bits(5);
    p.Page7Code242 = Bits(5);
    p.Page7Code247 = Bits(5);
  }

  void Fill(PalState& s) {
    s.CtlW0 = Bits(2);
    for (int* f : {&s.CtlW4, &s.CtlW5, &s.CtlW6, &s.CtlW158, &s.CtlW159, &s.CtlW160, &s.RetainedBit, &s.CtlW235,
                   &s.CtlW251, &s.CtlX64, &s.CtlY40, &s.LevelLimitOn, &s.RouteSwap})
      *f = Bits(1);
    s.CtlW148 = Bits(6);
    s.CtlW35 = Bits(2);
    s.CtlW164 = Bits(3);
    s.CtlW167 = Bits(7);
    s.CtlW174 = Bits(3);
    s.CtlW177 = Bits(3);
    s.CtlW180 = Bits(7);
    s.CtlW187 = Bits(2);
    s.CtlW225 = Bits(10);
    s.CtlW236 = Bits(7);
    s.CtlW249 = Bits(2);
    // Draws the page-Z fields from the table of members and widths below. They must come before
    // the attenuation, which depends on CtlZ61.
    for (const auto& f : kPageZFields) s.*f.field = Bits(f.width);
    s.CtlY32 = Bits(8);
    // From 1 to 128 and never 0, because the levels below are divided by it.
    s.LevelLimit = 1 + Bits(7);
    const double limit = s.LevelLimitOn ? s.LevelLimit : 255;
    const double divisor = s.CtlY40 ? (800 + s.CtlY32) / 1000 : 0.9;
    // Turns an 8-bit code into a level with the limit and divisor just drawn, so those fields have
    // to be set before LevelB and LevelA and must not change afterwards.
    auto level = [&] { return Bits(8) * divisor / (0.6 * limit); };
    s.LevelB = level();
    for (double& v : s.LevelA) v = level();
    for (double& v : s.AttenDb) v = -20 * std::log10(DecodeLogCode(Bits(11)));
    // In this setting the page carries the dB value itself, so any 8-bit value comes back.
    if (s.CtlZ61 == 0 && s.CtlW187 == 1) {
      s.AttenuationDb = Bits(8);
    } else {
      // Otherwise the value passes through a code, and several dB values can share one. Draws that
      // do not come back as themselves are thrown away.
      do s.AttenuationDb = 1 + Bits(6);
      while (CodeToAttenuation(AttenuationToCode(s.AttenuationDb)) != s.AttenuationDb);
    }
    s.CtlX0 = NonZeroFixed();
    s.CtlX16 = NonZeroFixed();
    s.CtlX32 = Bits(16);
    // Drawn again if its code is 15, which page X reads as unset.
    do s.CtlX48 = Fixed(16, 7, -1);
    while (QuantizeFixed(s.CtlX48, 16, 7, true, -1) == 15);
    s.CtlX65 = Bits(16);
    for (auto& sec : s.ControlSection) Section(sec);
    s.CtlY0 = NonZeroFixed();
    s.CtlY16 = NonZeroFixed();
    s.CtlY50 = Bits(16);
    s.CtlY66 = Bits(32);
    s.CtlY98 = Bits(32);
    int khz;
    // Both blank clock codes are left out, since either would come back as 2048 kHz.
    do khz = Bits(16);
    while (khz == 0 || khz == 0x3FC0);
    s.ClockRate = static_cast<float>(khz * 1000.0);
  }

 private:
  struct ZWidth {
    int PalState::*field;
    int width;
  };
  // A width larger than the page field would produce values that cannot come back, so the widths
  // have to match the layout of the page.
  static constexpr ZWidth kPageZFields[] = {
      {&PalState::CtlZ0, 1},    {&PalState::CtlZ1, 1},   {&PalState::CtlZ2, 3},   {&PalState::CtlZ5, 10},
      {&PalState::CtlZ15, 2},   {&PalState::CtlZ17, 1},  {&PalState::CtlZ18, 1},  {&PalState::CtlZ61, 3},
      {&PalState::CtlZ64, 1},   {&PalState::CtlZ65, 6},  {&PalState::CtlZ71, 3},  {&PalState::CtlZ74, 3},
      {&PalState::CtlZ77, 3},   {&PalState::CtlZ80, 3},  {&PalState::CtlZ83, 1},  {&PalState::CtlZ84, 6},
      {&PalState::CtlZ90, 6},   {&PalState::CtlZ96, 8},  {&PalState::CtlZ104, 8}, {&PalState::CtlZ112, 16},
      {&PalState::CtlZ128, 1},  {&PalState::CtlZ129, 1}, {&PalState::CtlZ130, 4}, {&PalState::CtlZ134, 4},
      {&PalState::CtlZ138, 11}, {&PalState::CtlZ149, 1}, {&PalState::CtlZ154, 1}, {&PalState::CtlZ155, 2},
      {&PalState::CtlZ157, 6},  {&PalState::CtlZ163, 4}, {&PalState::CtlZ167, 3}, {&PalState::CtlZ170, 1},
  };
  // Code 0 is left out because the first two words of pages X and Y read it as their default.
  double NonZeroFixed() {
    int code;
    do code = Bits(16);
    while (code == 0);
    return DequantizeSigned(code, 16, 7, -1);
  }

  std::mt19937 rng_;
};

// The pages of one memory and the control memory in an order that lets each
// page's decoding see the fields it depends on: page Z and Y before W, page 1
// before page 0.
std::vector<int> DecodingOrder(int kind) {
  // Slots below 14 hold program pages and the rest hold control pages, and both lists keep the
  // order of the slots.
  std::vector<int> control, program;
  for (int slot = 0; slot < kPageSlots; ++slot)
    if (!IsSlotSkipped(kind, slot)) (slot < 14 ? program : control).push_back(kPageTable[slot].Page);
  // For kind 1 the control list is 63, 47, 31, 27, so this gives 27, 63, 47, 31. The program pages
  // follow in reverse, which puts page 1 ahead of page 0.
  std::vector<int> pages = {control[3], control[0], control[1], control[2]};
  pages.insert(pages.end(), program.rbegin(), program.rend());
  return pages;
}

TEST(PageCodec, RandomRecordsRoundTrip) {
  // The seed is fixed, so a failing round comes back with the same values.
  RecordGenerator gen(20240611);
  for (int round = 0; round < 300; ++round) {
    // The six kinds take turns, 50 rounds each.
    const int kind = std::array{1, 4, 6, 8, 13, 14}[round % 6];
    SCOPED_TRACE(testing::Message() << "round " << round << " kind " << kind);
    Codec c;
    c.kind = kind;
    gen.Fill(c.record, kind);
    gen.Fill(c.state);
    c.storedKind = gen.Bits(8);
    // 192 is read back as kind 4, so it is replaced before the comparison.
    if (c.storedKind == 192) c.storedKind = 4;
    const std::vector<int> pages = DecodingOrder(kind);
    std::vector<PageImage> images;
    // All pages are encoded before the copy below is taken, because encoding may still change c.
    for (int page : pages) images.push_back(c.Encode(page));

    // Every carried field comes back as it was (the encoder's own derived fields included).
    Codec same = c;
    // The copy already equals c, so fields that no page carries for this kind agree from the
    // start, and a mismatch means that decoding changed a value.
    for (size_t i = 0; i < pages.size(); ++i) same.Decode(pages[i], images[i]);
    // Decoding marks the slots in the copy only, so c gets the same marks by hand; the whole
    // records can then be compared.
    for (int page : pages)
      for (int slot = 0; slot < kPageSlots; ++slot)
        if (kPageTable[slot].Page == page) c.record.PageDecoded[slot] = 1;
    ASSERT_TRUE(same.record == c.record);
    ASSERT_TRUE(same.state == c.state);
    ASSERT_EQ(same.storedKind, c.storedKind);

    // And every carried field is read: a fresh record rebuilt from the pages gives the same pages.
    Codec fresh;
    fresh.kind = kind;
    fresh.state.RouteSwap = c.state.RouteSwap;  // not carried in any page
    // A field that decoding forgot would go unnoticed in the copy, which already held it. Here it
    // stays at its reset value and changes the page that is encoded from it.
    for (size_t i = 0; i < pages.size(); ++i) fresh.Decode(pages[i], images[i]);
    // Pages are compared and not records, since fields that this kind does not carry keep their
    // reset values in the fresh one.
    for (size_t i = 0; i < pages.size(); ++i) ASSERT_EQ(fresh.Encode(pages[i]), images[i]) << "page " << pages[i];
  }
}

TEST(PageCodec, DecodesAnyBytesWithinTheImage) {
  // Random pages for every page number and kind; the sanitizer build checks the reads.
  std::mt19937 rng(7);
  // Kinds 0 and 99 and the page numbers outside the table are there to take the fallback paths as
  // well.
  for (int kind : {0, 1, 4, 6, 8, 13, 14, 99}) {
    for (int page = -1; page <= 80; ++page) {
      Codec c;
      c.kind = kind;
      for (int round = 0; round < 4; ++round) {
        PageImage in;
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        // No result is checked; the test passes if nothing faults. The codec object is kept for
        // four rounds, so later pages also meet state left by earlier ones.
        c.Decode(page, in);
        // Encoding then runs on decoded values that the generator above avoids, such as blank
        // codes.
        c.Encode(page);
      }
    }
  }
}

}  // namespace
}  // namespace pal
