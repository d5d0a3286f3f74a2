#include "internal/library.h"

#include "com/errorinfo.h"
#include "internal/product.h"
#include "internal/text.h"

namespace veltaro3 {
namespace {

template <class Product>
HRESULT AddProduct(CProducts& products, const model::DataSet& data, ICore* core, const model::CListCache& productLists,
                   const model::CListCache& controllerLists) {
  auto product = com::Make<Product>(data);
  if (!product) return S_OK;  // a product that cannot be made is left out
  if (HRESULT hr = product->SetLibraryContext(core, productLists, controllerLists); FAILED(hr)) return hr;
  return products.Add(static_cast<IProduct*>(product.Get()));
}

}  // namespace

HRESULT CLibrary::SetCoreConnection(ICore* coreitf) {
  std::lock_guard guard(lock_);
  com::ComPtr<ICore2> core;
  if (coreitf) coreitf->QueryInterface(IID_ICore2, core.OutVoid());
  core_ = core;
  if (!core_) return com::ReportError(MakeHResult(0x800A0005), kOldCoreText, IID_ILibrary);
  if (HRESULT hr = BuildLists(); FAILED(hr)) return hr;
  return BuildProducts();
}

HRESULT CLibrary::BuildLists() {
  model::CListCache productLists, controllerLists;
  if (HRESULT hr = model::BuildProductListCache(core_.Get(), data_, productLists); FAILED(hr)) return hr;
  if (HRESULT hr = model::BuildControllerListCache(core_.Get(), controllerLists); FAILED(hr)) return hr;
  productLists_ = std::move(productLists);
  controllerLists_ = std::move(controllerLists);
  return S_OK;
}

HRESULT CLibrary::BuildProducts() {
  auto products = com::Make<CProducts>();
  if (!products) return E_OUTOFMEMORY;
  if (HRESULT hr = AddProduct<CProduct1>(*products, data_, core_.Get(), productLists_, controllerLists_); FAILED(hr))
    return hr;
  if (HRESULT hr = AddProduct<CProduct2>(*products, data_, core_.Get(), productLists_, controllerLists_); FAILED(hr))
    return hr;
  products_ = products;
  return S_OK;
}

HRESULT CLibrary::get_Name(BSTR* rval) { return CopyText(data_.Name, rval); }
HRESULT CLibrary::get_Version(BSTR* rval) { return CopyText(data_.Version, rval); }
HRESULT CLibrary::get_Title(BSTR* rval) { return CopyText(data_.Name, rval); }
HRESULT CLibrary::get_Products(IProducts** rval) {
  if (!rval) return E_POINTER;
  *rval = products_.Get();
  if (*rval) (*rval)->AddRef();
  return S_OK;
}
HRESULT CLibrary::get_ManID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = data_.ManId;
  return S_OK;
}
HRESULT CLibrary::get_LibraryID(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = data_.LibraryId;
  return S_OK;
}

}  // namespace veltaro3
