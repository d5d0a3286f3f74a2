// The pieces of the product-to-chip conversion that stand on their own: the
// look-up tables, filter design, fixed-point sections and the 28-bit shape
// entries of the front-end page.
#pragma once

#include "pal_bits.h"
#include "pal_records.h"
#include "product_params.h"

namespace model {

// 158 frequencies (Hz) by code: 86 from 10 Hz to 16 kHz, then 500 to 4000 Hz
// in steps of 50, then 16 kHz.
inline constexpr int kFrequencyCodeCount = 158;
inline constexpr int kShelfTableStart = 86;
double FrequencyOfCode(int code);
// Depth and gain codes: -30 dB to +30 dB in half dB.
double DepthCodeDb(int code);
// The Q values by Q code (32).
extern const double kQValues[32];

pal::FilterSection IdentitySection();

// Q2.14: x 16384 truncated toward zero, and back.
void BiquadToFixed(const pal::FilterSection& section, FilterSpec& fixed);
void BiquadFromFixed(const FilterSpec& fixed, pal::FilterSection& section);

// One 28-bit shape entry at bits 28e - 2 .. 28e + 25; null writes zeros.
void EncodeTableEntry(pal::BitImage& image, int e, const FilterSpec* entry);
void DecodeTableEntry(pal::BitImage& image, int e, FilterSpec& entry);

// The prototype Butterworth low-pass at the corner pi/8, factored into
// sections of first and second order (b0, b1, b2, a1, a2 with the
// denominator 1 + a1 z^-1 + a2 z^-2), lowest order first.
struct PrototypeSection {
  double b[3];
  double a[2];
};
int ButterworthPrototype(int order, PrototypeSection sections[2]);
inline constexpr double kPrototypeCorner = 0.39269908169872375;
// The highest directional compensation pole the front-end design holds.
inline constexpr double kMaxCompensationPole = 10225.0;

// One equaliser or band-limit section: its type, order, centre, depth and Q
// codes at the sample rate fs, with nothing designed at or above bandLimit.
HRESULT DesignFilterSection(const FilterSpec& filt, double fs, double bandLimit, pal::FilterSection& out);

struct FrontEndArgs {
  int Mode = 0;
  int Kind = 0;
  int ShelfCornerCode = 25;
  int ShelfReferenceCode = 37;
  double Q = 20.0;
  int DaiGainCode = 0;
  int DaiCornerCode = 25;
  double Fs = 16000.0;
  double BandLimit = 8000.0;
  int FrontEndFlag = 0;
  int LowFreqEqCode = 0;
  double PortSpacingMm = 10.0;
  double Beta = 0.0;
  const pal::FilterSection* RawSection = nullptr;
};
// The two input compensation sections and the directional compensation.
HRESULT DesignFrontEndFilters(const FrontEndArgs& args, pal::FilterSection sections[3]);
// The directional delay in microseconds of a front-end mode.
double DirectionalDelay(int mode, double scaleSeconds, double beta);

// The four noise band-limit sections from the record's four specifications.
HRESULT DesignBandLimits(const FilterSpec specs[4], int insertion, int type, int lowOrder, int highOrder, double fs,
                         double bandLimit, pal::FilterSection sections[4]);

}  // namespace model
