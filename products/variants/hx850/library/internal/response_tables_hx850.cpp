/*
 * Builds three flat arrays of doubles and returns raw pointers into them. One generator lays out
 * each array as its point count followed by frequency and level pairs, so a reader learns the
 * length from element 0. The output and ceiling levels come from constant arrays that share one
 * frequency rule, while the input curve is computed. The arrays are built together on the first
 * request and kept in one static object, which keeps the returned pointers valid for later calls.
 */
#include "response_tables_hx850.h"

#include <array>
#include <vector>

namespace hx850 {
namespace {

// The measured output response and ceiling, 100 Hz to 8 kHz without 6400 Hz.
constexpr double kOutputLevels[] = {
    107.09, 109.08, 111.08, 112.08, 113.08, 114.97, 115.97, 114.39, 113.39, 113.3, 113.2, 113.1, 113, 112.9,
    113.1,  113.3,  113.5,  113.5,  113.6,  114.39, 113.39, 112.39, 110.39, 108.5, 106,   103,   102, 102,
    100,    99,     98,     97,     96,     98,     97,     95,     94,     93,    90,    88,    86,  84,
    82,     82,     80,     78,     77,     76,     75,     74,     73,     72,    71,    70,    69,  68,
    67,     65,     64,     63,     62,     61,     60,     58,     57,     56,    55,    54,    53,  52,
    51,     50,     50,     50,     50,     50,     50,     50,     50};
constexpr double kCeilingLevels[] = {
    96.3,  99,    100,   101,   102.3, 103.63, 106.8, 105.2, 104.2, 103.2, 103.6, 103.2, 103, 102.5, 102, 102.5,
    102.8, 102.8, 103.9, 105.2, 104.2, 102.2,  101,   100,   98,    95,    95,    94,    93,  92,    92,  91,
    92,    93,    92,    91,    90,    89,     88,    87,    85,    81,    80,    80,    79,  76,    76,  73,
    72,    71,    70,    69,    68,    67,     65,    63,    62,    60,    59,    58,    57,  56,    56,  55,
    54,    53,    51,    50,    49,    47,     48,    48,    48,    48,    48,    48,    48,  48,    48};
// The array lengths are deduced from the lists, so this catches a dropped or added value before
// the count of 79 used below reads past the end or leaves points out.
static_assert(std::size(kOutputLevels) == 79 && std::size(kCeilingLevels) == 79);

// The result holds 1 + 2 * count doubles: 793 for the 396 input points, 159 for a 79-point curve.
std::vector<double> Table(int count, auto frequency, auto level) {
  std::vector<double> t{double(count)};
  for (int i = 0; i < count; ++i) {
    t.push_back(frequency(i));
    t.push_back(level(i));
  }
  return t;
}

// The step at index 63 skips 6400 Hz: index 62 gives 6300, index 63 gives 6500 and the last index,
// 78, gives 8000.
double MeasuredFrequency(int i) { return i < 63 ? 100.0 * (i + 1) : 100.0 * (i + 2); }

struct ResponseTables {
  // Steps of 20 Hz: the last index, 395, gives 100 + 7900 = 8000 Hz, the same end as the measured
  // curves.
  std::vector<double> input = Table(
      396, [](int i) { return 100.0 + 20.0 * i; }, [](int) { return -122.0; });
  std::vector<double> output = Table(79, MeasuredFrequency, [](int i) { return kOutputLevels[i]; });
  std::vector<double> ceiling = Table(79, MeasuredFrequency, [](int i) { return kCeilingLevels[i]; });
};

const ResponseTables& Responses() {
  // A function-local static is initialised once even when several threads make the first call. The
  // vectors are const and never resized, so their data pointers stay put.
  static const ResponseTables tables;
  return tables;
}

}  // namespace

// The caller gets a borrowed pointer and must not free it. 0 selects the input and 1 the output;
// any other number, negative ones included, gives the ceiling.
const double* ResponseTableHx850(int n) {
  const ResponseTables& t = Responses();
  return n == 0 ? t.input.data() : n == 1 ? t.output.data() : t.ceiling.data();
}

}  // namespace hx850
