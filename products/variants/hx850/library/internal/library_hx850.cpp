#include "internal/library_hx850.h"

#include "com/errorinfo.h"
#include "internal/library.h"
#include "internal/product_hx850.h"
#include "internal/text.h"
#include "parameter_lists_hx850.h"

namespace hx850 {

HRESULT CLibraryHx850::SetCoreConnection(ICore* coreitf) {
  std::lock_guard guard(lock_);
  com::ComPtr<ICore2> core;
  if (coreitf) coreitf->QueryInterface(IID_ICore2, core.OutVoid());
  core_ = core;
  if (!core_) return com::ReportError(MakeHResult(0x800A0005), veltaro3::kOldCoreText, IID_ILibrary);
  products_.Reset();
  if (HRESULT hr = BuildLists(); FAILED(hr)) return hr;
  return BuildProducts();
}

HRESULT CLibraryHx850::BuildLists() {
  model::CListCache productLists, controllerLists;
  if (HRESULT hr = BuildProductListCacheHx850(core_.Get(), *data_.Data, productLists); FAILED(hr)) return hr;
  if (HRESULT hr = model::BuildControllerListCache(core_.Get(), controllerLists); FAILED(hr)) return hr;
  productLists_ = std::move(productLists);
  controllerLists_ = std::move(controllerLists);
  return S_OK;
}

HRESULT CLibraryHx850::BuildProducts() {
  auto products = com::Make<veltaro3::CProducts>();
  if (!products) return E_OUTOFMEMORY;
  for (int i = 0; i < data_.ProductCount; ++i) {
    auto product = com::Make<CProductHx850>(data_, data_.Products[i]);
    if (!product) continue;  // a product that cannot be made is left out
    product->SetLibraryContext(core_.Get(), productLists_, controllerLists_);
    products->Add(static_cast<IProduct*>(product.Get()));
  }
  products_ = products;
  return S_OK;
}

HRESULT CLibraryHx850::get_Name(BSTR* rval) { return veltaro3::CopyText(data_.Name, rval); }
HRESULT CLibraryHx850::get_Version(BSTR* rval) { return veltaro3::CopyText(data_.Version, rval); }
HRESULT CLibraryHx850::get_Title(BSTR* rval) { return veltaro3::CopyText(data_.Name, rval); }
HRESULT CLibraryHx850::get_Products(IProducts** rval) {
  if (!rval) return E_POINTER;
  *rval = products_.Get();
  if (*rval) (*rval)->AddRef();
  return S_OK;
}
HRESULT CLibraryHx850::get_ManID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = data_.ManId;
  return S_OK;
}
HRESULT CLibraryHx850::get_LibraryID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = data_.LibraryId;
  return S_OK;
}

}  // namespace hx850
