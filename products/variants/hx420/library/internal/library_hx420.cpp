#include "internal/library_hx420.h"

#include "com/errorinfo.h"
#include "internal/library.h"
#include "internal/product_hx420.h"
#include "internal/text.h"
#include "library_identity_hx420.h"
#include "parameter_lists_hx420.h"

namespace hx420 {

HRESULT CLibraryHx420::SetCoreConnection(ICore* coreitf) {
  std::lock_guard guard(lock_);
  com::ComPtr<ICore2> core;
  if (coreitf) coreitf->QueryInterface(IID_ICore2, core.OutVoid());
  core_ = core;
  if (!core_) return com::ReportError(MakeHResult(0x800A0005), veltaro3::kOldCoreText, IID_ILibrary);
  products_.Reset();
  if (HRESULT hr = BuildLists(); FAILED(hr)) return hr;
  return BuildProducts();
}

HRESULT CLibraryHx420::BuildLists() {
  model::CListCache productLists, controllerLists;
  if (HRESULT hr = BuildProductListCacheHx420(core_.Get(), productLists); FAILED(hr)) return hr;
  if (HRESULT hr = model::BuildControllerListCache(core_.Get(), controllerLists); FAILED(hr)) return hr;
  productLists_ = std::move(productLists);
  controllerLists_ = std::move(controllerLists);
  return S_OK;
}

HRESULT CLibraryHx420::BuildProducts() {
  auto products = com::Make<veltaro3::CProducts>();
  if (!products) return E_OUTOFMEMORY;
  auto product = com::Make<CProductHx420>();
  if (!product) return E_OUTOFMEMORY;
  if (HRESULT hr = product->SetLibraryContext(core_.Get(), productLists_, controllerLists_); FAILED(hr)) return hr;
  if (HRESULT hr = products->Add(static_cast<IProduct*>(product.Get())); FAILED(hr)) return hr;
  products_ = products;
  return S_OK;
}

HRESULT CLibraryHx420::get_Name(BSTR* rval) { return veltaro3::CopyText(kLibraryNameHx420, rval); }
HRESULT CLibraryHx420::get_Version(BSTR* rval) { return veltaro3::CopyText(kLibraryVersionHx420, rval); }
HRESULT CLibraryHx420::get_Title(BSTR* rval) { return veltaro3::CopyText(kLibraryTitleHx420, rval); }
HRESULT CLibraryHx420::get_Products(IProducts** rval) {
  if (!rval) return E_POINTER;
  *rval = products_.Get();
  if (*rval) (*rval)->AddRef();
  return S_OK;
}
HRESULT CLibraryHx420::get_ManID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = kManIdHx420;
  return S_OK;
}
HRESULT CLibraryHx420::get_LibraryID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = kLibraryIdHx420;
  return S_OK;
}

}  // namespace hx420
