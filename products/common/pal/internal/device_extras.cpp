// The tone generator, the level detectors, the volume-control level, muting
// and fading, and the clock the layer waits on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "box/device_clock.h"
#include "device_arrays.h"
#include "device_requests.h"
#include "pal_bits.h"
#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

constexpr int kNoiseOnlyMessage = 61;
constexpr int kDetectorSlots = 18;
constexpr int kFirstPageFields = 9, kSecondPageFields = 8;
constexpr int kModeFirst = 245, kModeLast = 247;

class RealTimeClock final : public kwo::DeviceClock {
 public:
  DWORD TickCount() override {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps to zero about every 49.7 days. Elapsed
    // time must be taken as an unsigned difference of two counts, not by comparing them.
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

bool ChecksTinnitusMode(int kind) { return kind == 1 || kind == 13 || kind == 14; }

// 2^e x (1 + m / 4096): a signed exponent over a 12-bit mantissa, the
// exponent's sign at bit 16.
double DecodeLevelCode(std::uint32_t v) {
  std::int32_t code = std::int32_t(v & 0xFFFFF);
  // Setting everything from bit 16 up makes the value negative. For example 0x1F800 becomes -2048:
  // the shift gives exponent -1, the low 12 bits give 2048 / 4096, and the result is 1.5 x 2^-1 =
  // 0.75.
  if (code & 0x10000) code |= ~0xFFFF;
  return std::ldexp(1.0 + (code & 0xFFF) / 4096.0, code >> 12);
}

// Full scale is 2^19 - 1, so 0x7FFFF gives exactly 1.0.
double Fraction19(std::uint32_t v) { return v / double((1 << 19) - 1); }

HRESULT SendAudio(IProgrammer2* programmer, EarConstants ear, bool off) {
  return SendDeviceRequest(programmer, ear, device::kRawFrame, 0, off ? device::kAudioOff : device::kAudioOn,
                           device::kRawTransfer);
}

}  // namespace

kwo::DeviceClock& CPal::Clock() const {
  static RealTimeClock real;
  // An injected clock wins. Otherwise all objects share one real clock, made on the first call.
  return clock_ ? *clock_ : real;
}

HRESULT CPal::EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) {
  // Only VARIANT_TRUE (-1) starts the tone; any other value, 1 included, sends the off command.
  // Mute below treats its flag the other way, taking any nonzero value as set.
  if (enabled != VARIANT_TRUE) return SendDeviceRequest(programmer, ear, device::kCommand, device::kToneOff);
  BitImage image;
  // The codes come from the last SetupToneGenerator call, so that call has to come before this
  // one.
  image.Range(0, 19).Set(toneFrequencyCode_);
  image.Range(20, 39).Set(toneLevelCode_);
  DevicePage page{};
  image.ToBytes(page.data(), int(page.size()));
  return SendDeviceRequest(programmer, ear, device::kWritePage, device::kToneOn, page);
}

HRESULT CPal::SetupToneGenerator(double amplitude, double frequency) {
  // The frequency code divides by the chip clock, which the product set-up gives.
  const double clock = state_.ClockRate;
  // Written as a negated test so that a NaN clock is refused along with zero and negative ones,
  // before the division below.
  if (!(clock > 0)) return PalReportText("The chip clock frequency is not set.", kPalConfigError);
  // The amplitude is in decibels: -20 becomes 0.1 before it is quantized.
  toneLevelCode_ = QuantizeFixed(std::pow(10.0, amplitude / 20.0), 20, 19, true, -1);
  const double decimation = sampleRateIndex_ == 0 ? 2.0 : 1.0;
  // Adding 0.5 before truncating rounds a positive code to the nearest integer. With a clock of
  // 2000000, a frequency of 1000 gives 33554.43 and so 33554; at sample rate index 0 the doubled
  // value gives 67109.
  toneFrequencyCode_ = int(TruncateTowardZero(frequency * 1048576.0 * 64.0 * decimation / clock + 0.5));
  return S_OK;
}

HRESULT CPal::ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) {
  if (!value) return E_POINTER;
  LONG levels[6] = {};
  LONG actual = 0;
  const HRESULT hr = ReadTrimmerLevels(programmer, ear, 6, levels, &actual);
  // The volume control is the second of the six levels. On failure the caller's value is left as
  // it was.
  if (SUCCEEDED(hr)) *value = levels[1];
  return hr;
}

HRESULT CPal::ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data, LONG* actual) {
  // A negative max counts as zero, and with zero slots wanted data may be null; actual may not.
  const LONG count = std::clamp<LONG>(max, 0, kDetectorSlots);
  if ((count > 0 && !data) || !actual) return E_POINTER;
  HRESULT hr;
  if (ChecksTinnitusMode(kind_)) {
    uint8_t stimulus[32] = {};
    // If the stimulus page can't be read, the check is skipped and the detectors are read all the
    // same; only a mode from 3 to 5 that was really read refuses the call.
    if (SUCCEEDED(ReadStimulusPage(programmer, ear, stimulus))) {
      BitImage image;
      image.FromBytes(stimulus, 32);
      const int mode = image.Range(kModeFirst, kModeLast).Get();
      if (mode >= 3 && mode <= 5) return PalRaiseMessage(kNoiseOnlyMessage, kPalDeviceError);
    }
  }
  double slots[kDetectorSlots] = {};
  DeviceRequestFrame frame;
  DevicePage page{};
  if (FAILED(hr = frame.Open(programmer, ear)) || FAILED(hr = frame.AddRead(device::kLevelDetectorsFirst)) ||
      FAILED(hr = frame.Read(std::span<DevicePage>(&page, 1))))
    return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  auto field = [&](int i) { return std::uint32_t(image.Range(20 * i, 20 * i + 19).Get()); };
  slots[0] = DecodeLevelCode(field(0));
  // Up to five values need only the first five fields; from six on, the whole first page is
  // decoded.
  for (int i = 1; i < (max > 5 ? kFirstPageFields : 5); ++i) slots[i] = Fraction19(field(i));
  if (max > 9) {
    // The frame is reused, so the first request must be cleared: Read takes its answers from the
    // front of the queue and would return the first page again.
    if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.AddRead(device::kLevelDetectorsSecond)) ||
        FAILED(hr = frame.Read(std::span<DevicePage>(&page, 1))))
      return hr;
    image.FromBytes(page.data(), int(page.size()));
    for (int i = 0; i < kSecondPageFields; ++i) slots[kFirstPageFields + i] = Fraction19(field(i));
  }
  // Nothing reaches the caller until both reads have succeeded. With max 12, for instance, all 18
  // slots are decoded and 12 are copied.
  std::copy_n(slots, count, data);
  *actual = count;
  return S_OK;
}

HRESULT CPal::ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) {
  return ReadIntoArray<double>(data, VT_R8, max, 0, [&](double* values, LONG* actual) {
    return ReadLevelDetectors(programmer, ear, max, values, actual);
  });
}

// Any set flag mutes: a muting request must never turn the sound on.
HRESULT CPal::Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) {
  return SendAudio(programmer, ear, mute != VARIANT_FALSE);
}

HRESULT CPal::FadeOutAudio(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enable) {
  // A set flag sends the same audio-off frame as Mute, and a clear one the same audio-on frame.
  return SendAudio(programmer, ear, enable != VARIANT_FALSE);
}

}  // namespace pal
