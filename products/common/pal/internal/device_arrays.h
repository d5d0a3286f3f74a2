// The array forms of the device operations: out arrays made for the plain
// operation to fill and cut to what it wrote, and in arrays checked and
// copied before the plain operation runs.
#pragma once

#include <initializer_list>
#include <vector>

#include "com/com.h"

namespace pal {

// One out array. It is made with room for at least what the plain operation
// writes, whatever count the caller asked for: a shorter array would be
// written past its end.
class OutArray {
 public:
  // 0x800A0005 when the argument is missing or already holds an array.
  static HRESULT Check(SAFEARRAY** out) { return out && !*out ? S_OK : MakeHResult(0x800A0005); }

  OutArray(VARTYPE type, LONG requested, LONG written);
  ~OutArray();
  OutArray(const OutArray&) = delete;
  OutArray& operator=(const OutArray&) = delete;

  // E_OUTOFMEMORY when the array could not be made.
  HRESULT Status() const { return array_ ? S_OK : E_OUTOFMEMORY; }
  template <class T>
  T* Data() const {
    return static_cast<T*>(data_);
  }
  // Cuts the array to count elements and hands it to *out.
  HRESULT Hand(SAFEARRAY** out, LONG count);

 private:
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;
};

// The array form of a read: an out array with room for at least `written`
// elements, filled by read(data, &actual) and cut to actual.
template <class T, class Read>
HRESULT ReadIntoArray(SAFEARRAY** out, VARTYPE type, LONG requested, LONG written, Read read) {
  if (const HRESULT hr = OutArray::Check(out); FAILED(hr)) return hr;
  OutArray values(type, requested, written);
  if (FAILED(values.Status())) return E_OUTOFMEMORY;
  LONG actual = 0;
  const HRESULT hr = read(values.Data<T>(), &actual);
  if (FAILED(hr)) return hr;
  return values.Hand(out, actual);
}

// The in arrays of a set form: all present (otherwise *present is false and
// nothing is to be done), one-dimensional, with the same bounds, and holding
// n elements (a negative n takes their length) and at least `least`. Reports
// with PalReportText and 0x800A0005.
HRESULT CheckInArrays(std::initializer_list<SAFEARRAY*> arrays, LONG* n, LONG least, bool* present);
// Elements from the lower bound on; VT_R8 for doubles, VT_I4 or VT_INT for
// integers (another element type is refused: it would be read at the wrong size).
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<double>* out);
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<int>* out);

}  // namespace pal
