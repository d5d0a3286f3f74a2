/*
 * Turns a caller's index VARIANT into a zero-based position or a name to look up.
 * ResolveKeyedIndex unwraps one reference to a VARIANT, then reads the value directly or through
 * its pointer; numbers go through PositionOf and strings are copied into the result. Bad
 * positions, unusable strings and missing elements all end in Fail, which reports a text along
 * with E_FAIL.
 */
#include "com/collection.h"

#include <cmath>

namespace com {

namespace {

HRESULT Fail(std::u16string_view text) { return ReportError(E_FAIL, text); }

HRESULT PositionOf(double value, std::size_t count, std::size_t* position) {
  // The fraction is dropped toward zero: with three elements 2.9 selects position 2, -0.5 selects
  // 0, and 3.0 fails.
  const double truncated = std::trunc(value);
  // Written so that NaN fails too, and no out-of-range conversion happens.
  if (!(truncated >= 0.0 && truncated < static_cast<double>(count))) return Fail(kIndexOutOfBounds);
  *position = static_cast<std::size_t>(truncated);
  return S_OK;
}

}  // namespace

HRESULT ResolveKeyedIndex(const VARIANT* index, std::size_t count, KeyedIndex* out) {
  if (!index) return E_POINTER;
  if (index->vt == (VT_BYREF | VT_VARIANT)) {
    if (!index->pvarVal) return E_POINTER;
    index = index->pvarVal;
  }
  const bool byRef = (index->vt & VT_BYREF) != 0;
  if (byRef && !index->byref) return E_POINTER;
  switch (index->vt & ~VT_BYREF) {
    case VT_I2: return PositionOf(byRef ? *index->piVal : index->iVal, count, &out->position);
    case VT_I4: return PositionOf(byRef ? *index->plVal : index->lVal, count, &out->position);
    case VT_R4: return PositionOf(byRef ? *index->pfltVal : index->fltVal, count, &out->position);
    case VT_R8: return PositionOf(byRef ? *index->pdblVal : index->dblVal, count, &out->position);
    case VT_BSTR: {
      const BSTR name = byRef ? *index->pbstrVal : index->bstrVal;
      if (!name || AllocationShouldFail()) return Fail(kInvalidStringIndex);
      try {
        out->name.assign(View(name));
      } catch (const std::bad_alloc&) {
        return Fail(kInvalidStringIndex);
      }
      // Set only once the name is stored; the numeric cases leave this field alone.
      out->byName = true;
      return S_OK;
    }
    default: KeepEarlierErrorInfo(); return CTL_E_ILLEGALFUNCTIONCALL;
  }
}

HRESULT ElementNotFound() { return Fail(kElementNotFound); }

}  // namespace com
