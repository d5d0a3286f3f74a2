/*
 * Turns filter settings given as small integer codes into second-order digital filter sections,
 * and packs settings and sections into integer or bit-image form. Codes are looked up as hertz,
 * decibels or Q; a Butterworth prototype is then moved to the wanted corner, or an analogue
 * formula goes through a bilinear transform. The design functions first fill their outputs with
 * identity sections, so an early return leaves a pass-through, as does a corner at or above the
 * band limit.
 */
#include <cmath>

#include "chip_conversion.h"
#include "com/errorinfo.h"

namespace model {

namespace {

constexpr double kPi = 3.14159265358979;

constexpr double kFreq86[86] = {
    10.0, 125,  133,  140,  150,  160,   170,   180,   190,   200,   212,   224,   237,   250,  265,  280,  300,  315,
    335,  355,  375,  400,  425,  450,   475,   500,   530,   560,   600,   630,   670,   710,  750,  800,  850,  900,
    950,  1000, 1060, 1120, 1180, 1250,  1330,  1400,  1500,  1600,  1700,  1800,  1900,  2000, 2120, 2240, 2370, 2500,
    2650, 2800, 3000, 3150, 3350, 3550,  3750,  4000,  4250,  4500,  4750,  5000,  5300,  5600, 6000, 6300, 6700, 7100,
    7500, 8000, 8500, 9000, 9500, 10000, 10600, 11200, 11800, 12500, 13300, 14000, 15000, 16000};

// Codes 0 to 85 are the listed values, 86 to 156 run from 500 to 4000 Hz in steps of 50 (code 96
// is 1000 Hz), and 157 is 16000 again. The order is not monotonic, so compare frequencies, not
// codes.
struct FrequencyTable {
  double v[kFrequencyCodeCount];
  constexpr FrequencyTable() : v() {
    for (int i = 0; i < 86; ++i) v[i] = kFreq86[i];
    for (int i = 0; i < 71; ++i) v[86 + i] = 500.0 + 50.0 * i;
    v[157] = 16000.0;
  }
};
constexpr FrequencyTable kTable;

HRESULT Fail(const char* text) { return com::ReportErrorUtf8(kConversionError, text); }

double At(const double* table, int n, int code) { return table[code < 0 ? 0 : code >= n ? n - 1 : code]; }

// A prototype section moved to a new corner: z^-1 -> (z^-1 - l)/(1 - l z^-1)
// for a low-pass, z^-1 -> -(z^-1 + l)/(1 + l z^-1) for a high-pass.
pal::FilterSection Transform(const PrototypeSection& p, int order, double l, bool highPass) {
  // (u0 + u1 z^-1) is the substituted numerator of Z, (w0 + w1 z^-1) its denominator.
  const double u0 = -l, u1 = highPass ? -1.0 : 1.0;
  const double w0 = 1.0, w1 = highPass ? l : -l;
  // Multiplying through by (w0 + w1 z^-1)^order clears the fractions, so term k is Z^k times the
  // remaining denominator powers. The order must not exceed 2: a third multiply would write past
  // the three-element arrays.
  double num[3] = {}, den[3] = {};
  const double a[3] = {1.0, p.a[0], p.a[1]};
  for (int k = 0; k <= order; ++k) {
    // Z^k (w)^(order-k) as a polynomial in z^-1.
    double poly[3] = {1.0, 0.0, 0.0};
    int degree = 0;
    auto multiply = [&](double c0, double c1) {
      double next[3] = {};
      for (int i = 0; i <= degree; ++i) {
        next[i] += poly[i] * c0;
        next[i + 1] += poly[i] * c1;
      }
      for (int i = 0; i < 3; ++i) poly[i] = next[i];
      ++degree;
    };
    for (int i = 0; i < k; ++i) multiply(u0, u1);
    for (int i = k; i < order; ++i) multiply(w0, w1);
    for (int i = 0; i <= order; ++i) {
      num[i] += p.b[k] * poly[i];
      den[i] += a[k] * poly[i];
    }
  }
  pal::FilterSection s;
  s.Enabled = 1;
  s.Num0 = num[0] / den[0];
  s.Num1 = num[1] / den[0];
  s.Num2 = num[2] / den[0];
  s.Den1 = den[1] / den[0];
  s.Den2 = den[2] / den[0];
  return s;
}

// Shift that moves the prototype's corner to theta, in radians per sample. When theta equals
// kPrototypeCorner it is 0 and Transform changes nothing.
double LambdaLowPass(double theta) {
  return std::sin((kPrototypeCorner - theta) / 2) / std::sin((theta + kPrototypeCorner) / 2);
}
// The high-pass substitution also swaps the ends of the spectrum: the prototype's gain at 0 Hz
// becomes the gain at half the sampling rate, whatever theta is.
double LambdaHighPass(double theta) {
  return -std::cos((theta + kPrototypeCorner) / 2) / std::cos((kPrototypeCorner - theta) / 2);
}

// Magnitude of a section at z = e^{j w}.
double Magnitude(const pal::FilterSection& s, double w) {
  const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
  const double nr = s.Num0 + s.Num1 * c1 + s.Num2 * c2, ni = -(s.Num1 * s1 + s.Num2 * s2);
  const double dr = 1.0 + s.Den1 * c1 + s.Den2 * c2, di = -(s.Den1 * s1 + s.Den2 * s2);
  return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

void Scale(pal::FilterSection& s, double k) {
  s.Num0 *= k;
  s.Num1 *= k;
  s.Num2 *= k;
}

// The gain share that keeps a factor's coefficients inside Q2.14.
double Share(const pal::FilterSection& factor) {
  // At w = pi a high-pass factor is in its passband. Above 1.999 the share is m / 1.999: the
  // second factor of order 3 has m = 2.6077, so its share is 1.3045 and dividing by it leaves
  // 1.999.
  const double m = Magnitude(factor, kPi);
  return std::abs(m) > 1.999 ? m * 0.5002501250625311924 : 1.0;
}

// The listed third- and fourth-order factors of the low cut; the second
// denominator coefficient of the fourth-order factors comes from the design.
PrototypeSection ListedFactor(int order, int factor) {
  PrototypeSection computed[2];
  ButterworthPrototype(order, computed);
  if (order == 3) {
    if (factor == 0) return {{0.0636223192296776, 0.0636229296481898, 0}, {-0.6681786379193, 0}};
    return {{0.083310540368565, 0.166620281421784, 0.0833097410608875}, {-1.55098998039237, 0.6787794575083500037}};
  }
  if (factor == 0)
    return {{0.0329347052768173, 0.065869412473974, 0.0329347055203963}, {-1.36511723723929, computed[0].a[1]}};
  return {{0.0283439188269258, 0.0566878374442253, 0.0283439186172995}, {-1.611727096457449937, computed[1].a[1]}};
}

// Bilinear transform of (p0 s^2 + p1 s + p2) / (s^2 + q1 s + q2), with c chosen so that the
// response at f hertz is kept. If the divisor is 0, s stays as the caller set it.
void AnalogToBiquad(double p0, double p1, double p2, double q1, double q2, double f, double fs, pal::FilterSection& s) {
  const double c = std::tan(kPi * f / fs) / (kPi * f);
  const double q = c * (c * q2 + 2 * q1) + 4;
  if (q == 0) return;
  s.Num0 = (c * (c * p2 + 2 * p1) + 4 * p0) / q;
  s.Num1 = (2 * c * c * p2 - 8 * p0) / q;
  s.Num2 = (4 * p0 - 2 * c * p1 + c * c * p2) / q;
  s.Den1 = (2 * c * c * q2 - 8) / q;
  s.Den2 = (4 - 2 * c * q1 + c * c * q2) / q;
}

}  // namespace

// Steps of 1 dB: entry c is 10^((c - 3) / 20), rounded, so code 3 gives 1.0 and code 23 gives
// 10.0.
const double kQValues[32] = {0.7079,  0.7943,  0.8913,  1.0,    1.122,   1.2589,  1.4125,  1.5849,
                             1.7783,  1.9953,  2.2387,  2.5119, 2.8184,  3.1623,  3.5481,  3.9811,
                             4.4668,  5.0119,  5.6234,  6.3096, 7.0795,  7.9433,  8.9125,  10.0,
                             11.2202, 12.5893, 14.1254, 15.849, 17.7828, 19.9526, 22.3872, 25.1189};

double FrequencyOfCode(int code) { return At(kTable.v, kFrequencyCodeCount, code); }

// Half-decibel steps, clamped to codes 0 to 120: code 60 is 0 dB and 120 is +30 dB.
double DepthCodeDb(int code) { return -30.0 + 0.5 * (code < 0 ? 0 : code > 120 ? 120 : code); }

pal::FilterSection IdentitySection() {
  pal::FilterSection s;
  s.Reset();
  return s;
}

// Stores a section as integers with 14 fraction bits, so 1.0 becomes 16384. The FilterSpec fields
// lose their usual meaning here: Order holds Num0, CentreCode Num1, DepthCode Num2, QCode Den1 and
// Spare Den2, as BiquadFromFixed expects.
void BiquadToFixed(const pal::FilterSection& s, FilterSpec& f) {
  auto q = [](double x) { return static_cast<int32_t>(pal::TruncateTowardZero(x * 16384.0)); };
  f = {s.Enabled, q(s.Num0), q(s.Num1), q(s.Num2), q(s.Den1), q(s.Den2)};
}

void BiquadFromFixed(const FilterSpec& f, pal::FilterSection& s) {
  constexpr double k = 1.0 / 16384.0;
  s.Enabled = f.Type;
  s.Num0 = f.Order * k;
  s.Num1 = f.CentreCode * k;
  s.Num2 = f.DepthCode * k;
  s.Den1 = f.QCode * k;
  s.Den2 = f.Spare * k;
}

// An entry takes 28 bits from 28 * e - 2, so entry 1 covers bits 26 to 53: type 4 bits, order 4,
// centre 8, depth 7, Q 5. DecodeTableEntry must keep the same layout.
void EncodeTableEntry(pal::BitImage& image, int e, const FilterSpec* entry) {
  const int a = 28 * e;
  if (!entry) {
    image.Range(a - 2, a + 25).Set(0);
    return;
  }
  image.Range(a - 2, a + 1).Set(entry->Type);
  if (entry->Type == 7) {
    image.Range(a + 2, a + 17).Set(entry->Order);
    image.Range(a + 18, a + 25).Set(0);
    return;
  }
  image.Range(a + 2, a + 5).Set(entry->Order);
  image.Range(a + 6, a + 13).Set(entry->CentreCode);
  image.Range(a + 14, a + 20).Set(entry->DepthCode);
  image.Range(a + 21, a + 25).Set(entry->QCode);
}

void DecodeTableEntry(pal::BitImage& image, int e, FilterSpec& entry) {
  const int a = 28 * e;
  entry = FilterSpec{};
  entry.Type = image.Range(a - 2, a + 1).Get();
  if (entry.Type == 7) {
    entry.Order = image.Range(a + 2, a + 17).Get();
    return;
  }
  // The stored codes are ignored for type 0 and fixed ones returned: 85 is 16000 Hz, 60 is 0 dB
  // and 16 is a Q of 4.4668. A type 0 entry can thus come back with other codes.
  if (entry.Type == 0) {
    entry.CentreCode = 85;
    entry.DepthCode = 60;
    entry.QCode = 16;
    return;
  }
  entry.Order = image.Range(a + 2, a + 5).Get();
  entry.CentreCode = image.Range(a + 6, a + 13).Get();
  entry.DepthCode = image.Range(a + 14, a + 20).Get();
  entry.QCode = image.Range(a + 21, a + 25).Get();
}

// Low-pass sections with unity gain at 0 Hz; the result is the number written. Order 3 puts the
// first-order section first, which ListedFactor's numbering follows. An unsupported order returns
// 0 and leaves the array alone.
int ButterworthPrototype(int order, PrototypeSection sections[2]) {
  const double k = std::tan(kPrototypeCorner / 2);
  auto first = [&] { return PrototypeSection{{k / (1 + k), k / (1 + k), 0}, {(k - 1) / (k + 1), 0}}; };
  auto second = [&](double c) {
    const double d = 1 + c * k + k * k;
    return PrototypeSection{{k * k / d, 2 * k * k / d, k * k / d}, {(2 * k * k - 2) / d, (1 - c * k + k * k) / d}};
  };
  switch (order) {
    case 1: sections[0] = first(); return 1;
    case 2: sections[0] = second(std::sqrt(2.0)); return 1;
    case 3:
      sections[0] = first();
      sections[1] = second(1.0);
      return 2;
    case 4:
      sections[0] = second(2 * std::cos(kPi / 8));
      sections[1] = second(2 * std::cos(3 * kPi / 8));
      return 2;
    default: return 0;
  }
}

// Designs one section per setting, so a low cut of order 3 or 4 takes several settings with the
// same order and corner: type 1 or 8 yields the first factor, type 9 the second and, at order 4,
// type 10 the gain that restores the level.
HRESULT DesignFilterSection(const FilterSpec& filt, double fs, double bandLimit, pal::FilterSection& out) {
  out = IdentitySection();
  const int type = filt.Type;
  if (type == 7 || type > 10 || type < 0) return Fail("Unsupported filter type. [PAL]");
  if (type == 0) return S_OK;
  const bool shelfTable = type == 5 || type == 6;
  const double fc = FrequencyOfCode(shelfTable ? kShelfTableStart + filt.CentreCode : filt.CentreCode);
  if (fc >= bandLimit) return S_OK;
  const double theta = kPi * fc / (fs / 2);
  const double g = std::pow(10.0, 0.05 * DepthCodeDb(filt.DepthCode));
  const double qv = At(kQValues, 32, filt.QCode);
  const double w0 = 2 * kPi * fc;
  pal::FilterSection s = IdentitySection();
  switch (type) {
    case 1:
    case 8:
    case 10:
    case 9: {
      const int order = filt.Order;
      if (type == 9 ? (order != 3 && order != 4) : (order < 1 || order > 4))
        return Fail("Unsupported filter order. [PAL]");
      // Only code 0, at 10 Hz, is this low; it switches the low cut off.
      if (fc <= 20.0) return S_OK;
      const double l = LambdaHighPass(theta);
      if (order <= 2) {
        PrototypeSection p[2];
        ButterworthPrototype(order, p);
        s = Transform(p[0], order, l, true);
        break;
      }
      // Orders 3 and 4: one factor per section; the higher-order factor is
      // kept inside Q2.14 by its share, the other factor (or, at order 4, the
      // gain stage) takes the reciprocal.
      const pal::FilterSection second = Transform(ListedFactor(order, 1), 2, l, true);
      const double share2 = Share(second);
      if (type == 9) {
        s = second;
        Scale(s, 1.0 / share2);
        break;
      }
      pal::FilterSection firstFactor = Transform(ListedFactor(order, 0), order == 3 ? 1 : 2, l, true);
      if (order == 3) {
        s = firstFactor;
        // Makes up for the 1 / share2 in the type 9 section. At half the sampling rate this factor
        // gives 0.3835 * 1.3045 = 0.5003, and times 1.999 the pair gives 1.
        Scale(s, share2);
        break;
      }
      const double share1 = Share(firstFactor);
      if (type == 10) {
        // At order 4 both factors were divided by their shares, so this pure gain brings back the
        // product of the two.
        s = pal::FilterSection{.Enabled = 1, .Num0 = share1 * share2};
        break;
      }
      s = firstFactor;
      Scale(s, 1.0 / share1);
      break;
    }
    case 3: {
      const int order = filt.Order;
      if (order < 1 || order > 2) return Fail("Unsupported filter order. [PAL]");
      PrototypeSection p[2];
      ButterworthPrototype(order, p);
      s = Transform(p[0], order, LambdaLowPass(theta), false);
      break;
    }
    case 2:
    case 5:
      // Depth code 60 is exactly 0 dB and makes g exactly 1, so comparing for equality works.
      if (g == 1.0) return S_OK;
      // The wider middle term goes on top for a boost and below for a cut, so g = 0.5 gives the
      // reciprocal of g = 2. The gain at fc is g either way.
      if (g >= 1.0)
        AnalogToBiquad(1, w0 * g / qv, w0 * w0, w0 / qv, w0 * w0, fc, fs, s);
      else
        AnalogToBiquad(1, w0 / qv, w0 * w0, w0 / (qv * g), w0 * w0, fc, fs, s);
      break;
    case 4:
    case 6: AnalogToBiquad(0, 0, g * w0 * w0, w0 / qv, w0 * w0, fc, fs, s); break;
  }
  s.Enabled = 1;
  out = s;
  return S_OK;
}

}  // namespace model

namespace model {

namespace {

constexpr double kPiF = 3.14159265358979;
constexpr double kSecondsPerMetre = 0.0029154518950437317;

bool IsOneOf(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (x == v) return true;
  return false;
}

}  // namespace

// The result is capped at 60, and modes in neither group give 0. In mode 2, a scale of 0.00005 and
// a beta of 0.5 give 25.
double DirectionalDelay(int mode, double scale, double beta) {
  double tau = 0.0;
  if (IsOneOf(mode, {1, 9, 11, 13, 15, 16, 17}))
    tau = scale * 1e6;
  else if (mode == 2 || mode == 8)
    tau = scale * beta * 1e6;
  return tau > 60.0 ? 60.0 : tau;
}

// The raw section goes to slot 0, the shelf and the all-pass to slot 1, or slot 0 for kinds 6 and
// 8, and the directional compensation or a fixed halving to slot 2. A later block replaces what an
// earlier one put in the same slot, so their order matters.
HRESULT DesignFrontEndFilters(const FrontEndArgs& a, pal::FilterSection out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = IdentitySection();
  const int mode = a.Mode;
  const bool firstSlot = a.Kind == 6 || a.Kind == 8;
  if (IsOneOf(mode, {1, 9, 11, 13})) {
    if (a.RawSection && a.RawSection->Enabled != 0) {
      out[0] = *a.RawSection;
      out[0].Enabled = 1;
    }
  } else if (IsOneOf(mode, {2, 8, 15, 16, 17}) && a.RawSection) {
    out[0] = *a.RawSection;
  }

  // Input compensation shelf.
  double fc = 0, fr = 0, gainDb = 0;
  bool shelf = false;
  if (IsOneOf(mode, {3, 4, 18, 19})) {
    fc = FrequencyOfCode(a.ShelfCornerCode);
    fr = FrequencyOfCode(a.ShelfReferenceCode);
    gainDb = a.Q;
    shelf = true;
  } else if (mode == 6 || mode == 14) {
    fc = FrequencyOfCode(a.DaiCornerCode);
    gainDb = -15.0 + a.DaiGainCode;
    fr = 1000.0;
    shelf = true;
  }
  if (shelf && fc < a.BandLimit) {
    const double theta = kPiF * fc / (a.Fs / 2);
    const double l = std::sin((kPrototypeCorner - theta) / 2) / std::sin((theta + kPrototypeCorner) / 2);
    const double d = 1 + 0.66817863791929899 * l;
    // First-order low-pass moved to fc from a prototype with its pole at 0.668; 0.1659 is half of
    // 1 - 0.668, which gives unity gain at 0 Hz.
    const double b = 0.165910681040351 * (1 - l) / d;
    const double a1 = (-0.66817863791929899 - l) / d;
    pal::FilterSection lp{.Enabled = 1, .Num0 = b, .Num1 = b, .Den1 = a1};
    // Dividing by the low-pass's own gain at fr makes the level there equal gainDb. The cap keeps
    // the numerator at or below 1.99, inside Q2.14, at the cost of a lower level.
    const double h = Magnitude(lp, 2 * kPiF * fr / a.Fs);
    const double B = std::pow(10.0, 0.05 * gainDb) / h;
    const double k = b * std::min(B, 1.99 / b);
    out[firstSlot ? 0 : 1] = pal::FilterSection{.Enabled = 1, .Num0 = k, .Num1 = k, .Den1 = a1};
  }

  // Directional compensation.
  const bool betaModes = mode == 2 || mode == 8;
  if (a.FrontEndFlag && (IsOneOf(mode, {15, 16, 17}) || betaModes)) {
    const double fcEq = FrequencyOfCode(a.LowFreqEqCode);
    if (fcEq < a.BandLimit) {
      // Travel time between the ports in seconds; it must not be 0, as it is a divisor below. For
      // 12 mm it is about 35 microseconds, and fp without beta is then about 5053 Hz.
      const double v = a.PortSpacingMm * 0.001 * kSecondsPerMetre;
      const double tau = std::min((betaModes ? v * a.Beta : v) * 1e6, 60.0);
      double fp = betaModes ? (1.0 / (2 * (v + v * a.Beta))) / std::sqrt(2.0) : (1.0 / (4 * v)) / std::sqrt(2.0);
      // The design holds only up to this pole (port spacings below about 6 mm);
      // a higher one is held there rather than run into the tangent's pole at fs/2.
      if (fp > kMaxCompensationPole) fp = kMaxCompensationPole;
      // Prewarped, so that the bilinear step below lands back on fcEq and fp.
      const double fcw = a.Fs * std::tan(kPiF * fcEq / a.Fs) / kPiF;
      const double fpw = a.Fs * std::tan(kPiF * fp / a.Fs) / kPiF;
      // The square root is the magnitude of 1 - e^(-jwT) at fcEq, T being the port time plus tau.
      // The section's gain at 0 Hz is its reciprocal, which offsets the loss of a
      // delay-and-subtract pair at fcEq.
      const double m =
          2 * kPiF * fcw /
          std::sqrt(2 * (1 - std::cos(2 * kPiF * fcEq * (a.PortSpacingMm * 2.915451895043732e-6 + tau * 1e-6))));
      const double l = 2 * m / (2 * kPiF * fpw);
      const double o = 2 * kPiF * fcw / a.Fs;
      out[2] = pal::FilterSection{
          .Enabled = 1, .Num0 = (m / a.Fs + l) / (o + 2), .Num1 = (m / a.Fs - l) / (o + 2), .Den1 = (o - 2) / (o + 2)};
    }
  }

  // The numerator mirrors the denominator, which makes an all-pass: unity gain, with just the
  // phase changed. The constants are exact multiples of 1/16384, so BiquadToFixed keeps them
  // unchanged.
  if (a.FrontEndFlag && IsOneOf(mode, {4, 14, 19})) {
    const bool fast = a.Fs > 24000.0;
    const double c = fast ? 0.822265625 : 0.67877197265625, k = fast ? -1.7872314453125 : -1.55096435546875;
    out[firstSlot ? 0 : 1] = pal::FilterSection{.Enabled = 1, .Num0 = c, .Num1 = k, .Num2 = 1, .Den1 = k, .Den2 = c};
  }
  if (((a.Kind == 1 || a.Kind == 14) && (mode == 1 || mode == 14)) || (a.Kind == 8 && mode == 1))
    out[2] = pal::FilterSection{.Enabled = 1, .Num0 = 0.5};
  return S_OK;
}

// out[0] and out[1] are the high-pass pair for the low corner, out[2] and out[3] the low-pass pair
// for the high corner. An order code of 0 means order 2 and leaves the second section of a pair an
// identity; other codes mean order 4.
HRESULT DesignBandLimits(const FilterSpec specs[4], int /*insertion*/, int type, int lowOrder, int highOrder, double fs,
                         double bandLimit, pal::FilterSection out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = IdentitySection();
  const int low = specs[0].CentreCode, high = specs[2].CentreCode;
  // Tested before the type, so crossed corners fail even when no band limit would be designed.
  if (FrequencyOfCode(low) > FrequencyOfCode(high))
    return Fail("The low frequency corner cannot be higher than the high frequency corner. [PAL]");
  // A flat noise, or a corner at its off code, needs no band limits.
  if (type == 0 || low == 0 || high == 0) return S_OK;
  auto design = [&](int code, int orderCode, bool highPass, pal::FilterSection* pair) {
    const double fc = FrequencyOfCode(code);
    if (fc >= bandLimit) return;
    const double theta = kPiF * fc / (fs / 2);
    const double l = highPass ? LambdaHighPass(theta) : LambdaLowPass(theta);
    PrototypeSection p[2];
    const int n = ButterworthPrototype(orderCode == 0 ? 2 : 4, p);
    for (int i = 0; i < n; ++i) pair[i] = Transform(p[i], 2, l, highPass);
  };
  design(low, lowOrder, true, out);
  design(high, highOrder, false, out + 2);
  return S_OK;
}

}  // namespace model
