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

// The error information of one call of a method of ours. While the call runs
// the thread's earlier information is set aside; when the call ends, a failure
// keeps what it reported (or leaves none), and a success leaves none, or, in a
// call made from inside another of our calls, gives back what the outer call
// had, so that a helper's success does not wipe its caller's report.
class COM_API ErrorInfoScope {
 public:
  ErrorInfoScope();
  ~ErrorInfoScope();
  ErrorInfoScope(const ErrorInfoScope&) = delete;
  ErrorInfoScope& operator=(const ErrorInfoScope&) = delete;
  HRESULT End(HRESULT hr);

 private:
  friend void KeepEarlierErrorInfo();
  IErrorInfo* earlier_ = nullptr;
  ErrorInfoScope* outer_ = nullptr;
  bool keepEarlier_ = false;
  bool ended_ = false;
};

// Runs one method of an interface of ours so that the thread's error
// information afterwards belongs to this call (see ErrorInfoScope).
template <class F>
HRESULT WithOwnErrorInfo(F&& method) {
  ErrorInfoScope scope;
  return scope.End(method());
}

// A failure that must leave the caller's earlier error information as it was
// (an index of a type no collection reads): the running call gives it back.
COM_API void KeepEarlierErrorInfo();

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
