// Per-thread error information: the description that travels with a failed
// HRESULT. GetErrorInfo hands the object over and clears the thread's slot.
#pragma once

#include <string_view>

#include "com/bstr.h"
#include "com/unknown.h"

COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
COM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
COM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

namespace com {

// Sets the thread's error information (description, interface id, source) and
// returns hr, so that a failure reads `return ReportError(E_FAIL, u"...");`.
COM_API HRESULT ReportError(HRESULT hr, std::u16string_view description, REFGUID iid = GUID_NULL,
                            LPCOLESTR source = nullptr);
inline HRESULT ReportErrorUtf8(HRESULT hr, std::string_view description, REFGUID iid = GUID_NULL,
                               LPCOLESTR source = nullptr) {
  return ReportError(hr, FromUtf8(description), iid, source);
}

// Runs one method of an interface of ours so that the thread's error
// information afterwards belongs to this call: cleared before it runs, and
// cleared again when it succeeds (inner steps that failed and were recovered
// from leave no text behind).
template <class F>
HRESULT WithOwnErrorInfo(F&& method) {
  SetErrorInfo(0, nullptr);
  const HRESULT hr = method();
  if (SUCCEEDED(hr)) SetErrorInfo(0, nullptr);
  return hr;
}

// Keeps the first failure's error information while a closing step runs:
// whatever the step reports, the thread holds the earlier text afterwards.
class KeepErrorInfo {
 public:
  KeepErrorInfo() { GetErrorInfo(0, &info_); }
  ~KeepErrorInfo() {
    SetErrorInfo(0, info_);
    if (info_) info_->Release();
  }
  KeepErrorInfo(const KeepErrorInfo&) = delete;
  KeepErrorInfo& operator=(const KeepErrorInfo&) = delete;

 private:
  IErrorInfo* info_ = nullptr;
};

// Takes the thread's error information (clearing it) and returns its description;
// empty when there is none. For tests and diagnostics.
COM_API std::string TakeErrorDescription();
// True when the thread currently holds error information (does not clear it).
COM_API bool HasErrorInfo();

// Allocation fault injection for tests: the n-th allocation from now (1 = the
// next) of a BSTR, SAFEARRAY or runtime object fails; 0 switches it off.
namespace testing {
COM_API void FailAllocationAfter(int n);
}
COM_API bool AllocationShouldFail();

}  // namespace com
