// Acoustic indicators: the six-tone pages of device kinds 1, 4, 5, 13 and 14,
// the four-tone sequence pages of kinds 6 to 9, their array forms, and the
// command that plays one.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "device_arrays.h"
#include "device_requests.h"
#include "pal_bits.h"
#include "pal_device.h"
#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

// Packs acoustic indicators into device pages and unpacks them again, a page being a bit image
// with fixed field positions. The setters code tones into a BitImage and write its bytes as one
// page; the getters read that page and reverse the coding. Codes depend on the object's sample
// rate index, so a page has to be read under the rate it was written with. Six-tone calls also
// need the software interface version before they can address a page. The SAFEARRAY forms check
// and convert their arrays, then pass the work to the plain calls.
constexpr int kUnsupportedMessage = 60;
constexpr int kTones = 6;
constexpr int kSequenceTones = 4;
// Kind 1 parts without a software interface version have eight indicators.
constexpr int kMaxIndexWithoutVersion = 7;

bool HasSixTonePages(int kind) { return kind == 1 || kind == 4 || kind == 5 || kind == 13 || kind == 14; }
bool HasSequencePages(int kind) { return kind >= 6 && kind <= 9; }
// Index 0 means 16 kHz; any other index counts as 32 kHz.
double SampleRate(int index) { return index == 0 ? 16000.0 : 32000.0; }

// The page number sits above the two lowest bits, hence the factor 4: kind 13 with index 2 gives
// (2 + 64) * 4 = 264, ORed into the base. Kind 1 moves to pages from 96 once it reports a version
// above 0, and otherwise shares the plain index with kinds 4 and 5. Getter and setter both take
// their address from here, whatever the base constants' names say.
LONG SixTonePage(int kind, LONG version, int index) {
  if (kind == 1 && version > 0) return device::kIndicatorRead | ((index + 96) * 4);
  if (kind == 13) return device::kIndicatorRead | ((index + 64) * 4);
  if (kind == 14) return device::kIndicatorRead | ((index + 114) * 4);
  return device::kIndicatorWrite | (index * 4);
}

// The device raises the amplitude code of high tones; the table gives the
// step by the lower edge of each band. At 16 kHz the top three bands are
// capped at the field's largest code.
struct AmplitudeBand {
  // Inclusive lower edge in Hz. A table must list its edges in ascending order, because StepFor
  // keeps the last one that matches.
  double from;
  int step;
};
constexpr AmplitudeBand kBands32k[] = {{3000, 1}, {5500, 2}, {7200, 3}};
constexpr AmplitudeBand kBands16k[] = {{1500, 1}, {2750, 2}, {3600, 3},  {4250, 4},  {4800, 5},  {5250, 6}, {5500, 7},
                                       {5800, 8}, {6000, 9}, {6250, 10}, {6500, 14}, {7000, 20}, {7500, 24}};
// Has to stay equal to an edge of kBands16k, so that the cap begins exactly where a band does.
constexpr double kFirstCappedBand = 6500;
constexpr int kMaxAmplitude = 63;
// Stands for every amplitude that the cap has merged into code 63. At 16 kHz and 7000 Hz the step
// is 20, so amplitudes 43 to 63 are all stored as 63 and read back as 50.
constexpr int kCappedReading = 50;

struct AmplitudeStep {
  int step = 0;
  bool capped = false;
};

AmplitudeStep StepFor(double f, int rateIndex) {
  AmplitudeStep s;
  const bool narrow = rateIndex == 0;
  const auto bands = narrow ? std::span<const AmplitudeBand>(kBands16k) : std::span<const AmplitudeBand>(kBands32k);
  // The loop runs on past a match, so the highest edge not above f wins; below the first edge the
  // step stays 0. For 5600 Hz this gives step 7 at 16 kHz but step 2 at 32 kHz.
  for (const AmplitudeBand& band : bands)
    if (f >= band.from) s.step = band.step;
  s.capped = narrow && f >= kFirstCappedBand;
  return s;
}

int RaisedAmplitude(int amplitude, double f, int rateIndex) {
  const AmplitudeStep s = StepFor(f, rateIndex);
  const int raised = amplitude + s.step;
  return s.capped ? std::min(raised, kMaxAmplitude) : raised;
}

// Undoes RaisedAmplitude. The frequency comes from a quantized coefficient and can land just below
// a band edge, so it is rounded first: 2999.8 Hz becomes 3000 Hz and gets the same step 1 as when
// it was written at 32 kHz.
int LoweredAmplitude(int stored, double f, int rateIndex) {
  const AmplitudeStep s = StepFor(std::round(f), rateIndex);
  if (s.capped && stored == kMaxAmplitude) return kCappedReading;
  return stored - s.step;
}

// Six-tone page fields of tone m.
int StartBit(int m) { return 7 * m; }
// The blocks for six tones follow one another without gaps: starts in bits 0 to 41, ends 42 to 83,
// decays 84 to 107, coefficients 108 to 203 and amplitudes 204 to 239. Widening one field would
// shift all those after it.
int EndBit(int m) { return 7 * m + 42; }
int DecayBit(int m) { return 4 * m + 84; }
int CoefficientBit(int m) { return 16 * m + 108; }
int AmplitudeBit(int m) { return 6 * m + 204; }
constexpr int kDurationFirst = 240, kDurationLast = 246, kFadedBit = 247;
// At 16 kHz a coefficient of 8000 Hz (2.0) does not fit the field.
constexpr double kNyquist16k = 8000.0, kNearNyquist16k = 7990.0, kReadsAsNyquist16k = 7900.0;

constexpr int kMaxCoefficient = 0xFFFF;

// Tone-sequence page fields of tone g.
constexpr int kSequenceAmplitudeLast = 5;
// After the shared six-bit amplitude each tone takes 25 bits: 16 for the code, 5 for the length
// and 4 for the silence. Tone 1 thus has its code in bits 31 to 46, its length in 47 to 51 and its
// silence in 52 to 55.
int ToneCodeBit(int g) { return 25 * g + 6; }
int ToneLengthBit(int g) { return 25 * g + 22; }
int SilenceBit(int g) { return 25 * g + 27; }
// A code is frequency * 2^17 / sample rate, so 1000 Hz is 4096 at 32 kHz and 8192 at 16 kHz. The
// 16-bit field ends just below half the sample rate.
constexpr double kToneCodeScale = 131072.0;  // 2^17

struct SixTones {
  double frequency[kTones] = {};
  LONG amplitude[kTones] = {}, start[kTones] = {}, end[kTones] = {}, decay[kTones] = {};
  VARIANT_BOOL faded = VARIANT_FALSE;
  int duration = 0;
};

// Inverts the coefficient c = 2 * sin(pi * f / fs) that SetIndicator stores. Code 32767 gives c =
// 1, asin(0.5) = pi / 6 and so fs / 6, or about 5333 Hz at 32 kHz. A tone's frequency is decoded
// before its amplitude, because the amplitude step depends on it.
void DecodeSixTones(const DevicePage& bytes, int rateIndex, SixTones* t) {
  BitImage image;
  image.FromBytes(bytes.data(), int(bytes.size()));
  const double fs = SampleRate(rateIndex);
  for (int m = 0; m < kTones; ++m) {
    t->start[m] = image.Range(StartBit(m), StartBit(m) + 6).Get();
    t->end[m] = image.Range(EndBit(m), EndBit(m) + 6).Get();
    t->decay[m] = image.Range(DecayBit(m), DecayBit(m) + 3).Get();
    const double c = image.Range(CoefficientBit(m), CoefficientBit(m) + 15).Get() / 32767.0;
    // The largest code, 65535, divided by 32767 is slightly more than 2, and without the limit
    // asin would return a NaN.
    t->frequency[m] = std::asin(std::min(c / 2, 1.0)) * fs / std::numbers::pi;
    // SetIndicator stores 8000 Hz as 7990 Hz at this rate. Reading anything above 7900 Hz as 8000
    // Hz restores it, at the price that 7950 Hz also reads as 8000 Hz.
    if (rateIndex == 0 && t->frequency[m] > kReadsAsNyquist16k) t->frequency[m] = kNyquist16k;
    const int stored = image.Range(AmplitudeBit(m), AmplitudeBit(m) + 5).Get();
    t->amplitude[m] = LoweredAmplitude(stored, t->frequency[m], rateIndex);
  }
  t->duration = image.Range(kDurationFirst, kDurationLast).Get();
  t->faded = image.Cell(kFadedBit) ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

// The size argument is ignored: the five arrays must have room for six elements each. Results are
// decoded into a local SixTones and copied out at the end, so a failed call leaves the caller's
// outputs as they were.
HRESULT CPal::GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG /*max*/, double* frequency,
                           LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                           int* totalDuration) {
  if (!HasSixTonePages(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!frequency || !amplitude || !start || !end || !decay || !actual || !faded || !totalDuration) return E_POINTER;
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;
  LONG version = 0;
  // Without the version the page's place is not known.
  if (FAILED(hr = pal::ReadSWIntVersion(programmer, ear, &version))) return hr;
  // This test has to wait for the version, since a kind 1 device with a version accepts higher
  // indices. Without one, index 7 passes and index 8 is refused.
  if (kind_ == 1 && version == 0 && index > kMaxIndexWithoutVersion)
    return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  DevicePage page{};
  if (FAILED(hr = frame.AddRead(SixTonePage(kind_, version, index)))) return hr;
  if (FAILED(hr = frame.Read(std::span<DevicePage>(&page, 1)))) return hr;
  SixTones t;
  DecodeSixTones(page, sampleRateIndex_, &t);
  std::copy_n(t.frequency, kTones, frequency);
  std::copy_n(t.amplitude, kTones, amplitude);
  std::copy_n(t.start, kTones, start);
  std::copy_n(t.end, kTones, end);
  std::copy_n(t.decay, kTones, decay);
  *actual = kTones;
  *faded = t.faded;
  *totalDuration = t.duration;
  return S_OK;
}

// Reads six elements from each array, whatever count is passed. The page is built entirely from
// the arguments and is not merged with what the device holds.
HRESULT CPal::SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG /*n*/, const double* frequency,
                           const int* amplitude, const int* start, const int* end, const int* decay, VARIANT_BOOL faded,
                           int totalDuration) {
  if (!HasSixTonePages(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!frequency || !amplitude || !start || !end || !decay) return E_POINTER;
  double f[kTones];
  int raised[kTones];
  for (int m = 0; m < kTones; ++m) {
    // Applies to exactly 8000 Hz. The replacement is made before the amplitude step and the
    // coefficient are worked out, so both use the same frequency.
    f[m] = sampleRateIndex_ == 0 && frequency[m] == kNyquist16k ? kNearNyquist16k : frequency[m];
    raised[m] = RaisedAmplitude(amplitude[m], f[m], sampleRateIndex_);
  }
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;
  LONG version = 0;
  if (FAILED(hr = pal::ReadSWIntVersion(programmer, ear, &version))) return hr;
  if (kind_ == 1 && version == 0 && index > kMaxIndexWithoutVersion)
    return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  const double fs = SampleRate(sampleRateIndex_);
  BitImage image;
  for (int m = 0; m < kTones; ++m) {
    image.Range(StartBit(m), StartBit(m) + 6).Set(start[m]);
    image.Range(EndBit(m), EndBit(m) + 6).Set(end[m]);
    image.Range(DecayBit(m), DecayBit(m) + 3).Set(decay[m]);
    const double c = 2 * std::sin(std::numbers::pi * f[m] / fs);
    // Near half the sample rate the code would round past the field and wrap
    // to 0 Hz: it stays at the largest code.
    const int code = QuantizeFixed(c, 17, 15, true, 0);
    image.Range(CoefficientBit(m), CoefficientBit(m) + 15).Set(std::min(code, kMaxCoefficient));
    image.Range(AmplitudeBit(m), AmplitudeBit(m) + 5).Set(raised[m]);
  }
  image.Range(kDurationFirst, kDurationLast).Set(totalDuration);
  // The bit is set for VARIANT_TRUE (-1) alone; another nonzero value, such as 1, is stored as not
  // faded.
  image.Cell(kFadedBit) = faded == VARIANT_TRUE ? 1 : 0;
  DevicePage page{};
  image.ToBytes(page.data(), int(page.size()));
  if (FAILED(hr = frame.Add(device::kWritePage, SixTonePage(kind_, version, index), page))) return hr;
  return frame.Write();
}

// A page holds four tones, yet six elements are written to each array: the last two are zero and
// the reported count is six. The caller's arrays must be that long, as the size argument is
// ignored.
HRESULT CPal::GetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG /*max*/, double* frequency,
                            int* amplitude, LONG* toneLength, LONG* silenceLength, LONG* actual) {
  if (!HasSequencePages(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!frequency || !amplitude || !toneLength || !silenceLength || !actual) return E_POINTER;
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kIndicatorWrite | (index * 4), &page);
  if (FAILED(hr)) return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  const double fs = SampleRate(sampleRateIndex_);
  for (int g = 0; g < kTones; ++g) {
    const bool tone = g < kSequenceTones;
    frequency[g] = tone ? image.Range(ToneCodeBit(g), ToneCodeBit(g) + 15).Get() * fs / kToneCodeScale : 0.0;
    toneLength[g] = tone ? image.Range(ToneLengthBit(g), ToneLengthBit(g) + 4).Get() : 0;
    silenceLength[g] = tone ? image.Range(SilenceBit(g), SilenceBit(g) + 3).Get() : 0;
  }
  *amplitude = image.Range(0, kSequenceAmplitudeLast).Get();
  *actual = kTones;
  return S_OK;
}

// Unlike the getter, this touches only the first four elements of each array.
HRESULT CPal::SetIndicator2(IProgrammer2* programmer, EarConstants ear, int index, LONG /*n*/, const double* frequency,
                            int amplitude, const int* toneLength, const int* silenceLength) {
  if (!HasSequencePages(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!frequency || !toneLength || !silenceLength) return E_POINTER;
  const double fs = SampleRate(sampleRateIndex_);
  BitImage image;
  image.Range(0, kSequenceAmplitudeLast).Set(amplitude);
  for (int g = 0; g < kSequenceTones; ++g) {
    // Adding 0.5 before truncation rounds a positive code to the nearest integer. At 32 kHz, 440
    // Hz gives 1802.24, is stored as 1802 and reads back as about 439.94 Hz.
    image.Range(ToneCodeBit(g), ToneCodeBit(g) + 15)
        .Set(int(TruncateTowardZero(frequency[g] * kToneCodeScale / fs + 0.5)));
    image.Range(ToneLengthBit(g), ToneLengthBit(g) + 4).Set(toneLength[g]);
    image.Range(SilenceBit(g), SilenceBit(g) + 3).Set(silenceLength[g]);
  }
  DevicePage page{};
  image.ToBytes(page.data(), int(page.size()));
  return SendDeviceRequest(programmer, ear, device::kWritePage, device::kIndicatorWrite | (index * 4), page);
}

HRESULT CPal::GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                               SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                               VARIANT_BOOL* faded, int* totalDuration) {
  for (SAFEARRAY** out : {frequency, amplitude, start, end, decay})
    if (const HRESULT hr = OutArray::Check(out); FAILED(hr)) return hr;
  // GetIndicator writes six elements whatever max says, which is why kTones is given beside max.
  OutArray f(VT_R8, max, kTones), a(VT_I4, max, kTones), s(VT_I4, max, kTones), e(VT_I4, max, kTones),
      d(VT_I4, max, kTones);
  for (const OutArray* made : {&f, &a, &s, &e, &d})
    if (FAILED(made->Status())) return E_OUTOFMEMORY;
  LONG actual = 0;
  HRESULT hr = GetIndicator(programmer, ear, index, max, f.Data<double>(), a.Data<LONG>(), s.Data<LONG>(),
                            e.Data<LONG>(), d.Data<LONG>(), &actual, faded, totalDuration);
  if (FAILED(hr)) return hr;
  const std::pair<OutArray*, SAFEARRAY**> hand[] = {
      {&f, frequency}, {&a, amplitude}, {&s, start}, {&e, end}, {&d, decay}};
  // Arrays are handed over one by one after a successful read. If one fails, those before it have
  // already gone to the caller.
  for (auto [made, out] : hand)
    if (FAILED(hr = made->Hand(out, actual))) return hr;
  return S_OK;
}

HRESULT CPal::GetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                                int* amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength) {
  for (SAFEARRAY** out : {frequency, toneLength, silenceLength})
    if (const HRESULT hr = OutArray::Check(out); FAILED(hr)) return hr;
  OutArray f(VT_R8, max, kTones), t(VT_I4, max, kTones), s(VT_I4, max, kTones);
  for (const OutArray* made : {&f, &t, &s})
    if (FAILED(made->Status())) return E_OUTOFMEMORY;
  LONG actual = 0;
  HRESULT hr =
      GetIndicator2(programmer, ear, index, max, f.Data<double>(), amplitude, t.Data<LONG>(), s.Data<LONG>(), &actual);
  if (FAILED(hr)) return hr;
  const std::pair<OutArray*, SAFEARRAY**> hand[] = {{&f, frequency}, {&t, toneLength}, {&s, silenceLength}};
  for (auto [made, out] : hand)
    if (FAILED(hr = made->Hand(out, actual))) return hr;
  return S_OK;
}

HRESULT CPal::SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                               SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                               VARIANT_BOOL faded, int totalDuration, LONG n) {
  auto in = [](SAFEARRAY** a) { return a ? *a : nullptr; };
  bool present = false;
  HRESULT hr = CheckInArrays({in(frequency), in(amplitude), in(start), in(end), in(decay)}, &n, kTones, &present);
  // When the check succeeds but reports no arrays, its status is returned and nothing is written
  // to the device. The copies below dereference the array pointers and rely on this exit.
  if (FAILED(hr) || !present) return hr;
  std::vector<double> f;
  std::vector<int> a, s, e, d;
  if (FAILED(hr = CopyInArray(*frequency, kTones, &f)) || FAILED(hr = CopyInArray(*amplitude, kTones, &a)) ||
      FAILED(hr = CopyInArray(*start, kTones, &s)) || FAILED(hr = CopyInArray(*end, kTones, &e)) ||
      FAILED(hr = CopyInArray(*decay, kTones, &d)))
    return hr;
  return SetIndicator(programmer, ear, index, n, f.data(), a.data(), s.data(), e.data(), d.data(), faded,
                      totalDuration);
}

// Asks for four elements per array, matching what SetIndicator2 reads, although the getter returns
// six.
HRESULT CPal::SetIndicator2Safe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                int amplitude, SAFEARRAY** toneLength, SAFEARRAY** silenceLength, LONG n) {
  auto in = [](SAFEARRAY** a) { return a ? *a : nullptr; };
  bool present = false;
  HRESULT hr = CheckInArrays({in(frequency), in(toneLength), in(silenceLength)}, &n, kSequenceTones, &present);
  if (FAILED(hr) || !present) return hr;
  std::vector<double> f;
  std::vector<int> t, s;
  if (FAILED(hr = CopyInArray(*frequency, kSequenceTones, &f)) ||
      FAILED(hr = CopyInArray(*toneLength, kSequenceTones, &t)) ||
      FAILED(hr = CopyInArray(*silenceLength, kSequenceTones, &s)))
    return hr;
  return SetIndicator2(programmer, ear, index, n, f.data(), amplitude, t.data(), s.data());
}

// The index starts at bit 7 of the command word, so index 3 adds 384. The device kind is not
// checked here, unlike in the page calls.
HRESULT CPal::PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) {
  return SendDeviceRequest(programmer, ear, device::kCommand, device::kPlayIndicator | (index * 128));
}

}  // namespace pal
