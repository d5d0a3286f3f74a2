/*
 * Implements the objects that describe a controller's memory: its information, the requests with
 * their bytes, the queue of requests, and the memory that ties them to a parameter collection. All
 * writes of request bytes end in CRequest::StoreBytes, whether they come from a raw pointer, a
 * SAFEARRAY, the queue's Add methods or a copy. The queue holds references to requests, while
 * CMemory::Copy duplicates parameters and, on demand, requests. Objects are built completely
 * before they are handed out, so a failed step leaves the caller with an error and no half-made
 * object.
 */
#include "values/internal/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "values/internal/collection.h"
#include "values/internal/parameters.h"

namespace qel::values {

// Controller information.

com::ComPtr<CControllerInfo> CControllerInfo::Create(LPCOLESTR name, LONG memoryCount) {
  auto info = com::Make<CControllerInfo>();
  if (!info) return nullptr;
  // The name is copied, so the caller's text need not outlive this call. If the copy fails, info
  // is released on return.
  info->name_ = com::BStr::Attach(com::CopyToNul(name));
  if (!info->name_) return nullptr;
  info->memoryCount_ = memoryCount;
  return info;
}

HRESULT CControllerInfo::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = CopyBStr(name_.Get());
    return *rval ? S_OK : E_OUTOFMEMORY;
  });
}

// A stored 40000 comes out as -25536 and 65537 as 1; a caller that wants 0 to 65535 must read the
// result as unsigned.
HRESULT CControllerInfo::get_MemoryCount(SHORT* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    // The count crosses the interface as 16 bits: the low half of what was stored.
    *rval = static_cast<SHORT>(static_cast<std::uint32_t>(memoryCount_) & 0xFFFF);
    return S_OK;
  });
}

// Request.

HRESULT CRequest::get_Address(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = address_;
    return S_OK;
  });
}

HRESULT CRequest::get_SubAddress(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = subAddress_;
    return S_OK;
  });
}

HRESULT CRequest::get_AbsoluteAddress(VARIANT_BOOL* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = absolute_;
    return S_OK;
  });
}

// Replaces the stored bytes with the first n of data. A count of 0 or less clears them and ignores
// data. A positive count with null data fails and keeps the old bytes.
HRESULT CRequest::StoreBytes(LONG n, const BYTE* data) {
  if (n <= 0) {
    bytes_.reset();
    length_ = 0;
    return S_OK;
  }
  if (!data) return E_INVALIDARG;
  // Same length: the buffer is reused, so this path cannot run out of memory. memmove also allows
  // data to point into the buffer itself.
  if (n == length_) {
    std::memmove(bytes_.get(), data, static_cast<std::size_t>(n));
    return S_OK;
  }
  std::unique_ptr<BYTE[]> buffer;
  if (!com::AllocationShouldFail()) buffer.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(n)]);
  // When no buffer can be made the old bytes go too: the request is then empty and does not keep
  // stale data.
  if (!buffer) {
    bytes_.reset();
    length_ = 0;
    return E_OUTOFMEMORY;
  }
  // The old buffer is released only after this copy, so data may still point into it.
  std::memcpy(buffer.get(), data, static_cast<std::size_t>(n));
  bytes_ = std::move(buffer);
  length_ = n;
  return S_OK;
}

// Copies at most Max bytes and reports how many in *actual. With 10 bytes stored, Max of 4 gives
// the first 4 and Max of 20 gives all 10; a short copy is not an error.
HRESULT CRequest::GetData(LONG Max, BYTE* data, LONG* actual) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (Max < 0) return E_INVALIDARG;
    if (!actual) return E_POINTER;
    const LONG count = std::min(length_, Max);
    // A null buffer is accepted when there is nothing to copy, that is when the request is empty
    // or Max is 0.
    if (count > 0 && !data) return E_POINTER;
    if (count > 0) std::memcpy(data, bytes_.get(), static_cast<std::size_t>(count));
    *actual = count;
    return S_OK;
  });
}

HRESULT CRequest::SetData(LONG n, BYTE* data) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return StoreBytes(n, data); });
}

HRESULT CRequest::GetDataSafe(LONG Max, SAFEARRAY** data) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!data) return E_POINTER;
    // The out pointer must come in null: an array already there would be overwritten and leak.
    if (*data) return CTL_E_ILLEGALFUNCTIONCALL;
    if (Max < 0) return E_OUTOFMEMORY;  // no array of that size can be made
    com::SafeArray array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(Max)));
    if (!array.Get()) return E_OUTOFMEMORY;
    void* elements = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array.Get(), &elements); FAILED(hr)) return hr;
    // The array is made for Max bytes first and cut to the real count later, so GetData can fill
    // it in place.
    LONG actual = 0;
    HRESULT hr = GetData(Max, static_cast<BYTE*>(elements), &actual);
    // Must come before both the error return and the resize, because a locked array can be neither
    // destroyed nor resized.
    SafeArrayUnaccessData(array.Get());
    if (FAILED(hr)) return hr;
    // With Max of 10 and 4 bytes stored, the array shrinks from 10 elements to 4, so its bounds
    // tell the caller the length.
    if (actual != Max) {
      const SAFEARRAYBOUND bound{static_cast<ULONG>(actual), 0};
      if (hr = SafeArrayRedim(array.Get(), &bound); FAILED(hr)) return hr;
    }
    *data = array.Detach();
    return S_OK;
  });
}

// Stores n bytes from a one-dimensional array; a negative n takes as many as the array has
// elements.
HRESULT CRequest::SetDataSafe(SAFEARRAY** data, LONG n) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // No array counts as success and keeps the bytes stored before, unlike n of 0, which clears
    // them.
    if (!data || !*data) return S_OK;
    SAFEARRAY* array = *data;
    if (SafeArrayGetDim(array) != 1) return com::ReportError(CTL_E_ILLEGALFUNCTIONCALL, kArrayNotOneDimensional);
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Computed in 64 bits because the span of two LONG bounds can exceed a LONG. Bounds 1 to 4
    // give 4 elements; an empty array with bounds 0 and -1 gives 0.
    const std::int64_t elements = std::int64_t(upper) - lower + 1;
    if (n < 0) {
      n = static_cast<LONG>(std::clamp<std::int64_t>(elements, 0, INT32_MAX));
    } else if (n > elements) {
      return com::ReportError(CTL_E_ILLEGALFUNCTIONCALL, kArrayTooSmall);
    }
    void* first = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &first); FAILED(hr)) return hr;
    // Read as bytes from the first element, whatever the lower bound.
    const HRESULT hr = StoreBytes(n, static_cast<const BYTE*>(first));
    // The array is unlocked whether or not the bytes were stored; only then is the result
    // returned.
    SafeArrayUnaccessData(array);
    return hr;
  });
}

HRESULT CRequest::Copy(IRequest** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    auto copy = com::Make<CRequest>(address_, subAddress_, absolute_);
    if (!copy) return E_OUTOFMEMORY;
    // The copy gets its own buffer, so later SetData calls on either request do not touch the
    // other. An empty request passes length 0 and stays empty.
    if (HRESULT hr = copy->StoreBytes(length_, bytes_.get()); FAILED(hr)) return hr;
    *rval = copy.Detach();
    return S_OK;
  });
}

// Request queue.

HRESULT CRequests::Add(IRequest* req) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!req) return E_POINTER;
    // The queue shares the request with the caller: bytes set on it later are seen through the
    // queue.
    return TryAppend(requests_, com::ComPtr<IRequest>(req));
  });
}

HRESULT CRequests::AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n, BYTE* data) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    auto request = com::Make<CRequest>(Address, SubAddress, absolute);
    if (!request) return E_OUTOFMEMORY;
    // The bytes are stored before the request is queued, so a failure here leaves the queue
    // unchanged.
    if (HRESULT hr = request->StoreBytes(n, data); FAILED(hr)) return hr;
    return TryAppend(requests_, com::ComPtr<IRequest>(request));
  });
}

HRESULT CRequests::AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data, LONG n) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    auto request = com::Make<CRequest>(Address, SubAddress, absolute);
    if (!request) return E_OUTOFMEMORY;
    // A null array still queues a request, one without bytes, because SetDataSafe treats it as
    // success.
    if (HRESULT hr = request->SetDataSafe(data, n); FAILED(hr)) return hr;
    return TryAppend(requests_, com::ComPtr<IRequest>(request));
  });
}

HRESULT CRequests::Clear() {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Releases the queue's references; requests held elsewhere keep their bytes.
    requests_.clear();
    return S_OK;
  });
}

HRESULT CRequests::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(requests_.size());
    return S_OK;
  });
}

HRESULT CRequests::get_Item(LONG index, IRequest** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::size_t position = 0;
    if (HRESULT hr = WalkedIndex(index, requests_.size(), &position); FAILED(hr)) return hr;
    return HandOut(requests_[position], rval);
  });
}

HRESULT CRequests::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The count is read anew through the callback, so requests queued after this call can be
    // reached by the same enumerator.
    return NewLiveEnumerator(
        static_cast<IRequests*>(this), [this] { return static_cast<ULONG>(requests_.size()); },
        [this](ULONG i, VARIANT* out) { return com::InterfaceToVariant(requests_[i].Get(), out); }, rval);
  });
}

// Memory.

com::ComPtr<CMemory> CMemory::Create(IControllerInfo* info, IParameters* parameters, MemoryConstants type) {
  auto memory = com::Make<CMemory>();
  if (!memory) return nullptr;
  // The queue is made here and not passed in, so each memory starts with an empty one of its own.
  memory->requests_ = com::Make<CRequests>();
  if (!memory->requests_) return nullptr;
  memory->info_ = info;
  memory->parameters_ = parameters;
  memory->type_ = type;
  return memory;
}

HRESULT CMemory::get_Parameters(IParameters** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    // A memory created without parameters gives a null pointer together with S_OK, so callers must
    // test the pointer too.
    return HandOut(parameters_, rval);
  });
}

HRESULT CMemory::get_ControllerInfo(IControllerInfo** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut(info_, rval);
  });
}

HRESULT CMemory::get_Type(MemoryConstants* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = type_;
    return S_OK;
  });
}

HRESULT CMemory::get_Requests(IRequests** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut(requests_, rval);
  });
}

// Makes a memory with the same controller information object and type, but with its own parameter
// collection and queue. Without includerequests the new queue stays empty.
HRESULT CMemory::Copy(VARIANT_BOOL includerequests, IMemory** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    auto parameters = com::Make<CParameters>();
    if (!parameters) return E_OUTOFMEMORY;
    auto copy = Create(info_.Get(), parameters.Get(), type_);
    if (!copy) return E_OUTOFMEMORY;

    // A step that fails ends the copy with its failure: a partial copy would
    // pass for a whole one.
    if (parameters_) {
      LONG count = 0;
      if (HRESULT hr = parameters_->get_Count(&count); FAILED(hr)) return hr;
      for (LONG i = 0; i < count; ++i) {
        com::Variant index = com::Variant::I4(i);
        com::ComPtr<IParameter> item;
        if (HRESULT hr = parameters_->get_Item(&index, item.Out()); FAILED(hr)) return hr;
        // Copy belongs to IParameter2, so an item that offers only IParameter ends the whole copy
        // with E_NOINTERFACE.
        auto source = item.As<IParameter2>();
        if (!source) return E_NOINTERFACE;
        com::ComPtr<IParameter2> duplicate;
        // For a CParameter the duplicate takes the current value as its default, so the copied
        // memory starts from the present settings.
        if (HRESULT hr = source->Copy(duplicate.Out()); FAILED(hr)) return hr;
        if (HRESULT hr = parameters->Add(duplicate.Get()); FAILED(hr)) return hr;
      }
    }
    // Any value other than VARIANT_FALSE counts as yes, so a caller passing 1 instead of
    // VARIANT_TRUE also gets the requests.
    if (includerequests != VARIANT_FALSE) {
      LONG count = 0;
      if (HRESULT hr = requests_->get_Count(&count); FAILED(hr)) return hr;
      for (LONG j = 0; j < count; ++j) {
        com::ComPtr<IRequest> item;
        if (HRESULT hr = requests_->get_Item(j, item.Out()); FAILED(hr)) return hr;
        com::ComPtr<IRequest> duplicate;
        if (HRESULT hr = item->Copy(duplicate.Out()); FAILED(hr)) return hr;
        // Appending in index order keeps the requests in the order of the source queue.
        if (HRESULT hr = copy->requests_->Add(duplicate.Get()); FAILED(hr)) return hr;
      }
    }
    *rval = copy.Detach();
    return S_OK;
  });
}

}  // namespace qel::values
