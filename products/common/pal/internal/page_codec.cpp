// Each page is written once, as a walk over its fields; the same walk encodes
// or decodes depending on the coder it is given, so the two directions cannot
// drift apart. Where the directions differ on purpose (derived fields, decode
// fallbacks), the walk says so with `if constexpr`.
#include <cmath>

#include "pal_bits.h"
#include "pal_codec.h"

namespace pal {

// The index is the slot and the first value is the page number that slot holds. Slots 0 to 13
// carry the equally numbered pages, while slots 14 to 21 carry control pages with scattered
// numbers, so page 75 is slot 18. DecodePage searches this table to turn a page number back into
// its slot.
const PageSlot kPageTable[kPageSlots] = {
    {0, 32, 256},  {1, 32, 256},  {2, 32, 256},  {3, 32, 256},  {4, 32, 256},  {5, 32, 256},
    {6, 32, 256},  {7, 32, 256},  {8, 32, 256},  {9, 32, 256},  {10, 32, 256}, {11, 32, 256},
    {12, 32, 256}, {13, 32, 256}, {63, 32, 154}, {47, 32, 256}, {31, 32, 252}, {27, 32, 256},
    {75, 32, 154}, {56, 32, 256}, {37, 32, 256}, {33, 32, 256},
};

// Both ends are inclusive. An unknown memory type gives {0, -1}, so a loop from first to last runs
// zero times.
SlotRange SlotsOfMemoryType(int memoryType) {
  switch (memoryType) {
    case 0: return {0, 13};
    case 1: return {14, 21};
    default: return {0, -1};
  }
}

// The sixteen-channel kind uses all of slots 0 to 13 and takes its control pages from slots 18 to
// 21; the other kinds use 14 to 17 instead and have no pages 11 to 13. Compact kinds also lack
// pages 7 and 8, which is why Page1 and Page3 carry some of those pages' fields for them.
bool IsSlotSkipped(int kind, int slot) {
  if (kind == kSixteenChannelKind) return slot >= 14 && slot <= 17;
  if (slot >= 18 && slot <= 21) return true;
  if (slot >= 11 && slot <= 13) return true;
  return IsCompactKind(kind) && (slot == 7 || slot == 8);
}

namespace {

// About 6.56 and, below, 2.61: the values a decoded reference level takes when its field is blank.
constexpr double kGainReference = 833.0 / 127.0;
constexpr double kOutputReference = 331.0 / 127.0;
constexpr int kDefaultClockKhz = 2048;
// A blank clock field as some devices leave it.
constexpr int kBlankClockKhz = 0x3FC0;
// Control page Y reports this instead of kind 4.
constexpr int kKind4Report = 192;
// Compared with the raw 16-bit field before any scaling, so it is a bit pattern and not a level.
constexpr int kCtlX48Unset = 15;

// The direction is a template argument, so the unused branch of each `if constexpr` is dropped at
// compile time. Values are passed by reference in both directions, and an encoding walk can
// therefore change the record too. Bit positions are inclusive and count from the start of the
// page.
template <bool Encoding>
struct Coder {
  static constexpr bool kEncode = Encoding;
  BitImage& image;

  BitRange R(int first, int last) const { return image.Range(first, last); }

  void Int(int first, int last, int& v) const {
    if constexpr (kEncode)
      R(first, last).Set(v);
    else
      v = R(first, last).Get();
  }
  // F(n, f, a): rounded fixed point over the whole range.
  void Fixed(int first, int last, int f, int adjust, double& v) const {
    // The width follows from the inclusive ends: bits 18 to 35 give n = 18. The same n, f and
    // adjust must reach both conversions or a value would not survive a round trip.
    const int n = last - first + 1;
    if constexpr (kEncode)
      R(first, last).Set(QuantizeFixed(v, n, f, true, adjust));
    else
      v = DequantizeSigned(R(first, last).Get(), n, f, adjust);
  }
  // A double carried as its integer part.
  void Truncated(int first, int last, double& v) const {
    // The fraction is lost on encoding: 3.9 is stored as 3 and comes back as 3.0.
    if constexpr (kEncode)
      R(first, last).Set(static_cast<int>(TruncateTowardZero(v)));
    else
      v = R(first, last).Get();
  }
  void Log(int first, int last, double& v) const {
    if constexpr (kEncode)
      R(first, last).Set(EncodeLogCode(v));
    else
      v = DecodeLogCode(R(first, last).Get());
  }
  void Biquad(int s, FilterSection& section) const {
    if constexpr (kEncode)
      EncodeBiquad(image, s, section);
    else
      DecodeBiquad(image, s, section);
  }
  // Enable flag, then the five coefficients.
  void Section(int s, FilterSection& section) const {
    // The flag takes bit s and the coefficients start at s + 1. Callers place whatever follows 81
    // bits further on, for example sections at 0, 81 and 162.
    Int(s, s, section.Enabled);
    Biquad(s + 1, section);
  }

  void Shape(int b, ShapeEntry& e) const {
    // The type goes first because it selects the layout of the rest, and a decoder only knows it
    // after this read. An entry spans 28 bits in either layout.
    Int(b, b + 3, e.Type);
    if (e.Type == 7) {
      // Type 7 uses a single 16-bit word. Bits b + 20 to b + 27 are not touched, and on decoding
      // ParamA, Corner, ParamB and ParamC keep their earlier values.
      Int(b + 4, b + 19, e.Word);
    } else {
      Int(b + 4, b + 7, e.ParamA);
      Int(b + 8, b + 15, e.Corner);
      Int(b + 16, b + 22, e.ParamB);
      Int(b + 23, b + 27, e.ParamC);
    }
  }
  // The four fields fill 9 + 7 + 19 + 19 = 54 bits, the stride callers use between channels.
  void CurveBlock(int b, ChannelRecord& c) const {
    Fixed(b, b + 8, 8, 0, c.SlopeWord);
    Int(b + 9, b + 15, c.Code7);
    Fixed(b + 16, b + 34, 12, -1, c.CurveWordA);
    Fixed(b + 35, b + 53, 12, -1, c.CurveWordB);
  }
  // Six 4-bit codes, 24 bits in all, which is the stride between channels.
  void TimeBlock(int b, ChannelRecord& c) const {
    Int(b, b + 3, c.CodeA);
    Int(b + 4, b + 7, c.CodeB);
    Int(b + 8, b + 11, c.CodeE);
    Int(b + 12, b + 15, c.CodeF);
    Int(b + 16, b + 19, c.CodeG);
    Int(b + 20, b + 23, c.CodeH);
  }
  void GainWord(int b, ChannelRecord& c) const { Fixed(b, b + 19, 12, -1, c.GainWord); }
  // The pages carry the channel count minus one.
  void ChannelCount(int first, int last, int& count) const {
    if constexpr (kEncode) {
      // Storing the count less one lets 3 bits hold 1 to 8 channels and 4 bits hold 1 to 16. A
      // count of 8 is written as 7.
      R(first, last).Set(count - 1);
    } else {
      count = R(first, last).Get() + 1;
    }
  }
  // A 16-bit reference level whose blank (zero) field means the default.
  void Reference(int first, double fallback, double& v) const {
    // Only decoding substitutes the default, so a level of zero that is written out reads back as
    // the fallback.
    Fixed(first, first + 15, 7, -1, v);
    if constexpr (!kEncode)
      if (v == 0) v = fallback;
  }
};

// Pages 0 and 1 exchange their paired inputs when the state asks for it and
// the input mode allows it.
bool Swapped(const PalParams& p, const PalState& s) {
  // InputMode travels on page 1 but also steers page 0. Decoding page 0 uses the mode already in
  // the record, so page 1 has to be decoded first for the routes to land in the right entries.
  return s.RouteSwap != 0 && (p.InputMode == 0 || p.InputMode == 5);
}

template <class C>
void Page0(const C& c, PalParams& p, PalState& s) {
  // First bits of the eight 2-bit route fields. The step from 7 to 10 leaves bit 9 free for
  // AuxEnable.
  static constexpr int kRouteBits[8] = {1, 3, 5, 7, 10, 12, 14, 16};
  static constexpr int kStraight[8] = {4, 6, 0, 2, 5, 7, 1, 3};
  // Each entry is the straight one with its even and odd partner exchanged: the field at bit 1
  // holds InputRoute[4] normally and InputRoute[5] when swapped.
  static constexpr int kSwapped[8] = {5, 7, 1, 3, 4, 6, 0, 2};
  c.Int(0, 0, p.MainEnable);
  const int* order = Swapped(p, s) ? kSwapped : kStraight;
  for (int i = 0; i < 8; ++i) c.Int(kRouteBits[i], kRouteBits[i] + 1, p.InputRoute[order[i]]);
  c.Int(9, 9, p.AuxEnable);
  c.Fixed(18, 35, 17, -1, p.InputScale);
  c.Log(36, 55, p.LevelReference);
  c.Section(56, p.Section[9]);
  c.Shape(137, p.Shape[0]);
  // Eight 5-bit fields in a row, from bits 165-169 up to bits 200-204.
  for (int i = 0; i < 8; ++i) c.Int(165 + 5 * i, 169 + 5 * i, p.SelectA[i]);
  c.Int(205, 207, p.Page0Code205);
  c.Int(208, 218, p.Page0Code208);
  c.Int(219, 221, p.Page0Code219);
  c.Truncated(222, 227, p.WidebandShift);
  for (int i = 0; i < 4; ++i) c.Int(234 + 5 * i, 238 + 5 * i, p.SelectB[i]);
}

template <class C>
void Page1(const C& c, PalParams& p, PalState& s, int kind) {
  c.Int(0, 0, p.Page1Bit0);
  c.Int(1, 1, p.Page1Bit1);
  c.Int(2, 2, p.Page1Bit2);
  // The input mode decides the order of bits 3-10, so it is read first.
  c.Int(12, 16, p.InputMode);
  const bool swapped = Swapped(p, s);
  // Binding references here lets the bit positions below stay fixed while the flags behind them
  // change places, in both directions.
  int& bit3 = swapped ? p.MicFlagB : p.MicFlagA;
  int& bits45 = swapped ? p.MicFlagA : p.MicFlagB;
  c.Int(3, 3, bit3);
  // Bits 4 and 5 are both written from the same flag. Decoding reads bit 5 alone and ignores bit
  // 4.
  if constexpr (C::kEncode) c.Int(4, 4, bits45);
  c.Int(5, 5, bits45);
  c.Int(6, 6, p.Page1Bit6);
  c.Int(7, 8, p.Page1Code7);
  c.Int(9, 9, swapped ? p.MicFlagD : p.MicFlagC);
  c.Int(10, 10, swapped ? p.MicFlagC : p.MicFlagD);
  c.Int(17, 19, p.Page1Code17);
  for (int ch = 0; ch < 4; ++ch) c.Int(20 + 3 * ch, 22 + 3 * ch, p.Channel[ch].ChannelMode);
  // Compact kinds have no page 8, so this 5-bit field sits here for them. Page8 leaves it out
  // under the same test, which keeps it in one place per kind.
  if (IsCompactKind(kind)) c.Int(32, 36, p.Page8Code216);
  c.Int(39, 39, p.FeedbackCancellerOn);
  c.Int(40, 46, p.FeedbackSetting);
  if (kind == kSixteenChannelKind) {
    c.Int(47, 50, p.Page1Code47);
    // The first three channel sizes are on page 2 and later ones are spread over free space on
    // other pages; this is the ninth.
    c.Int(51, 58, p.ChannelSize[8]);
  }
  c.Section(59, p.Section[10]);
  c.Shape(140, p.Shape[1]);
  for (int ch = 0; ch < 4; ++ch) c.GainWord(168 + 20 * ch, p.Channel[ch]);
  for (int ch = 0; ch < 4; ++ch) c.Int(248 + 2 * ch, 249 + 2 * ch, p.Channel[ch].SquelchRatio);
}

template <class C>
void Page2(const C& c, PalParams& p) {
  for (int i = 0; i < 3; ++i) c.Int(8 * i, 8 * i + 7, p.ChannelSize[i]);
  // Four 54-bit blocks from bit 24 end at bit 239, just before the next field.
  for (int ch = 0; ch < 4; ++ch) c.CurveBlock(24 + 54 * ch, p.Channel[ch]);
  c.Int(240, 250, p.Page2Code240);
  for (int ch = 0; ch < 4; ++ch) c.Int(251 + ch, 251 + ch, p.Channel[ch].ChannelFlag);
}

template <class C>
void Page3(const C& c, PalParams& p, int kind) {
  for (int ch = 0; ch < 4; ++ch) c.TimeBlock(24 * ch, p.Channel[ch]);
  c.Int(96, 100, p.Page3Code96);
  c.Int(101, 105, p.Page3Code101);
  c.Int(106, 110, p.Page3Code106);
  c.Int(111, 115, p.Page3Code111);
  c.Int(116, 116, p.DelaySamples);
  c.Int(117, 132, p.DelayCoefA);
  c.Int(133, 148, p.DelayCoefB);
  c.Int(149, 149, p.Page3Bit149);
  // These fields live on pages 7 and 8 for the other kinds. ChannelSize[3] is among them because
  // compact kinds skip page 7, where it would otherwise be.
  if (IsCompactKind(kind)) {
    c.Int(150, 153, p.Page8Code221);
    c.Int(154, 157, p.Page8Code225);
    c.Int(158, 165, p.ChannelSize[3]);
    c.Int(166, 167, p.Page3Code166);
    c.Int(168, 169, p.Page3Code168);
  }
  // Not rounded, unlike the other fixed-point fields.
  if constexpr (C::kEncode)
    c.R(190, 209).Set(QuantizeFixed(p.Page3Fraction190, 20, 18, false, 0));
  else
    p.Page3Fraction190 = DequantizeSigned(c.R(190, 209).Get(), 20, 18, 0);
  // Derived on encoding from a setting that belongs to page 1: 10 with the feedback canceller on,
  // 7 with it off. Whatever the record held is overwritten, so the setting must be final before
  // this page is encoded. Decoding takes the stored code as it is.
  if constexpr (C::kEncode) p.Page3Code210 = p.FeedbackCancellerOn != 0 ? 10 : 7;
  c.Int(210, 214, p.Page3Code210);
  for (int i = 0; i < 4; ++i) c.Int(215 + 5 * i, 219 + 5 * i, p.SelectC[i]);
  // Three bits reach only 8 channels, so the sixteen-channel kind carries its count in four bits
  // on page 7.
  if (kind != kSixteenChannelKind) c.ChannelCount(235, 237, p.ChannelCount);
  c.Int(238, 244, p.Page3Code238);
  c.Int(245, 247, p.Page3Code245);
  c.Int(248, 249, p.Page3Code248);
  c.Int(250, 255, p.Page3Code250);
}

// Pages 4, 5 and 6: three filter sections each, from section s.
template <class C>
void SectionPage(const C& c, PalParams& p, int page, int kind) {
  // Page 4 starts at section 0, page 5 at 3 and page 6 at 6. Sections 9 and 10 are on pages 0 and
  // 1.
  const int s = 3 * (page - 4);
  c.Section(0, p.Section[s]);
  c.Section(81, p.Section[s + 1]);
  c.Section(162, p.Section[s + 2]);
  // The three sections end at bit 242. Only the sixteen-channel kind uses the 13 bits left over,
  // differently on each page.
  if (kind != kSixteenChannelKind) return;
  switch (page) {
    case 4:
      c.Int(243, 247, p.Page4Code243);
      c.Int(248, 255, p.ChannelSize[9]);
      break;
    case 5:
      c.Int(243, 247, p.Page5Code243);
      c.Int(248, 252, p.Page5Code248);
      break;
    default:
      c.Int(243, 246, p.Page6Code243);
      c.Int(247, 250, p.Page6Code247);
      c.Int(251, 255, p.Page6Code251);
      break;
  }
}

template <class C>
void Page7(const C& c, PalParams& p, int kind) {
  // Sizes 3 to 7, one byte each, in bits 0 to 39.
  for (int i = 0; i < 5; ++i) c.Int(8 * i, 8 * i + 7, p.ChannelSize[3 + i]);
  c.CurveBlock(40, p.Channel[4]);
  c.CurveBlock(94, p.Channel[5]);
  c.GainWord(148, p.Channel[4]);
  c.GainWord(168, p.Channel[5]);
  c.Int(188, 189, p.Channel[4].SquelchRatio);
  c.Int(190, 191, p.Channel[5].SquelchRatio);
  c.TimeBlock(192, p.Channel[4]);
  c.TimeBlock(216, p.Channel[5]);
  c.Int(240, 240, p.Channel[4].ChannelFlag);
  c.Int(241, 241, p.Channel[5].ChannelFlag);
  // The same tail bits mean different things by kind, so a page must be decoded with the kind it
  // was encoded for.
  if (kind == kSixteenChannelKind) {
    c.Int(242, 249, p.ChannelSize[10]);
    c.ChannelCount(250, 253, p.ChannelCount);
  } else {
    c.Int(242, 246, p.Page7Code242);
    c.Int(247, 251, p.Page7Code247);
  }
}

template <class C>
void Page8(const C& c, PalParams& p, int kind) {
  c.CurveBlock(0, p.Channel[6]);
  c.CurveBlock(54, p.Channel[7]);
  c.GainWord(108, p.Channel[6]);
  c.GainWord(128, p.Channel[7]);
  c.Int(148, 149, p.Channel[6].SquelchRatio);
  c.Int(150, 151, p.Channel[7].SquelchRatio);
  c.TimeBlock(152, p.Channel[6]);
  c.TimeBlock(176, p.Channel[7]);
  c.Int(200, 200, p.Channel[6].ChannelFlag);
  c.Int(201, 201, p.Channel[7].ChannelFlag);
  c.Int(202, 209, p.Page8Code202);
  c.Int(210, 212, p.NoiseReductionMin);
  c.Int(213, 215, p.NoiseReductionMax);
  // The counterpart of the compact branches in Page1 and Page3, with the same field widths.
  if (!IsCompactKind(kind)) {
    c.Int(216, 220, p.Page8Code216);
    c.Int(221, 224, p.Page8Code221);
    c.Int(225, 228, p.Page8Code225);
  }
  if (kind == kSixteenChannelKind) {
    // Page8Code237 moves down to bit 229 for this kind, which frees bits 233 to 252 for the gain
    // of channel 8.
    c.Int(229, 232, p.Page8Code237);
    c.GainWord(233, p.Channel[8]);
    c.Int(253, 254, p.Channel[8].SquelchRatio);
  } else {
    c.Int(229, 236, p.Page8Code229);
    c.Int(237, 240, p.Page8Code237);
  }
}

// Pages 9 and 10: noise-shaping sections and entries k and k + 1.
template <class C>
void NoisePage(const C& c, PalParams& p, const PalState& s, int page, int kind) {
  // Page 9 takes noise entries 0 and 1, page 10 takes 2 and 3.
  const int k = page == 9 ? 0 : 2;
  c.Section(0, p.NoiseSection[k]);
  c.Section(81, p.NoiseSection[k + 1]);
  c.Shape(162, p.NoiseShape[k]);
  c.Shape(190, p.NoiseShape[k + 1]);
  if (page == 9) {
    c.Int(218, 218, p.Page9Bit218);
    if (kind == 1) {
      // The zero goes into the record itself, not just into the image. The test reads a field of
      // control page Z, so that state must be settled before page 9 is encoded.
      if constexpr (C::kEncode)
        if (s.CtlZ96 == 2 || s.CtlZ96 == 3) p.Page9Code231 = 0;
      c.Int(231, 240, p.Page9Code231);
      c.Int(241, 245, p.Page9Code241);
      c.Int(246, 250, p.Page9Code246);
    } else if (kind == kSixteenChannelKind) {
      // The gains of channels 8 to 11 are spread over pages 8 to 11, one on each, because the
      // curve blocks of page 11 already take bits 0 to 215.
      c.GainWord(229, p.Channel[9]);
      c.Int(249, 250, p.Channel[9].SquelchRatio);
    }
  } else if (kind == 1) {
    for (int i = 0; i < 6; ++i) c.Int(218 + 5 * i, 222 + 5 * i, p.Page10Code218[i]);
  } else if (kind == kSixteenChannelKind) {
    c.GainWord(218, p.Channel[10]);
    c.Int(238, 239, p.Channel[10].SquelchRatio);
    c.Int(240, 247, p.ChannelSize[11]);
    c.Int(248, 255, p.ChannelSize[12]);
  }
}

template <class C>
void Page11(const C& c, PalParams& p) {
  // The block index is ch - 8: channel 8 starts at bit 0 and channel 11 at bit 162. Pages 11 to 13
  // serve the upper eight channels and are skipped for every kind but the sixteen-channel one.
  for (int ch = 8; ch < 12; ++ch) c.CurveBlock(54 * (ch - 8), p.Channel[ch]);
  c.Int(216, 223, p.ChannelSize[13]);
  c.Int(224, 231, p.ChannelSize[14]);
  c.GainWord(232, p.Channel[11]);
  c.Int(252, 253, p.Channel[11].SquelchRatio);
}

template <class C>
void Page12(const C& c, PalParams& p) {
  for (int ch = 8; ch < 12; ++ch) c.TimeBlock(24 * (ch - 8), p.Channel[ch]);
  c.CurveBlock(96, p.Channel[12]);
  c.CurveBlock(150, p.Channel[13]);
  c.GainWord(204, p.Channel[12]);
  c.GainWord(224, p.Channel[13]);
  c.Int(244, 245, p.Channel[12].SquelchRatio);
  c.Int(246, 247, p.Channel[13].SquelchRatio);
  c.Int(248, 255, p.ChannelSize[15]);
}

template <class C>
void Page13(const C& c, PalParams& p) {
  c.TimeBlock(0, p.Channel[12]);
  c.TimeBlock(24, p.Channel[13]);
  c.CurveBlock(48, p.Channel[14]);
  c.CurveBlock(102, p.Channel[15]);
  c.GainWord(156, p.Channel[14]);
  c.GainWord(176, p.Channel[15]);
  c.Int(196, 197, p.Channel[14].SquelchRatio);
  c.Int(198, 199, p.Channel[15].SquelchRatio);
  c.TimeBlock(200, p.Channel[14]);
  c.TimeBlock(224, p.Channel[15]);
  // One flag per upper channel in the last byte, so channel 11 uses bit 251.
  for (int ch = 8; ch < 16; ++ch) c.Int(248 + ch - 8, 248 + ch - 8, p.Channel[ch].ChannelFlag);
}

// The 8-bit level code of control page W, scaled by the level limit and the
// divisor that control page Y selects.
template <class C>
void Level(const C& c, int first, const PalState& s, double& v) {
  // These inputs come from control page Y. Page Y has to be decoded before page W, or the levels
  // are scaled with whatever limit and divisor the state held earlier.
  const double limit = s.LevelLimitOn != 0 ? s.LevelLimit : 255;
  // CtlY32 is a double, so this does not divide as integers. A value of 100 gives 0.9, the same as
  // the default.
  const double divisor = s.CtlY40 != 0 ? (800 + s.CtlY32) / 1000 : 0.9;
  if constexpr (C::kEncode) {
    // With limit 255 and divisor 0.9, a level of 1.0 becomes 0.6 * 255 / 0.9 = 170, and decoding
    // 170 gives 1.0 again. Adding 0.5 before truncation rounds non-negative levels to the nearest
    // code.
    c.R(first, first + 7).Set(static_cast<int>(TruncateTowardZero(v * 0.6 * limit / divisor + 0.5)));
  } else {
    // The encoder rounds, so the code itself is the way back; reading the
    // middle of the step would raise the level by one code on every
    // read-and-write cycle.
    v = c.R(first, first + 7).Get() * divisor / (0.6 * limit);
  }
}

template <class C>
void PageW(const C& c, PalState& s) {
  if constexpr (C::kEncode) {
    // Bits 2 and 3 summarise bits 158 and 159, so they are computed before the walk writes them.
    // Values a caller put in CtlW2 or CtlW3 are replaced in the state.
    s.CtlW2 = s.CtlW158;
    s.CtlW3 = s.CtlW158 != 0 || s.CtlW159 != 0 ? 1 : 0;
  }
  c.Int(0, 1, s.CtlW0);
  c.Int(2, 2, s.CtlW2);
  c.Int(3, 3, s.CtlW3);
  c.Int(4, 4, s.CtlW4);
  c.Int(5, 5, s.CtlW5);
  c.Int(6, 6, s.CtlW6);
  // Written but not read back, so decoding leaves DeviceOption as the state has it. WideBandwidth
  // at bit 162 works the same way.
  if constexpr (C::kEncode) c.Int(7, 8, s.DeviceOption);
  c.Int(35, 36, s.CtlW35);
  Level(c, 37, s, s.LevelB);
  for (int i = 0; i < kLevelEntries; ++i) {
    // Each entry takes 20 bits: the 8-bit level, then a 12-bit log code for its attenuation.
    Level(c, 48 + 20 * i, s, s.LevelA[i]);
    const BitRange atten = c.R(56 + 20 * i, 67 + 20 * i);
    if constexpr (C::kEncode) {
      // The attenuation is stored as a linear factor: 20 dB becomes 0.1.
      atten.Set(EncodeLogCode(std::pow(10.0, -s.AttenDb[i] / 20)));
    } else {
      const double v = DecodeLogCode(atten.Get());
      // The floor of 1e-6 keeps the logarithm finite for a zero code and limits the decoded
      // attenuation to 120 dB.
      s.AttenDb[i] = -20 * std::log10(v < 1e-6 ? 1e-6 : v);
    }
  }
  c.Int(148, 153, s.CtlW148);
  c.Int(158, 158, s.CtlW158);
  c.Int(159, 159, s.CtlW159);
  c.Int(160, 160, s.CtlW160);
  if constexpr (C::kEncode) c.Int(162, 162, s.WideBandwidth);
  c.Int(163, 163, s.RetainedBit);
  c.Int(164, 166, s.CtlW164);
  c.Int(167, 173, s.CtlW167);
  c.Int(174, 176, s.CtlW174);
  c.Int(177, 179, s.CtlW177);
  c.Int(180, 186, s.CtlW180);
  // This has to be read before the form is chosen below, since decoding relies on the value just
  // fetched. The other half of the choice, CtlZ61, comes from page Z, which must therefore be
  // decoded earlier.
  c.Int(187, 188, s.CtlW187);
  // The attenuation in whole dB, or its code with a 19-bit level; one setting
  // of page Z and W's own bits 187-188 select the dB form with a log word.
  const bool direct = s.CtlZ61 == 0 && s.CtlW187 == 1;
  if constexpr (C::kEncode) {
    const int code = AttenuationToCode(s.AttenuationDb);
    if (direct) {
      c.R(197, 204).Set(s.AttenuationDb);
      // Both forms write a second field derived from the same attenuation, here the log word of
      // the linear factor, so 20 dB is encoded from 0.1.
      c.R(205, 224).Set(LogCodeToWord(EncodeLogCode(std::pow(10.0, -s.AttenuationDb / 20.0))));
    } else {
      c.R(197, 204).Set(code);
      c.R(205, 224).Set(LevelToQ19(code));
    }
  } else {
    // Only the 8-bit field is read. Bits 205 to 224 are derived from it on encoding and carry
    // nothing further to recover.
    const int value = c.R(197, 204).Get();
    s.AttenuationDb = direct ? value : CodeToAttenuation(value);
  }
  c.Int(225, 234, s.CtlW225);
  c.Int(235, 235, s.CtlW235);
  c.Int(236, 242, s.CtlW236);
  c.Int(249, 250, s.CtlW249);
  c.Int(251, 251, s.CtlW251);
}

template <class C>
void PageX(const C& c, PalState& s) {
  c.Reference(0, kGainReference, s.CtlX0);
  c.Reference(16, kOutputReference, s.CtlX16);
  if constexpr (C::kEncode)
    c.R(32, 47).Set(static_cast<int>(TruncateTowardZero(s.CtlX32 + 0.5)));
  else
    s.CtlX32 = c.R(32, 47).Get();
  if constexpr (C::kEncode) {
    c.Fixed(48, 63, 7, -1, s.CtlX48);
    c.Int(64, 64, s.CtlX64);
  } else if (c.R(48, 63).Get() == kCtlX48Unset) {
    // The unset pattern clears both values, whatever bit 64 holds, instead of being scaled as a
    // level.
    s.CtlX48 = 0;
    s.CtlX64 = 0;
  } else {
    c.Fixed(48, 63, 7, -1, s.CtlX48);
    c.Int(64, 64, s.CtlX64);
  }
  c.Truncated(65, 80, s.CtlX65);
  c.Section(81, s.ControlSection[0]);
  c.Section(162, s.ControlSection[1]);
}

template <class C>
void PageY(const C& c, PalState& s, int& storedKind) {
  c.Reference(0, kGainReference, s.CtlY0);
  c.Reference(16, kOutputReference, s.CtlY16);
  c.Truncated(32, 39, s.CtlY32);
  c.Int(40, 40, s.CtlY40);
  c.Int(41, 48, s.LevelLimit);
  c.Int(49, 49, s.LevelLimitOn);
  c.Int(50, 65, s.CtlY50);
  c.Int(66, 97, s.CtlY66);
  c.Int(98, 129, s.CtlY98);
  if constexpr (C::kEncode) {
    // Stored in whole kilohertz, so any part below 1000 Hz is dropped: 2048500 is written as 2048.
    c.R(130, 145).Set(static_cast<int>(TruncateTowardZero(s.ClockRate / 1000.0)));
  } else {
    int khz = c.R(130, 145).Get();
    // Zero and the blank pattern both become 2048 kHz, so the clock rate in the state is not zero
    // after decoding.
    if (khz == 0 || khz == kBlankClockKhz) khz = kDefaultClockKhz;
    s.ClockRate = static_cast<float>(khz * 1000.0);
  }
  // The field is fixed at 255 on encoding, in the state as well as in the page. Decoding reports
  // what the device holds.
  if constexpr (C::kEncode) s.CtlY146 = 255;
  c.Int(146, 153, s.CtlY146);
  c.Int(186, 193, storedKind);
  if constexpr (!C::kEncode)
    if (storedKind == kKind4Report) storedKind = 4;
}

// Ties an inclusive bit range to a PalState member through a member pointer, so one loop can serve
// the whole page in both directions.
struct ZField {
  int first, last;
  int PalState::*field;
};
// Bits 19 to 60 and 150 to 153 have no row and are neither written nor read. A new field needs
// only a row here, as long as its range overlaps no other.
constexpr ZField kPageZ[] = {
    {0, 0, &PalState::CtlZ0},       {1, 1, &PalState::CtlZ1},       {2, 4, &PalState::CtlZ2},
    {5, 14, &PalState::CtlZ5},      {15, 16, &PalState::CtlZ15},    {17, 17, &PalState::CtlZ17},
    {18, 18, &PalState::CtlZ18},    {61, 63, &PalState::CtlZ61},    {64, 64, &PalState::CtlZ64},
    {65, 70, &PalState::CtlZ65},    {71, 73, &PalState::CtlZ71},    {74, 76, &PalState::CtlZ74},
    {77, 79, &PalState::CtlZ77},    {80, 82, &PalState::CtlZ80},    {83, 83, &PalState::CtlZ83},
    {84, 89, &PalState::CtlZ84},    {90, 95, &PalState::CtlZ90},    {96, 103, &PalState::CtlZ96},
    {104, 111, &PalState::CtlZ104}, {112, 127, &PalState::CtlZ112}, {128, 128, &PalState::CtlZ128},
    {129, 129, &PalState::CtlZ129}, {130, 133, &PalState::CtlZ130}, {134, 137, &PalState::CtlZ134},
    {138, 148, &PalState::CtlZ138}, {149, 149, &PalState::CtlZ149}, {154, 154, &PalState::CtlZ154},
    {155, 156, &PalState::CtlZ155}, {157, 162, &PalState::CtlZ157}, {163, 166, &PalState::CtlZ163},
    {167, 169, &PalState::CtlZ167}, {170, 170, &PalState::CtlZ170},
};

template <class C>
void PageZ(const C& c, PalState& s) {
  for (const auto& f : kPageZ) c.Int(f.first, f.last, s.*f.field);
}

template <class C>
bool Walk(const C& c, int page, int kind, PalParams& p, PalState& s, int& storedKind) {
  // Data pages are matched by number first; anything else is tried as a control page. The result
  // is false when the page is neither, and then no field has been touched.
  switch (page) {
    case 0: Page0(c, p, s); return true;
    case 1: Page1(c, p, s, kind); return true;
    case 2: Page2(c, p); return true;
    case 3: Page3(c, p, kind); return true;
    case 4:
    case 5:
    case 6: SectionPage(c, p, page, kind); return true;
    case 7: Page7(c, p, kind); return true;
    case 8: Page8(c, p, kind); return true;
    case 9:
    case 10: NoisePage(c, p, s, page, kind); return true;
    case 11: Page11(c, p); return true;
    case 12: Page12(c, p); return true;
    case 13: Page13(c, p); return true;
    default: break;
  }
  switch (ControlPageOf(page)) {
    case ControlPage::W: PageW(c, s); return true;
    case ControlPage::X: PageX(c, s); return true;
    case ControlPage::Y: PageY(c, s, storedKind); return true;
    case ControlPage::Z: PageZ(c, s); return true;
    case ControlPage::None: return false;
  }
  return false;
}

}  // namespace

// Record and state are not const because the walk stores derived fields in them. storedKind is a
// copy, so the caller's value stays as it was. The output needs room for kPageBytes bytes.
void EncodePage(int page, int kind, int storedKind, PalParams& record, PalState& state, uint8_t* out) {
  BitImage image;
  Walk(Coder<true>{image}, page, kind, record, state, storedKind);
  image.ToBytes(out, kPageBytes);
}

void DecodePage(int page, int kind, PalParams& record, PalState& state, int& storedKind, const uint8_t* in) {
  BitImage image;
  image.FromBytes(in, kPageBytes);
  // An unknown page returns here with the record, the state and the slot marks unchanged.
  if (!Walk(Coder<false>{image}, page, kind, record, state, storedKind)) return;
  for (int slot = 0; slot < kPageSlots; ++slot)
    if (kPageTable[slot].Page == page) record.PageDecoded[slot] = 1;
}

}  // namespace pal
