// The response primitives against the values they are defined by.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "internal/response.h"
#include "pal_bits.h"

namespace pal {
namespace {

// A code holds a 5-bit two's complement exponent above a 6-bit mantissa fraction. For 1.5 the
// exponent is 0 and the fraction 0.5 x 64 = 32; for 1.995 it is 63.68, which rounds to 64 and so
// gives the code of 2.0.
TEST(LogCodeTest, Vectors) {
  struct Case {
    double x;
    int code;
  } const cases[] = {
      {1.0, 0},               // exponent 0, mantissa 0
      {2.0, 1 << 6},          // exponent 1
      {1.5, 32},              // mantissa half way
      {1.995, 1 << 6},        // mantissa rounds to 64 and carries into the exponent
      {0.5, (-1 & 31) << 6},  // negative exponent, two's complement
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeLogCode(c.x), c.code) << c.x;
  // Zero and negative inputs have no logarithm, so they share the code of the tiny positive value
  // 1e-6.
  EXPECT_EQ(EncodeLogCode(0.0), EncodeLogCode(1e-6));
  EXPECT_EQ(EncodeLogCode(-3.0), EncodeLogCode(1e-6));
}

TEST(LogCodeTest, DecodeInvertsEncodeWithinOneMantissaStep) {
  // From -90 to 90 dB the exponent runs from -15 to 14, which stays inside the 5-bit range of -16
  // to 15.
  for (double db = -90.0; db <= 90.0; db += 0.7) {
    const double x = std::pow(10.0, db / 20.0);
    const double back = DecodeLogCode(EncodeLogCode(x));
    // Rounding is off by at most half a mantissa step, 1/128, and the mantissa is at least 1, so
    // the relative error has the same bound.
    EXPECT_NEAR(back / x, 1.0, 1.0 / 128.0 + 1e-12) << db;
  }
  EXPECT_LT(DecodeLogCode(0x400), 1.0);  // bit 10: negative exponent
  EXPECT_DOUBLE_EQ(DecodeLogCode(0x400), std::ldexp(1.0, -16));
}

TEST(BandPositionTest, Vectors) {
  struct Case {
    double f;
    int band;
    bool lowerHalf;
  } const cases[] = {{1000.0, 8, true}, {990.0, 8, false}, {40.0, 1, true}, {8001.0, 64, true}};
  // With 125 Hz spacing, 990 Hz lies at 7.92: it rounds to band 8, and its fraction is not below
  // one half. 40 Hz lies at 0.32, yet band 1 is expected, not band 0.
  for (const auto& c : cases) {
    const BandPosition p = LocateBand(c.f, 125.0, 65, 0);
    EXPECT_EQ(p.band, c.band) << c.f;
    EXPECT_EQ(p.lowerHalf, c.lowerHalf) << c.f;
  }
  EXPECT_EQ(LocateBand(12000.0, 125.0, 129, 1).band, 96);  // the wide limit is 16 kHz
}

TEST(SmoothAcrossBandsTest, MiddleAndBothEnds) {
  const double constant[7] = {2, 2, 2, 2, 2, 2, 2};
  // The factor 3.7075... is 1 + 2 x (w1 + w2 + w3) with the weights below. Times the scale it is
  // about 1.0002, so a flat input comes back very slightly raised.
  EXPECT_NEAR(SmoothAcrossBands(constant, 10, 65), 2.0 * 3.70755261921222 * 0.2697734833, 1e-12);
  const double ramp[7] = {1, 2, 3, 4, 5, 6, 7};
  const double w1 = 0.81643866627066, w2 = 0.4242774566474, w3 = 0.11306018668805;
  // At band 0 each upper neighbour counts twice; at the last band each lower one.
  EXPECT_NEAR(SmoothAcrossBands(ramp, 0, 65), (4 + 2 * (w1 * 5 + w2 * 6 + w3 * 7)) * 0.2697734833, 1e-12);
  EXPECT_NEAR(SmoothAcrossBands(ramp, 64, 65), (4 + 2 * (w1 * 3 + w2 * 2 + w3 * 1)) * 0.2697734833, 1e-12);
  // Band 1 has one lower neighbour, so w1 takes 3 + 5 = 8, while the two missing ones are replaced
  // by their upper mirrors 6 and 7.
  EXPECT_NEAR(SmoothAcrossBands(ramp, 1, 65), (4 + w1 * 8 + 2 * w2 * 6 + 2 * w3 * 7) * 0.2697734833, 1e-12);
  // As weights per band, at every position from the first band to the last.
  const double uneven[7] = {0.3, 1.7, 0.02, 2.5, 0.9, 1.1, 0.6};
  // The positions cover zero to three missing neighbours at either end, plus the middle.
  for (int c : {0, 1, 2, 3, 30, 61, 62, 63, 64}) {
    double weights[7], sum = 0.0;
    SmoothingWeights(c, 65, weights);
    for (int i = 0; i < 7; ++i) sum += weights[i] * uneven[i];
    EXPECT_NEAR(sum, SmoothAcrossBands(uneven, c, 65), 1e-12) << c;
  }
}

TEST(GraphPointTest, BiquadMagnitudeMatchesTheTransferFunction) {
  GraphPoint p;
  for (double f : {100.0, 1000.0, 3333.0, 7000.0}) {
    ComputeGraphPoint(p, f, 0, 0);
    const double b[3] = {0.5, -0.3, 0.1}, a[2] = {-0.9, 0.4};
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / 16000.0);
    const auto h = (b[0] + b[1] * z1 + b[2] * z1 * z1) / (1.0 + a[0] * z1 + a[1] * z1 * z1);
    EXPECT_NEAR(BiquadMagnitude(p, b[0], b[1], b[2], a[0], a[1]), std::abs(h), 1e-9) << f;
  }
  // With the third argument 0 the rate is 16 kHz and 8000 Hz is pulled back to 7999; with 1 the
  // rate is 32 kHz and it stays.
  ComputeGraphPoint(p, 8000.0, 0, 0);
  EXPECT_EQ(p.frequency, 7999.0);
  ComputeGraphPoint(p, 8000.0, 1, 79);
  EXPECT_EQ(p.frequency, 8000.0);
  EXPECT_NEAR(p.cosTapsW, std::cos(78 * 2 * M_PI * 8000.0 / 32000.0), 1e-9);
}

TEST(CompressorCurveTest, SegmentsAndSquelch) {
  CompressorCurve c;
  c.G0 = 10.0;
  c.TL = 0.01;
  c.L2 = std::log2(0.01);
  c.TU = 0.1;
  c.s = -0.5;
  c.GH = 10.0 * std::pow(10.0, -0.5);  // continuous at TU
  EXPECT_DOUBLE_EQ(ChannelIoGain(0.001, 1.0, c), 10.0);
  // Between TL and TU the gain is G0 x (level / TL)^s, so just below TU it nearly reaches GH,
  // about 3.16.
  EXPECT_NEAR(ChannelIoGain(0.0999999, 1.0, c), c.GH, 1e-5);
  EXPECT_DOUBLE_EQ(ChannelIoGain(1.0, 1.0, c), c.GH);
  c.squelch = true;
  c.TE = 0.001;
  c.k = 1.0 / 0.001 / 524288.0;
  c.ER = 0.5;  // 1:2 expansion below the knee
  // The second level, 0.0005, is half of TE, which halves G0 to 5. The first level would give
  // about 4.47 on the compression segment, but it plays no part here.
  EXPECT_NEAR(ChannelIoGain(0.05, 0.0005, c), 10.0 * 0.5, 1e-9);
  EXPECT_NEAR(WidebandIoGain(0.0005, c), 5.0, 1e-9);
}

TEST(TransducerCurveTest, InterpolatesInLogFrequencyAndClampsAtTheEnds) {
  // The array starts with its point count, followed by pairs of frequency and value.
  const double curve[] = {3, 100.0, 0.0, 1000.0, 10.0, 10000.0, -10.0};
  const TransducerCurve t(curve);
  EXPECT_EQ(CurveValue(t, 50.0), 0.0);
  EXPECT_EQ(CurveValue(t, 20000.0), -10.0);
  EXPECT_EQ(CurveValue(t, 1000.0), 10.0);
  // The geometric mean of two frequencies is their midpoint on a log axis, so the result is the
  // plain average: (10 - 10) / 2 = 0.
  EXPECT_NEAR(CurveValue(t, std::sqrt(1000.0 * 10000.0)), 0.0, 1e-12);
  EXPECT_NEAR(CurveValue(t, std::sqrt(100.0 * 1000.0)), 5.0, 1e-12);
  const double one[] = {1, 500.0, 7.5};
  for (double f : {10.0, 500.0, 9000.0}) EXPECT_EQ(CurveValue(TransducerCurve(one), f), 7.5);
  // A curve of one point must give its value without using its frequency, which here is not a
  // number.
  const double unknown[] = {1, std::nan(""), 7.5};
  for (double f : {10.0, 500.0, 9000.0}) EXPECT_EQ(CurveValue(TransducerCurve(unknown), f), 7.5);
}

TEST(BandFilterTest, PrototypeShiftedPerBand) {
  const double y[] = {0.0, 0.5, 1.0, 0.5, 0.0};
  // The five samples stand at offsets -10, -5, 0, 5 and 10 Hz from a band's centre. An offset of
  // 2.5 Hz falls midway between 1.0 and 0.5, hence 0.75.
  const BandPrototype proto{y, 5, -10.0, 5.0};
  double r[3];
  BandFilterResponses(102.5, 3, 100.0, proto, r);
  EXPECT_DOUBLE_EQ(r[0], 0.0);   // 102.5 Hz lies beyond band 0's prototype
  EXPECT_DOUBLE_EQ(r[1], 0.75);  // 2.5 Hz above band 1's centre
  EXPECT_DOUBLE_EQ(r[2], 0.0);
}

TEST(DelayCodeTest, CodesGiveTheDelayBack) {
  for (int kind : {1, 6}) {
    for (int wide : {0, 1}) {
      for (double t : {10.0, 14.58, 37.0, 60.0}) {
        const DelayCode code = FractionalDelayCode(t, wide, kind);
        EXPECT_NEAR(DelayFromCode(code, wide, kind), t, 0.5) << kind << " " << wide << " " << t;
      }
    }
  }
  // 100 microseconds at 16 kHz are 1.6 samples: one whole sample, and 0.6 x 32767 = 19660 for c2.
  // The two coefficients add up to 32767.
  const DelayCode linear = FractionalDelayCode(100.0, 0, 1);  // 1.6 samples
  EXPECT_EQ(linear.samples, 1);
  EXPECT_EQ(linear.c2, 19660);
  EXPECT_EQ(linear.c1, 32767 - 19660);
  EXPECT_EQ(FractionalDelayCode(0.0, 0, 8).samples, 1);  // the allpass never goes below 1.01 samples
}

TEST(FilterTransformTest, AnalogToBiquadKeepsDcAndPrewarpedCorner) {
  // A second-order analog low-pass at 1 kHz: unity at DC, |H| = Q at the corner.
  const double w0 = 2 * M_PI * 1000.0, q = 0.7071;
  const AnalogSection lowpass{0.0, 0.0, w0 * w0, w0 / q, w0 * w0};
  double s[5] = {};
  // The bilinear transform bends the frequency axis, so the 1000 Hz argument pins the corner where
  // the analog section has it.
  ASSERT_TRUE(AnalogToBiquad(lowpass, 1000.0, 16000.0, s));
  GraphPoint p;
  ComputeGraphPoint(p, 1e-3, 0, 0);
  EXPECT_NEAR(BiquadMagnitude(p, s[0], s[1], s[2], s[3], s[4]), 1.0, 1e-6);
  ComputeGraphPoint(p, 1000.0, 0, 0);
  EXPECT_NEAR(BiquadMagnitude(p, s[0], s[1], s[2], s[3], s[4]), q, 1e-6);

  // The transform overwrites its last two arguments, so it works on copies and s stays as the
  // reference.
  double a1 = s[3], a2 = s[4];
  TransformLowpassDenominator(0.5, 0.5, a1, a2);  // same corner: unchanged
  EXPECT_NEAR(a1, s[3], 1e-12);
  EXPECT_NEAR(a2, s[4], 1e-12);
}

}  // namespace
}  // namespace pal
