// The array forms of the device operations: out vectors made with room for
// everything the plain operation writes and cut to what it wrote, and in
// arrays checked and copied before the plain operation runs.
#pragma once

#include <initializer_list>
#include <vector>

#include "com/com.h"
#include "com/variant.h"

namespace hx850::internal {

inline constexpr HRESULT kBadArgumentHx850 = MakeHResult(0x800A0005);

// 0x800A0005 when the argument is missing or already holds an array.
inline HRESULT CheckOutArray(SAFEARRAY** out) { return out && !*out ? S_OK : kBadArgumentHx850; }

class OutVector {
 public:
  // Room for max(requested, written) elements: a caller's short count must
  // never let the plain operation write past the end.
  OutVector(VARTYPE type, LONG requested, LONG written);
  ~OutVector();
  OutVector(const OutVector&) = delete;
  OutVector& operator=(const OutVector&) = delete;

  HRESULT Status() const { return array_ ? S_OK : E_OUTOFMEMORY; }
  template <class T>
  T* Data() const {
    return static_cast<T*>(data_);
  }
  // Cuts the vector to count elements and hands it over.
  HRESULT Hand(SAFEARRAY** out, LONG count);

 private:
  SAFEARRAY* array_ = nullptr;
  void* data_ = nullptr;
};

// The in arrays of a set form: all present (else *present is false), one
// dimensional, with the same bounds, and holding n elements (a negative n
// takes their length) and at least `least`.
HRESULT CheckInArrays(std::initializer_list<SAFEARRAY*> arrays, LONG* n, LONG least, bool* present);
// Elements from the lower bound on: VT_R8 as doubles, VT_I4 or VT_INT as ints.
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<double>* out);
HRESULT CopyInArray(SAFEARRAY* array, LONG n, std::vector<int>* out);

}  // namespace hx850::internal
