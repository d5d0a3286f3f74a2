// CControllers: the controllers a programmer supports, by position and by name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "programmer_engine.h"

namespace kwo {
namespace {

HRESULT CollectionError(std::u16string_view text) { return com::ReportError(E_FAIL, text); }

class CControllers final : public com::Object<CControllers, IControllers> {
 public:
  HRESULT get_Count(LONG* rval) override {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(elements_.size());
    return S_OK;
  }

  // The keyed index rule: a position or an exact name.
  HRESULT get_Item(VARIANT* index, IControllerInfo** rval) override {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    if (!index) return E_POINTER;
    const VARIANT* v = index;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    double position = 0;
    switch (v->vt) {
      case VT_I2: position = v->iVal; break;
      case VT_I4: position = v->lVal; break;
      case VT_R4: position = v->fltVal; break;
      case VT_R8: position = v->dblVal; break;
      case VT_BYREF | VT_I2: position = *v->piVal; break;
      case VT_BYREF | VT_I4: position = *v->plVal; break;
      case VT_BYREF | VT_R4: position = *v->pfltVal; break;
      case VT_BYREF | VT_R8: position = *v->pdblVal; break;
      case VT_BSTR:
      case VT_BYREF | VT_BSTR: {
        const BSTR name = v->vt == VT_BSTR ? v->bstrVal : *v->pbstrVal;
        const auto found = byName_.find(std::u16string(com::ViewToNul(name)));
        if (found == byName_.end()) return CollectionError(u"Element not found.");
        return found->second.CopyTo(rval);
      }
      default: return CTL_E_ILLEGALFUNCTIONCALL;
    }
    // Truncated toward zero, the position lies in 0 .. Count - 1 exactly when
    // -1 < position < Count (NaN fails both; no out-of-range conversion).
    if (!(position > -1.0 && position < static_cast<double>(elements_.size())))
      return CollectionError(u"Index out of bounds.");
    return elements_[position < 0 ? 0 : static_cast<std::size_t>(position)].CopyTo(rval);
  }

  HRESULT get__NewEnum(IUnknown** rval) override {
    if (!rval) return E_POINTER;
    com::ComPtr<CControllers> self(this);
    auto source = std::make_shared<com::LiveEnumSource>(
        com::ComPtr<IUnknown>(static_cast<IControllers*>(this)),
        [self] { return static_cast<ULONG>(self->elements_.size()); },
        [self](ULONG i, VARIANT* out) { return com::InterfaceToVariant(self->elements_[i].Get(), out); });
    return com::NewEnumerator(std::move(source), rval);
  }

  HRESULT Add(IControllerInfo* info) {
    if (!info) return E_POINTER;
    com::BStr name;
    HRESULT hr = info->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    byName_[std::u16string(com::ViewToNul(name.Get()))] = com::ComPtr<IControllerInfo>(info);
    elements_.emplace_back(info);
    return S_OK;
  }

 private:
  std::vector<com::ComPtr<IControllerInfo>> elements_;
  std::map<std::u16string, com::ComPtr<IControllerInfo>> byName_;  // exact order, the empty name first
};

}  // namespace

HRESULT ControllerCollection::Create(com::ComPtr<IControllers>* out) {
  auto made = com::Make<CControllers>();
  if (!made) return E_OUTOFMEMORY;
  *out = com::ComPtr<IControllers>(made.Get());
  return S_OK;
}

HRESULT ControllerCollection::Add(IControllers* collection, IControllerInfo* info) {
  return static_cast<CControllers*>(collection)->Add(info);
}

}  // namespace kwo
