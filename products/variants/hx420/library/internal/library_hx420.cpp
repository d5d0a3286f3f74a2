/*
 * Supplies the HX420 parts that the shared library template calls for: a constant identity, the
 * product parameter lists and the single product, which gets its core and both list caches before
 * it joins the collection.
 */
#include "internal/library_hx420.h"

#include "internal/product_hx420.h"
#include "library_identity_hx420.h"
#include "parameter_lists_hx420.h"

namespace hx420 {

const LibraryHx420::Data& LibraryHx420::DefaultData() {
  // Static storage keeps the returned reference valid after the call.
  static constexpr Data kIdentity{kLibraryNameHx420, kLibraryTitleHx420, kLibraryVersionHx420, kManIdHx420,
                                  kLibraryIdHx420};
  return kIdentity;
}

HRESULT LibraryHx420::BuildProductLists(ICore* core, const Data&, model::CListCache& lists) {
  return BuildProductListCacheHx420(core, lists);
}

HRESULT LibraryHx420::AddProducts(veltaro3::CProducts& products, const Data&, ICore* core,
                                  const model::CListCache& productLists, const model::CListCache& controllerLists) {
  auto product = com::Make<CProductHx420>();
  if (!product) return E_OUTOFMEMORY;
  if (HRESULT hr = product->SetLibraryContext(core, productLists, controllerLists); FAILED(hr)) return hr;
  return products.Add(static_cast<IProduct*>(product.Get()));
}

}  // namespace hx420
