/*
 * Moves numeric arrays between COM SAFEARRAYs and plain buffers. An OutVector holds its array
 * locked while the caller writes through Data; Hand then unlocks it, resizes it and gives up
 * ownership, and an array that was not handed over dies with the object. In the other direction
 * CheckInArrays settles one common length, and CopyInArray then copies that many elements into a
 * std::vector.
 */
#include "device_arrays_hx850.h"

#include <algorithm>
#include <cstring>

#include "device_requests.h"

namespace hx850::internal {

OutVector::OutVector(VARTYPE type, LONG requested, LONG written) {
  const LONG n = std::max<LONG>({requested, written, 0});
  array_ = SafeArrayCreateVector(type, 0, ULONG(n));
  // A non-null array_ therefore means locked data, which the destructor and Hand rely on when they
  // unlock. Status reports a failure of either step.
  if (array_ && FAILED(SafeArrayAccessData(array_, &data_))) {
    SafeArrayDestroy(array_);
    array_ = nullptr;
  }
}

OutVector::~OutVector() {
  if (!array_) return;
  SafeArrayUnaccessData(array_);
  SafeArrayDestroy(array_);
}

HRESULT OutVector::Hand(SAFEARRAY** out, LONG count) {
  if (!array_) return E_OUTOFMEMORY;
  // SafeArrayRedim refuses a locked array, so the lock has to go first. Pointers taken from Data
  // are invalid from here on.
  SafeArrayUnaccessData(array_);
  data_ = nullptr;
  const SAFEARRAYBOUND bound{ULONG(std::max<LONG>(count, 0)), 0};
  if (const HRESULT hr = SafeArrayRedim(array_, &bound); FAILED(hr)) {
    SafeArrayDestroy(array_);
    array_ = nullptr;
    return hr;
  }
  *out = array_;
  // Ownership has passed to the caller; without this the destructor would free the array a second
  // time.
  array_ = nullptr;
  return S_OK;
}

HRESULT CheckInArrays(std::initializer_list<SAFEARRAY*> arrays, LONG* n, LONG least, bool* present) {
  *present = false;
  // One null entry is enough to count as not present. The result is then S_OK with *n untouched,
  // so callers have to test *present before using the length.
  for (SAFEARRAY* a : arrays)
    if (!a) return S_OK;
  *present = true;
  LONG lower = 0, upper = -1;
  bool first = true;
  for (SAFEARRAY* a : arrays) {
    if (SafeArrayGetDim(a) != 1) return pal::PalReportText(pal::kArraysNotOneDimensional, kBadArgumentHx850);
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(a, 1, &lo);
    SafeArrayGetUBound(a, 1, &hi);
    // The first array sets the bounds and the others must match both of them: 0..3 and 1..4 are
    // rejected although each holds four elements.
    if (first) {
      lower = lo, upper = hi, first = false;
    } else if (lo != lower || hi != upper) {
      return pal::PalReportText(pal::kArraysNotSameSize, kBadArgumentHx850);
    }
  }
  const LONG length = upper - lower + 1;
  // An empty array has upper = lower - 1 and so length 0. After a negative *n has taken the
  // length, only `least` can still reject the arrays.
  if (*n < 0) *n = length;
  if (length < *n || length < least) return pal::PalReportText(pal::kArrayTooSmall, kBadArgumentHx850);
  return S_OK;
}

namespace {

// The caller must have checked n against the array's length, as CheckInArrays does; nothing here
// compares the two.
template <class T>
HRESULT Copy(SAFEARRAY* array, LONG n, std::vector<T>* out, std::initializer_list<VARTYPE> types) {
  VARTYPE vt = VT_EMPTY;
  if (HRESULT hr = SafeArrayGetVartype(array, &vt); FAILED(hr)) return hr;
  // Another element size would be read wrongly.
  if (std::find(types.begin(), types.end(), vt) == types.end() || SafeArrayGetElemsize(array) != sizeof(T))
    return pal::PalReportText("The array has the wrong element type.", kBadArgumentHx850);
  void* data = nullptr;
  if (HRESULT hr = SafeArrayAccessData(array, &data); FAILED(hr)) return hr;
  out->assign(std::size_t(std::max<LONG>(n, 0)), T{});
  if (n > 0) std::memcpy(out->data(), data, std::size_t(n) * sizeof(T));
  SafeArrayUnaccessData(array);
  return S_OK;
}

}  // namespace

HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<double>* out) { return Copy(array, n, out, {VT_R8}); }
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<int>* out) { return Copy(array, n, out, {VT_I4, VT_INT}); }

}  // namespace hx850::internal
