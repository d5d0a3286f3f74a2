/*
 * Keeps at most one pending error object per thread and gives it to the first caller who asks for
 * it. ReportError fills a new object, parks it in the thread's slot and returns the caller's
 * HRESULT; GetErrorInfo moves it out again, so a second read finds nothing. ErrorInfoScope takes
 * the pending error aside while a call runs, and End decides what the slot holds afterwards. A
 * process-wide countdown, separate from the slots, makes a chosen allocation report failure.
 */
#include <atomic>
#include <string>

#include "com/errorinfo.h"
#include "com/object.h"

namespace {

class ErrorInfo final : public com::Object<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Copy(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Copy(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = helpContext_;
    return S_OK;
  }
  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR source) override { return Set(source_, source); }
  HRESULT SetDescription(LPCOLESTR description) override { return Set(description_, description); }
  HRESULT SetHelpFile(LPCOLESTR helpFile) override { return Set(helpFile_, helpFile); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  static HRESULT Copy(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Set(std::u16string& field, LPCOLESTR text) {
    field = std::u16string(com::ViewToNul(text));
    return S_OK;
  }

  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// Owns one reference to the pending error and drops it when the thread ends.
struct ThreadSlot {
  IErrorInfo* info = nullptr;
  ~ThreadSlot() {
    if (info) info->Release();
  }
};
thread_local ThreadSlot t_error;
thread_local com::ErrorInfoScope* t_scope = nullptr;

std::atomic<int> g_failCountdown{0};

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  // Error reporting must still work while allocation faults are injected.
  auto* e = new (std::nothrow) ErrorInfo();
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  *info = static_cast<ICreateErrorInfo*>(e);
  return S_OK;
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  // AddRef comes before Release so that storing the object already in the slot cannot destroy it
  // in between.
  if (info) info->AddRef();
  if (t_error.info) t_error.info->Release();
  t_error.info = info;
  return S_OK;
}

// The slot's own reference passes to the caller, hence no AddRef; an empty slot gives null and
// S_FALSE.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = t_error.info;
  t_error.info = nullptr;
  return *info ? S_OK : S_FALSE;
}

namespace com {

HRESULT ReportError(HRESULT hr, std::u16string_view description, REFGUID iid, LPCOLESTR source) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return hr;
  // A string_view need not end in a NUL, but SetDescription reads up to one, so the text is copied
  // first.
  std::u16string text(description);
  create->SetGUID(iid);
  if (source) create->SetSource(source);
  create->SetDescription(text.c_str());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
  return hr;
}

std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::string result = ToUtf8(text);
  SysFreeString(text);
  info->Release();
  return result;
}

bool HasErrorInfo() { return t_error.info != nullptr; }

ErrorInfoScope::ErrorInfoScope() : outer_(t_scope) {
  GetErrorInfo(0, &earlier_);
  t_scope = this;
}

ErrorInfoScope::~ErrorInfoScope() {
  if (!ended_) End(E_FAIL);
}

HRESULT ErrorInfoScope::End(HRESULT hr) {
  ended_ = true;
  t_scope = outer_;
  // Success restores the earlier error only inside an outer scope; the outermost one leaves the
  // slot empty. Failure restores it only if KeepEarlierErrorInfo was called and no newer error is
  // pending.
  const bool giveBack = SUCCEEDED(hr) ? outer_ != nullptr : keepEarlier_ && !t_error.info;
  if (SUCCEEDED(hr) || giveBack) SetErrorInfo(0, giveBack ? earlier_ : nullptr);
  if (earlier_) earlier_->Release();
  earlier_ = nullptr;
  return hr;
}

void KeepEarlierErrorInfo() {
  if (t_scope) t_scope->keepEarlier_ = true;
}

namespace testing {
void FailAllocationAfter(int n) { g_failCountdown.store(n); }
}  // namespace testing

bool AllocationShouldFail() {
  int current = g_failCountdown.load();
  // The call that moves the counter from 1 to 0 fails: after FailAllocationAfter(3) two calls pass
  // and the third fails. A lost exchange reloads current and tries again.
  while (current > 0) {
    if (g_failCountdown.compare_exchange_weak(current, current - 1)) return current == 1;
  }
  return false;
}

}  // namespace com
