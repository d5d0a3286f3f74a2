// Origin of the tables: the product gives the leading entries only.
// - SpectrumLevel: four rising values, then flat at 1.0.
// - SpectrumWeight: the speech weights the shared chip layer holds for its own
//   input spectrum (same 100..8000 Hz points, same 0.28451297920255 scale).
// - SpectrumPhase: four values, then 0; the phase drops out of every power
//   the layer forms, so the rest does not change a result.
// - BandShapeA/B: the given shape of one band mirrored about its centre
//   (entry 0 for the 17-band layout, between entries 2 and 3 for the stacked
//   one), zero elsewhere. The channel input levels, and through them the
//   threshold codes, depend on these shapes.
#include "input_tables_hx420.h"

namespace pal {
extern const double kSpeechWeights[80];
}

namespace hx420 {
namespace {

constexpr std::array<double, 80> Level() {
  std::array<double, 80> t{};
  for (double& v : t) v = 1.0;
  t[0] = 0.631, t[1] = 0.8414, t[2] = 0.8913, t[3] = 0.9441;
  return t;
}

constexpr std::array<double, 80> Phase() {
  std::array<double, 80> t{};
  t[0] = 0.9572, t[1] = 2.258, t[2] = 0.7363, t[3] = 0.6872;
  return t;
}

constexpr double kShapeA[] = {31.6335, 31.4174, 23.3622, 8.5425, 0.8392};
constexpr double kShapeB[] = {15.844, 28.8821, 31.7845, 31.7845, 28.8821, 15.844, 3.3745};

constexpr std::array<double, 160> ShapeA() {
  std::array<double, 160> t{};
  for (int k = 0; k < 5; ++k) t[k] = kShapeA[k];
  for (int k = 1; k < 5; ++k) t[160 - k] = kShapeA[k];
  return t;
}

constexpr std::array<double, 160> ShapeB() {
  std::array<double, 160> t{};
  for (int k = 0; k < 7; ++k) t[k] = kShapeB[k];
  t[159] = kShapeB[6];
  return t;
}

}  // namespace

const std::array<double, 80> SpectrumLevel = Level();
const double (&SpectrumWeight)[80] = pal::kSpeechWeights;
const std::array<double, 80> SpectrumPhase = Phase();
const std::array<double, 160> BandShapeA = ShapeA();
const std::array<double, 160> BandShapeB = ShapeB();
const std::array<double, 31> AgcFactorTable = {
    0.00038147,  0.000820161, 0.001697544, 0.003433234, 0.006904615, 0.01375201,  0.027160696, 0.052871805,
    0.100250435, 0.181503642, 0.288296296, 0.37061762,  0.491868004, 0.620537988, 0.759507674, 0.890313893,
    1.020452538, 1.128866441, 1.213610103, 1.277372889, 1.321318286, 1.355555259, 1.374361752, 1.384222763,
    1.396868509, 1.404593286, 1.408541505, 1.410525151, 1.411536048, 1.41203196,  1.412279915};

}  // namespace hx420
