// The index rules and error texts shared by every collection of the core.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "com/com.h"
#include "values/values.h"

namespace qel::values {

using com::kElementNotFound;
using com::kIndexOutOfBounds;
using com::kInvalidStringIndex;
inline constexpr std::u16string_view kArrayNotOneDimensional = u"The array must be one-dimensional.";
inline constexpr std::u16string_view kArrayTooSmall = u"The array must be as large as specified.";

// E_FAIL with the given text as the thread's error information.
HRESULT FailWith(std::u16string_view message);

// Walked index: 0 or less gives the first element; not below count fails.
HRESULT WalkedIndex(LONG index, std::size_t count, std::size_t* position);
// Strict index: 0 to count - 1, anything else fails.
HRESULT StrictIndex(LONG index, std::size_t count, std::size_t* position);

// A new BSTR copy of all characters of `text` (null when it cannot be made).
inline BSTR CopyBStr(BSTR text) { return SysAllocStringLen(text ? text : u"", SysStringLen(text)); }

// Appends without letting an allocation failure escape a COM method.
template <class T, class V>
HRESULT TryAppend(std::vector<T>& list, V&& value) {
  if (com::AllocationShouldFail()) return E_OUTOFMEMORY;
  try {
    list.push_back(std::forward<V>(value));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Hands a new reference to an element out through an interface getter.
template <class I, class T>
HRESULT HandOut(const com::ComPtr<T>& element, I** out) {
  *out = element.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

// _NewEnum over a growable collection: holds `owner` and reads its live elements.
HRESULT NewLiveEnumerator(IUnknown* owner, std::function<ULONG()> count, std::function<HRESULT(ULONG, VARIANT*)> item,
                          IUnknown** out);
// _NewEnum over copies taken now.
HRESULT NewSnapshotEnumerator(std::vector<com::Variant> items, IUnknown** out);

}  // namespace qel::values
