// Acoustic indicators: up to eight melodies of six tones the processor
// stores and plays as user feedback, and the fade of its audio.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "../pal_object_hx850.h"
#include "device_arrays.h"
#include "device_frame_hx850.h"

namespace hx850 {

using internal::DeviceFrameHx850;

namespace {

// Converts indicators between arrays of six tones and the packed bit image the device stores, and
// sends the commands that play them or fade the audio. SetIndicator and GetIndicator are inverses
// as far as rounding and the amplitude cap allow, so their bit ranges, frequency formula and
// amplitude boost must change together. The Safe versions check and convert SAFEARRAY arguments
// around those two. The sample rate chosen by SampleRateIndex affects both frequency and boost, so
// an indicator has to be read at the rate it was written for.
constexpr int kTones = 6;
constexpr int kLargestAmplitude = 63;

// Indicators are 16 apart and share one address for reading and writing, so index 2 is at 1060.
// The index is not range-checked here.
CommandWord IndicatorRead(int index) { return {248, 1028 + 16 * index}; }
CommandWord IndicatorWrite(int index) { return {56, 1028 + 16 * index}; }

// What the device adds to an amplitude at a frequency, so that tones of one
// amplitude sound alike; `cap` tells whether the sum stops at 63.
int AmplitudeBoost(double f, int fs, bool* cap) {
  *cap = false;
  // At 32 kHz the boost is at most 3 and the cap is not reported.
  if (fs == 32000) return f >= 7200 ? 3 : f >= 5500 ? 2 : f >= 3000 ? 1 : 0;
  if (f >= 6500) {
    *cap = true;
    return f >= 7500 ? 24 : f >= 7000 ? 20 : 14;
  }
  // Descending, so the first match is the highest threshold reached: 5000 Hz stops at 4800,
  // position 5, and gives a boost of 5.
  constexpr double kFrom[] = {6250, 6000, 5800, 5500, 5250, 4800, 4250, 3600, 2750, 1500};
  for (int i = 0; i < 10; ++i)
    if (f >= kFrom[i]) return 10 - i;
  return 0;
}

}  // namespace

// Reads one indicator and unpacks it. The five arrays must have room for six elements, since the
// unnamed count is ignored. The outputs are not written until the device has answered.
HRESULT CPalHx850::GetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG, double* frequency,
                                LONG* amplitude, LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded,
                                int* totalDuration) {
  if (!frequency || !amplitude || !start || !end || !decay || !actual || !faded || !totalDuration) return E_POINTER;
  DeviceFrameHx850 frame;
  pal::BitImage image;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr) || FAILED(hr = frame.AddRead(IndicatorRead(index))) ||
      FAILED(hr = frame.ReadEx(kCommandMemoryNumber)) || FAILED(hr = frame.CommandAnswer(1, &image)))
    return hr;
  const int fs = state_.SampleRateIndex == 1 ? 32000 : 16000;
  for (int t = 0; t < kTones; ++t) {
    // The image holds six 7-bit starts from bit 0, six 7-bit ends from 42, six 4-bit decays from
    // 84, six 16-bit frequency coefficients from 108 and six 6-bit amplitudes from 204, then the
    // duration and the fade flag.
    start[t] = image.Range(7 * t, 7 * t + 6).Get();
    end[t] = image.Range(42 + 7 * t, 48 + 7 * t).Get();
    decay[t] = image.Range(84 + 4 * t, 87 + 4 * t).Get();
    const int k = image.Range(108 + 16 * t, 123 + 16 * t).Get();
    // Inverts the coefficient 2 sin(pi f / fs). A stored 65535 would give slightly more than 1,
    // outside the domain of asin, hence the limit. A tone written as 1000 Hz at 16 kHz is stored
    // as 12785 and reads back as about 999.996.
    double f = std::asin(std::min(k / 32767.0 / 2.0, 1.0)) * fs / std::numbers::pi;
    // The top of the range is reported as 8000, the counterpart of the 7990 substitution in
    // SetIndicator.
    if (fs == 16000 && f > 7900) f = 8000;
    frequency[t] = f;
    int a = image.Range(204 + 6 * t, 209 + 6 * t).Get();
    bool cap = false;
    // Rounding puts a frequency that decoded just under a threshold back on the step used when it
    // was written.
    const int boost = AmplitudeBoost(std::round(f), fs, &cap);
    // A capped 63 no longer tells which amplitude was written, so a fixed 50 stands for it. At
    // 7000 Hz the boost is 20: a stored 50 reads as 30, but a stored 63 reads as 50.
    a = cap && a == kLargestAmplitude ? 50 : a - boost;
    amplitude[t] = a;
  }
  *totalDuration = image.Range(240, 246).Get();
  *faded = image.Cell(247) ? VARIANT_TRUE : VARIANT_FALSE;
  *actual = kTones;
  return S_OK;
}

// Packs six tones whatever the unnamed count says, so each array must hold six elements. The
// indicator is sent as one block, replacing the stored tones together.
HRESULT CPalHx850::SetIndicator(IProgrammer2* programmer, EarConstants ear, int index, LONG, const double* frequency,
                                const int* amplitude, const int* start, const int* end, const int* decay,
                                VARIANT_BOOL faded, int totalDuration) {
  if (!frequency || !amplitude || !start || !end || !decay) return E_POINTER;
  const int fs = state_.SampleRateIndex == 1 ? 32000 : 16000;
  pal::BitImage image;
  for (int t = 0; t < kTones; ++t) {
    double f = frequency[t];
    if (fs == 16000 && f == 8000) f = 7990;
    bool cap = false;
    int a = amplitude[t] + AmplitudeBoost(f, fs, &cap);
    // Below 6500 Hz, and at 32 kHz, the sum is not limited, so callers must keep it within the
    // six-bit field. At 5000 Hz, with a boost of 5, the largest amplitude that fits is 58.
    if (cap) a = std::min(a, kLargestAmplitude);
    // Near half the sample rate the coefficient would wrap to 0; keep it at the top.
    std::int64_t k =
        pal::TruncateTowardZero(2.0 * std::sin(std::numbers::pi * f / fs) * 32768.0 + (f > 0 ? 0.5 : -0.5));
    // At 16 kHz, 7990 Hz rounds to 65536, one past the field, and becomes 65534. GetIndicator
    // decodes that as a sine of exactly 1, which is 8000 Hz.
    if (k > 0xFFFF) k = 65534;
    image.Range(7 * t, 7 * t + 6).Set(start[t]);
    image.Range(42 + 7 * t, 48 + 7 * t).Set(end[t]);
    image.Range(84 + 4 * t, 87 + 4 * t).Set(decay[t]);
    image.Range(108 + 16 * t, 123 + 16 * t).Set(int(k & 0xFFFF));
    image.Range(204 + 6 * t, 209 + 6 * t).Set(a);
  }
  image.Range(240, 246).Set(totalDuration);
  // Only VARIANT_TRUE, which is -1, sets the flag; another non-zero value stores 0.
  image.Cell(247) = faded == VARIANT_TRUE ? 1 : 0;
  return internal::SendCommandHx850(programmer, ear, IndicatorWrite(index), internal::ToBlock(image));
}

// Checks the output pointers and allocates the arrays before contacting the device, so those
// failures cause no traffic. GetIndicator itself checks faded and totalDuration for null.
HRESULT CPalHx850::GetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, LONG max,
                                    SAFEARRAY** frequency, SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end,
                                    SAFEARRAY** decay, VARIANT_BOOL* faded, int* totalDuration) {
  for (SAFEARRAY** out : {frequency, amplitude, start, end, decay})
    if (const HRESULT hr = pal::OutArray::Check(out); FAILED(hr)) return hr;
  pal::OutArray f(VT_R8, max, kTones), a(VT_I4, max, kTones), s(VT_I4, max, kTones), e(VT_I4, max, kTones),
      d(VT_I4, max, kTones);
  for (const pal::OutArray* v : {&f, &a, &s, &e, &d})
    if (FAILED(v->Status())) return v->Status();
  LONG count = 0;
  HRESULT hr = GetIndicator(programmer, ear, index, max, f.Data<double>(), a.Data<LONG>(), s.Data<LONG>(),
                            e.Data<LONG>(), d.Data<LONG>(), &count, faded, totalDuration);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = f.Hand(frequency, count)) || FAILED(hr = a.Hand(amplitude, count)) ||
      FAILED(hr = s.Hand(start, count)) || FAILED(hr = e.Hand(end, count)) || FAILED(hr = d.Hand(decay, count)))
    return hr;
  return S_OK;
}

// A null argument, or arrays reported as not present, returns without sending anything.
HRESULT CPalHx850::SetIndicatorSafe(IProgrammer2* programmer, EarConstants ear, int index, SAFEARRAY** frequency,
                                    SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                                    VARIANT_BOOL faded, int totalDuration, LONG n) {
  if (!frequency || !amplitude || !start || !end || !decay) return S_OK;
  bool present = false;
  // Passes the tone count along because SetIndicator reads six elements from each array regardless
  // of n.
  HRESULT hr = pal::CheckInArrays({*frequency, *amplitude, *start, *end, *decay}, &n, kTones, &present);
  if (FAILED(hr) || !present) return hr;
  std::vector<double> f;
  std::vector<int> a, s, e, d;
  if (FAILED(hr = pal::CopyInArray(*frequency, n, &f)) || FAILED(hr = pal::CopyInArray(*amplitude, n, &a)) ||
      FAILED(hr = pal::CopyInArray(*start, n, &s)) || FAILED(hr = pal::CopyInArray(*end, n, &e)) ||
      FAILED(hr = pal::CopyInArray(*decay, n, &d)))
    return hr;
  return SetIndicator(programmer, ear, index, n, f.data(), a.data(), s.data(), e.data(), d.data(), faded,
                      totalDuration);
}

// Plays what is already stored, so SetIndicator must come first for new tones. Index 2 sends 11 as
// the second word.
HRESULT CPalHx850::PlayIndicator(IProgrammer2* programmer, EarConstants ear, int index) {
  return internal::SendCommandHx850(programmer, ear, CommandWord{127, 3 + 4 * index});
}

// For other hybrids no fade command is sent; the frame is opened and the result of that is
// returned.
HRESULT CPalHx850::FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) {
  const bool known = hybrid_ == kHybrid31 || hybrid_ == kHybrid32 || hybrid_ == kHybrid33 || hybrid_ == kHybrid35;
  if (!known) {
    DeviceFrameHx850 frame;
    return frame.Open(programmer, ear);
  }
  // Any non-zero flag fades, as the other layers read it.
  return internal::SendCommandHx850(programmer, ear, CommandWord{123, 1, enable ? 1 : 0});
}

}  // namespace hx850
