/*
 * Turns a caller's LONG index into a vector position and builds the enumerators that collections
 * return from _NewEnum. Both index rules fail through FailWith, so a bad index gives E_FAIL with
 * one shared text. The enumerator makers wrap their input in a source object and pass it to
 * com::NewEnumerator.
 */
#include "values/internal/collection.h"

#include <cmath>

namespace qel::values {

HRESULT FailWith(std::u16string_view message) { return com::ReportError(E_FAIL, message); }

// With three elements, -5 and 0 give position 0, 2 gives 2 and 3 fails. An empty collection fails
// even for 0, and a failure leaves *position unwritten.
HRESULT WalkedIndex(LONG index, std::size_t count, std::size_t* position) {
  if (count == 0 || (index > 0 && static_cast<std::size_t>(index) >= count)) return FailWith(kIndexOutOfBounds);
  *position = index > 0 ? static_cast<std::size_t>(index) : 0;
  return S_OK;
}

HRESULT StrictIndex(LONG index, std::size_t count, std::size_t* position) {
  if (index < 0 || static_cast<std::size_t>(index) >= count) return FailWith(kIndexOutOfBounds);
  *position = static_cast<std::size_t>(index);
  return S_OK;
}

HRESULT NewLiveEnumerator(IUnknown* owner, std::function<ULONG()> count, std::function<HRESULT(ULONG, VARIANT*)> item,
                          IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<com::EnumSource> source;
  try {
    // The source holds owner because the callbacks reach the collection through a raw pointer.
    source = std::make_shared<com::LiveEnumSource>(com::ComPtr<IUnknown>(owner), std::move(count), std::move(item));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return com::NewEnumerator(std::move(source), out);
}

HRESULT NewSnapshotEnumerator(std::vector<com::Variant> items, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<com::EnumSource> source;
  try {
    source = std::make_shared<com::SnapshotEnumSource>(std::move(items));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return com::NewEnumerator(std::move(source), out);
}

}  // namespace qel::values
