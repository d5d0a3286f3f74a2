// Biquad design of the HX850 equalisers, front end and noise shaping.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "com/errorinfo.h"
#include "filter_design_hx850.h"
#include "product_params_hx850.h"

namespace hx850 {
namespace {

// Checks the biquad designers mainly by the response of the sections they produce, not by stored
// coefficients. Sections start as this pass-through, so a design that is skipped can be told from
// one that took effect. CodeOf turns a frequency into the table code a specification carries,
// Magnitude measures the result and IsIdentity recognises a section without effect. Refused
// settings are checked by both the returned code and the error text.
const FilterSectionHx850 kIdentity{0, 1.0, 0, 0, 0, 0};

// Evaluates the transfer function on the unit circle, where z stands for one sample of delay. The
// denominator's leading 1 is not stored, and D1 and D2 are added, not subtracted. The result is a
// linear ratio: at f = 0 it is (N0 + N1 + N2) / (1 + D1 + D2), which is 1 for the identity.
double Magnitude(const FilterSectionHx850& s, double f, double fs) {
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / fs);
  return std::abs((s.N0 + s.N1 * z + s.N2 * z * z) / (1.0 + s.D1 * z + s.D2 * z * z));
}

bool IsIdentity(const FilterSectionHx850& s) {
  return s.Enabled == 0 && s.N0 == 1.0 && s.N1 == 0 && s.N2 == 0 && s.D1 == 0 && s.D2 == 0;
}

// The match is exact, so f must be written just as the table holds it. A frequency that is not
// there gives -1, which is no valid code.
int CodeOf(double f) {
  for (int i = 0; i < kFreqTableACount; ++i)
    if (kFreqTableA[i] == f) return i;
  return -1;
}

TEST(DesignEqSection, SkippedDesignsLeaveTheIdentity) {
  // With 8000.0 in the context, the high-cut at 8000 Hz and the peak at 10000 Hz are both skipped,
  // though each lies below half of the 32000 design rate.
  const ConversionContextHx850 context{kHybrid35, 8000.0, nullptr};
  struct Case {
    const char* what;
    // The initialisers run kind, order, centre, depth, Q, raw. Kind 1 is the low-cut, 2 the peak
    // and 3 the high-cut.
    FilterSpecHx850 filt;
  } cases[] = {
      {"off", {0, 2, 40, 30, 10, 0}},
      {"low-cut at 10 Hz", {1, 2, 0, 0, 0, 0}},
      {"high-cut at the upper limit", {3, 2, CodeOf(8000), 0, 0, 0}},
      {"high-cut of order 0", {3, 0, CodeOf(2000), 0, 0, 0}},
      {"peak of 0 dB", {2, 0, CodeOf(1000), kZeroDepthCode, 10, 0}},
      {"peak above the limit", {2, 0, CodeOf(10000), 20, 10, 0}},
  };
  for (const Case& c : cases) {
    FilterSectionHx850 out = kIdentity;
    EXPECT_EQ(DesignEqSection(c.filt, 32000, context, out), S_OK) << c.what;
    EXPECT_TRUE(IsIdentity(out)) << c.what;
  }
}

TEST(DesignEqSection, PeakHasItsDepthAtTheCentre) {
  const ConversionContextHx850 context{kHybrid35, 16000.0, nullptr};
  for (int kind : {2, 5}) {
    // A depth code counts half decibels up from -30, so these give -30, -10, 10 and 30 dB. Code 60
    // would be 0 dB, which is skipped and would fail the Enabled check.
    for (int depth : {0, 40, 80, 120}) {
      // Kind 2 takes its centre as a table code, kind 5 as 50 Hz steps above 500 Hz. Step 30 is
      // 500 + 1500 = 2000 Hz, so both kinds are measured at the same frequency.
      const FilterSpecHx850 filt{kind, 0, kind == 2 ? CodeOf(2000) : 30, depth, 17, 0};
      const double f0 = kind == 2 ? 2000.0 : 500.0 + 50.0 * 30;
      FilterSectionHx850 out = kIdentity;
      ASSERT_EQ(DesignEqSection(filt, 32000, context, out), S_OK);
      EXPECT_EQ(out.Enabled, 1);
      EXPECT_NEAR(Magnitude(out, f0, 32000), std::pow(10.0, (-30.0 + 0.5 * depth) / 20), 1e-6) << kind << " " << depth;
    }
  }
}

TEST(DesignEqSection, CutsPassAndStopWhereTheyShould) {
  const ConversionContextHx850 context{kHybrid35, 8000.0, nullptr};
  for (int order : {1, 2}) {
    FilterSectionHx850 low = kIdentity, high = kIdentity;
    ASSERT_EQ(DesignEqSection({1, order, CodeOf(1000), 0, 0, 0}, 16000, context, low), S_OK);
    ASSERT_EQ(DesignEqSection({3, order, CodeOf(1000), 0, 0, 0}, 16000, context, high), S_OK);
    EXPECT_NEAR(Magnitude(low, 7000, 16000), 1.0, 0.02) << order;
    // The first order sets this bound: well below its corner such a filter passes about f /
    // corner, here 50 / 1000 = 0.05.
    EXPECT_LT(Magnitude(low, 50, 16000), 0.1) << order;
    EXPECT_NEAR(Magnitude(high, 10, 16000), 1.0, 1e-3) << order;
    EXPECT_LT(Magnitude(high, 7000, 16000), 0.2) << order;
    // Both corners lie near -3 dB for the Butterworth-like prototypes.
    EXPECT_NEAR(Magnitude(low, 1000, 16000), std::sqrt(0.5), 0.05) << order;
    EXPECT_NEAR(Magnitude(high, 1000, 16000), std::sqrt(0.5), 0.05) << order;
  }
}

TEST(DesignEqSection, Failures) {
  const ConversionContextHx850 context{kHybrid35, 8000.0, nullptr};
  FilterSectionHx850 out = kIdentity;
  EXPECT_EQ(DesignEqSection({1, 3, CodeOf(1000), 0, 0, 0}, 32000, context, out), kConversionErrorHx850);
  EXPECT_EQ(com::TakeErrorDescription(), "Unsupported filter order. [PAL]");
  // An unsupported order fails after the section has been marked enabled, whereas an unsupported
  // kind, below, leaves the section as it was.
  EXPECT_EQ(out.Enabled, 1) << "the caller discards the section";
  out = kIdentity;
  EXPECT_EQ(DesignEqSection({7, 0, 0, 0, 0, 0x1234}, 32000, context, out), kConversionErrorHx850);
  EXPECT_EQ(com::TakeErrorDescription(), "Unsupported filter type. [PAL]");
  EXPECT_TRUE(IsIdentity(out));
}

TEST(DesignFrontEnd, FeedbackCancellerAllPassFollowsTheRate) {
  for (double fs : {16000.0, 32000.0}) {
    FrontEndSettingsHx850 s;
    s.Mode = 4;
    s.Fs = fs;
    s.FeedbackCanceller = 1;
    s.CornerIndex = 25;
    s.NormIndex = 37;
    s.OffsetDb = 6.0;
    FilterSectionHx850 sections[3] = {kIdentity, kIdentity, kIdentity};
    ASSERT_EQ(DesignFrontEnd(s, {kHybrid35, fs / 2, nullptr}, sections), S_OK);
    // The coefficient is chosen by rate, with 24000 itself on the lower side. Both constants are
    // whole Q2.14 steps, 11121 / 16384 and 13472 / 16384, so the exact comparisons below hold.
    const double a = fs <= 24000 ? 0.67877197265625 : 0.822265625;
    EXPECT_EQ(sections[0].Enabled, 1);
    EXPECT_EQ(sections[0].N0, a);
    EXPECT_EQ(sections[0].D2, a);
    EXPECT_NEAR(Magnitude(sections[0], 1234, fs), 1.0, 1e-9) << "all-pass";
    // The offset section holds its gain at the normalisation frequency.
    EXPECT_EQ(sections[1].Enabled, 1);
    EXPECT_NEAR(Magnitude(sections[1], kFreqTableA[37], fs), std::pow(10.0, 0.3), 1e-9);
    EXPECT_TRUE(IsIdentity(sections[2]));
  }
}

// 60 dB would be a factor of 1000. N0 stops at 1.99 instead, below the 2 at which the Q2.14 range
// ends.
TEST(DesignFrontEnd, OffsetGainIsLimited) {
  FrontEndSettingsHx850 s;
  s.Mode = 3;
  s.CornerIndex = 25;
  s.NormIndex = 37;
  s.OffsetDb = 60.0;
  FilterSectionHx850 sections[3] = {kIdentity, kIdentity, kIdentity};
  ASSERT_EQ(DesignFrontEnd(s, {}, sections), S_OK);
  EXPECT_DOUBLE_EQ(sections[1].N0, 1.99);
}

TEST(DesignFrontEnd, CompensationSectionByMode) {
  FrontEndSettingsHx850 s;
  // Enabled is copied together with the coefficients. In mode 2 the section therefore takes N0 =
  // 0.5 and still reports 0, while modes 1 and 5 leave the identity in place.
  s.Compensation = {0, 0.5, 0.25, 0, 0.1, 0};
  struct Case {
    int mode;
    int enabled;
    double n0;
  } cases[] = {{1, 0, 1.0}, {2, 0, 0.5}, {5, 0, 1.0}};
  for (const Case& c : cases) {
    s.Mode = c.mode;
    FilterSectionHx850 sections[3] = {kIdentity, kIdentity, kIdentity};
    ASSERT_EQ(DesignFrontEnd(s, {}, sections), S_OK);
    EXPECT_EQ(sections[0].Enabled, c.enabled) << c.mode;
    EXPECT_EQ(sections[0].N0, c.n0) << c.mode;
  }
  s.Compensation.Enabled = 1;
  s.Mode = 9;
  FilterSectionHx850 sections[3] = {kIdentity, kIdentity, kIdentity};
  ASSERT_EQ(DesignFrontEnd(s, {}, sections), S_OK);
  EXPECT_EQ(sections[0].Enabled, 1);
  EXPECT_EQ(sections[0].N1, 0.25);
}

TEST(DesignFrontEnd, DirectionalCompensation) {
  EXPECT_NEAR(DirectionalDelay(10.0) * 1e6, 29.15, 0.01);
  // 29 us lies inside every product kind's limits, so the kind changes nothing.
  FilterSectionHx850 by[2][3];
  const int kinds[2] = {kHybrid35, 0};
  for (int k = 0; k < 2; ++k) {
    FrontEndSettingsHx850 s;
    s.Mode = 15;
    s.DirEnable = 1;
    s.LowFreqIndex = CodeOf(1000);
    for (auto& x : by[k]) x = kIdentity;
    ASSERT_EQ(DesignFrontEnd(s, {kinds[k], 8000.0, nullptr}, by[k]), S_OK);
    EXPECT_EQ(by[k][2].Enabled, 1);
  }
  // Exact equality is meant: with the same delay both kinds run the same arithmetic, so a
  // difference in any bit would show that a limit had acted.
  EXPECT_EQ(by[0][2].N0, by[1][2].N0);
  EXPECT_EQ(by[0][2].D1, by[1][2].D1);
  // Mode 2 with beta 0: the internal delay 0 is raised to 4 us by an unknown kind, not by kind 35.
  FilterSectionHx850 beta0[2][3];
  for (int k = 0; k < 2; ++k) {
    FrontEndSettingsHx850 s;
    s.Mode = 2;
    s.DirEnable = 1;
    s.LowFreqIndex = CodeOf(1000);
    for (auto& x : beta0[k]) x = kIdentity;
    ASSERT_EQ(DesignFrontEnd(s, {kinds[k], 8000.0, nullptr}, beta0[k]), S_OK);
  }
  // Both designs succeed, so the raised delay can be seen only in the coefficients.
  EXPECT_NE(beta0[0][2].N0, beta0[1][2].N0);
}

TEST(DesignNoiseFilters, CornersStagesAndSwitches) {
  const ConversionContextHx850 context{kHybrid35, 8000.0, nullptr};
  auto run = [&](int lc, int hc, int insertion, int type, int lcOrder, int hcOrder, FilterSectionHx850 sec[4],
                 FilterSpecHx850 out[4]) {
    // Entries 0 and 1 carry the low corner, 2 and 3 the high one. They go in with kind 0, and the
    // call itself assigns the kinds in out.
    FilterSpecHx850 specs[4] = {{0, 2, lc, 0, 0, 0}, {0, 2, lc, 0, 0, 0}, {0, 2, hc, 0, 0, 0}, {0, 2, hc, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) sec[i] = kIdentity;
    return DesignNoiseFilters(specs, 16000, insertion, type, lcOrder, hcOrder, context, sec, out);
  };
  FilterSectionHx850 sec[4];
  FilterSpecHx850 out[4];
  // Corners are compared as table codes: 40 above 39 is refused, while 40 against 40 passes below.
  EXPECT_EQ(run(40, 39, 1, 1, 1, 1, sec, out), kConversionErrorHx850);
  EXPECT_EQ(com::TakeErrorDescription(),
            "The low frequency corner cannot be higher than the high frequency corner. [PAL]");
  // An order argument of 1 switches on both stages of its side and 0 only the first. With 1 and 0
  // the kinds come out as 1, 1, 3, 0.
  ASSERT_EQ(run(40, 40, 1, 1, 1, 0, sec, out), S_OK) << "equal corners pass";
  EXPECT_EQ(sec[0].Enabled, 1);
  EXPECT_EQ(sec[1].Enabled, 1);
  EXPECT_EQ(sec[2].Enabled, 1);
  EXPECT_EQ(sec[3].Enabled, 0);
  const int kinds[4] = {1, 1, 3, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].Kind, kinds[i]) << i;
  ASSERT_EQ(run(10, 60, 0, 1, 1, 1, sec, out), S_OK);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sec[i].Enabled, 0) << i;
    // run resets sec but not out, which still held 1, 1, 3, 0 from the previous call. Zeros here
    // show that the call wrote them when insertion is off.
    EXPECT_EQ(out[i].Kind, 0) << i;
  }
}

}  // namespace
}  // namespace hx850
