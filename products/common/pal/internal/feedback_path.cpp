// The feedback canceller's path estimate: six pages from one register that
// answers the next page at each read, checked by their sequence numbers.
#include <algorithm>
#include <array>
#include <vector>

#include "device_arrays.h"
#include "device_requests.h"
#include "keep_error_info.h"
#include "pal_bits.h"
#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

constexpr int kUnsupportedMessage = 60;
constexpr int kFeedbackPathMessage = 62;
constexpr int kPages = 6;
constexpr int kCoefficients = 64;
// Five pages of 11 fields and a last one of 9 give the 64 coefficients.
constexpr int kFieldsPerPage = 11, kFieldsOnLastPage = 9;
constexpr int kSequenceFirst = 220, kSequenceLast = 239;

bool HasFeedbackPath(int kind) { return kind != 4 && kind != 5; }
// A delay of 10 puts 9 zeros before the coefficients, 73 values in all; delays of 0 and 1 add
// none.
LONG Written(int delay) { return std::max(delay - 1, 0) + kCoefficients; }

}  // namespace

// The max argument is not looked at here: path must have room for Written(delay) values, the size
// ReadFBPathSafe passes to ReadIntoArray.
HRESULT CPal::ReadFBPath(IProgrammer2* programmer, EarConstants ear, int delay, LONG /*max*/, LONG* path,
                         LONG* actual) {
  if (!HasFeedbackPath(kind_)) return PalRaiseMessage(kUnsupportedMessage, kPalDeviceError);
  if (!path || !actual) return E_POINTER;
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  // The same register is queued six times, since each read of it yields a further page.
  for (int i = 0; i < kPages && SUCCEEDED(hr); ++i) hr = frame.AddRead(device::kFeedbackPath);
  std::array<DevicePage, kPages> pages{};
  if (SUCCEEDED(hr)) hr = frame.Read(pages);
  if (FAILED(hr)) return PalRaiseMessage(kFeedbackPathMessage, hr);
  LONG count = 0;
  for (int i = 1; i < delay; ++i) path[count++] = 0;
  bool inSequence = true;
  int sequence = 0;
  BitImage image;
  for (int i = 0; i < kPages; ++i) {
    image.FromBytes(pages[std::size_t(i)].data(), 32);
    const int fields = i == kPages - 1 ? kFieldsOnLastPage : kFieldsPerPage;
    // A 20-bit two's-complement field in the top of a 32-bit value.
    for (int j = 0; j < fields; ++j) path[count++] = LONG(std::uint32_t(image.Range(20 * j, 20 * j + 19).Get()) << 12);
    // The sequence number sits in the 20 bits after the eleventh field. The last page's value is
    // kept, because it tells DrainFBPathPages where the register stands.
    sequence = image.Range(kSequenceFirst, kSequenceLast).Get();
    inSequence = inSequence && sequence == i + 1;
  }
  *actual = count;
  // Path and count are already filled in at this point, even when the pages were out of order and
  // the call fails.
  if (inSequence) return S_OK;
  {
    KeepErrorInfo keep;
    DrainFBPathPages(programmer, ear, sequence);
  }
  return PalRaiseMessage(kFeedbackPathMessage, kPalDeviceError);
}

HRESULT CPal::DrainFBPathPages(IProgrammer2* programmer, EarConstants ear, int sequence) {
  // Reads on to the end of the round so that the next estimate starts at page 1: if the last page
  // seen was 2, four more reads use up pages 3 to 6. At 6 or above nothing is left to drop.
  const int left = kPages - sequence;
  if (left <= 0) return S_OK;
  DeviceRequestFrame frame;
  HRESULT hr = frame.Open(programmer, ear);
  for (int i = 0; i < left && SUCCEEDED(hr); ++i) hr = frame.AddRead(device::kFeedbackPath);
  std::vector<DevicePage> dropped(static_cast<std::size_t>(left));
  if (SUCCEEDED(hr)) hr = frame.Read(dropped);
  return hr;
}

HRESULT CPal::ReadFBPathSafe(IProgrammer2* programmer, EarConstants ear, int delay, LONG max, SAFEARRAY** path) {
  return ReadIntoArray<LONG>(path, VT_I4, max, Written(delay), [&](LONG* values, LONG* actual) {
    return ReadFBPath(programmer, ear, delay, max, values, actual);
  });
}

}  // namespace pal
