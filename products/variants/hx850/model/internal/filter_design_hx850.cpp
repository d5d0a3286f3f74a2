/*
 * Turns table codes and front-end settings into biquad sections, with N0 to N2 over 1, D1 and D2
 * in rising powers of the unit delay. DesignEqSection does the work for one descriptor, and
 * DesignNoiseFilters sets the kinds of its four descriptors and calls it for the stages in use.
 * Cut filters are fixed low-pass prototypes shifted in frequency, while peaks and resonances start
 * as analogue sections. DesignFrontEnd works from the mode instead and fills three sections with
 * separate roles. Sections that are not designed keep what the caller put there.
 */
#include "filter_design_hx850.h"

#include <cmath>
#include <complex>

#include "com/errorinfo.h"
#include "internal/response.h"
#include "product_params_hx850.h"

namespace hx850 {

namespace {

constexpr double kPi = 3.14159265358979;
// The prototypes: 4000 Hz corner at 32000 Hz.
constexpr double kWp = kPi * 4000.0 / 32000.0;
// Both prototypes have unity gain at DC: 2 * 0.1659 equals 1 - 0.6682. The pole terms are stored
// positive and CutSection gives them their sign, so a low-pass with a = 0 has D1 = -0.6682 or
// -1.4542.
constexpr double kP1 = 0.165910681040351;
constexpr double kP1Pole = 0.668178637919299;
constexpr double kP2b0 = 0.0299545822080924;
constexpr double kP2b1 = 0.0599091644161849;
constexpr double kP2a1 = 1.45424358625159;
constexpr double kP2a2 = 0.574061915083955;

constexpr int kFreqTableBCount = 72;
constexpr int kDepthTableCount = 121;
constexpr int kFrontGainTableCount = 31;

// Filled at compile time: B runs from 500 to 4050 Hz, Depth from -30 to +30 dB and Gain from -15
// to +15 dB. Depth[60] is exactly 0, which matches kZeroDepthCode and lets DesignEqSection compare
// with 0 directly.
struct Tables {
  double B[kFreqTableBCount];
  double Depth[kDepthTableCount];
  double Gain[kFrontGainTableCount];
  constexpr Tables() : B(), Depth(), Gain() {
    for (int i = 0; i < kFreqTableBCount; ++i) B[i] = 500.0 + 50.0 * i;
    for (int i = 0; i < kDepthTableCount; ++i) Depth[i] = -30.0 + 0.5 * i;
    for (int i = 0; i < kFrontGainTableCount; ++i) Gain[i] = -15.0 + i;
  }
};
constexpr Tables kTables;

// A code read from a page can exceed its table; the table's end stands in
// rather than memory past it.
double At(const double* table, int n, int code) { return table[code < 0 ? 0 : code >= n ? n - 1 : code]; }

HRESULT Fail(const char* text) { return com::ReportErrorUtf8(kConversionErrorHx850, text); }

bool KnownHybrid(int h) { return h == kHybrid31 || h == kHybrid32 || h == kHybrid33 || h == kHybrid35; }

void SetCoefficients(FilterSectionHx850& s, double n0, double n1, double n2, double d1, double d2) {
  s.N0 = n0;
  s.N1 = n1;
  s.N2 = n2;
  s.D1 = d1;
  s.D2 = d2;
}

// The all-pass constant that moves the prototype corner kWp to f. For f between 0 and fs / 2 it
// stays within -1 and 1, which keeps the shifted filter stable. A low-pass at 2000 Hz with fs =
// 32000 gives wc = kWp, so the result is 0 and the prototype is used unchanged.
double Alpha(double f, double fs, bool lowCut) {
  const double wc = kPi * f / (fs / 2);
  return lowCut ? -std::cos((kWp + wc) / 2) / std::cos((kWp - wc) / 2)
                : std::sin((kWp - wc) / 2) / std::sin((kWp + wc) / 2);
}

// For the same a, low-cut and low-pass differ only in the signs of N1 and D1, so a change to one
// formula needs its mirror in the other. Orders other than 1 and 2 fail and leave the coefficients
// alone.
HRESULT CutSection(int order, double a, bool lowCut, FilterSectionHx850& out) {
  if (order == 1) {
    const double d = 1 + kP1Pole * a;
    if (lowCut)
      SetCoefficients(out, (kP1 - kP1 * a) / d, (kP1 * a - kP1) / d, 0, (a + kP1Pole) / d, 0);
    else
      SetCoefficients(out, (kP1 - kP1 * a) / d, (kP1 - kP1 * a) / d, 0, (-kP1Pole - a) / d, 0);
    return S_OK;
  }
  if (order == 2) {
    const double a2 = a * a;
    const double d = kP2a2 * a2 + 1 + kP2a1 * a;
    const double n0 = (kP2b0 * a2 + kP2b0 - kP2b1 * a) / d;
    const double dd2 = (a2 + kP2a2 + kP2a1 * a) / d;
    if (lowCut)
      SetCoefficients(out, n0, (4 * kP2b0 * a - kP2b1 * (a2 + 1)) / d, n0,
                      (2 * 1.574061915083955 * a + kP2a1 * (a2 + 1)) / d, dd2);
    else
      SetCoefficients(out, n0, (kP2b1 * (a2 + 1) - 4 * kP2b0 * a) / d, n0,
                      (-kP2a1 * (a2 + 1) - 2 * kP2a2 * a - 2 * a) / d, dd2);
    return S_OK;
  }
  return Fail("Unsupported filter order. [PAL]");
}

void FromAnalog(double p0, double p1, double p2, double q1, double q2, double f, double fs, FilterSectionHx850& out) {
  // Starts from the section's present coefficients, so a value the conversion does not write keeps
  // its old content.
  double c[5] = {out.N0, out.N1, out.N2, out.D1, out.D2};
  pal::AnalogToBiquad(pal::AnalogSection{p0, p1, p2, q1, q2}, f, fs, c);
  SetCoefficients(out, c[0], c[1], c[2], c[3], c[4]);
}

// First-order low-pass at fc, scaled to gainDb at fn.
void ShelfSection(double fc, double fn, double gainDb, double fs, FilterSectionHx850& out) {
  FilterSectionHx850 lp;
  CutSection(1, Alpha(fc, fs, false), false, lp);
  const double w = kPi * fn / (fs / 2);
  // This is the unit delay at fn, so h is the gain of the unscaled low-pass there, and dividing by
  // h puts gainDb exactly at fn rather than at DC.
  const std::complex<double> z = std::polar(1.0, -w);
  const double h = std::abs(lp.N0 + lp.N1 * z) / std::abs(1.0 + lp.D1 * z);
  double g = std::pow(10.0, 0.05 * gainDb) / h;
  // N0 and N1 are equal here, so the cap holds both at 1.99 or below. With N0 = 0.166 the factor
  // stops near 12, and the gain at fn then falls short of gainDb.
  if (g * lp.N0 > 1.99) g = 1.99 / lp.N0;
  out.Enabled = 1;
  SetCoefficients(out, g * lp.N0, g * lp.N1, 0, lp.D1, 0);
}

void DirectionalCompensation(double fc, double tauUs, double fz, double spacingMm, double fs, int h,
                             FilterSectionHx850& out) {
  // The delay limits depend on the product kind: a delay of 3 becomes 0 on the first, stays 3 on
  // the next two and becomes 4 on the rest. Only the middle pair has an upper limit, 60
  // microseconds.
  if (h == kHybrid32) {
    if (tauUs < 4) tauUs = 0;
  } else if (h == kHybrid33 || h == kHybrid35) {
    if (tauUs >= 60) tauUs = 60;
  } else if (tauUs < 4) {
    tauUs = 4;
  }
  const double wc = 2 * fs * std::tan(kPi * fc / fs);
  // The tangent grows without bound towards fs / 2, so high zeros use fs / 2 itself. At 32000 Hz
  // the warped value reaches 16000 Hz just about at 10225 Hz, so the two branches meet without a
  // jump.
  const double fzw = fz <= 10225 ? fs / kPi * std::tan(kPi * fz / fs) : fs / 2;
  // The root is the magnitude at fc of a signal minus its copy delayed by tauUs plus the travel
  // time across the spacing. Dividing by it makes the section offset the loss of that subtraction.
  // The spacing factor is the one in DirectionalDelay and has to change with it.
  const double k = wc / std::sqrt(2 - 2 * std::cos(2 * kPi * fc * (tauUs * 1e-6 + spacingMm * 2.915451895043732e-06)));
  // Bilinear transform of k * (1 + s / (2 * pi * fzw)) / (s + wc), with numerator and denominator
  // both divided by fs.
  const double p = k / (kPi * fzw), q = k / fs, r = wc / fs;
  out.Enabled = 1;
  SetCoefficients(out, (p + q) / (r + 2), (q - p) / (r + 2), 0, (r - 2) / (r + 2), 0);
}

}  // namespace

// The values must stay in rising order, because DesignNoiseFilters compares codes instead of
// frequencies. Code 0 is 10 Hz, which DesignEqSection takes as no low cut.
const double kFreqTableA[kFreqTableACount] = {
    10,   125,  133,  140,  150,  160,   170,   180,   190,   200,   212,   224,   237,   250,  265,  280,  300,  315,
    335,  355,  375,  400,  425,  450,   475,   500,   530,   560,   600,   630,   670,   710,  750,  800,  850,  900,
    950,  1000, 1060, 1120, 1180, 1250,  1330,  1400,  1500,  1600,  1700,  1800,  1900,  2000, 2120, 2240, 2370, 2500,
    2650, 2800, 3000, 3150, 3350, 3550,  3750,  4000,  4250,  4500,  4750,  5000,  5300,  5600, 6000, 6300, 6700, 7100,
    7500, 8000, 8500, 9000, 9500, 10000, 10600, 11200, 11800, 12500, 13300, 14000, 15000, 16000};
const double kQTable[kQTableCount] = {0.7079,  0.7943,  0.8913,  1,      1.122,   1.2589,  1.4125,  1.5849,
                                      1.7783,  1.9953,  2.2387,  2.5119, 2.8184,  3.1623,  3.5481,  3.9811,
                                      4.4668,  5.0119,  5.6234,  6.3096, 7.0795,  7.9433,  8.9125,  10,
                                      11.2202, 12.5893, 14.1254, 15.849, 17.7828, 19.9526, 22.3872, 25.1189};

HRESULT DesignEqSection(const FilterSpecHx850& filt, double fs, const ConversionContextHx850& context,
                        FilterSectionHx850& out) {
  const double L = context.UpperLimit;
  switch (filt.Kind) {
    case 0: return S_OK;
    case 1: {
      const double f = At(kFreqTableA, kFreqTableACount, filt.CodeB);
      if (f <= 20) return S_OK;
      out.Enabled = 1;
      return CutSection(filt.CodeA, Alpha(f, fs, true), true, out);
    }
    case 3: {
      const double f = At(kFreqTableA, kFreqTableACount, filt.CodeB);
      // With a limit of 8000 Hz, code 73 (8000 Hz) and those above it design nothing, and neither
      // does an order of 0.
      if (f >= L || filt.CodeA < 1) return S_OK;
      out.Enabled = 1;
      return CutSection(filt.CodeA, Alpha(f, fs, false), false, out);
    }
    case 2:
    case 5: {
      const double f0 =
          filt.Kind == 2 ? At(kFreqTableA, kFreqTableACount, filt.CodeB) : At(kTables.B, kFreqTableBCount, filt.CodeB);
      const double depth = At(kTables.Depth, kDepthTableCount, filt.CodeC);
      if (f0 >= L || depth == 0) return S_OK;
      out.Enabled = 1;
      const double g = std::pow(10.0, 0.05 * depth);
      const double q = At(kQTable, kQTableCount, filt.CodeD);
      const double w0 = 2 * kPi * f0;
      double x1, x3;
      // The gain at the centre is x1 / x3, which is g in both branches. Keeping w0 / q as the
      // narrower term makes a cut the exact inverse of the boost of equal size: 6 dB up has 1.995
      // * w0 / q on top, 6 dB down has it below.
      if (g < 1) {
        x1 = w0 / q;
        x3 = x1 / g;
      } else {
        x1 = w0 * g / q;
        x3 = w0 / q;
      }
      FromAnalog(1, x1, w0 * w0, x3, w0 * w0, f0, fs, out);
      return S_OK;
    }
    case 4:
    case 6: {
      const double f0 =
          filt.Kind == 4 ? At(kFreqTableA, kFreqTableACount, filt.CodeB) : At(kTables.B, kFreqTableBCount, filt.CodeB);
      if (f0 >= L) return S_OK;
      out.Enabled = 1;
      const double g = std::pow(10.0, 0.05 * At(kTables.Depth, kDepthTableCount, filt.CodeC));
      const double q = At(kQTable, kQTableCount, filt.CodeD);
      const double w0 = 2 * kPi * f0;
      // A resonant low-pass with gain g at DC and g * q at f0. Unlike the peak, it is designed at
      // a depth of 0 dB too, since it still shapes the response.
      FromAnalog(0, 0, g * w0 * w0, w0 / q, w0 * w0, f0, fs, out);
      return S_OK;
    }
    default: return Fail("Unsupported filter type. [PAL]");
  }
}

// Section 0 takes the compensation or the feedback canceller's filter, section 1 the shelf and
// section 2 the directional compensation. The modes that use section 0 for the canceller are not
// among those that copy the compensation, so neither overwrites the other.
HRESULT DesignFrontEnd(const FrontEndSettingsHx850& s, const ConversionContextHx850& context,
                       FilterSectionHx850 sections[3]) {
  const int m = s.Mode;
  const double L = context.UpperLimit;
  const int h = context.Hybrid;
  const FilterSectionHx850& comp = s.Compensation;
  if (m == 1 || m == 9 || m == 11 || m == 13) {
    if (comp.Enabled) {
      sections[0] = comp;
      sections[0].Enabled = 1;
    } else {
      sections[0] = FilterSectionHx850{0, 1.0, 0, 0, 0, 0};
    }
  } else if (m == 2 || m == 15 || m == 16 || m == 17) {
    sections[0] = comp;
  }
  if ((m == 3 || m == 4) && At(kFreqTableA, kFreqTableACount, s.CornerIndex) < L)
    ShelfSection(At(kFreqTableA, kFreqTableACount, s.CornerIndex), At(kFreqTableA, kFreqTableACount, s.NormIndex),
                 s.OffsetDb, s.Fs, sections[1]);
  if ((m == 6 || m == 14) && At(kFreqTableA, kFreqTableACount, s.CfIndex) < L && KnownHybrid(h))
    ShelfSection(At(kFreqTableA, kFreqTableACount, s.CfIndex), 1000.0,
                 At(kTables.Gain, kFrontGainTableCount, s.GainIndex), s.Fs, sections[1]);
  const double fc = At(kFreqTableA, kFreqTableACount, s.LowFreqIndex);
  const double d = DirectionalDelay(s.SpacingMm);
  if (m == 2 && s.DirEnable && fc < L) {
    DirectionalCompensation(fc, d * s.Beta * 1e6, 1 / (2 * std::sqrt(2.0) * d * (1 + s.Beta)), s.SpacingMm, s.Fs, h,
                            sections[2]);
    return S_OK;
  }
  // The same design as for mode 2 with Beta = 1: a spacing of 10 mm gives a delay of 29.15
  // microseconds and a zero near 6063 Hz.
  if ((m == 15 || m == 16 || m == 17) && s.DirEnable && fc < L)
    DirectionalCompensation(fc, d * 1e6, 1 / (4 * std::sqrt(2.0) * d), s.SpacingMm, s.Fs, h, sections[2]);
  if ((m == 4 || m == 14) && s.FeedbackCanceller && KnownHybrid(h)) {
    sections[0].Enabled = 1;
    // The numerator is the denominator in reverse order, which makes an all-pass: it shifts phase
    // and leaves the level alone. Any edit must keep that symmetry.
    if (s.Fs <= 24000)
      SetCoefficients(sections[0], 0.67877197265625, -1.55096435546875, 1.0, -1.55096435546875, 0.67877197265625);
    else
      SetCoefficients(sections[0], 0.822265625, -1.7872314453125, 1.0, -1.7872314453125, 0.822265625);
  }
  return S_OK;
}

HRESULT DesignNoiseFilters(FilterSpecHx850 specs[4], double fs, int insertion, int type, int lcOrder, int hcOrder,
                           const ConversionContextHx850& context, FilterSectionHx850 sections[4],
                           FilterSpecHx850 out[4]) {
  // Equal corners are accepted. The check comes before any change, so a refusal leaves descriptors
  // and sections as they were.
  if (specs[2].CodeB < specs[0].CodeB)
    return Fail("The low frequency corner cannot be higher than the high frequency corner. [PAL]");
  // Each stage stands alone; a stage that fails to design stays as the caller set it.
  specs[0].Kind = 1;
  DesignEqSection(specs[0], fs, context, sections[0]);
  if (lcOrder) {
    specs[1].Kind = 1;
    DesignEqSection(specs[1], fs, context, sections[1]);
  } else {
    sections[1].Enabled = 0;
    specs[1].Kind = 0;
  }
  specs[2].Kind = 3;
  DesignEqSection(specs[2], fs, context, sections[2]);
  if (hcOrder) {
    specs[3].Kind = 3;
    DesignEqSection(specs[3], fs, context, sections[3]);
  } else {
    sections[3].Enabled = 0;
    specs[3].Kind = 0;
  }
  // Switching the noise off clears the flags and kinds of all four stages after the design. It
  // must come before the copy to out, or the caller would see stages that are not running.
  if (type == 0 || insertion == 0) {
    for (int i = 0; i < 4; ++i) {
      sections[i].Enabled = 0;
      specs[i].Kind = 0;
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = specs[i];
  return S_OK;
}

}  // namespace hx850
