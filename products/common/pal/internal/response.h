// Small numeric routines shared by the response prediction, the gain
// derivation and the channel level set-up: graph points, biquad magnitudes,
// compressor curves, band smoothing and positions, transducer curve values,
// fractional-delay codes and two filter transforms.
#pragma once

#include <cstdint>

namespace pal {

// The constants the chip's own computations were tuned with; keeping their
// exact digits keeps the predictions and derived codes bit for bit.
inline constexpr double kTwoPi = 6.28318530717958;
inline constexpr double kPi = 3.14159265358979;
inline constexpr double kLn2 = 0.69314718;
inline constexpr double kLog10Two = 0.30102999;
inline constexpr double kSqrt2 = 1.414213562;
inline constexpr double kSpeedOfSound = 343.0;
inline constexpr double kChipClock = 2.048e6;
inline constexpr int kCurveSlots = 5;

// 32000 Hz with the wide-bandwidth flag, 16000 Hz without.
inline double SampleRate(int wide) { return kChipClock / (64.0 * (2 - (wide ? 1 : 0))); }

// One frequency at which curves are computed, with the trigonometric terms
// every biquad evaluation needs and a per-slot cache of transducer values.
struct GraphPoint {
  double frequency = 0.0;
  double cosW = 1.0, sinW = 0.0, sin2W = 0.0, cos2W = 1.0;
  bool cached[kCurveSlots] = {};
  double cachedValue[kCurveSlots] = {};
  double cosTapsW = 1.0;     // cos((N - 1) w)
  double negSinTapsW = 0.0;  // -sin((N - 1) w)
  double norm = 1.0;         // 1 / r^2 of the pair above, always 1
};

// Fills a point for frequency f; taps is the impulse-response length N of
// the band layout (0 when the layout has none).
void ComputeGraphPoint(GraphPoint& point, double f, int wide, int taps);

// |N/D| of (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at the point.
double BiquadMagnitude(const GraphPoint& point, double b0, double b1, double b2, double a1, double a2);

// Correction of a level for the width of a channel in analysis bands.
double BandWidthFactor(int width);

// A compressor's input/output curve in one level domain: below TL the gain
// is G0, above TU it is GH, between them it follows the slope s in log2.
struct CompressorCurve {
  double G0 = 1.0;
  double TL = 1.0;
  double L2 = 0.0;
  double TU = 1.0;
  double GH = 1.0;
  double s = 0.0;
  bool squelch = false;
  double TE = 1.0;
  double k = 1.0 / 524288.0;
  double ER = 0.0;
};

// Gain at compressor level a and squelch level b.
double ChannelIoGain(double a, double b, const CompressorCurve& curve);
// The same curve driven by one level.
double WidebandIoGain(double a, const CompressorCurve& curve);
// The same with log a / ln 2 given, for one level across many channels.
double WidebandIoGain(double a, double log2a, const CompressorCurve& curve);

// Weighted sum of the seven bands around centre band c (v[3] is band c);
// missing neighbours at either end are replaced by the other side's.
double SmoothAcrossBands(const double v[7], int c, int bandCount);
// The same sum as one weight per band: the smoothing of any v is the sum of
// weights[i] * v[i], up to rounding.
void SmoothingWeights(int c, int bandCount, double weights[7]);

// The analysis band nearest f and which half of it f lies in.
struct BandPosition {
  int band = 0;
  bool lowerHalf = false;
};
BandPosition LocateBand(double f, double spacing, int bandCount, int wide);

// The channel holding band b when channel i ends at band lastBand[i]; -1
// when none does.
int ChannelOfBand(int band, const int* lastBand, int channelCount);
// The channel in which a running count of the channel sizes reaches band b;
// -1 when the sizes do not reach it.
int ChannelFromSizes(int band, const int* sizes, int channelCount);

// A transducer curve as the product hands it over: the point count, then
// (frequency in Hz, value in dB) pairs in rising frequency. The layer does
// not own the numbers.
class TransducerCurve {
 public:
  TransducerCurve() = default;
  explicit TransducerCurve(const double* data) : data_(data) {}
  explicit operator bool() const { return data_ != nullptr && Count() > 0; }
  const double* Data() const { return data_; }
  int Count() const { return data_ ? static_cast<int>(data_[0]) : 0; }
  double Frequency(int i) const { return data_[1 + 2 * i]; }
  double Value(int i) const { return data_[2 + 2 * i]; }

 private:
  const double* data_ = nullptr;
};

// The first i with f(i-1) < f <= f(i), by halving; f must lie inside the curve.
int FindFrequencyInterval(const TransducerCurve& curve, double f);
// The curve's value at f: clamped at both ends, linear in log frequency
// between points. The curve must not be empty.
double CurveValue(const TransducerCurve& curve, double f);

// A band prototype: samples y[0..count-1] from `start` Hz in `step` Hz steps.
struct BandPrototype {
  const double* y = nullptr;
  int count = 0;
  double start = 0.0;
  double step = 1.0;
};
// Response of every analysis band k at f: the prototype at f - k * spacing.
// Returns the bands that can be non-zero (first > last: none).
struct BandSpan {
  int first = 0;
  int last = -1;
};
BandSpan BandFilterResponses(double f, int bandCount, double spacing, const BandPrototype& prototype, double* out);

// Fractional delay of the directional front end: two coefficients and the
// whole samples.
struct DelayCode {
  int c1 = 0;
  int c2 = 0;
  int samples = 0;
};
DelayCode FractionalDelayCode(double delayUs, int wide, int productKind);
double DelayFromCode(const DelayCode& code, int wide, int productKind);

// Moves a second-order low-pass denominator from corner theta to phi
// (angular frequencies in radians per sample).
void TransformLowpassDenominator(double theta, double phi, double& a1, double& a2);

// (P0 s^2 + P1 s + P2) / (s^2 + Q1 s + Q2), designed in the analog domain.
struct AnalogSection {
  double P0 = 0.0, P1 = 0.0, P2 = 0.0, Q1 = 0.0, Q2 = 0.0;
};
// Bilinear transform prewarped at f into b0, b1, b2, a1, a2; returns false
// and leaves the output as it is when the transform degenerates.
bool AnalogToBiquad(const AnalogSection& analog, double f, double sampleRate, double out[5]);

// Half away from zero, as the chip's fixed-point codes round.
inline int RoundHalfAway(double d) { return static_cast<int>(d > 0 ? d + 0.5 : d - 0.5); }

}  // namespace pal
