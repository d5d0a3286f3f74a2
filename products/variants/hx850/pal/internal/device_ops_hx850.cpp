// Commands and the simple device operations: version, memory number,
// firmware id, mute, freeze, the live value, the tone generator, and the
// level detectors with their guard against noise-only programs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "../pal_object_hx850.h"
#include "com/bstr.h"
#include "device_arrays.h"
#include "device_frame_hx850.h"
#include "pal_messages.h"

namespace hx850 {

using internal::Block;
using internal::DeviceFrameHx850;

namespace {

constexpr int kNotSupportedMessage = 60;
constexpr int kNoiseOnlyMessage = 61;
constexpr DWORD kToneSettle = 192;
constexpr int kLevelValues = 14;
constexpr int kWidebandValues = 6;
constexpr double kQ19 = 524287.0;

class SystemClockHx850 final : public kwo::DeviceClock {
 public:
  DWORD TickCount() override {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
};

bool HasChannelDetectors(int hybrid) { return hybrid == kHybrid33 || hybrid == kHybrid35; }

std::int64_t RoundHalfAway(double x) { return pal::TruncateTowardZero(x + (x > 0 ? 0.5 : -0.5)); }

// One addressed read of a block with ReadEx(-1).
HRESULT ReadAddressed(IProgrammer2* programmer, EarConstants ear, LONG address, LONG subAddress, Block* out) {
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(address, subAddress);
  if (SUCCEEDED(hr)) hr = frame.ReadEx(kRegisterMemoryNumber);
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(0, out);
  return hr;
}

}  // namespace

void CPalHx850::Pause(DWORD milliseconds) const {
  static SystemClockHx850 system;
  (clock_ ? *clock_ : static_cast<kwo::DeviceClock&>(system)).Sleep(milliseconds);
}

HRESULT CPalHx850::ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) {
  if (!major || !minor) return E_POINTER;
  Block b{};
  const HRESULT hr = ReadAddressed(programmer, ear, 38, 6, &b);
  if (FAILED(hr)) return hr;
  *major = (b[0] >> 6) & 3;
  *minor = b[0] & 0x3F;
  return S_OK;
}

HRESULT CPalHx850::ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) {
  if (!memory) return E_POINTER;
  Block b{};
  const HRESULT hr = ReadAddressed(programmer, ear, 38, 4, &b);
  if (SUCCEEDED(hr)) *memory = (b[2] >> 4) & 3;
  return hr;
}

HRESULT CPalHx850::ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) {
  if (!id) return E_POINTER;
  Block b{};
  const HRESULT hr = ReadAddressed(programmer, ear, 38, 6, &b);
  if (FAILED(hr)) return hr;
  // Six characters, a space, major.minor; the characters are bytes as they are.
  std::u16string text;
  for (int i = 1; i <= 6; ++i) text.push_back(char16_t(b[std::size_t(i)]));
  const std::string version = " " + std::to_string((b[0] >> 6) & 3) + "." + std::to_string(b[0] & 0x3F);
  text.append(version.begin(), version.end());
  BSTR out = SysAllocStringLen(text.data(), UINT(text.size()));
  if (!out) return E_OUTOFMEMORY;
  *id = out;
  return S_OK;
}

HRESULT CPalHx850::Mute(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL mute) {
  // Any non-zero flag mutes, as the other layers read it.
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(18, mute ? 43 : 42);
  if (SUCCEEDED(hr)) hr = frame.Write(kRegisterMemoryNumber);
  return hr;
}

HRESULT CPalHx850::EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) {
  if (hybrid_ != kHybrid32 && hybrid_ != kHybrid33 && hybrid_ != kHybrid35)
    return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  return internal::SendCommandHx850(programmer, ear, CommandWord{254, enable ? 8 : 12});
}

HRESULT CPalHx850::ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) {
  if (!value) return E_POINTER;
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.Add(CommandWord{254, 0});
  if (SUCCEEDED(hr)) hr = frame.Write(kCommandMemoryNumber);
  if (SUCCEEDED(hr)) hr = frame.Clear();
  if (SUCCEEDED(hr)) hr = frame.Add(kFetchCommand);
  if (SUCCEEDED(hr)) hr = frame.ReadEx(kRegisterMemoryNumber);
  Block b{};
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(0, &b);
  if (FAILED(hr)) return hr;
  *value = double(std::int16_t((b[0] << 8) | b[1])) / 16384.0;
  return S_OK;
}

HRESULT CPalHx850::WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) {
  const int code = pal::QuantizeFixed(value, 16, 14, true, 0);
  Block payload{};
  payload[0] = BYTE((code >> 8) & 0xFF);
  payload[1] = BYTE(code & 0xFF);
  return internal::SendCommandHx850(programmer, ear, CommandWord{62, 4}, payload);
}

HRESULT CPalHx850::SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) {
  if (hybrid_ != kHybrid32 && hybrid_ != kHybrid33 && hybrid_ != kHybrid35)
    return pal::PalRaiseMessage(kNotSupportedMessage, pal::kPalDeviceError);
  double weight = 0.0;
  const HRESULT hr = ReadDeviceValue(programmer, ear, &weight);
  // A failed read keeps the weight the graph already has.
  if (SUCCEEDED(hr)) livePolarWeight_ = weight;
  return hr;
}

HRESULT CPalHx850::EnableToneGenerator(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL enabled) {
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;
  // Each step runs whatever the one before gave; the last write's status is
  // the answer, since it carries the switch itself.
  if (enabled) {
    if (hybrid_ == kHybrid35) {
      const int fs = state_.SampleRateIndex == 0 ? 16000 : 32000;
      const int f = toneFrequency_;
      pal::BitImage image;
      image.Range(0, 15).Set(int(RoundHalfAway(2.0 * f / fs * 32768.0) & 0xFFFF));
      image.Range(16, 24).Set(f ? (fs / f - 1) & 0x1FF : 0);
      image.Range(25, 44).Set(int(RoundHalfAway(std::pow(10.0, toneLevel_ / 20.0) * kQ19) & 0xFFFFF));
      if (FAILED(hr = frame.Add(CommandWord{40, 70}, internal::ToBlock(image)))) return hr;
    }
    if (FAILED(hr = frame.Add(CommandWord{112, 169}))) return hr;
    frame.Write(kCommandMemoryNumber);
    Pause(kToneSettle);
    if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(CommandWord{104, 81})) ||
        FAILED(hr = frame.Add(CommandWord{112, 181})))
      return hr;
  } else {
    if (FAILED(hr = frame.Add(CommandWord{112, 177}))) return hr;
    frame.Write(kCommandMemoryNumber);
    Pause(kToneSettle);
    if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.Add(CommandWord{106, 81})) ||
        FAILED(hr = frame.Add(CommandWord{112, 173})))
      return hr;
  }
  hr = frame.Write(kCommandMemoryNumber);
  Pause(kToneSettle);
  return hr;
}

HRESULT CPalHx850::ReadLevelDetectors(IProgrammer2* programmer, EarConstants ear, LONG max, double* data,
                                      LONG* actual) {
  if (!actual || (max > 0 && !data)) return E_POINTER;
  const bool channels = HasChannelDetectors(hybrid_);
  if (channels) {
    Block page{};
    // A page that cannot be read leaves the guard out.
    if (SUCCEEDED(ReadNoisePage(programmer, ear, page.data()))) {
      pal::BitImage image;
      image.FromBytes(page.data(), kPayloadBytes);
      const int mode = image.Range(245, 247).Get();
      if (mode == 3 || mode == 4) return pal::PalRaiseMessage(kNoiseOnlyMessage, pal::kPalDeviceError);
    }
  }
  double values[kLevelValues] = {};
  DeviceFrameHx850 frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(34, 50);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(34, 51);
  if (SUCCEEDED(hr)) hr = frame.AddAddressed(34, 65);
  if (SUCCEEDED(hr)) hr = frame.ReadEx(kRegisterMemoryNumber);
  pal::BitImage a, b, c;
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(0, &a);
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(1, &b);
  if (SUCCEEDED(hr)) hr = frame.AddressedAnswer(2, &c);
  if (FAILED(hr)) return hr;
  values[0] = a.Range(1, 23).Get() / kQ19;
  values[1] = b.Range(1, 23).Get() / kQ19;
  for (int k = 0; k < 4; ++k) values[2 + k] = c.Range(1 + 8 * k, 8 + 8 * k).Get();

  if (max > kWidebandValues && channels) {
    HRESULT channelHr = frame.Clear();
    if (SUCCEEDED(channelHr)) channelHr = frame.AddRead(CommandWord{254, 2});
    if (SUCCEEDED(channelHr)) channelHr = frame.ReadEx(kCommandMemoryNumber);
    pal::BitImage levels;
    if (SUCCEEDED(channelHr)) channelHr = frame.CommandAnswer(1, &levels);
    if (SUCCEEDED(channelHr))
      for (int k = 0; k < 8; ++k) values[kWidebandValues + k] = levels.Range(20 * k, 20 * k + 19).Get() / kQ19;
    hr = channelHr;
  }
  const LONG n = std::clamp<LONG>(max, 0, kLevelValues);
  std::copy_n(values, n, data);
  *actual = n;
  return hr;
}

HRESULT CPalHx850::ReadLevelDetectorsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** data) {
  if (const HRESULT hr = pal::OutArray::Check(data); FAILED(hr)) return hr;
  pal::OutArray out(VT_R8, max, 0);
  if (FAILED(out.Status())) return out.Status();
  LONG count = 0;
  const HRESULT hr = ReadLevelDetectors(programmer, ear, max, out.Data<double>(), &count);
  if (FAILED(hr)) return hr;
  return out.Hand(data, count);
}

HRESULT CPalHx850::ReadVCLevel(IProgrammer2* programmer, EarConstants ear, double* value) {
  if (!value) return E_POINTER;
  double values[kWidebandValues] = {};
  LONG count = 0;
  const HRESULT hr = ReadLevelDetectors(programmer, ear, kWidebandValues, values, &count);
  if (SUCCEEDED(hr)) *value = values[5];
  return hr;
}

}  // namespace hx850
