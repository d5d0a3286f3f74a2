// The current trimmer levels: six 20-bit levels in the block at 0x2800.
#include <algorithm>

#include "device_arrays.h"
#include "device_requests.h"
#include "pal_bits.h"
#include "pal_object.h"

namespace pal {

namespace {

// Fetches the whole level block as one page and cuts the levels out of its bit image; the
// SAFEARRAY form runs the same read through ReadIntoArray.
constexpr LONG kTrimmerLevels = 0x2800;
constexpr int kLevels = 6;

}  // namespace

HRESULT CPal::ReadTrimmerLevels(IProgrammer2* programmer, EarConstants ear, LONG max, LONG* levels, LONG* actual) {
  const LONG count = std::clamp<LONG>(max, 0, kLevels);
  if ((count > 0 && !levels) || !actual) return E_POINTER;
  // Zeroed before the device is read, so a failed read leaves zeros.
  std::fill_n(levels, count, 0);
  DevicePage page{};
  const HRESULT hr = ReadDevicePage(programmer, ear, kTrimmerLevels, &page);
  if (FAILED(hr)) return hr;
  BitImage image;
  image.FromBytes(page.data(), int(page.size()));
  // Level 1, for example, takes cells 20 to 39: the low half of byte 2 and bytes 3 and 4.
  for (LONG i = 0; i < count; ++i) levels[i] = image.Range(20 * int(i), 20 * int(i) + 19).Get();
  *actual = count;
  return S_OK;
}

HRESULT CPal::ReadTrimmerLevelsSafe(IProgrammer2* programmer, EarConstants ear, LONG max, SAFEARRAY** levels) {
  return ReadIntoArray<LONG>(levels, VT_I4, max, 0, [&](LONG* values, LONG* actual) {
    return ReadTrimmerLevels(programmer, ear, max, values, actual);
  });
}

}  // namespace pal
