/*
 * Turns numbers into the fixed-width codes of a page image and back. BitImage keeps one bit per
 * cell, the first cell being the top bit of the first byte, and BitRange moves a code in or out of
 * a run of cells. The fixed-point, logarithmic and float helpers make the codes. A range reads
 * back as plain bits, so a signed code needs its sign extended at its own width by the decoder.
 */
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "pal_bits.h"

namespace pal {

namespace {

uint32_t LowBits(int64_t v, int n) {
  // A shift of a 32-bit one by 32 is undefined, so full width has its own case and the rest shift
  // in 64 bits.
  const uint64_t mask = n >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << n) - 1);
  return static_cast<uint32_t>(static_cast<uint64_t>(v) & mask);
}

int SignExtend(uint32_t code, int n) {
  if (n >= 32) return static_cast<int>(code);
  const uint32_t mask = (uint32_t{1} << n) - 1;
  code &= mask;
  // Fills the bits above the code with its sign bit: the 11-bit code 0x7C0 becomes -64.
  if (code & (uint32_t{1} << (n - 1))) code |= ~mask;
  return static_cast<int>(code);
}

double Scale(int f, int adjust) { return std::ldexp(1.0, f) + adjust; }

// trunc(v + 0.5) as the device's fixed codes compute it.
int AddHalfTruncate(double v) { return static_cast<int>(TruncateTowardZero(v + 0.5)); }

}  // namespace

int64_t TruncateTowardZero(double d) {
  // A NaN or a value beyond the int64 range cannot be cast with a defined result, so these are
  // settled before the cast.
  if (!(d == d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}

void BitImage::Clear() { std::memset(cells_, 0, sizeof cells_); }

void BitImage::ToBytes(uint8_t* bytes, int n) const {
  if (n > kMaxBytes) n = kMaxBytes;
  for (int i = 0; i < n; ++i) {
    const uint8_t* c = cells_ + 8 * i;
    bytes[i] =
        static_cast<uint8_t>(c[0] << 7 | c[1] << 6 | c[2] << 5 | c[3] << 4 | c[4] << 3 | c[5] << 2 | c[6] << 1 | c[7]);
  }
}

void BitImage::FromBytes(const uint8_t* bytes, int n) {
  if (n > kMaxBytes) n = kMaxBytes;
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < 8; ++b) cells_[8 * i + b] = (bytes[i] >> (7 - b)) & 1;
}

// The lowest bit goes to the last cell; bits of value beyond the range's width are dropped, which
// lets negative values be stored in two's complement.
void BitRange::Set(int value) const {
  assert(first_ >= 0 && first_ <= last_ && last_ < BitImage::kCells);
  auto v = static_cast<uint32_t>(value);
  for (int k = last_; k >= first_; --k) {
    image_->Cell(k) = v & 1;
    v >>= 1;
  }
}

void BitRange::SetLsbFirst(int value) const {
  assert(first_ >= 0 && first_ <= last_ && last_ < BitImage::kCells);
  auto v = static_cast<uint32_t>(value);
  for (int k = first_; k <= last_; ++k) {
    image_->Cell(k) = v & 1;
    v >>= 1;
  }
}

int BitRange::Get() const {
  assert(first_ >= 0 && first_ <= last_ && last_ < BitImage::kCells);
  uint32_t v = 0;
  for (int k = first_; k <= last_; ++k) v = v << 1 | image_->Cell(k);
  return static_cast<int>(v);
}

void BitRange::CopyFrom(const BitRange& other) const {
  assert(other.Width() == Width());
  for (int k = 0; k < Width(); ++k) image_->Cell(first_ + k) = other.image_->Cell(other.first_ + k);
}

// Rounds halves away from zero, then keeps the low n bits without saturating, so the caller must
// keep the value in range. With n 16 and f 14, -0.5 gives -8192, returned as 57344; 2.0 would wrap
// to the code of -2.0.
int QuantizeFixed(double value, int n, int f, bool round, int adjust) {
  double d = value * Scale(f, adjust);
  if (round) d = d > 0 ? d + 0.5 : d - 0.5;
  return static_cast<int>(LowBits(TruncateTowardZero(d), n));
}

double DequantizeSigned(int code, int n, int f, int adjust) {
  return SignExtend(static_cast<uint32_t>(code), n) / Scale(f, adjust);
}

double DequantizeUnsigned(uint32_t code, int f, int adjust) { return code / Scale(f, adjust); }

void EncodeBiquad(BitImage& image, int s, const FilterSection& section) {
  const double numerators[3] = {section.Num0, section.Num1, section.Num2};
  for (int k = 0; k < 3; ++k)
    image.Range(s + 16 * k, s + 16 * k + 15).Set(QuantizeFixed(numerators[k], 16, 14, true, 0));
  // The page holds the denominators with opposite sign. Negating the masked code still works
  // because Set keeps 16 bits: -0.5 is 57344, and -57344 is stored as 8192, which DecodeBiquad
  // reads as 0.5 and negates back.
  image.Range(s + 48, s + 63).Set(-QuantizeFixed(section.Den1, 16, 14, true, 0));
  image.Range(s + 64, s + 79).Set(-QuantizeFixed(section.Den2, 16, 14, true, 0));
}

void DecodeBiquad(BitImage& image, int s, FilterSection& section) {
  auto word = [&](int k) { return DequantizeSigned(image.Range(s + 16 * k, s + 16 * k + 15).Get(), 16, 14, 0); };
  section.Num0 = word(0);
  section.Num1 = word(1);
  section.Num2 = word(2);
  section.Den1 = -word(3);
  section.Den2 = -word(4);
}

// The linear gain in 256ths, less one: 0 dB gives 255 and 6 dB gives 128 - 1 = 127.
int AttenuationToCode(int attenuationDb) { return AddHalfTruncate(std::pow(10.0, -attenuationDb / 20.0) * 256.0) - 1; }

int CodeToAttenuation(int code) {
  constexpr int kDefault = 42;
  // The device's own table has these two off the formula.
  if (code == 2) return 38;
  if (code == 5) return 32;
  if (code + 1 <= 0) return kDefault;
  // Code 127 gives 6 dB again. Code 255 comes to 0 dB and code 0 to 48 dB; both lie outside 1 to
  // 42 and give the default.
  const int db = AddHalfTruncate(-20.0 * std::log10((code + 1) / 256.0));
  return db > kDefault || db < 1 ? kDefault : db;
}

int LevelToQ19(int code) {
  // Codes 1 and 0 reach or pass full scale and are held at 0x7FFFF; code 128 gives exactly half,
  // 262144.
  const int q = AddHalfTruncate((255 - code) / 254.0 * 524288.0);
  return q >= 0x80000 ? 0x7FFFF : q;
}

int LogCodeToWord(int logCode) { return AddHalfTruncate(((2048 - logCode) * 64) / 255); }

int EncodeLogCode(double x) {
  constexpr double kFloor = 1e-6;
  // The device's own approximation of ln 2; it decides where exact powers of two fall.
  constexpr double kLn2 = 0.69314718;
  // Written as a negated comparison so that NaN also falls to the floor.
  if (!(x >= kFloor)) x = kFloor;
  if (x > 1e300) x = 1e300;
  const double l = std::log(x) / kLn2;
  int e = static_cast<int>(std::floor(l));
  int m = static_cast<int>(std::floor((std::pow(2.0, l - e) - 1.0) * 64.0 + 0.5));
  // The mantissa can round up to a full octave. For 0.5 the logarithm falls just below -1, so e is
  // -2 and m is 64; the carry makes them -1 and 0.
  if (m >= 64) {
    m = 0;
    e += 1;
  }
  // The exponent field is signed 5-bit: saturate, so a very small gain (the
  // floor itself lies below 2^-16) is never written as a loud one.
  if (e < -16) {
    e = -16;
    m = 0;
  } else if (e > 15) {
    e = 15;
    m = 63;
  }
  return (m & 63) | ((e & 31) << 6);
}

double DecodeLogCode(int code) {
  const int c = SignExtend(static_cast<uint32_t>(code), 11);
  // The shift keeps the sign while the low six bits stay a positive mantissa: 1984 extends to -64,
  // so e is -1 and the result 0.5.
  const int e = c >> 6;
  return std::ldexp(1.0 + (c & 63) / 64.0, e);
}

// Exact at powers of two and linear between them; x must be positive. For 3, e is 1 and the result
// 1.5, which PiecewiseExp2 turns back into 3.
double PiecewiseLog2(double x) {
  const double e = std::floor(std::log(x) / 0.69314718);
  return x / std::pow(2.0, e) + e - 1;
}

double PiecewiseExp2(double y) {
  const double e = std::floor(y) + 1;
  return std::pow(2.0, e) * ((y - e) / 2 + 1);
}

int FloatCode(int a, int n, int m) {
  if (a <= 0) return 0;
  const int e = static_cast<int>(std::floor(std::log(a) / std::log(2.0)));
  // Exponent and mantissa packed with e mantissa bits, then shifted to m bits: 5 has e 2 and gives
  // 1 + 2 * 4 = 9, which for m 4 becomes 36. The sum needs 64 bits, as e * 2^e outgrows an int for
  // large a.
  int64_t code = (int64_t{a} - (int64_t{1} << e)) + int64_t{e} * (int64_t{1} << e);
  code = e >= m ? code >> (e - m) : code << (m - e);
  return static_cast<int>(LowBits(code, n));
}

int FloatBits(double x) { return std::bit_cast<int>(static_cast<float>(x)); }

double BitsToFloat(int bits) { return std::bit_cast<float>(bits); }

int ReverseByte(int a) {
  int r = 0;
  for (int b = 0; b < 8; ++b)
    if (a & (1 << b)) r |= 1 << (7 - b);
  return r;
}

}  // namespace pal
