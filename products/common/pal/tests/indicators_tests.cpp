// Acoustic indicators against the recording programmer: the amplitude and
// frequency rules both ways, page places by kind and version, refusals and
// the array forms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "layer_fixture.h"
#include "pal_messages.h"

namespace pal {
namespace {

using testing::PageOf;
using testing::RecordedTransfer;
using testing::Request;

constexpr const char* kUnsupported = "The connected product does not support this functionality. [TAVPL]";

// Builds the page that the layer reads at 0xF400 to learn the version, which it takes from byte
// 18. The remaining bytes stay zero.
std::vector<BYTE> Identity(BYTE version) {
  std::vector<BYTE> page(32, 0);
  page[18] = version;
  return page;
}

// The calls work on six tones at once, so a test that cares about one still has to supply valid
// arrays for all six.
struct Tones {
  double f[6] = {1000, 1000, 1000, 1000, 1000, 1000};
  int a[6] = {}, s[6] = {}, e[6] = {}, d[6] = {};
};

class IndicatorTest : public testing::LayerTest {
 protected:
  // Writes tone 0 (the others at 1000 Hz) and hands back the page written.
  std::vector<BYTE> Written(CPal& layer, double f, int amplitude) {
    Tones t;
    t.f[0] = f;
    t.a[0] = amplitude;
    EXPECT_EQ(layer.SetIndicator(programmer_.Get(), fLeft, 2, 6, t.f, t.a, t.s, t.e, t.d, VARIANT_TRUE, 99), S_OK);
    // Take also empties the record of transfers, so each call of this helper sees only its own.
    // The page is in the last transfer; without any, a zero page is returned so that the field
    // checks fail instead of reading past an empty vector.
    const auto transfers = Take();
    return transfers.empty() ? std::vector<BYTE>(32) : transfers.back().requests.at(0).data;
  }
  struct Read {
    double f[6] = {};
    LONG a[6] = {}, s[6] = {}, e[6] = {}, d[6] = {};
    LONG actual = 0;
    VARIANT_BOOL faded = 0;
    int duration = 0;
  };
  // The answer must be registered before the call. The sub-address has to be the one for indicator
  // 2, the same index that Written uses, for a page to make the round trip.
  Read ReadBack(CPal& layer, LONG subAddress, const std::vector<BYTE>& page) {
    programmer_->Answer(subAddress, page);
    Read r;
    EXPECT_EQ(
        layer.GetIndicator(programmer_.Get(), fLeft, 2, 6, r.f, r.a, r.s, r.e, r.d, &r.actual, &r.faded, &r.duration),
        S_OK);
    return r;
  }
};

// Amplitudes are corrected by a step that depends on the frequency band, added on writing and
// removed on reading. At 3000 Hz, 30 is stored as 32 and reads as 30 again. The field has six
// bits, so the 60 at 7000 Hz is stored as 63; reading takes off 13 and only 50 comes back.
TEST_F(IndicatorTest, AmplitudeAndFrequencyCorrections) {
  struct Case {
    int rate;
    double f;
    int amplitude;
    int stored;
    double storedF;  // the frequency whose coefficient is stored
    LONG read;
    double readF;
  };
  const Case cases[] = {
      {0, 7000, 60, 63, 7000, 50, 7000},                                     // capped band: 63 reads as 50
      {1, 4000, 10, 11, 4000, 10, 4000}, {0, 8000, 20, 44, 7990, 20, 8000},  // 8000 Hz does not fit the field at 16 kHz
      {0, 1000, 30, 30, 1000, 30, 1000},                                     // below the first band
      {0, 3000, 30, 32, 3000, 30, 3000},
  };
  for (const Case& c : cases) {
    CPal& layer = Layer(4, c.rate);
    const std::vector<BYTE> page = Written(layer, c.f, c.amplitude);
    // The rate decides both the band and the coefficient: rate 0 is 16 kHz and rate 1 is 32 kHz.
    const double fs = c.rate == 0 ? 16000 : 32000;
    EXPECT_EQ(testing::FieldOf(page, 204, 209), c.stored) << c.f;
    // The largest code where the rounding would pass the field's end.
    EXPECT_EQ(testing::FieldOf(page, 108, 123),
              std::min(std::lround(2 * std::sin(std::numbers::pi * c.storedF / fs) * 32768), 0xFFFFL))
        << c.f;
    EXPECT_EQ(testing::FieldOf(page, 240, 246), 99);
    EXPECT_EQ(testing::FieldOf(page, 247, 247), 1);
    const Read r = ReadBack(layer, 0x508, page);
    EXPECT_EQ(r.a[0], c.read) << c.f;
    EXPECT_NEAR(r.f[0], c.readF, 1.0) << c.f;  // read back over 2^15 - 1
    EXPECT_EQ(r.actual, 6);
    EXPECT_EQ(r.faded, VARIANT_TRUE);
    EXPECT_EQ(r.duration, 99);
  }
}

TEST_F(IndicatorTest, PagePlacesByKindAndVersion) {
  struct Case {
    int kind;
    BYTE version;
    LONG subAddress;
  };
  // All rows ask for indicator 3, so 0x50C is the plain place 0x500 | 4 x 3. Kind 1 moves with the
  // version, and 0x400 | 268 for kind 13 is again 0x50C.
  const Case cases[] = {{1, 2, 0x400 | 396}, {1, 0, 0x50C}, {13, 0, 0x400 | 268}, {14, 1, 0x400 | 468}, {5, 3, 0x50C}};
  for (const Case& c : cases) {
    CPal& layer = Layer(c.kind);
    programmer_->Answer(0xF400, Identity(c.version));
    Read r;
    ASSERT_EQ(
        layer.GetIndicator(programmer_.Get(), fRight, 3, 6, r.f, r.a, r.s, r.e, r.d, &r.actual, &r.faded, &r.duration),
        S_OK);
    // The identity page is read first because its version decides where the indicator page lies.
    EXPECT_EQ(Take(), (std::vector<RecordedTransfer>{{"ReadEx", 1, -1, {Request(176, 0xF400)}},
                                                     {"ReadEx", 1, -1, {Request(176, c.subAddress)}}}))
        << c.kind;
  }
  // Kind 1 without a version has eight indicators.
  CPal& layer = Layer(1);
  programmer_->Answer(0xF400, Identity(0));
  Read r;
  EXPECT_EQ(
      layer.GetIndicator(programmer_.Get(), fRight, 8, 6, r.f, r.a, r.s, r.e, r.d, &r.actual, &r.faded, &r.duration),
      kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), kUnsupported);
  // One transfer means that the index was refused after the version was known but before an
  // indicator page was read.
  EXPECT_EQ(Take().size(), 1u);

  // The sequence pages sit at 0x500 | 4 x index.
  CPal& sequence = Layer(6);
  const double f[4] = {500, 1000, 2000, 4000};
  const int tone[4] = {1, 2, 31, 4}, silence[4] = {5, 6, 7, 15};
  ASSERT_EQ(sequence.SetIndicator2(programmer_.Get(), fLeft, 3, 4, f, 40, tone, silence), S_OK);
  const auto written = Take();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].requests[0].subAddress, 0x50C);
  // The frequency is stored as a 16-bit fraction of the sample rate here, not as the sine
  // coefficient of the other page layout.
  EXPECT_EQ(testing::FieldOf(written[0].requests[0].data, 6, 21), 4096);  // 500 x 2^17 / 16000
  programmer_->Answer(0x50C, written[0].requests[0].data);
  double rf[6];
  int amplitude = 0;
  LONG rt[6], rs[6], actual = 0;
  // Four tones were written but six are asked for. All six places are filled, the last two with
  // zeros, so the uninitialised arrays are fully written.
  ASSERT_EQ(sequence.GetIndicator2(programmer_.Get(), fLeft, 3, 6, rf, &amplitude, rt, rs, &actual), S_OK);
  EXPECT_EQ(amplitude, 40);
  EXPECT_EQ(actual, 6);
  EXPECT_EQ(std::vector<double>(rf, rf + 6), (std::vector<double>{500, 1000, 2000, 4000, 0, 0}));
  EXPECT_EQ(std::vector<LONG>(rt, rt + 6), (std::vector<LONG>{1, 2, 31, 4, 0, 0}));
  EXPECT_EQ(std::vector<LONG>(rs, rs + 6), (std::vector<LONG>{5, 6, 7, 15, 0, 0}));
}

// The two page layouts exclude each other for these kinds: the first group refuses SetIndicator
// and the second SetIndicator2. The refusal comes before anything is sent to the programmer.
TEST_F(IndicatorTest, KindsWithoutThePageLayoutAreRefused) {
  Tones t;
  for (int kind : {0, 6, 9, 12}) {
    CPal& layer = Layer(kind);
    EXPECT_EQ(layer.SetIndicator(programmer_.Get(), fLeft, 0, 6, t.f, t.a, t.s, t.e, t.d, 0, 0), kPalDeviceError);
    EXPECT_EQ(com::TakeErrorDescription(), kUnsupported);
  }
  for (int kind : {1, 5, 10}) {
    CPal& layer = Layer(kind);
    EXPECT_EQ(layer.SetIndicator2(programmer_.Get(), fLeft, 0, 4, t.f, 1, t.a, t.a), kPalDeviceError);
    EXPECT_EQ(com::TakeErrorDescription(), kUnsupported);
  }
  EXPECT_TRUE(programmer_->Calls().empty());
}

TEST_F(IndicatorTest, ArrayForms) {
  CPal& layer = Layer(4);
  // Sub-address 0x504 belongs to indicator 1. The rest of the page is zero, so the frequency is
  // below the corrected bands and the code 33 reads back unchanged.
  programmer_->Answer(0x504, PageOf({{204, 209, 33}, {240, 246, 7}}));
  // A count below six still gets all six tones: the read writes six.
  com::SafeArray f, a, s, e, d;
  VARIANT_BOOL faded = 0;
  int duration = 0;
  ASSERT_EQ(layer.GetIndicatorSafe(programmer_.Get(), fLeft, 1, 4, f.Out(), a.Out(), s.Out(), e.Out(), d.Out(), &faded,
                                   &duration),
            S_OK);
  LONG upper = 0;
  SafeArrayGetUBound(a.Get(), 1, &upper);
  // The bound is the last index, so 5 stands for six elements although the call asked for 4.
  EXPECT_EQ(upper, 5);
  LONG index = 0, first = 0;
  SafeArrayGetElement(a.Get(), &index, &first);
  EXPECT_EQ(first, 33);
  EXPECT_EQ(duration, 7);
  // An out array that already holds one is refused.
  SAFEARRAY* held = d.Get();
  EXPECT_EQ(layer.GetIndicatorSafe(programmer_.Get(), fLeft, 1, 6, f.Out(), a.Out(), s.Out(), e.Out(), &held, &faded,
                                   &duration),
            MakeHResult(0x800A0005));
  // Clears the transfers of the reads above, since the checks below rely on an empty record to
  // show that nothing was sent.
  Take();

  auto vector = [](VARTYPE type, LONG lower, ULONG n) { return com::SafeArray(SafeArrayCreateVector(type, lower, n)); };
  com::SafeArray sf = vector(VT_R8, 0, 6), sa = vector(VT_I4, 0, 6), ss = vector(VT_I4, 0, 6), se = vector(VT_I4, 0, 6),
                 sd = vector(VT_I4, 0, 6), shifted = vector(VT_I4, 1, 6), shortOne = vector(VT_I4, 0, 5);
  // The calls take the address of an array pointer, so plain pointers are made here. The wrappers
  // still own the arrays, and these pointers must not be destroyed.
  SAFEARRAY *pf = sf.Get(), *pa = sa.Get(), *ps = ss.Get(), *pe = se.Get(), *pd = sd.Get(), *missing = nullptr;
  // A missing array makes the call succeed without writing anything; it is not an error.
  EXPECT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &pf, &pa, &ps, &pe, &missing, 0, 0, 6), S_OK);
  EXPECT_TRUE(programmer_->Calls().empty());
  SAFEARRAY* bad = shifted.Get();
  // This array also has six elements but runs from 1 to 6 instead of 0 to 5. Different bounds
  // count as a different size.
  EXPECT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &pf, &pa, &ps, &pe, &bad, 0, 0, 6),
            MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The arrays must be the same size.");
  EXPECT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &pf, &pa, &ps, &pe, &pd, 0, 0, 7),
            MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The array must be as large as specified.");
  // Five tones would leave the sixth to be read past the end.
  SAFEARRAY* five = shortOne.Get();
  // Detach hands the array over before the temporary wrapper destroys it, so these four must be
  // destroyed by hand below. The fifth stays with its wrapper and is left out of that loop.
  SAFEARRAY* fiveF = vector(VT_R8, 0, 5).Detach();
  SAFEARRAY *a5 = vector(VT_I4, 0, 5).Detach(), *s5 = vector(VT_I4, 0, 5).Detach(), *e5 = vector(VT_I4, 0, 5).Detach();
  // All five arrays have five elements, so they pass the comparison with each other. A count of -1
  // takes the size from the arrays, and it is the minimum of six that fails.
  EXPECT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &fiveF, &a5, &s5, &e5, &five, 0, 0, -1),
            MakeHResult(0x800A0005));
  EXPECT_EQ(com::TakeErrorDescription(), "The array must be as large as specified.");
  for (SAFEARRAY* made : {fiveF, a5, s5, e5}) SafeArrayDestroy(made);
  // Integers where doubles belong are refused, not read at the wrong size.
  SAFEARRAY* wrong = pa;
  EXPECT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &wrong, &pa, &ps, &pe, &pd, 0, 0, 6),
            MakeHResult(0x800A0005));
  EXPECT_TRUE(programmer_->Calls().empty());
  // The same count of -1 is accepted once the arrays hold six elements.
  ASSERT_EQ(layer.SetIndicatorSafe(programmer_.Get(), fLeft, 0, &pf, &pa, &ps, &pe, &pd, 0, 0, -1), S_OK);
  EXPECT_EQ(Take().back().requests[0].subAddress, 0x500);

  CPal& sequence = Layer(8);
  // The sequence layout needs only four tones, so arrays that would be too short for SetIndicator
  // are enough here.
  com::SafeArray f4 = vector(VT_R8, 0, 4), t4 = vector(VT_I4, 0, 4), s4 = vector(VT_I4, 0, 4);
  SAFEARRAY *pf4 = f4.Get(), *pt4 = t4.Get(), *ps4 = s4.Get();
  EXPECT_EQ(sequence.SetIndicator2Safe(programmer_.Get(), fLeft, 1, &pf4, 9, &pt4, &ps4, 4), S_OK);
  EXPECT_EQ(Take().back().requests[0].subAddress, 0x504);
}

TEST_F(IndicatorTest, PlayIsOneCommand) {
  CPal& layer = Layer(0);
  // Kind 0 refuses SetIndicator but can still play. The indicator number travels in the address
  // itself, 384 = 3 x 128, and the command carries no data.
  ASSERT_EQ(layer.PlayIndicator(programmer_.Get(), fRight, 3), S_OK);
  EXPECT_EQ(Take(), (std::vector<RecordedTransfer>{{"Write", 1, -1, {Request(16, 0x7800 | 384)}}}));
}

}  // namespace
}  // namespace pal
