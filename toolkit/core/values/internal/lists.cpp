/*
 * Implements two kinds of list, of numbers and of texts, behind the same two interfaces. The
 * growable lists copy what they are given, accept any index of 0 or less as the first element and
 * enumerate their live vector. The fast lists read an array that belongs to their creator: they
 * refuse Add and Clear, use the strict index rule and enumerate copies. Texts leave as new BSTRs
 * in both kinds, so a caller never gets a pointer into a list.
 */
#include "values/internal/lists.h"

#include "values/internal/collection.h"

namespace qel::values {

namespace {

// The tag is set only once the copy exists, so a failure leaves *out as it was. On success the
// variant owns the new BSTR.
HRESULT TextToVariant(LPCOLESTR text, VARIANT* out) {
  BSTR copy = com::CopyToNul(text);
  if (!copy) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = copy;
  return S_OK;
}

}  // namespace

// Growable value list.

HRESULT CValueList::Add(DOUBLE Value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return TryAppend(values_, Value); });
}

HRESULT CValueList::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    values_.clear();
    return S_OK;
  });
}

HRESULT CValueList::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(values_.size());
    return S_OK;
  });
}

HRESULT CValueList::get_Item(LONG index, DOUBLE* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    std::size_t position = 0;
    // Differs from the fast list: here -1 reads the first value, there it fails. On failure *rval
    // is not written.
    if (HRESULT hr = WalkedIndex(index, values_.size(), &position); FAILED(hr)) return hr;
    *rval = values_[position];
    return S_OK;
  });
}

HRESULT CValueList::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Values are read when the enumerator asks for them, so one added during a walk can still be
    // reached.
    return NewLiveEnumerator(
        static_cast<IValueList*>(this), [this] { return static_cast<ULONG>(values_.size()); },
        [this](ULONG i, VARIANT* out) {
          // No allocation is needed for a number, so this callback cannot fail.
          out->vt = VT_R8;
          out->dblVal = values_[i];
          return S_OK;
        },
        rval);
  });
}

// Growable text list.

HRESULT CTextList::Add(BSTR Value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The list keeps its own copy, so the caller may free or change Value afterwards. The copy is
    // made before the vector is touched; a failure here leaves the list unchanged.
    com::BStr copy = com::BStr::Attach(com::CopyToNul(Value));
    if (!copy) return E_OUTOFMEMORY;
    return TryAppend(texts_, std::move(copy));
  });
}

HRESULT CTextList::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    texts_.clear();
    return S_OK;
  });
}

HRESULT CTextList::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(texts_.size());
    return S_OK;
  });
}

HRESULT CTextList::get_Item(LONG index, BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::size_t position = 0;
    if (HRESULT hr = WalkedIndex(index, texts_.size(), &position); FAILED(hr)) return hr;
    // A null text with S_OK would read as an empty choice: report the failure.
    *rval = CopyBStr(texts_[position].Get());
    return *rval ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CTextList::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Each text is copied when it is asked for, so running out of memory shows up in the walk and
    // not in this call.
    return NewLiveEnumerator(
        static_cast<ITextList*>(this), [this] { return static_cast<ULONG>(texts_.size()); },
        [this](ULONG i, VARIANT* out) { return TextToVariant(texts_[i].Get(), out); }, rval);
  });
}

// Fast value list: a view of the creator's array.

HRESULT CFastValueList::Add(DOUBLE) {
  // The array is const and its length fixed, so there is no place for a new element. The call
  // fails whatever the value is.
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CTL_E_ILLEGALFUNCTIONCALL; });
}
HRESULT CFastValueList::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CTL_E_ILLEGALFUNCTIONCALL; });
}

HRESULT CFastValueList::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = n_;
    return S_OK;
  });
}

HRESULT CFastValueList::get_Item(LONG index, DOUBLE* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    std::size_t position = 0;
    // The valid range is 0 to n_ - 1: with n_ of 4, index 3 is the last, and 4 and -1 both fail.
    if (HRESULT hr = StrictIndex(index, static_cast<std::size_t>(n_), &position); FAILED(hr)) return hr;
    *rval = data_[position];
    return S_OK;
  });
}

HRESULT CFastValueList::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::vector<com::Variant> items;
    try {
      // Reserving first puts the one large allocation here; the loop then fills the vector without
      // moving it.
      items.reserve(static_cast<std::size_t>(n_));
      for (LONG i = 0; i < n_; ++i) items.push_back(com::Variant::R8(data_[i]));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // The enumerator gets copies and does not read data_ later, so it can outlive the creator's
    // array.
    return NewSnapshotEnumerator(std::move(items), rval);
  });
}

// Fast text list: a view of the creator's array of texts.

HRESULT CFastTextList::Add(BSTR) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CTL_E_ILLEGALFUNCTIONCALL; });
}
HRESULT CFastTextList::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CTL_E_ILLEGALFUNCTIONCALL; });
}

HRESULT CFastTextList::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = n_;
    return S_OK;
  });
}

HRESULT CFastTextList::get_Item(LONG index, BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::size_t position = 0;
    if (HRESULT hr = StrictIndex(index, static_cast<std::size_t>(n_), &position); FAILED(hr)) return hr;
    *rval = com::CopyToNul(data_[position]);
    // A null copy is reported as a failure, as in the growable list, so S_OK goes with a real BSTR
    // that the caller must free.
    return *rval ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CFastTextList::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::vector<com::Variant> items;
    try {
      // Makes all n_ slots up front, so the loop below can write each text straight into its
      // variant.
      items.resize(static_cast<std::size_t>(n_));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // One failed copy ends the call with *rval still null; the copies made so far go away with the
    // vector.
    for (LONG i = 0; i < n_; ++i)
      if (HRESULT hr = TextToVariant(data_[i], &items[i]); FAILED(hr)) return hr;
    return NewSnapshotEnumerator(std::move(items), rval);
  });
}

}  // namespace qel::values
