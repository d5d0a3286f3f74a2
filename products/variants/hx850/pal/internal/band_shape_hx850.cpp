// The analysis band's magnitude shape. Points 0 to 11 (from the band edge
// inwards) and the centre are the device's own values; the device documents
// nothing between point 11 and the centre, so points 12 to 24 lie on a
// monotone cubic (Hermite) from point 11, leaving with the slope of the last
// given step, to the centre, arriving flat as a symmetric peak does. The
// upper half mirrors the lower.
#include <array>

#include "graphs_hx850.h"

namespace hx850 {
namespace {

constexpr double kGiven[12] = {0.00001,     0.024329442, 0.04299215,  0.066658342, 0.095087265, 0.127991135,
                               0.165038694, 0.205858851, 0.250045958, 0.297164402, 0.346754014, 0.398335829};
constexpr int kCentre = 25;

constexpr std::array<double, kBandShapePoints> MakeShape() {
  std::array<double, kBandShapePoints> s{};
  for (int i = 0; i < 12; ++i) s[i] = kGiven[i];
  const double y0 = kGiven[11], y1 = 1.0, span = kCentre - 11;
  const double m0 = (kGiven[11] - kGiven[10]) * span;  // slope in units of the whole span
  for (int i = 12; i < kCentre; ++i) {
    const double t = (i - 11) / span;
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t, h01 = -2 * t * t * t + 3 * t * t;
    s[i] = h00 * y0 + h10 * m0 + h01 * y1;
  }
  s[kCentre] = 1.0;
  for (int i = kCentre + 1; i < kBandShapePoints; ++i) s[i] = s[2 * kCentre - i];
  return s;
}

constexpr std::array<double, kBandShapePoints> kShape = MakeShape();

}  // namespace

const double* BandShapeTable() { return kShape.data(); }

}  // namespace hx850
