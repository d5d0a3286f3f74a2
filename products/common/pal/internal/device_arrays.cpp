/*
 * Moves data between COM safe arrays and the plain buffers the device operations use. OutArray
 * owns a locked, zeroed array while an operation fills it, then cuts it to size and passes it to
 * the caller. CheckInArrays settles the element count that CopyInArray then copies, so it has to
 * run first.
 */
#include "device_arrays.h"

#include <algorithm>
#include <cstring>

#include "device_requests.h"

namespace pal {

OutArray::OutArray(VARTYPE type, LONG requested, LONG written) {
  const LONG size = std::max<LONG>({requested, written, 0});
  array_ = SafeArrayCreateVector(type, 0, ULONG(size));
  if (array_ && FAILED(SafeArrayAccessData(array_, &data_))) {
    SafeArrayDestroy(array_);
    array_ = nullptr;
  }
  // Elements the operation does not write reach the caller as zeros.
  if (array_ && size > 0) std::memset(data_, 0, std::size_t(size) * SafeArrayGetElemsize(array_));
}

OutArray::~OutArray() {
  if (!array_) return;
  SafeArrayUnaccessData(array_);
  SafeArrayDestroy(array_);
}

// The array must be unlocked first, since SafeArrayRedim refuses a locked one. On success the
// caller owns it and the destructor finds nothing to free; on failure *out is untouched.
HRESULT OutArray::Hand(SAFEARRAY** out, LONG count) {
  if (!array_) return E_OUTOFMEMORY;
  SafeArrayUnaccessData(array_);
  data_ = nullptr;
  SAFEARRAYBOUND bound{ULONG(std::max<LONG>(count, 0)), 0};
  if (const HRESULT hr = SafeArrayRedim(array_, &bound); FAILED(hr)) {
    SafeArrayDestroy(array_);
    array_ = nullptr;
    return hr;
  }
  *out = array_;
  array_ = nullptr;
  return S_OK;
}

HRESULT CheckInArrays(std::initializer_list<SAFEARRAY*> arrays, LONG* n, LONG least, bool* present) {
  *present = std::none_of(arrays.begin(), arrays.end(), [](SAFEARRAY* a) { return a == nullptr; });
  if (!*present) return S_OK;
  // These bounds describe an empty array, so the size comes to 0 if none are read.
  LONG lower = 0, upper = -1;
  bool first = true;
  for (SAFEARRAY* a : arrays) {
    if (SafeArrayGetDim(a) != 1) return PalReportText(kArraysNotOneDimensional, kPalBadArgument);
    LONG l = 0, u = -1;
    SafeArrayGetLBound(a, 1, &l);
    SafeArrayGetUBound(a, 1, &u);
    if (first) {
      lower = l, upper = u, first = false;
    } else if (l != lower || u != upper) {
      return PalReportText(kArraysNotSameSize, kPalBadArgument);
    }
  }
  const LONG size = upper - lower + 1;
  if (*n < 0) *n = size;
  // Arrays longer than n pass, and only their first n elements are copied. Bounds 1 to 5 give size
  // 5, so n may be at most 5.
  if (*n > size || size < least) return PalReportText(kArrayTooSmall, kPalBadArgument);
  return S_OK;
}

namespace {

template <class T>
HRESULT CopyIn(SAFEARRAY* array, LONG n, std::initializer_list<VARTYPE> types, std::vector<T>* out) {
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type)) || std::find(types.begin(), types.end(), type) == types.end() ||
      SafeArrayGetElemsize(array) != sizeof(T))
    return kPalBadArgument;
  LONG lower = 0;
  SafeArrayGetLBound(array, 1, &lower);
  out->assign(std::size_t(std::max<LONG>(n, 0)), T{});
  for (LONG i = 0; i < n; ++i) {
    // Arrays need not start at 0, so the index counts from the lower bound while the output counts
    // from 0.
    const LONG index = lower + i;
    if (const HRESULT hr = SafeArrayGetElement(array, &index, &(*out)[std::size_t(i)]); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<double>* out) { return CopyIn(array, n, {VT_R8}, out); }
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<int>* out) { return CopyIn(array, n, {VT_I4, VT_INT}, out); }

}  // namespace pal
