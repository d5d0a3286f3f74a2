// SAFEARRAY: elements are laid out with the first dimension varying fastest,
// so that changing the last dimension's count keeps the elements in place.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/errorinfo.h"
#include "com/variant.h"

namespace {

// The element type sits in front of the public descriptor. Callers only hold a pointer to sa, and
// BlockOf steps back from it to reach vt and the address that must be freed.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY sa;  // followed by cDims - 1 further bounds
};

// Valid only for descriptors made by SafeArrayCreate; with one built elsewhere it would compute an
// address outside the descriptor.
ArrayBlock* BlockOf(SAFEARRAY* a) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(a) - offsetof(ArrayBlock, sa));
}

// Zero means that arrays cannot hold the type, and SafeArrayCreate refuses it on that ground.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

USHORT FeaturesOf(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

// One dimension with no elements makes the whole product zero.
std::size_t ElementCount(const SAFEARRAY* a) {
  std::size_t n = 1;
  for (USHORT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
  return n;
}

// Works on the half-open range from..to, so Redim can drop just the tail. Each released slot is
// left null or empty, and a second pass over it does nothing.
void ReleaseElements(SAFEARRAY* a, std::size_t from, std::size_t to) {
  const VARTYPE vt = BlockOf(a)->vt;
  for (std::size_t i = from; i < to; ++i) {
    char* p = static_cast<char*>(a->pvData) + i * a->cbElements;
    if (vt == VT_BSTR) {
      BSTR* s = reinterpret_cast<BSTR*>(p);
      SysFreeString(*s);
      *s = nullptr;
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      IUnknown** u = reinterpret_cast<IUnknown**>(p);
      if (*u) (*u)->Release();
      *u = nullptr;
    } else if (vt == VT_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(p));
    }
  }
}

// Acquires the new value before letting go of the old one, so a failed allocation leaves dest as
// it was and copying a slot onto itself works. For strings, interfaces and variants dest must
// already hold a valid or empty value, since that value is released.
HRESULT CopyElement(VARTYPE vt, void* dest, const void* src, ULONG size) {
  if (vt == VT_BSTR) {
    BSTR s = *static_cast<const BSTR*>(src);
    BSTR copy = nullptr;
    if (s) {
      // Copies by stored length, which keeps NULs inside the string.
      copy = SysAllocStringLen(s, SysStringLen(s));
      if (!copy) return E_OUTOFMEMORY;
    }
    SysFreeString(*static_cast<BSTR*>(dest));
    *static_cast<BSTR*>(dest) = copy;
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* u = *static_cast<IUnknown* const*>(src);
    if (u) u->AddRef();
    IUnknown** d = static_cast<IUnknown**>(dest);
    if (*d) (*d)->Release();
    *d = u;
  } else if (vt == VT_VARIANT) {
    return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(src));
  } else {
    std::memcpy(dest, src, size);
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const ULONG size = ElementSize(vt);
  // cDims is a USHORT, so a larger dimension count would be cut off by the cast below.
  if (!size || dims == 0 || !bounds || dims > 0xFFFF) return nullptr;
  if (com::AllocationShouldFail()) return nullptr;
  // SAFEARRAY already contains room for one bound, so only dims - 1 more are added.
  const std::size_t blockSize = sizeof(ArrayBlock) + (dims - 1) * sizeof(SAFEARRAYBOUND);
  // Zeroed memory gives a lock count of 0 and a null pvData to start with.
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, blockSize));
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY* a = &block->sa;
  a->cDims = static_cast<USHORT>(dims);
  a->fFeatures = FeaturesOf(vt);
  a->cbElements = size;
  for (UINT d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
  const std::size_t count = ElementCount(a);
  // An array without elements is valid and keeps pvData null. Otherwise the zeroed memory makes
  // each element a proper empty value: a null string, a null pointer or a VT_EMPTY variant.
  if (count) {
    a->pvData = std::calloc(count, size);
    if (!a->pvData) {
      std::free(block);
      return nullptr;
    }
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG elements) {
  SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  // Someone may still hold the data pointer, so a locked array is refused and stays intact.
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  if (a->pvData) {
    ReleaseElements(a, 0, ElementCount(a));
    std::free(a->pvData);
  }
  std::free(BlockOf(a));
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = BlockOf(a)->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  // Widening keeps the sum signed when a negative lower bound meets the unsigned count. Lower
  // bound -1 with 3 elements gives 1; with no elements the result is one below the lower bound.
  const SAFEARRAYBOUND& b = a->rgsabound[dim - 1];
  *bound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (!a->cLocks) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

// Counts as a lock, so each successful call needs one SafeArrayUnaccessData before the array can
// be destroyed or resized.
HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, const LONG* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  std::size_t offset = 0;
  std::size_t stride = 1;
  // With bounds of 2 elements from 1 and 3 from -1, the indices {2, 0} become 1 and 1. The strides
  // are 1 and 2, so the offset is 1 + 2 = 3.
  for (USHORT d = 0; d < a->cDims; ++d) {
    const SAFEARRAYBOUND& b = a->rgsabound[d];
    const long long k = static_cast<long long>(indices[d]) - b.lLbound;
    // Checking each dimension by itself stops an index from running over into the next column. A
    // dimension with no elements rejects every index, so a null pvData is not reached below.
    if (k < 0 || k >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::size_t>(k) * stride;
    stride *= b.cElements;
  }
  *element = static_cast<char*>(a->pvData) + offset * a->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* p = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
  if (FAILED(hr)) return hr;
  const VARTYPE vt = BlockOf(a)->vt;
  // The caller's slot is uninitialised: start it empty before copying.
  if (vt == VT_BSTR) *static_cast<BSTR*>(value) = nullptr;
  else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) *static_cast<IUnknown**>(value) = nullptr;
  else if (vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(value));
  return CopyElement(vt, value, p, a->cbElements);
}

// What value means depends on the element type: strings and interface pointers are passed
// directly, anything else by address. Null stores an empty string or interface slot but is an
// error for the other types.
HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* indices, const void* value) {
  void* p = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &p);
  if (FAILED(hr)) return hr;
  const VARTYPE vt = BlockOf(a)->vt;
  if (vt == VT_BSTR) {
    // The value is the BSTR itself; the array keeps its own copy.
    BSTR source = static_cast<BSTR>(const_cast<void*>(value));
    BSTR copy = source ? SysAllocStringLen(source, SysStringLen(source)) : nullptr;
    if (value && !copy) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(p));
    *static_cast<BSTR*>(p) = copy;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* u = static_cast<IUnknown*>(const_cast<void*>(value));
    // CopyElement expects the address of a slot, so it is given the address of the local pointer.
    return CopyElement(vt, p, &u, a->cbElements);
  }
  if (!value) return E_INVALIDARG;
  return CopyElement(vt, p, value, a->cbElements);
}

// Only the last dimension can change, because it varies slowest and the elements that remain keep
// their offsets. Shrinking 2 by 3 to 2 by 1 gives inner = 2 and newCount = 2, so elements 2 to 5
// are released.
HRESULT SafeArrayRedim(SAFEARRAY* a, const SAFEARRAYBOUND* lastBound) {
  if (!a || !lastBound) return E_INVALIDARG;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  const std::size_t oldCount = ElementCount(a);
  SAFEARRAYBOUND& last = a->rgsabound[a->cDims - 1];
  std::size_t inner = 1;
  for (USHORT d = 0; d + 1 < a->cDims; ++d) inner *= a->rgsabound[d].cElements;
  const std::size_t newCount = inner * lastBound->cElements;
  if (newCount < oldCount) ReleaseElements(a, newCount, oldCount);
  void* data = nullptr;
  if (newCount) {
    // Returning here leaves the old block and bounds in place; the tail slots were emptied above,
    // so a later destroy does not release them twice.
    if (com::AllocationShouldFail()) return E_OUTOFMEMORY;
    data = std::realloc(a->pvData, newCount * a->cbElements);
    if (!data) return E_OUTOFMEMORY;
    // realloc does not clear what it adds, yet new slots must read as empty because later puts and
    // releases act on their old contents.
    if (newCount > oldCount)
      std::memset(static_cast<char*>(data) + oldCount * a->cbElements, 0, (newCount - oldCount) * a->cbElements);
  } else {
    std::free(a->pvData);
  }
  a->pvData = data;
  last = *lastBound;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!a) return S_OK;
  // The new array starts unlocked and zero-filled, which lets SafeArrayDestroy clean up correctly
  // when a copy fails halfway.
  SAFEARRAY* c = SafeArrayCreate(BlockOf(a)->vt, a->cDims, a->rgsabound);
  if (!c) return E_OUTOFMEMORY;
  const std::size_t count = ElementCount(a);
  const VARTYPE vt = BlockOf(a)->vt;
  for (std::size_t i = 0; i < count; ++i) {
    HRESULT hr = CopyElement(vt, static_cast<char*>(c->pvData) + i * c->cbElements,
                             static_cast<char*>(a->pvData) + i * a->cbElements, a->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}
