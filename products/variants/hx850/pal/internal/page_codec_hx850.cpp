/*
 * Converts controller pages to and from the parameter record. Encoder and Decoder offer the same
 * field methods with the same bit ranges, so one WalkPage call either writes the record into a bit
 * image or fills the record from it. EncodePage settles a few derived values before the walk, and
 * DecodePage notes after it that the page was decoded. PageDecodedFlag maps a page number to the
 * place of that note, which depends on the layout.
 */
#include "../page_codec_hx850.h"

#include <cmath>
#include <limits>

#include "page_fields_hx850.h"
#include "pal_bits.h"
#include "shared_section.h"

namespace hx850 {
namespace internal {
namespace {

// Truncation toward zero that saturates instead of overflowing, so that a
// value no field can hold still gives a defined code.
int TruncToInt(double v) {
  // NaN fails both comparisons below and would reach the cast, which C++ leaves undefined for
  // values an int cannot hold.
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(v);
}

// Linear levels read from the device are floored before they turn into dB.
double LevelDb(double x) { return 20.0 * std::log10(x < 0.000001 ? 0.000001 : x); }

// Log codes have 11 bits; bits a wider field carries above them are dropped before decoding.
constexpr int kLogCodeMask = 0x7FF;

// The field methods have counterparts in Decoder with the same names and argument order, so a
// change of scaling on one side needs the inverse on the other. Fix and FixT differ only in the
// flag passed to QuantizeFixed; the decoder reads both the same way.
class Encoder {
 public:
  static constexpr bool kEncodes = true;
  explicit Encoder(pal::BitImage& image) : image_(image) {}

  void Write(int first, int last, int value) { image_.Range(first, last).Set(value); }
  void Int(int first, int last, const int& value) { Write(first, last, value); }
  void Biased(int first, int last, const int& value, int bias) { Write(first, last, value + bias); }
  void Fix(int first, int last, const double& v, int f, int adjust) {
    Write(first, last, pal::QuantizeFixed(v, last - first + 1, f, true, adjust));
  }
  void FixT(int first, int last, const double& v, int f, int adjust) {
    Write(first, last, pal::QuantizeFixed(v, last - first + 1, f, false, adjust));
  }
  void Log(int first, int last, const double& v) { Write(first, last, pal::EncodeLogCode(v)); }
  void Trunc(int first, int last, const double& v) { Write(first, last, TruncToInt(v)); }
  void Rounded(int first, int last, const double& v) { Write(first, last, TruncToInt(v + 0.5)); }
  // The part below 1000 is lost: 16500 is stored as 16 and comes back as 16000.
  void Kilo(int first, int last, const float& v) { Write(first, last, TruncToInt(double(v) / 1000.0)); }
  // The field holds a linear factor, not dB: -20 dB is stored as 0.1.
  void DbFix(int first, int last, const double& dB, int f) {
    Write(first, last, pal::QuantizeFixed(std::pow(10.0, dB / 20.0), last - first + 1, f, true, -1));
  }
  void DbLog(int first, int last, const double& dB) {
    Write(first, last, pal::EncodeLogCode(std::pow(10.0, dB / 20.0)));
  }
  // Attenuation counts downwards, so 20 dB here gives the same factor 0.1 as -20 dB in DbLog; the
  // decoder turns the sign back.
  void AttenLog(int first, int last, const double& dB) {
    Write(first, last, pal::EncodeLogCode(std::pow(10.0, -dB / 20.0)));
  }
  void Tone(int first, int last, const double& frequency, ToneScale tone) {
    Write(first, last, TruncToInt(frequency * 0.6 * tone.numerator / tone.denominator + 0.5));
  }
  void Attenuation(int first, int last, const int& dB) { Write(first, last, pal::AttenuationToCode(dB)); }
  void Biquad(int start, const FilterSectionHx850& section) { pal::EncodeBiquad(image_, start, ToShared(section)); }
  // Both forms start with four bits for the kind. Then come either 16 raw bits or codes of 4, 8, 7
  // and 5 bits, which fill the 28 bits of the field.
  void Filter(int s, const FilterSpecHx850& filt) {
    Write(s, s + 3, filt.Kind);
    if (filt.Kind == kRawFilterSpecKind) {
      Write(s + 4, s + 19, filt.RawCode);  // s + 20 .. s + 27 stay clear
      return;
    }
    Write(s + 4, s + 7, filt.CodeA);
    Write(s + 8, s + 15, filt.CodeB);
    Write(s + 16, s + 22, filt.CodeC);
    Write(s + 23, s + 27, filt.CodeD);
  }

 private:
  pal::BitImage& image_;
};

class Decoder {
 public:
  static constexpr bool kEncodes = false;
  explicit Decoder(pal::BitImage& image) : image_(image) {}

  int Field(int first, int last) { return image_.Range(first, last).Get(); }
  void Int(int first, int last, int& value) { value = Field(first, last); }
  void Biased(int first, int last, int& value, int bias) { value = Field(first, last) - bias; }
  void Fix(int first, int last, double& v, int f, int adjust) {
    v = pal::DequantizeSigned(Field(first, last), last - first + 1, f, adjust);
  }
  void FixT(int first, int last, double& v, int f, int adjust) { Fix(first, last, v, f, adjust); }
  void Log(int first, int last, double& v) { v = pal::DecodeLogCode(Field(first, last) & kLogCodeMask); }
  // The step through unsigned keeps a value that uses the sign bit of an int from coming out
  // negative.
  void Trunc(int first, int last, double& v) { v = double(unsigned(Field(first, last))); }
  void Rounded(int first, int last, double& v) { Trunc(first, last, v); }
  void Kilo(int first, int last, float& v) { v = float(double(Field(first, last)) * 1000.0); }
  // A level of zero or below is read as 0.000001, which gives -120 dB instead of minus infinity or
  // NaN.
  void DbFix(int first, int last, double& dB, int f) {
    dB = LevelDb(pal::DequantizeSigned(Field(first, last), last - first + 1, f, -1));
  }
  void DbLog(int first, int last, double& dB) { dB = LevelDb(pal::DecodeLogCode(Field(first, last) & kLogCodeMask)); }
  void AttenLog(int first, int last, double& dB) {
    dB = -LevelDb(pal::DecodeLogCode(Field(first, last) & kLogCodeMask));
  }
  void Tone(int first, int last, double& frequency, ToneScale tone) {
    frequency = (Field(first, last) + 0.5) * tone.denominator / (tone.numerator * 0.6);
  }
  void Attenuation(int first, int last, int& dB) { dB = pal::CodeToAttenuation(Field(first, last)); }
  void Biquad(int start, FilterSectionHx850& section) {
    pal::FilterSection shared;
    pal::DecodeBiquad(image_, start, shared);
    CopyCoefficients(shared, section);
  }
  // Only the form the kind names is read; the other form keeps its values.
  void Filter(int s, FilterSpecHx850& filt) {
    filt.Kind = Field(s, s + 3);
    if (filt.Kind == kRawFilterSpecKind) {
      filt.RawCode = Field(s + 4, s + 19);
      return;
    }
    filt.CodeA = Field(s + 4, s + 7);
    filt.CodeB = Field(s + 8, s + 15);
    filt.CodeC = Field(s + 16, s + 22);
    filt.CodeD = Field(s + 23, s + 27);
  }

 private:
  pal::BitImage& image_;
};

}  // namespace

// Goes through the field code, so the result is the level that code stands for and not that of the
// exact dB asked.
int AttenuationLevelQ19(int attenuationDb) { return pal::LevelToQ19(pal::AttenuationToCode(attenuationDb)); }

}  // namespace internal

// Also changes record and state: the derived values are set before the walk, so that it works from
// the current ones. With Page31FlagC 0 and Page31FlagD 1, Page31EchoA becomes 0 and Page31EchoB 1.
void EncodePage(int page, PalParamsHx850& record, PalStateHx850& state, int hybridValue, PageBytesHx850 out) {
  if (page == 3) record.FeedbackMode = record.FeedbackCancel != 0 ? 10 : 7;
  if (page == 31) {
    state.Page31EchoA = state.Page31FlagC;
    state.Page31EchoB = state.Page31FlagC != 0 || state.Page31FlagD != 0 ? 1 : 0;
  }
  pal::BitImage image;
  internal::Encoder io(image);
  internal::WalkPage(io, page, record, state, hybridValue);
  image.ToBytes(out.data(), kPageBytesHx850);
}

void DecodePage(int page, PalParamsHx850& record, PalStateHx850& state, int hybridValue, PageLayoutKindHx850 layout,
                ConstPageBytesHx850 bytes) {
  pal::BitImage image;
  image.FromBytes(bytes.data(), kPageBytesHx850);
  internal::Decoder io(image);
  // When WalkPage returns false, no flag is set and the page does not count as decoded.
  if (!internal::WalkPage(io, page, record, state, hybridValue)) return;
  if (const int flag = PageDecodedFlag(page, layout); flag >= 0) record.PageDecoded[flag] = 1;
}

// A flag has its meaning only together with the layout: flag 7 is page 7, but outside ElevenPage
// page 31 uses it too. Pages without a flag give -1, which callers must test before indexing
// PageDecoded.
int PageDecodedFlag(int page, PageLayoutKindHx850 layout) {
  const bool eleven = layout == PageLayoutKindHx850::ElevenPage;
  switch (page) {
    case 11: return 10;
    case 27: return 14;
    case 31: return eleven ? 11 : 7;
    case 47: return eleven ? 12 : 8;
    case 63: return eleven ? 13 : 9;
    default: return page >= 0 && page <= 10 ? page : -1;
  }
}

}  // namespace hx850
