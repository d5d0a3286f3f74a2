// Bit images of device pages and the field codes that fill them. A page is
// built one cell per bit so that a field of any width can sit at any position;
// the fixed-point, biquad, level and log codes turn record values into the
// integers the fields hold, and back. None of these keep state.
#pragma once

#include <cstdint>

#include "pal_records.h"

namespace pal {

class BitImage;

// A view of cells first..last of an image; owns nothing.
class BitRange {
 public:
  BitRange(BitImage& image, int first, int last) : image_(&image), first_(first), last_(last) {}

  int First() const { return first_; }
  int Last() const { return last_; }
  int Width() const { return last_ - first_ + 1; }

  // Stores the low Width() bits of value, most significant first: cell last
  // gets bit 0. Higher bits are dropped; a negative value stores its
  // two's-complement bits.
  void Set(int value) const;
  // The same bits the other way round: cell first gets bit 0.
  void SetLsbFirst(int value) const;
  // The cells as an unsigned number, cell first most significant; a 32-cell
  // range returns the bit pattern.
  int Get() const;
  // Copies the cells of a range of the same length.
  void CopyFrom(const BitRange& other) const;

 private:
  BitImage* image_;
  int first_;
  int last_;
};

class BitImage {
 public:
  static constexpr int kCells = 2088;
  static constexpr int kMaxBytes = kCells / 8;

  BitImage() { Clear(); }

  void Clear();
  BitRange Range(int first, int last) { return BitRange(*this, first, last); }

  // Packs cells 0..8n-1 into n bytes, cell 8i into the top bit of byte i.
  void ToBytes(uint8_t* bytes, int n) const;
  // Unpacks n bytes into cells 0..8n-1.
  void FromBytes(const uint8_t* bytes, int n);

  uint8_t& Cell(int k) { return cells_[k]; }
  uint8_t Cell(int k) const { return cells_[k]; }

 private:
  uint8_t cells_[kCells];
};

// Truncation toward zero that is defined for every double (NaN gives 0,
// values beyond 64 bits saturate); fields keep only their low bits.
int64_t TruncateTowardZero(double d);

// round(value * (2^f + adjust)), halves away from zero when round is set
// (truncation toward zero otherwise), as an n-bit two's-complement code. With
// adjust -1 the value 1.0 maps to the largest positive code.
int QuantizeFixed(double value, int n, int f, bool round, int adjust);
// The n-bit two's-complement code divided by 2^f + adjust.
double DequantizeSigned(int code, int n, int f, int adjust);
double DequantizeUnsigned(uint32_t code, int f, int adjust);

// Five Q2.14 words from cell s: Num0, Num1, Num2, then Den1 and Den2 negated
// (the chip's sign convention for the feedback terms). 80 cells.
void EncodeBiquad(BitImage& image, int s, const FilterSection& section);
// Reads the five coefficients back; Enabled is left alone.
void DecodeBiquad(BitImage& image, int s, FilterSection& section);

// Attenuation in whole dB to the 8-bit linear code, and back. The way back is
// clamped to 1..42 with 42 as the fallback: a blank byte (255) reads as the
// 42 dB default.
int AttenuationToCode(int attenuationDb);
int CodeToAttenuation(int code);
// Level code 1..255 to a 19-bit fraction; code 1 gives 0x7FFFF, not 2^19.
int LevelToQ19(int code);
// 11-bit log code to the word of the alternative attenuation encoding.
int LogCodeToWord(int logCode);

// The 11-bit log code: a signed 5-bit exponent over a 6-bit mantissa. Values
// below 1e-6 are taken as 1e-6.
int EncodeLogCode(double x);
// Only the low 11 bits of code count.
double DecodeLogCode(int code);

// Straight-line log2 between powers of two, and its inverse.
double PiecewiseLog2(double x);
double PiecewiseExp2(double y);
// A small float: the exponent of a above m mantissa bits, masked to n bits.
int FloatCode(int a, int n, int m);
// The single-precision bit pattern of a value, and back.
int FloatBits(double x);
double BitsToFloat(int bits);
// The low 8 bits in reverse order.
int ReverseByte(int a);

}  // namespace pal
