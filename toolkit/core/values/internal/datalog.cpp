/*
 * Implements a log entry, which is a set of plain numbers, and the growable log that holds such
 * entries. The entry's accessors go through Get and Put, which copy one field and apply no range
 * check or conversion. The log keeps references to entries, so an entry changed after Add shows
 * its new numbers through the log. Reading by index, count and enumeration work on the same
 * vector, and Clear empties it for all three.
 */
#include "values/internal/datalog.h"

#include "values/internal/collection.h"

namespace qel::values {

namespace {

// T is deduced from both arguments, so a field whose type differs from the getter's out type does
// not compile instead of being converted silently.
template <class T>
HRESULT Get(T value, T* rval) {
  if (!rval) return E_POINTER;
  *rval = value;
  return S_OK;
}

// The field pointer comes from the object itself and is not checked for null.
template <class T>
HRESULT Put(T* field, T value) {
  *field = value;
  return S_OK;
}

}  // namespace

HRESULT CDataLogEntry::get_TimeStamp(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(timeStamp_, rval); });
}
HRESULT CDataLogEntry::put_TimeStamp(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&timeStamp_, value); });
}
HRESULT CDataLogEntry::get_LogBattLevel(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(battLevel_, rval); });
}
HRESULT CDataLogEntry::put_LogBattLevel(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&battLevel_, value); });
}
HRESULT CDataLogEntry::get_LogMemory(INT* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(memory_, rval); });
}
HRESULT CDataLogEntry::put_LogMemory(INT value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&memory_, value); });
}
HRESULT CDataLogEntry::get_LogVC(DOUBLE* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(vc_, rval); });
}
HRESULT CDataLogEntry::put_LogVC(DOUBLE value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&vc_, value); });
}
HRESULT CDataLogEntry::get_LogLEQ(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(leq_, rval); });
}
HRESULT CDataLogEntry::put_LogLEQ(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&leq_, value); });
}
HRESULT CDataLogEntry::get_LogEC(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(ec_, rval); });
}
HRESULT CDataLogEntry::put_LogEC(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&ec_, value); });
}
HRESULT CDataLogEntry::get_LogStreaming(INT* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Get(streaming_, rval); });
}
HRESULT CDataLogEntry::put_LogStreaming(INT value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return Put(&streaming_, value); });
}

HRESULT CDataLog::Add(IDataLogEntry* req) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!req) return E_POINTER;
    // The temporary ComPtr holds the reference that moves into the vector; if the append fails,
    // its destructor gives that reference back.
    return TryAppend(entries_, com::ComPtr<IDataLogEntry>(req));
  });
}

HRESULT CDataLog::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Drops the log's references only; an entry that a caller still holds lives on.
    entries_.clear();
    return S_OK;
  });
}

HRESULT CDataLog::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(entries_.size());
    return S_OK;
  });
}

HRESULT CDataLog::get_Item(LONG index, IDataLogEntry** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::size_t position = 0;
    // With two entries, index 1 gives the second, index 2 fails, and -1 gives the first.
    if (HRESULT hr = WalkedIndex(index, entries_.size(), &position); FAILED(hr)) return hr;
    return HandOut(entries_[position], rval);
  });
}

HRESULT CDataLog::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // A null rval is refused inside NewLiveEnumerator. The item callback does not check i, so i
    // must be below the count read at that moment.
    return NewLiveEnumerator(
        static_cast<IDataLog*>(this), [this] { return static_cast<ULONG>(entries_.size()); },
        [this](ULONG i, VARIANT* out) { return com::InterfaceToVariant(entries_[i].Get(), out); }, rval);
  });
}

}  // namespace qel::values
