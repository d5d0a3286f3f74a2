// Band-noise stimuli played through the processor: the stimulus page with
// level and mode, three filter sections from the noise filter table, audio
// on for the stimulus length, then audio off and the mode cleared.
#include <algorithm>
#include <vector>

#include "box/device_clock.h"
#include "device_arrays.h"
#include "device_requests.h"
#include "keep_error_info.h"
#include "pal_bits.h"
#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

constexpr int kUnsupportedMessage = 60;
constexpr int kCentres = 6;
// One more than the filter table supplies: two filter pages carry two sections each, and the
// fourth section is sent in its reset state.
constexpr int kStimulusSections = 4;
// Bit positions in the 32-byte stimulus page, both ends included: seven bits for the level and
// three for the mode, so mode 4 fits.
constexpr int kLevelFirst = 238, kLevelLast = 244, kModeFirst = 245, kModeLast = 247;
constexpr int kNoiseMode = 4;
constexpr int kQuietestLevel = -127, kLoudestLevel = 0;
constexpr int kFilterPageA = 548, kFilterPageB = 552;
constexpr DWORD kBetweenStimuliMs = 1000;

// Both public entry points ask this before any transfer, so kinds 6 and 8 are refused without the
// device being touched.
bool HasNoiseStimulus(int kind) { return kind != 6 && kind != 8; }

// Per sample-rate index (0, any other), centre index and section: the three
// numerator and two denominator coefficients in Q2.14. Section 0 is a
// resonator, 1 a low-pass, 2 a high-pass.
constexpr int kNoiseFilterTable[2][kCentres][3][5] = {
    {{{738, 0, -738, -29978, 14908}, {126, 252, 126, -30145, 15531}, {4507, -9015, 4507, -31095, 15730}},
     {{738, 0, -738, -28966, 14908}, {163, 327, 163, -29021, 15557}, {3483, -6966, 3483, -30152, 15704}},
     {{738, 0, -738, -26183, 14908}, {239, 478, 239, -25988, 15585}, {2380, -4761, 2380, -27500, 15676}},
     {{738, 0, -738, -22152, 14908}, {325, 649, 325, -21681, 15600}, {1752, -3505, 1752, -23571, 15661}},
     {{738, 0, -738, -11988, 14908}, {512, 1024, 512, -11033, 15618}, {1111, -2222, 1111, -13457, 15643}},
     {{738, 0, -738, 0, 14908}, {754, 1509, 754, 1307, 15630}, {754, -1509, 754, -1307, 15630}}},
    {{{377, 0, -377, -31676, 15630}, {32, 64, 32, -31883, 15950}, {4564, -9127, 4564, -32180, 16055}},
     {{377, 0, -377, -31413, 15630}, {41, 82, 41, -31600, 15964}, {3539, -7079, 3539, -31933, 16042}},
     {{377, 0, -377, -30680, 15630}, {60, 119, 60, -30810, 15977}, {2445, -4890, 2445, -31239, 16028}},
     {{377, 0, -377, -29585, 15630}, {80, 159, 80, -29647, 15984}, {1830, -3660, 1830, -30187, 16021}},
     {{377, 0, -377, -26626, 15630}, {119, 238, 119, -26548, 15991}, {1221, -2443, 1221, -27302, 16014}},
     {{377, 0, -377, -22643, 15630}, {161, 322, 161, -22425, 15995}, {903, -1806, 903, -23370, 16010}}}};

// Scales one row set of the table to real numbers: 738 / 16384 is about 0.045 and -29978 / 16384
// about -1.83. The centre is used as an index unchecked, so CheckStimulus must have passed it.
void FillSections(int rateIndex, int centre, FilterSection* sections) {
  const auto& rows = kNoiseFilterTable[rateIndex == 0 ? 0 : 1][centre];
  for (int s = 0; s < kStimulusSections; ++s) {
    sections[s].Reset();
    // The table has rows for sections 0 to 2 only. The fourth stays as Reset left it, and reading
    // a row for it would run past the table.
    if (s == 3) continue;
    const int* c = rows[s];
    sections[s] = {1, c[0] / 16384.0, c[1] / 16384.0, c[2] / 16384.0, c[3] / 16384.0, c[4] / 16384.0};
  }
}

// The level goes into a 7-bit field as level + 127: outside -127..0 dB it
// would wrap to the other end of the range.
HRESULT CheckStimulus(int centre, int level) {
  if (centre < 0 || centre >= kCentres)
    return PalReportText("The centre frequency index must be from 0 to 5.", E_INVALIDARG);
  // At the limits, -127 is stored as 0 and 0 as 127, the two ends of the seven-bit field.
  if (level < kQuietestLevel || level > kLoudestLevel)
    return PalReportText("The noise level must be from -127 to 0 dB.", E_INVALIDARG);
  return S_OK;
}

// Packs two sections into one page, each an enable cell followed by its coefficients. The first
// flag is at 0 and the second at 81, which leaves cells 1 to 80 for the first section: five
// numbers of 16 bits.
DevicePage FilterPage(const FilterSection& first, const FilterSection& second) {
  BitImage image;
  image.Cell(0) = first.Enabled ? 1 : 0;
  EncodeBiquad(image, 1, first);
  image.Cell(81) = second.Enabled ? 1 : 0;
  EncodeBiquad(image, 82, second);
  DevicePage page{};
  image.ToBytes(page.data(), int(page.size()));
  return page;
}

}  // namespace

HRESULT CPal::ReadStimulusPage(IProgrammer2* programmer, EarConstants ear, uint8_t* page) {
  if (!page) return E_POINTER;
  DevicePage read{};
  const HRESULT hr = ReadDevicePage(programmer, ear, device::kStimulusPage, &read);
  // The caller's buffer is written only after a successful read and must hold a whole device page.
  if (SUCCEEDED(hr)) std::copy(read.begin(), read.end(), page);
  return hr;
}

// Puts the stimulus page, both filter pages and audio on into one frame, in that order, so level,
// mode and filters come before the sound. The chain ends at the first failure, and then Write is
// not reached.
HRESULT CPal::StartStimulus(IProgrammer2* programmer, EarConstants ear, const uint8_t* page,
                            const FilterSection* sections) {
  DevicePage stimulus{};
  std::copy_n(page, stimulus.size(), stimulus.begin());
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr) ||
      FAILED(hr = frame.Add(device::kRawFrame, 0,
                            device::RawPageFrame(device::kRawWritePage, device::kStimulusPage, stimulus))) ||
      FAILED(hr = frame.Add(
                 device::kRawFrame, 0,
                 device::RawPageFrame(device::kRawWritePage, kFilterPageA, FilterPage(sections[0], sections[1])))) ||
      FAILED(hr = frame.Add(
                 device::kRawFrame, 0,
                 device::RawPageFrame(device::kRawWritePage, kFilterPageB, FilterPage(sections[2], sections[3])))) ||
      FAILED(hr = frame.Add(device::kRawFrame, 0, device::kAudioOn)))
    return hr;
  return frame.Write(device::kRawTransfer);
}

HRESULT CPal::StopStimulus(IProgrammer2* programmer, EarConstants ear, uint8_t* page) {
  BitImage image;
  image.FromBytes(page, 32);
  // Clears the mode in the caller's own buffer and leaves the level and all other bits, so the
  // same page can serve the next stimulus in a series.
  image.Range(kModeFirst, kModeLast).Set(0);
  image.ToBytes(page, 32);
  DevicePage stimulus{};
  std::copy_n(page, stimulus.size(), stimulus.begin());
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.Add(device::kRawFrame, 0, device::kAudioOff);
  if (SUCCEEDED(hr))
    hr = frame.Add(device::kRawFrame, 0, device::RawPageFrame(device::kRawWritePage, device::kStimulusPage, stimulus));
  if (SUCCEEDED(hr)) hr = frame.Write(device::kRawTransfer);
  if (FAILED(hr)) {
    // Whatever of the stop arrived, the sound goes off; the stop's failure is reported.
    KeepErrorInfo keep;
    // A new frame with nothing but audio off does not depend on the page write that was part of
    // the failed one.
    DeviceRequestFrame off;
    if (SUCCEEDED(off.Open(programmer, ear)) && SUCCEEDED(off.Add(device::kRawFrame, 0, device::kAudioOff)))
      off.Write(device::kRawTransfer);
  }
  return hr;
}

HRESULT CPal::PlayNoise(IProgrammer2* programmer, EarConstants ear, uint8_t* page, int centre, int level) {
  BitImage image;
  image.FromBytes(page, 32);
  // Level -30 is stored as 97. Only level and mode change here; the rest of the page goes back as
  // it was read from the device.
  image.Range(kLevelFirst, kLevelLast).Set(level + 127);
  image.Range(kModeFirst, kModeLast).Set(kNoiseMode);
  image.ToBytes(page, 32);
  FilterSection sections[kStimulusSections];
  FillSections(sampleRateIndex_, centre, sections);
  return StartStimulus(programmer, ear, page, sections);
}

// A stimulus whose start failed may still be playing: the stop follows every
// start, and the first failure is the one reported.
HRESULT CPal::StimulateNoise(IProgrammer2* programmer, EarConstants ear, int centreFrequency, int level, int duration) {
  if (!HasNoiseStimulus(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (const HRESULT hr = CheckStimulus(centreFrequency, level); FAILED(hr)) return hr;
  uint8_t page[32] = {};
  const HRESULT hr = ReadStimulusPage(programmer, ear, page);
  if (FAILED(hr)) return hr;
  const HRESULT started = PlayNoise(programmer, ear, page, centreFrequency, level);
  if (SUCCEEDED(started)) {
    // The lead is taken off the wait: a duration of 500 sleeps 390 ms at index 1 and 340 ms
    // otherwise. A duration below the lead skips the sleep, which also keeps a negative difference
    // out of the unsigned cast.
    const int lead = sampleRateIndex_ == 1 ? 110 : 160;
    if (duration >= lead) Clock().Sleep(DWORD(duration - lead));
    return StopStimulus(programmer, ear, page);
  }
  KeepErrorInfo keep;
  // The result of this stop is dropped, since the failed start is what the caller needs to hear
  // about.
  StopStimulus(programmer, ear, page);
  return started;
}

HRESULT CPal::StimulateNoiseMultiple(IProgrammer2* programmer, EarConstants ear, LONG n, const int* centreFrequencies,
                                     const int* levels, int duration) {
  if (!HasNoiseStimulus(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (n > 0 && (!centreFrequencies || !levels)) return E_POINTER;
  // The whole list is checked before the first sound, so a bad entry at the end cannot leave a
  // series half played.
  for (LONG i = 0; i < n; ++i)
    if (const HRESULT hr = CheckStimulus(centreFrequencies[i], levels[i]); FAILED(hr)) return hr;
  uint8_t page[32] = {};
  HRESULT hr = ReadStimulusPage(programmer, ear, page);
  if (FAILED(hr)) return hr;
  // Keeps the earliest failure of the series; later ones do not replace it.
  HRESULT first = S_OK;
  for (LONG i = 0; i < n; ++i) {
    const HRESULT started = PlayNoise(programmer, ear, page, centreFrequencies[i], levels[i]);
    if (FAILED(started)) {
      // The series goes on with the next stimulus once this one is stopped.
      if (SUCCEEDED(first)) first = started;
      KeepErrorInfo keep;
      // If the stop fails too, the series ends, because the sound may still be on. Otherwise it
      // moves on at once, without the pause below.
      if (FAILED(hr = StopStimulus(programmer, ear, page))) break;
      continue;
    }
    // The lead here is 80 ms at either sample rate: a duration of 500 sleeps 420 ms, and one below
    // 80 goes straight to the stop.
    if (duration >= 80) Clock().Sleep(DWORD(duration - 80));
    if (FAILED(hr = StopStimulus(programmer, ear, page))) {
      if (SUCCEEDED(first)) first = hr;
      break;
    }
    // Follows each stimulus that started and stopped cleanly, the last one included: three of 500
    // ms sleep 3 x (420 + 1000) = 4260 ms in all.
    Clock().Sleep(kBetweenStimuliMs);
  }
  return first;
}

HRESULT CPal::StimulateNoiseMultipleSafe(IProgrammer2* programmer, EarConstants ear, SAFEARRAY** centreFrequencies,
                                         SAFEARRAY** levels, int duration, LONG n) {
  auto in = [](SAFEARRAY** a) { return a ? *a : nullptr; };
  bool present = false;
  HRESULT hr = CheckInArrays({in(centreFrequencies), in(levels)}, &n, 0, &present);
  // Arrays that are not present end the call with the result of the check and nothing is played.
  // The pointers are dereferenced only after this test.
  if (FAILED(hr) || !present) return hr;
  std::vector<int> centres, noise;
  if (FAILED(hr = CopyInArray(*centreFrequencies, n, &centres)) || FAILED(hr = CopyInArray(*levels, n, &noise)))
    return hr;
  return StimulateNoiseMultiple(programmer, ear, n, centres.data(), noise.data(), duration);
}

}  // namespace pal
