// Format-200 curves written byte by byte at their stored offsets, for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "noah_records.h"

namespace noah::records::testing {

// The defaults give marker 1 under both the air and the bone rule, so a test names only what it
// varies.
struct TestPoint {
  int hz, tenths, a = 1, b = 1, status = 1;
};

class CurveBuilder {
 public:
  // Thirty curves reach the end of the second list, 24..29. Points start as unused.
  explicit CurveBuilder(int curves = 30) : bytes_(kCurveSize * curves, 0) {
    for (int c = 0; c < curves; ++c)
      for (int p = 0; p < kCurvePoints; ++p) Put(Point(c, p), curve_layout::kNoPoint);
  }
  // The index must be below the curve count and the points at most 24, as nothing here checks.
  // Returning the builder lets calls be chained.
  CurveBuilder& Curve(int index, int kind, std::vector<TestPoint> points, int testKind = 2, int count = 1) {
    const std::size_t base = kCurveSize * index;
    Put(base + curve_layout::kKind, kind);
    Put(base + curve_layout::kCount, count);
    Put(base + curve_layout::kTestKind, testKind);
    for (std::size_t p = 0; p < points.size(); ++p) {
      const std::size_t at = Point(index, int(p));
      Put(at, points[p].hz);
      Put(at + 2, points[p].tenths);
      Put(at + 4, points[p].a);
      Put(at + 6, points[p].b);
      Put(at + 8, points[p].status);
    }
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  static std::size_t Point(int curve, int p) {
    return kCurveSize * curve + curve_layout::kPoints + curve_layout::kPointSize * p;
  }
  void Put(std::size_t at, int v) {
    // Only the low 16 bits are kept: -32767 is stored as 01 80.
    bytes_[at] = uint8_t(v);
    bytes_[at + 1] = uint8_t(uint16_t(v) >> 8);
  }
  std::vector<uint8_t> bytes_;
};

}  // namespace noah::records::testing
