/*
 * Manages what a VARIANT owns and converts values between types. VariantClear releases owned
 * content, VariantCopy duplicates it, and VariantCopyInd first follows a by-reference value to its
 * target. VariantChangeType builds on these: it takes a direct private copy, reads that into a
 * neutral Value, converts it with ToInteger, ToReal or ToString, and replaces the destination only
 * once the conversion has succeeded.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "com/variant.h"

// Releases nothing, so it suits raw memory or a value whose content has been handed on; a variant
// that owns something needs VariantClear.
void VariantInit(VARIANT* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant only points at storage that belongs to someone else, so nothing is
  // released.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (v->parray) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        // A locked array cannot be destroyed; the variant then keeps its type and pointer, so the
        // call can be repeated after unlocking.
        if (FAILED(hr)) return hr;
      }
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
          if (v->punkVal) v->punkVal->Release();
          break;
        default: break;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Without this check, clearing dest would release the very content being copied.
  if (dest == src) return S_OK;
  // Starts as a bitwise copy, then replaces owned parts with duplicates. Because dest is cleared
  // only after that, a failed allocation leaves it unchanged. By-reference pointers stay shared.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) {
        HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
  if (!src->byref) return E_INVALIDARG;
  // Borrows the target's string, array or interface pointer without owning it. VariantCopy makes
  // the real copy at the end, and direct must not be cleared, as that would release the owner's
  // data.
  VARIANT direct;
  VariantInit(&direct);
  const VARTYPE base = VARTYPE(src->vt & ~VT_BYREF);
  // The variant pointed to may itself be by reference, so the lookup starts over with it.
  if (base == VT_VARIANT) return VariantCopyInd(dest, src->pvarVal);
  direct.vt = base;
  if (base & VT_ARRAY) {
    direct.parray = *src->pparray;
  } else {
    switch (base) {
      // Signed and unsigned types of one size share a read, since only the bits are moved and vt
      // still tells how to interpret them.
      case VT_I1:
      case VT_UI1: direct.bVal = *src->pbVal; break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: direct.iVal = *src->piVal; break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR: direct.lVal = *src->plVal; break;
      case VT_R4: direct.fltVal = *src->pfltVal; break;
      case VT_R8:
      case VT_DATE: direct.dblVal = *src->pdblVal; break;
      case VT_I8:
      case VT_UI8:
      case VT_CY: direct.llVal = *src->pllVal; break;
      case VT_BSTR: direct.bstrVal = *src->pbstrVal; break;
      case VT_UNKNOWN:
      case VT_DISPATCH: direct.punkVal = *src->ppunkVal; break;
      default: return DISP_E_BADVARTYPE;
    }
  }
  return VariantCopy(dest, &direct);
}

namespace {

enum class Kind { Empty, Integer, Unsigned, Real, Boolean, String, Interface, Other };

// kind selects the field that counts: i for Integer and Boolean, u for Unsigned, r for Real, s for
// String and unk for Interface.
struct Value {
  Kind kind = Kind::Other;
  long long i = 0;
  unsigned long long u = 0;
  double r = 0;
  std::u16string s;
  IUnknown* unk = nullptr;
};

// Expects a direct value. The interface pointer is borrowed without AddRef, so the result must not
// be used after v has been cleared.
Value Read(const VARIANT& v) {
  Value x;
  switch (v.vt) {
    case VT_EMPTY: x.kind = Kind::Empty; break;
    // Whether plain char is signed depends on the platform, so the cast makes values such as -1
    // come out the same everywhere.
    case VT_I1: x.kind = Kind::Integer, x.i = static_cast<signed char>(v.cVal); break;
    case VT_I2: x.kind = Kind::Integer, x.i = v.iVal; break;
    case VT_I4:
    case VT_INT: x.kind = Kind::Integer, x.i = v.lVal; break;
    case VT_I8: x.kind = Kind::Integer, x.i = v.llVal; break;
    case VT_UI1: x.kind = Kind::Unsigned, x.u = v.bVal; break;
    case VT_UI2: x.kind = Kind::Unsigned, x.u = v.uiVal; break;
    case VT_UI4:
    case VT_UINT: x.kind = Kind::Unsigned, x.u = v.ulVal; break;
    case VT_UI8: x.kind = Kind::Unsigned, x.u = v.ullVal; break;
    case VT_R4: x.kind = Kind::Real, x.r = v.fltVal; break;
    case VT_R8:
    case VT_DATE: x.kind = Kind::Real, x.r = v.dblVal; break;
    // Currency is an integer scaled by 10000, so a stored 12345 reads as 1.2345.
    case VT_CY: x.kind = Kind::Real, x.r = static_cast<double>(v.cyVal.int64) / 10000.0; break;
    // Normalises any nonzero flag to -1, the numeric value of VARIANT_TRUE.
    case VT_BOOL: x.kind = Kind::Boolean, x.i = v.boolVal ? -1 : 0; break;
    case VT_BSTR: x.kind = Kind::String, x.s = std::u16string(com::View(v.bstrVal)); break;
    case VT_UNKNOWN:
    case VT_DISPATCH: x.kind = Kind::Interface, x.unk = v.punkVal; break;
    // Arrays and other types without a case stay Kind::Other, which the number and text
    // conversions reject.
    default: break;
  }
  return x;
}

// Rounds half to even, as automation conversions do.
double RoundEven(double r) {
  // floor also works for negatives: -1.5 gives f = -2 and diff = 0.5, and as -2 is even it is the
  // result. 1.5 gives the odd f = 1 and so goes up to 2.
  const double f = std::floor(r);
  const double diff = r - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Accepts one number with spaces or tabs around it. Blank text, trailing characters as in "4x" and
// values outside the range of double all give a type mismatch, and *out is then left alone.
HRESULT ParseNumber(const std::u16string& s, double* out) {
  std::string narrow = com::ToUtf8(s);
  const char* begin = narrow.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (!*begin) return DISP_E_TYPEMISMATCH;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (!end || *end || errno == ERANGE) return DISP_E_TYPEMISMATCH;
  *out = d;
  return S_OK;
}

// The value as a real number, for numeric targets.
HRESULT AsReal(const Value& x, double* out, bool* integral, long long* whole, bool* isUnsigned,
               unsigned long long* uwhole) {
  *integral = false;
  *isUnsigned = false;
  // Integers leave through whole or uwhole instead of out, because a double cannot hold every
  // 64-bit value exactly. The two flags tell the caller which output was set.
  switch (x.kind) {
    case Kind::Empty: *integral = true, *whole = 0; return S_OK;
    case Kind::Integer:
    case Kind::Boolean: *integral = true, *whole = x.i; return S_OK;
    case Kind::Unsigned: *integral = true, *isUnsigned = true, *uwhole = x.u; return S_OK;
    case Kind::Real: *out = x.r; return S_OK;
    case Kind::String: {
      // Only these two spellings count as true; "TRUE" goes on to ParseNumber and is refused
      // there.
      if (x.s == u"True" || x.s == u"true") return (*integral = true, *whole = -1, S_OK);
      if (x.s == u"False" || x.s == u"false") return (*integral = true, *whole = 0, S_OK);
      return ParseNumber(x.s, out);
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Integers are range-checked in 64 bits without passing through double, and reals are rounded
// first. For a 16-bit target 70000 overflows, and so does -1 for an unsigned one. *out is written
// only on success.
template <class T>
HRESULT ToInteger(const Value& x, T* out) {
  double r = 0;
  bool integral, isUnsigned;
  long long whole = 0;
  unsigned long long uwhole = 0;
  HRESULT hr = AsReal(x, &r, &integral, &whole, &isUnsigned, &uwhole);
  if (FAILED(hr)) return hr;
  using L = std::numeric_limits<T>;
  if (integral) {
    if (isUnsigned) {
      if (uwhole > static_cast<unsigned long long>(L::max())) return DISP_E_OVERFLOW;
      *out = static_cast<T>(uwhole);
      return S_OK;
    }
    if constexpr (!L::is_signed) {
      if (whole < 0) return DISP_E_OVERFLOW;
      if (static_cast<unsigned long long>(whole) > static_cast<unsigned long long>(L::max())) return DISP_E_OVERFLOW;
    } else {
      if (whole < static_cast<long long>(L::min()) || whole > static_cast<long long>(L::max())) return DISP_E_OVERFLOW;
    }
    *out = static_cast<T>(whole);
    return S_OK;
  }
  // Comparisons with NaN are false, so it would slip through the range check below.
  if (std::isnan(r)) return DISP_E_OVERFLOW;
  // Rounding precedes the range check: for a 16-bit target 32767.4 becomes 32767 and fits, while
  // 32767.5 becomes 32768 and overflows.
  const double rounded = RoundEven(r);
  if (rounded < static_cast<double>(L::min()) || rounded > static_cast<double>(L::max())) return DISP_E_OVERFLOW;
  *out = static_cast<T>(rounded);
  return S_OK;
}

HRESULT ToReal(const Value& x, double* out) {
  double r = 0;
  bool integral, isUnsigned;
  long long whole = 0;
  unsigned long long uwhole = 0;
  HRESULT hr = AsReal(x, &r, &integral, &whole, &isUnsigned, &uwhole);
  if (FAILED(hr)) return hr;
  *out = integral ? (isUnsigned ? static_cast<double>(uwhole) : static_cast<double>(whole)) : r;
  return S_OK;
}

// Prefers 15 digits, so 0.1 prints as 0.1. If that text does not read back as the same double, 17
// digits are used, which is enough to identify any double.
std::u16string FormatReal(double d) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", d);
  if (std::strtod(buffer, nullptr) != d) std::snprintf(buffer, sizeof buffer, "%.17g", d);
  const std::string s = buffer;
  return std::u16string(s.begin(), s.end());
}

HRESULT ToString(const Value& x, std::u16string* out) {
  switch (x.kind) {
    case Kind::Empty: out->clear(); return S_OK;
    case Kind::Integer: {
      const std::string s = std::to_string(x.i);
      *out = std::u16string(s.begin(), s.end());
      return S_OK;
    }
    case Kind::Unsigned: {
      const std::string s = std::to_string(x.u);
      *out = std::u16string(s.begin(), s.end());
      return S_OK;
    }
    case Kind::Real: *out = FormatReal(x.r); return S_OK;
    case Kind::Boolean: *out = x.i ? u"True" : u"False"; return S_OK;
    case Kind::String: *out = x.s; return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

// dest and src may be the same variant, since the work is done on a copy, and dest is untouched on
// failure. The flags argument has no effect.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT direct;
  VariantInit(&direct);
  HRESULT hr = VariantCopyInd(&direct, src);
  if (FAILED(hr)) return hr;
  // The type already matches, so ownership of the copy moves straight to dest. This also lets
  // types through that Read does not know, such as arrays.
  if (direct.vt == vt) {
    VariantClear(dest);
    *dest = direct;
    return S_OK;
  }
  const Value x = Read(direct);
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  switch (vt) {
    case VT_I1: {
      signed char c = 0;  // read below even when the conversion fails
      hr = ToInteger(x, &c);
      result.cVal = static_cast<CHAR>(c);
      break;
    }
    case VT_UI1: hr = ToInteger(x, &result.bVal); break;
    case VT_I2: hr = ToInteger(x, &result.iVal); break;
    case VT_UI2: hr = ToInteger(x, &result.uiVal); break;
    case VT_I4:
    case VT_INT: hr = ToInteger(x, &result.lVal); break;
    case VT_UI4:
    case VT_UINT: hr = ToInteger(x, &result.ulVal); break;
    case VT_I8: hr = ToInteger(x, &result.llVal); break;
    case VT_UI8: hr = ToInteger(x, &result.ullVal); break;
    case VT_R4: {
      double d = 0;
      hr = ToReal(x, &d);
      result.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
    case VT_DATE: hr = ToReal(x, &result.dblVal); break;
    // Any nonzero number is true; the text "True" arrives here as -1.
    case VT_BOOL: {
      double d;
      hr = ToReal(x, &d);
      result.boolVal = (SUCCEEDED(hr) && d != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      std::u16string s;
      hr = ToString(x, &s);
      if (SUCCEEDED(hr)) {
        result.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
        if (!result.bstrVal) hr = E_OUTOFMEMORY;
      }
      break;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (x.kind != Kind::Interface) {
        hr = DISP_E_TYPEMISMATCH;
        break;
      }
      // A null interface converts to a null one with success. Otherwise QueryInterface supplies a
      // new reference for the result, and whatever error it gives is reported as a type mismatch.
      result.punkVal = nullptr;
      if (x.unk) hr = x.unk->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                            reinterpret_cast<void**>(&result.punkVal));
      if (FAILED(hr)) hr = DISP_E_TYPEMISMATCH;
      break;
    }
    case VT_EMPTY: break;
    default: hr = DISP_E_BADVARTYPE; break;
  }
  // Must wait until the switch is done, because x.unk still borrows the interface held by direct.
  VariantClear(&direct);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = result;
  return S_OK;
}
