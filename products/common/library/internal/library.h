// The library object: its identity, the core it was connected to, the list
// caches its products' parameters draw from, and its products.
#pragma once

#include <mutex>

#include "com/errorinfo.h"
#include "com/object.h"
#include "data_set.h"
#include "internal/collections.h"
#include "internal/text.h"
#include "parameter_lists.h"
#include "qel/library.h"

namespace veltaro3 {

inline constexpr char16_t kOldCoreText[] =
    u"This library is not compatible with 1.x versions of the QEL Core Component.";

// One library over one value of its family's data. Family gives:
//   using Data;                                     // with Name, Version, ManId, LibraryId
//   static const char16_t* Title(const Data& data);
//   static const Data& DefaultData();             // for the default constructor only
//   static HRESULT BuildProductLists(ICore* core, const Data& data, model::CListCache& lists);
//   static HRESULT AddProducts(CProducts& products, const Data& data, ICore* core,
//                              const model::CListCache& productLists, const model::CListCache& controllerLists);
template <class Family>
class CModelLibrary final : public com::Object<CModelLibrary<Family>, ILibrary2> {
 public:
  using Data = typename Family::Data;
  explicit CModelLibrary(const Data& data = Family::DefaultData()) : data_(data) {}

  // Needs ICore2. Builds the lists and the products; the first failure is
  // returned and the library then offers no products.
  HRESULT SetCoreConnection(ICore* coreitf) override {
    std::lock_guard guard(lock_);
    com::ComPtr<ICore2> core;
    if (coreitf) coreitf->QueryInterface(IID_ICore2, core.OutVoid());
    core_ = core;
    products_.Reset();
    if (!core_) return com::ReportError(MakeHResult(0x800A0005), kOldCoreText, IID_ILibrary);
    if (HRESULT hr = BuildLists(); FAILED(hr)) return hr;
    auto products = com::Make<CProducts>();
    if (!products) return E_OUTOFMEMORY;
    if (HRESULT hr = Family::AddProducts(*products, data_, core_.Get(), productLists_, controllerLists_); FAILED(hr))
      return hr;
    products_ = products;
    return S_OK;
  }

  HRESULT get_Name(BSTR* rval) override { return CopyText(data_.Name, rval); }
  HRESULT get_Version(BSTR* rval) override { return CopyText(data_.Version, rval); }
  HRESULT get_Title(BSTR* rval) override { return CopyText(Family::Title(data_), rval); }
  HRESULT get_Products(IProducts** rval) override {
    if (!rval) return E_POINTER;
    *rval = products_.Get();
    if (*rval) (*rval)->AddRef();
    return S_OK;
  }
  HRESULT get_ManID(SHORT* rval) override { return Number(rval, data_.ManId); }
  HRESULT get_LibraryID(SHORT* rval) override { return Number(rval, data_.LibraryId); }

 private:
  HRESULT BuildLists() {
    model::CListCache productLists, controllerLists;
    if (HRESULT hr = Family::BuildProductLists(core_.Get(), data_, productLists); FAILED(hr)) return hr;
    if (HRESULT hr = model::BuildControllerListCache(core_.Get(), controllerLists); FAILED(hr)) return hr;
    productLists_ = std::move(productLists);
    controllerLists_ = std::move(controllerLists);
    return S_OK;
  }
  static HRESULT Number(SHORT* out, SHORT value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  const Data& data_;
  std::mutex lock_;
  com::ComPtr<ICore2> core_;
  com::ComPtr<IProducts> products_;
  model::CListCache productLists_;
  model::CListCache controllerLists_;
};

// VeltaroLibrary3's code over a data set (VeltaroLibrary3's by default): its
// two products.
struct DataSetLibrary {
  using Data = model::DataSet;
  static const char16_t* Title(const Data& data) { return data.Name; }
  static const Data& DefaultData() { return model::kVeltaroLibrary3Data; }
  static HRESULT BuildProductLists(ICore* core, const Data& data, model::CListCache& lists) {
    return model::BuildProductListCache(core, data, lists);
  }
  static HRESULT AddProducts(CProducts& products, const Data& data, ICore* core, const model::CListCache& productLists,
                             const model::CListCache& controllerLists);
};
using CLibrary = CModelLibrary<DataSetLibrary>;

}  // namespace veltaro3
