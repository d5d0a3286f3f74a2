#include "values/internal/collection.h"

#include <cmath>

namespace qel::values {

HRESULT FailWith(std::u16string_view message) { return com::ReportError(E_FAIL, message); }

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

namespace {

HRESULT PositionOf(double value, std::size_t count, std::size_t* position) {
  const double truncated = std::trunc(value);
  // Written so that NaN fails too.
  if (!(truncated >= 0.0 && truncated < static_cast<double>(count))) return FailWith(kIndexOutOfBounds);
  *position = static_cast<std::size_t>(truncated);
  return S_OK;
}

HRESULT PositionOf(LONG value, std::size_t count, std::size_t* position) {
  if (value < 0 || static_cast<std::size_t>(value) >= count) return FailWith(kIndexOutOfBounds);
  *position = static_cast<std::size_t>(value);
  return S_OK;
}

}  // namespace

HRESULT ResolveKeyedIndex(const VARIANT& index, std::size_t count, KeyedIndex* out) {
  const bool byRef = (index.vt & VT_BYREF) != 0;
  const VARTYPE type = static_cast<VARTYPE>(index.vt & ~VT_BYREF);
  if (byRef && !index.byref) return CTL_E_ILLEGALFUNCTIONCALL;
  switch (type) {
    case VT_I2: return PositionOf(LONG(byRef ? *index.piVal : index.iVal), count, &out->position);
    case VT_I4: return PositionOf(LONG(byRef ? *index.plVal : index.lVal), count, &out->position);
    case VT_R4: return PositionOf(double(byRef ? *index.pfltVal : index.fltVal), count, &out->position);
    case VT_R8: return PositionOf(byRef ? *index.pdblVal : index.dblVal, count, &out->position);
    case VT_BSTR: {
      const com::BStr name = com::BStr::Attach(CopyBStr(byRef ? *index.pbstrVal : index.bstrVal));
      if (!name) return FailWith(kInvalidStringIndex);
      try {
        out->name.assign(name.View());
      } catch (const std::bad_alloc&) {
        return FailWith(kInvalidStringIndex);
      }
      out->byName = true;
      return S_OK;
    }
    default: return CTL_E_ILLEGALFUNCTIONCALL;
  }
}

HRESULT ElementNotFound() { return FailWith(kElementNotFound); }

HRESULT NewLiveEnumerator(IUnknown* owner, std::function<ULONG()> count, std::function<HRESULT(ULONG, VARIANT*)> item,
                          IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<com::EnumSource> source;
  try {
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
