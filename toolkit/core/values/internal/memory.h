// Controller information, memories, request queues and requests. The core
// stores and copies them; it never interprets addresses or bytes.
#pragma once

#include <memory>
#include <vector>

#include "qel/memory.h"

namespace qel::values {

// Name and memory count of a controller, fixed once Create has returned; the interface has only
// getters for them.
class CControllerInfo final : public com::Object<CControllerInfo, IControllerInfo> {
 public:
  // Null when the object or its copy of the name cannot be made.
  static com::ComPtr<CControllerInfo> Create(LPCOLESTR name, LONG memoryCount);

  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_MemoryCount(SHORT* rval) override;

 private:
  com::BStr name_;
  LONG memoryCount_ = 0;
};

// Bytes bound for one address. The address, sub-address and absolute flag are set at construction
// and cannot change; the bytes can be replaced at any time.
class CRequest final : public com::Object<CRequest, IRequest> {
 public:
  CRequest(LONG address, LONG subAddress, VARIANT_BOOL absolute)
      : address_(address), subAddress_(subAddress), absolute_(absolute) {}

  HRESULT get_Address(LONG* rval) override;
  HRESULT get_SubAddress(LONG* rval) override;
  HRESULT get_AbsoluteAddress(VARIANT_BOOL* rval) override;
  HRESULT GetData(LONG Max, BYTE* data, LONG* actual) override;
  HRESULT SetData(LONG n, BYTE* data) override;
  HRESULT GetDataSafe(LONG Max, SAFEARRAY** data) override;
  HRESULT SetDataSafe(SAFEARRAY** data, LONG n) override;
  HRESULT Copy(IRequest** rval) override;

  // Not an interface method: the queue and Copy call it directly on a new request, before anyone
  // else can see it.
  HRESULT StoreBytes(LONG n, const BYTE* data);

 private:
  const LONG address_;
  const LONG subAddress_;
  const VARIANT_BOOL absolute_;
  // Null exactly when length_ is 0. StoreBytes changes the two together, and GetData relies on
  // that.
  std::unique_ptr<BYTE[]> bytes_;
  LONG length_ = 0;
};

// Queue in the order of adding. It holds references, not copies, and accepts the same request more
// than once.
class CRequests final : public com::Object<CRequests, IRequests> {
 public:
  HRESULT Add(IRequest* req) override;
  HRESULT AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n, BYTE* data) override;
  HRESULT AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data, LONG n) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, IRequest** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  std::vector<com::ComPtr<IRequest>> requests_;
};

// Ties controller information, parameters and a request queue together. The first two are shared
// with whoever passed them in.
class CMemory final : public com::Object<CMemory, IMemory2> {
 public:
  // Null when the memory or its request queue cannot be made.
  static com::ComPtr<CMemory> Create(IControllerInfo* info, IParameters* parameters, MemoryConstants type);

  HRESULT get_Parameters(IParameters** rval) override;
  HRESULT get_ControllerInfo(IControllerInfo** rval) override;
  HRESULT get_Type(MemoryConstants* rval) override;
  HRESULT get_Requests(IRequests** rval) override;
  HRESULT Copy(VARIANT_BOOL includerequests, IMemory** rval) override;

 private:
  com::ComPtr<IControllerInfo> info_;
  // May be null; Copy then produces an empty collection.
  com::ComPtr<IParameters> parameters_;
  // Set by Create and not replaced later, so Copy uses it without a null check.
  com::ComPtr<CRequests> requests_;
  MemoryConstants type_ = fResistor;
};

}  // namespace qel::values
