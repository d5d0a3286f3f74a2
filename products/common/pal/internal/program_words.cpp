// Program words: runs of 20-bit words written into the processor's program
// memory in blocks, 23 words a block over the single wire and 71 over I2C.
#include <algorithm>

#include "device_requests.h"
#include "i2c_programmer.h"
#include "pal_bits.h"
#include "pal_device.h"
#include "pal_messages.h"

namespace pal {

namespace {

constexpr int kWordBits = 20;
constexpr int kTerminator = 0x0FFFF;
constexpr LONG kSingleWireWords = 23;
constexpr LONG kI2CWords = 71;
constexpr int kBlockBytes = 256;
constexpr LONG kLastWordAddress = 0xFFFF;

struct BlockShape {
  LONG bytes;
  LONG address;
};

constexpr BlockShape ShapeFor(LONG words) {
  if (words <= 10) return {32, device::kWordBlock32};
  if (words <= 23) return {64, device::kWordBlock64};
  return {256, device::kWordBlock256};
}

}  // namespace

HRESULT WriteProgramWords(bool initialised, IProgrammer2* programmer, EarConstants ear, SHORT header, LONG start,
                          const LONG* words, LONG count) {
  if (!initialised) return PalRaiseMessage(0, kPalDeviceError);
  if (count < 0) count = 0;
  if (count > 0 && !words) return E_POINTER;
  // The header holds 16 bits of address: a run past the top would wrap and
  // overwrite the bottom of program memory.
  if (header && count > 0 && (start < 0 || start + count - 1 > kLastWordAddress))
    return PalReportText("The program words do not fit below word address 0xFFFF.", E_INVALIDARG);

  const LONG limit = QueryI2CProgrammer(programmer).SpeaksI2C(ear) ? kI2CWords : kSingleWireWords;

  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  if (FAILED(hr)) return hr;
  // One image for every block: bits a shorter block does not write keep what
  // the one before left there, as the device expects.
  BitImage image;
  BYTE bytes[kBlockBytes] = {};
  for (LONG done = 0; done < count;) {
    const LONG n = std::min(count - done, limit);
    for (LONG j = 0; j < n; ++j) image.Range(kWordBits * (j + 1), kWordBits * (j + 2) - 1).Set(int(words[done + j]));
    const LONG k = n > 63 ? 8 : 1;
    if (header) {
      image.Range(0, 0).Set(1);
      image.Range(1, 3).Set(int(k - 1));
      image.Range(4, 19).Set(int(start + done));
    }
    image.Range(kWordBits * (n + 1), kWordBits * (n + 2) - 1).Set(kTerminator);
    image.ToBytes(bytes, kBlockBytes);
    const BlockShape shape = ShapeFor(n);
    if (FAILED(hr = frame.Add(shape.address, device::kProgramWords | (n - k), bytes, shape.bytes))) return hr;
    done += n;
  }
  return frame.Write();
}

}  // namespace pal
