// Shapes of the filter-bank tables.
//
// Only a few values of these curves are fixed: the band prototypes rise from
// 1e-05 at both ends to 1.0 at their centre (the 8-channel one passes 0.14617
// and 0.37269 at the first tenth and fifth of its span); the FIR windows are
// 0.005931 at both ends and 1.0 at the centre (the 16 kHz window passes
// 0.016069, 0.032083 and 0.055264 at its next three taps). Every shape here
// is the monotone cubic (Fritsch-Carlson) interpolation of those fixed points
// over the half span, with a flat top at the centre, mirrored about the
// centre; the 16-channel prototype and the channel-analysis curve take the
// 8-channel prototype's shape over their own spans, and the 32 kHz window the
// 16 kHz window's shape over its 79 taps. The chip's own tables are not
// known; the channel level factors, and so the thresholds written to a
// device, depend on these shapes.
#include "band_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace pal {
namespace {

struct Knot {
  double x;  // position over the half span, 0 at the end, 1 at the centre
  double y;
};

// Monotone cubic through the knots, zero slope at the centre.
double MonotoneCubic(const std::vector<Knot>& k, double x) {
  const std::size_t n = k.size();
  std::vector<double> d(n - 1), m(n);
  for (std::size_t i = 0; i + 1 < n; ++i) d[i] = (k[i + 1].y - k[i].y) / (k[i + 1].x - k[i].x);
  m[0] = d[0];
  for (std::size_t i = 1; i + 1 < n; ++i) m[i] = d[i - 1] * d[i] <= 0 ? 0.0 : 2.0 / (1.0 / d[i - 1] + 1.0 / d[i]);
  m[n - 1] = 0.0;
  std::size_t i = 0;
  while (i + 2 < n && x > k[i + 1].x) ++i;
  const double h = k[i + 1].x - k[i].x, t = (x - k[i].x) / h;
  const double t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * k[i].y + (t3 - 2 * t2 + t) * h * m[i] + (-2 * t3 + 3 * t2) * k[i + 1].y +
         (t3 - t2) * h * m[i + 1];
}

std::vector<double> Symmetric(const std::vector<Knot>& knots, int count) {
  std::vector<double> y(count);
  const double half = (count - 1) / 2.0;
  for (int i = 0; i < count; ++i) {
    const double x = (half - std::abs(i - half)) / half;
    y[i] = MonotoneCubic(knots, x);
  }
  return y;
}

const std::vector<Knot> kPrototypeKnots = {{0.0, 1e-05}, {0.2, 0.14617}, {0.4, 0.37269}, {1.0, 1.0}};
const std::vector<Knot> kWindowKnots = {
    {0.0, 0.005931}, {1.0 / 19, 0.016069}, {2.0 / 19, 0.032083}, {3.0 / 19, 0.055264}, {1.0, 1.0}};

constexpr EqualiserBand kEightChannelEq[] = {{0, 2}, {3, 6}, {7, 10}, {11, 14}, {15, 18}, {19, 22}, {23, 26}, {27, 64}};
constexpr EqualiserBand kSixteenChannelEq[] = {{0, 2},   {3, 5},   {6, 9},   {10, 13}, {14, 17}, {18, 21},
                                               {22, 25}, {26, 29}, {30, 33}, {34, 37}, {38, 41}, {42, 45},
                                               {46, 49}, {50, 53}, {54, 57}, {58, 128}};

struct Tables {
  std::vector<double> prototype8 = Symmetric(kPrototypeKnots, 101);
  std::vector<double> prototype16 = Symmetric(kPrototypeKnots, 51);
  std::vector<double> analysis = Symmetric(kPrototypeKnots, 201);
  std::vector<double> window16k = Symmetric(kWindowKnots, 39);
  std::vector<double> window32k = Symmetric(kWindowKnots, 79);
  std::array<BandLayout, 2> eight;
  std::array<BandLayout, 2> sixteen;

  Tables() {
    for (int w = 0; w < 2; ++w) {
      BandLayout& e = eight[w];
      e.fftBank = true;
      e.maxChannels = 8;
      e.bands = w ? 65 : 33;
      e.spacing = 250.0;
      e.prototype = {prototype8.data(), 101, -250.0, 5.0};
      e.channelAnalysis = {analysis.data(), 201, -1000.0, 10.0};
      e.taps = w ? 79 : 39;
      e.delay = w ? 39 : 19;
      e.fftLength = w ? 128 : 64;
      e.window = w ? window32k.data() : window16k.data();
      e.equaliser = kEightChannelEq;
      e.equaliserCount = 8;

      BandLayout& s = sixteen[w];
      s.maxChannels = 16;
      s.bands = w ? 129 : 65;
      s.spacing = 125.0;
      s.prototype = {prototype16.data(), 51, -125.0, 5.0};
      s.channelAnalysis = e.channelAnalysis;
      s.equaliser = kSixteenChannelEq;
      s.equaliserCount = 16;
    }
  }
};

const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const BandLayout& EightChannelLayout(int wide) { return TheTables().eight[wide ? 1 : 0]; }
const BandLayout& SixteenChannelLayout(int wide) { return TheTables().sixteen[wide ? 1 : 0]; }

int EqualiserBandOf(const BandLayout& layout, int band) {
  for (int i = 0; i < layout.equaliserCount; ++i)
    if (band >= layout.equaliser[i].first && band <= layout.equaliser[i].last) return i;
  return -1;
}

}  // namespace pal
