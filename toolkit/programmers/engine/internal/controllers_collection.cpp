// CControllers: the controllers a programmer supports, by position and by name.
#include "com/collection.h"
#include "programmer_engine.h"

namespace kwo {
namespace {

class CControllers final : public com::Object<CControllers, IControllers> {
 public:
  HRESULT get_Count(LONG* rval) override {
    return com::WithOwnErrorInfo([&] { return items_.Count(rval); });
  }
  HRESULT get_Item(VARIANT* index, IControllerInfo** rval) override {
    return com::WithOwnErrorInfo([&] { return items_.Item(index, rval); });
  }
  HRESULT get__NewEnum(IUnknown** rval) override {
    return com::WithOwnErrorInfo([&] { return items_.NewEnum(static_cast<IControllers*>(this), rval); });
  }

  // Files the controller under the name it reports itself; if that name can't be read, nothing is
  // added and the error is returned.
  HRESULT Add(IControllerInfo* info) {
    if (!info) return E_POINTER;
    com::BStr name;
    HRESULT hr = info->get_Name(name.Out());
    if (FAILED(hr)) return hr;
    return items_.Add(info, name.View());
  }

 private:
  com::KeyedCollection<IControllerInfo> items_;  // a name added twice finds the latest
};

}  // namespace

// On failure *out is left as it was; the collection starts empty and is filled through Add below.
HRESULT ControllerCollection::Create(com::ComPtr<IControllers>* out) {
  auto made = com::Make<CControllers>();
  if (!made) return E_OUTOFMEMORY;
  *out = com::ComPtr<IControllers>(made.Get());
  return S_OK;
}

// The cast is unchecked, so the collection must be one made by Create; another IControllers
// implementation would give undefined behaviour here.
HRESULT ControllerCollection::Add(IControllers* collection, IControllerInfo* info) {
  return static_cast<CControllers*>(collection)->Add(info);
}

}  // namespace kwo
