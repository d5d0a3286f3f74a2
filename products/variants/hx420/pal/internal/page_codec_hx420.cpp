/*
 * Translates between the parameter and state records and the bit images of the device's memory
 * pages. EncodePage and DecodePage each set up a bit image and a Fields object with a direction,
 * and Walk picks the layout function for the word address. That function names each field once,
 * and Fields either writes the record into the image or reads it back. Some fields are
 * deliberately one-sided: copies and derived codes are written but not read, and some floats read
 * back as fixed defaults. Decoding also marks the page as present, while encoding page 1856
 * changes the state record.
 */
#include "page_codec_hx420.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pal_bits.h"

namespace hx420 {
namespace {

// A read code of zero (or a negative one) has no level: it reads as the
// smallest value instead of a non-finite dB figure.
constexpr double kFloor = 0.000001;

// The floor makes -120 dB the lowest level a read can give.
double ToDb(double linear) { return 20.0 * std::log10(std::max(linear, kFloor)); }

// One walk over a page's fields, writing them into the image or reading them
// back; so every layout is written once and both directions agree.
class Fields {
 public:
  Fields(pal::BitImage& image, bool encode) : image_(image), encode_(encode) {}

  // For the few places where the two directions differ in more than a field call.
  bool Encoding() const { return encode_; }

  // Both bit positions are inclusive. The value is taken by reference because decoding overwrites
  // it; encoding only reads it.
  void Plain(int first, int last, int& v) {
    if (encode_)
      image_.Range(first, last).Set(v);
    else
      v = image_.Range(first, last).Get();
  }
  // Written from one field, read into another (or not read when to is null).
  void PlainTo(int first, int last, int from, int* to) {
    if (encode_)
      image_.Range(first, last).Set(from);
    else if (to)
      *to = image_.Range(first, last).Get();
  }
  void Constant(int first, int last, int value) {
    if (encode_) image_.Range(first, last).Set(value);
  }
  // Stores the five-bit complement: 3 is written as 28 and read back as 3. Reading is narrower
  // than writing: a raw 0 yields 0 instead of 31, and results above 15 are capped, so only 0 to 15
  // survive a round trip.
  void Inverted(int first, int last, int& v) {
    if (encode_) {
      image_.Range(first, last).Set(~v & 31);
    } else {
      const int c = image_.Range(first, last).Get();
      v = c == 0 ? 0 : std::min(~c & 31, 15);
    }
  }
  // The record holds dB and the image a linear fixed-point value with w bits, f of them fraction:
  // -6.02 dB is stored as about 0.5.
  void Lin(int first, int last, int w, int f, double& x) {
    if (encode_)
      image_.Range(first, last).Set(pal::QuantizeFixed(std::pow(10.0, x / 20.0), w, f, true, -1));
    else
      x = ToDb(pal::DequantizeSigned(image_.Range(first, last).Get(), w, f, -1));
  }
  // Differs from Lin only in reading, where the top bit counts as magnitude and not as a sign. An
  // eight-bit code of 0x80 thus reads as about 0.5, not as a negative value held at the floor.
  void ULin(int first, int last, int w, int f, double& x) {
    if (encode_)
      image_.Range(first, last).Set(pal::QuantizeFixed(std::pow(10.0, x / 20.0), w, f, true, -1));
    else
      x = ToDb(pal::DequantizeUnsigned(uint32_t(image_.Range(first, last).Get()), f, -1));
  }
  // Frequencies are stored as a fraction of 16000 Hz: 1000 Hz becomes 0.0625, and reading
  // multiplies it back.
  void Freq(int first, int last, double& x) {
    if (encode_)
      image_.Range(first, last).Set(pal::QuantizeFixed(x * 0.0000625, 16, 15, true, 0));
    else
      x = pal::DequantizeSigned(image_.Range(first, last).Get(), 16, 15, 0) * 16000.0;
  }
  // For values that are linear in the record as well, so there is no dB conversion and no floor.
  void Frac(int first, int last, int w, int f, double& x) {
    if (encode_)
      image_.Range(first, last).Set(pal::QuantizeFixed(x, w, f, true, -1));
    else
      x = pal::DequantizeSigned(image_.Range(first, last).Get(), w, f, -1);
  }
  // Reversing four bits twice restores them, so the same call serves both directions: 1 is stored
  // as 8.
  void Rev4(int first, int last, int& v) {
    if (encode_)
      image_.Range(first, last).Set(ReverseBits(v, 4));
    else
      v = ReverseBits(image_.Range(first, last).Get(), 4);
  }
  // Single-precision bits; a fixed field is written but reads back as its default.
  void Float(int first, float& x) {
    if (encode_)
      image_.Range(first, first + 31).Set(pal::FloatBits(x));
    else
      x = float(pal::BitsToFloat(image_.Range(first, first + 31).Get()));
  }
  // Decoding ignores the image and replaces whatever the field held with the fallback.
  void FixedFloat(int first, float& x, float fallback) {
    if (encode_)
      image_.Range(first, first + 31).Set(pal::FloatBits(x));
    else
      x = fallback;
  }
  // The argument s is the section's first bit. Only the coefficients are copied back: the enable
  // flag is stored elsewhere, in page 0 for the parameter filters and in later bits of page 1888
  // for the control filters.
  void Biquad(int s, PalFilterSectionHx420& section) {
    pal::FilterSection f{section.enabled, section.b0, section.b1, section.b2, section.den1, section.den2};
    if (encode_) {
      pal::EncodeBiquad(image_, s, f);
    } else {
      pal::DecodeBiquad(image_, s, f);
      section.b0 = f.Num0;
      section.b1 = f.Num1;
      section.b2 = f.Num2;
      section.den1 = f.Den1;
      section.den2 = f.Den2;
    }
  }
  // A table of attenuations in dB, one 16-bit word each from bit 0.
  void Attenuations(double* table, int n) {
    for (int k = 0; k < n; ++k) {
      if (encode_) {
        // The table holds attenuation as positive dB, hence the minus sign: 6 dB is stored as
        // about 0.501. A code of zero reads back as 120 dB.
        image_.Range(16 * k, 16 * k + 15).Set(pal::QuantizeFixed(std::pow(10.0, -table[k] / 20.0), 16, 15, true, -1));
      } else {
        const double v = pal::DequantizeSigned(image_.Range(16 * k, 16 * k + 15).Get(), 16, 15, -1);
        table[k] = -20.0 * std::log10(std::max(v, kFloor));
      }
    }
  }

 private:
  pal::BitImage& image_;
  bool encode_;
};

// Half away from zero.
int RoundHalfAway(double x) { return int(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)); }

// Enable bits 1-12 (the first copy) and 13-24, in the device's order.
constexpr int kFirstCopy[12] = {7, 6, 5, 4, 3, 2, 11, 1, 10, 0, 9, 8};
// The two copies differ in the order of their first six entries, so section 7 has bit 1 in the
// first copy and bit 17 in the second.
constexpr int kSecondCopy[12] = {5, 4, 3, 2, 7, 6, 11, 1, 10, 0, 9, 8};

void Page0(Fields& io, PalParamsHx420& p, PalStateHx420& s) {
  // Written from the state but not read back, so decoding leaves the flag as it was.
  io.PlainTo(0, 0, s.mainFlag0, nullptr);
  for (int k = 0; k < 12; ++k) {
    PalFilterSectionHx420& f = p.filters[kFirstCopy[k]];
    // Both copies are written from the same flag. On reading, the first goes to enabledFirstCopy
    // and only the second sets enabled, so a mismatch in the device stays visible.
    io.PlainTo(1 + k, 1 + k, f.enabled, &f.enabledFirstCopy);
  }
  for (int k = 0; k < 12; ++k) io.Plain(13 + k, 13 + k, p.filters[kSecondCopy[k]].enabled);
  io.Plain(25, 25, p.mainFlag25);
  io.Plain(26, 26, p.externalVolumeControl);
  io.Plain(27, 28, p.micAttenuation);
  io.Plain(29, 29, p.mainFlag29);
  io.Plain(30, 30, p.configFlag);
  io.Plain(31, 31, p.frontEndFlag);
  io.Plain(32, 32, s.mainFlag32);
  io.Plain(33, 33, s.mainFlag33);
  io.Plain(34, 35, s.mainCode34);
  io.Plain(36, 36, p.mainFlag36);
  io.Plain(37, 37, p.mainFlag37);
  io.Plain(38, 40, p.inputMode);
  // These three control codes are also held in page 1856. When both pages are decoded, the later
  // one decides.
  io.Plain(41, 45, s.controlCodeC);
  io.Plain(46, 47, s.controlCodeB);
  io.Plain(48, 50, s.controlCodeA);
  io.Plain(51, 51, p.auxBlock[0].on);
  io.Plain(52, 52, p.auxBlock[1].on);
  io.Plain(64, 79, p.delayCoefA);
  io.Plain(80, 95, p.delaySquareA);
  io.Plain(96, 96, p.delayExtraA);
  io.Plain(97, 112, p.delayCoefB);
  io.Plain(113, 128, p.delaySquareB);
  io.Plain(129, 129, p.delayExtraB);
  io.Plain(144, 159, p.delaySampleRate);
  io.Freq(160, 175, p.memoryToneFrequency);
  io.Plain(176, 184, p.memoryTonePeriodCode);
  io.Lin(185, 204, 20, 19, p.memoryToneLevel);
  io.Freq(208, 223, p.lowBatteryToneFrequency);
  io.Plain(224, 232, p.lowBatteryTonePeriodCode);
  io.Lin(233, 252, 20, 19, p.lowBatteryToneLevel);
  io.Plain(271, 271, p.lowBatteryToneOn);
  io.Lin(272, 291, 20, 19, p.agcoThreshold);
  // The log form of the threshold is written beside it but not read, so after decoding it may no
  // longer match agcoThreshold until it is derived again.
  io.PlainTo(292, 320, p.agcoThresholdLogCode, nullptr);
  io.Inverted(321, 325, p.fastAttackCode);
  io.Inverted(326, 330, p.fastReleaseCode);
  io.Inverted(331, 335, p.slowAttackCode);
  io.Inverted(336, 340, p.slowReleaseCode);
  io.ULin(352, 359, 8, 8, p.volumeLevel);
  io.ULin(360, 370, 11, 6, p.widebandGain);
  for (int k = 0; k < 4; ++k) io.Plain(371 + 4 * k, 374 + 4 * k, p.mainNibble[k]);
  io.Rev4(387, 390, p.mainReversedNibble);
  // Two blocks of four five-bit codes, 20 bits apart: code 2 of block 1 lies at 400 + 20 + 10 =
  // 430 to 434.
  for (int b = 0; b < 2; ++b)
    for (int k = 0; k < 4; ++k) io.Inverted(400 + 20 * b + 5 * k, 404 + 20 * b + 5 * k, p.auxBlock[b].code[k]);
  io.Plain(448, 467, p.configWord);
  // The clip values stay linear, as the system model multiplies by them directly.
  io.Frac(468, 485, 18, 17, p.clipCodePositive);
  io.Frac(486, 503, 18, 17, p.clipCodeNegative);
}

// Six sections of 80 bits each, in the order of the section table. Whether a section is enabled is
// not part of this page, so page 0 is needed as well.
void FilterPage(Fields& io, PalParamsHx420& p, const int (&sections)[6]) {
  for (int k = 0; k < 6; ++k) io.Biquad(80 * k, p.filters[sections[k]]);
}

void Page96(Fields& io, PalParamsHx420& p) {
  // The two slots of a setting lie next to each other, so the step equals the field width:
  // hrxCodeA has bits 4 to 8 for slot 0 and 9 to 13 for slot 1.
  for (int m = 0; m < 2; ++m) {
    io.Plain(0 + 2 * m, 1 + 2 * m, p.hrxModeA[m]);
    io.Inverted(4 + 5 * m, 8 + 5 * m, p.hrxCodeA[m]);
    io.Plain(14 + 3 * m, 16 + 3 * m, p.hrxModeB[m]);
    io.Plain(20 + 2 * m, 21 + 2 * m, p.hrxModeC[m]);
    io.Inverted(24 + 5 * m, 28 + 5 * m, p.hrxCodeB[m]);
    io.Inverted(34 + 5 * m, 38 + 5 * m, p.hrxCodeC[m]);
    io.Plain(44 + 2 * m, 45 + 2 * m, p.hrxModeD[m]);
    io.Plain(48 + 2 * m, 49 + 2 * m, p.attenuatorShift[m]);
    io.Plain(52 + 2 * m, 53 + 2 * m, p.hrxModeE[m]);
    io.Plain(56 + 2 * m, 57 + 2 * m, p.hrxModeF[m]);
  }
  // Thresholds are paired by slot, 32 bits to a pair: n = 5 with m = 1 starts at 60 + 160 + 16 =
  // 236.
  for (int n = 0; n < 6; ++n)
    for (int m = 0; m < 2; ++m) io.Lin(60 + 32 * n + 16 * m, 75 + 32 * n + 16 * m, 16, 15, p.hrxThreshold[n][m]);
  io.Plain(271, 271, p.frontAttenuatorOn);
  io.Plain(287, 287, p.rearAttenuatorOn);
  io.Plain(303, 303, p.thirdSwitchOn);
}

void Page128(Fields& io, PalParamsHx420& p) {
  io.Plain(0, 15, p.gainShift);
  for (int c = 0; c < kChannelsHx420; ++c) {
    PalChannelHx420& ch = p.channels[c];
    // Each channel takes seven 16-bit words after the shared first word, so channel 1 starts at
    // bit 128.
    const int b = 16 + 112 * c;
    io.Plain(b, b + 15, ch.highLevelGainCode);
    io.Plain(b + 16, b + 31, ch.lowLevelGainCode);
    io.Plain(b + 32, b + 47, ch.slopeCode);
    io.Plain(b + 48, b + 63, ch.lowerThresholdCode);
    io.Plain(b + 64, b + 79, ch.upperThresholdCode);
    io.Plain(b + 80, b + 95, ch.kneeCode);
    // The high-level gain is written a second time in the channel's last word; reading uses the
    // first one.
    io.PlainTo(b + 96, b + 111, ch.highLevelGainCode, nullptr);
  }
}

// Band gains lie in -42..0 dB; a code of zero or with its sign bit set holds
// no gain and reads as the floor of that range.
void BandGains(Fields& io, pal::BitImage& image, PalParamsHx420& p) {
  for (int k = 0; k < kBandsHx420; ++k) {
    if (io.Encoding()) {
      // The image is used directly because reading differs from Lin: it yields whole dB and its
      // own floor.
      image.Range(16 * k, 16 * k + 15).Set(pal::QuantizeFixed(std::pow(10.0, p.bandGain[k] / 20.0), 16, 15, true, -1));
    } else {
      const int c = image.Range(16 * k, 16 * k + 15).Get();
      // A code of 16384 is 0.50002 of full scale, -6.02 dB, and reads as -6.
      p.bandGain[k] = (c == 0 || (c & 0x8000)) ? -42 : RoundHalfAway(20.0 * std::log10(c / 32767.0));
    }
  }
}

void Page160(Fields& io, pal::BitImage& image, PalParamsHx420& p) {
  BandGains(io, image, p);
  io.Plain(287, 287, p.stacking);
  // The sizes decide which bands belong to which channel, so they must be read together with the
  // stacking flag and the band gains of this page.
  for (int c = 0; c < 4; ++c) io.Plain(296 + 16 * c, 303 + 16 * c, p.channelSize[c]);
  io.Plain(366, 366, p.feedbackCancellerOn);
  io.Plain(367, 367, p.noiseReductionOn);
  for (int c = 0; c < 4; ++c) {
    io.Plain(376 + 32 * c, 383 + 32 * c, p.channels[c].channelCodeB);
    io.Plain(392 + 32 * c, 399 + 32 * c, p.channels[c].channelCodeA);
  }
}

void Page1856(Fields& io, PalStateHx420& s) {
  io.Plain(0, 2, s.controlCodeA);
  io.Plain(3, 4, s.controlCodeB);
  io.Plain(5, 9, s.controlCodeC);
  io.Plain(16, 18, s.controlCodeF);
  io.Plain(32, 34, s.deviceHrxModeB);
  io.Plain(35, 36, s.deviceHrxModeC);
  io.Inverted(37, 41, s.deviceHrxCodeB);
  io.Inverted(42, 46, s.deviceHrxCodeC);
  io.Lin(47, 62, 16, 15, s.deviceHrxThreshold[0]);
  io.Lin(63, 78, 16, 15, s.deviceHrxThreshold[1]);
  io.Lin(79, 94, 16, 15, s.deviceHrxThreshold[2]);
  io.Lin(95, 109, 16, 15, s.deviceHrxThreshold[3]);
  io.Lin(110, 125, 16, 15, s.deviceHrxThreshold[4]);
  io.Lin(126, 141, 16, 15, s.deviceHrxThreshold[5]);
  io.Plain(144, 144, s.deviceHrxValid);
  // The word is always sent as 1, and the state is updated to match. This is why EncodePage takes
  // the state as non-const.
  if (io.Encoding()) s.controlWord160 = 1;
  io.Plain(160, 175, s.controlWord160);
  // The frequencies, calibrations and microphone spacing passed through FixedFloat return to these
  // defaults on decoding, whatever the device holds. The telecoil calibration and controlFloatB do
  // come from the image.
  io.FixedFloat(176, s.referenceFrequency, 1000.0f);
  io.FixedFloat(208, s.clockFrequency, 2048000.0f);
  io.Float(240, s.telecoilCalibration);
  io.FixedFloat(272, s.calibrationA, 6.558f);
  io.FixedFloat(304, s.calibrationB, 2.607f);
  // ReadVCLevel uses this byte as the full-scale position of the volume control.
  io.Plain(336, 343, s.controlByte);
  io.Plain(344, 344, s.configWordFromState);
  io.Plain(345, 345, s.telecoilCalibrated);
  io.Plain(346, 349, s.controlNibble);
  io.FixedFloat(352, s.micSpacing, 10.0f);
  io.Float(384, s.controlFloatB);
  for (int k = 0; k < 5; ++k) io.Plain(427 + k, 427 + k, s.memorySwitch[k]);
  io.Constant(432, 447, 14);
}

void Page1888(Fields& io, PalStateHx420& s) {
  io.Biquad(0, s.controlFilter[0]);
  io.Biquad(80, s.controlFilter[1]);
  // Here the enable flags follow the coefficients in the same page, unlike those of the parameter
  // filters.
  io.Plain(160, 160, s.controlFilter[0].enabled);
  io.Plain(161, 161, s.controlFilter[1].enabled);
  io.Float(168, s.deviceCalibrationA);
  io.Float(200, s.deviceCalibrationB);
  io.Float(232, s.deviceCalibrationC);
  io.Plain(264, 295, s.deviceWordA);
  io.Plain(296, 327, s.deviceWordB);
  io.Plain(328, 359, s.deviceWordC);
}

constexpr int kPage32Sections[6] = {kMicComp1, kMicComp2, kPre1, kPre2, kExtra1, kExtra2};
constexpr int kPage64Sections[6] = {kPost1, kPost2, kPost3, kPost4, kPostAgco1, kPostAgco2};

// Returns false for a word address that has no layout.
bool Walk(int wordAddress, Fields& io, pal::BitImage& image, PalParamsHx420& p, PalStateHx420& s) {
  // The addresses count words, and the parameter pages lie 32 apart from 0 to 224. A new page
  // needs a case here, and DecodePage needs a mark for it if it lies outside that range.
  switch (wordAddress) {
    case 0: Page0(io, p, s); return true;
    case 32: FilterPage(io, p, kPage32Sections); return true;
    case 64: FilterPage(io, p, kPage64Sections); return true;
    case 96: Page96(io, p); return true;
    case 128: Page128(io, p); return true;
    case 160: Page160(io, image, p); return true;
    case 192: io.Attenuations(p.noiseReductionTable, 32); return true;
    case 224: io.Attenuations(p.attenuationTableB, 16); return true;
    case 1856: Page1856(io, s); return true;
    case 1888: Page1888(io, s); return true;
    default: return false;
  }
}

}  // namespace

// Moves bit k to bit n - 1 - k and drops bits above n: with n = 4, 3 becomes 12.
int ReverseBits(int value, int n) {
  int r = 0;
  for (int k = 0; k < n; ++k) r |= ((value >> k) & 1) << (n - 1 - k);
  return r;
}

// An address without a layout still returns the page size, with no field written, so the return
// value does not tell whether the page is known.
int EncodePage(int wordAddress, const PalParamsHx420& params, PalStateHx420& state, std::uint8_t out[kPageBytesHx420]) {
  std::memset(out, 0, kPageBytesHx420);
  pal::BitImage image;
  Fields io(image, true);
  // The encoding walk only reads the record.
  Walk(wordAddress, io, image, const_cast<PalParamsHx420&>(params), state);
  image.ToBytes(out, kPageBytesHx420);
  return kPageBytesHx420;
}

// Overwrites only the fields the page holds; the rest of both records stays as it was, so pages
// can be decoded one after another into the same records.
void DecodePage(int wordAddress, PalParamsHx420& params, PalStateHx420& state,
                const std::uint8_t image[kPageBytesHx420]) {
  pal::BitImage bits;
  bits.FromBytes(image, kPageBytesHx420);
  Fields io(bits, false);
  // An unknown address returns here, before any page is marked as present.
  if (!Walk(wordAddress, io, bits, params, state)) return;
  // The eight parameter pages map to flags 0 to 7: address 160 sets flag 5. The two control pages
  // have flags of their own in the state.
  if (wordAddress >= 0 && wordAddress <= 224) params.pagePresent[wordAddress / 32] = 1;
  if (wordAddress == 1856) state.controlPage1856Decoded = 1;
  if (wordAddress == 1888) state.controlPage1888Decoded = 1;
}

}  // namespace hx420
