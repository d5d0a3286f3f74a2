/*
 * Supplies the HX850 part of the shared library object: it builds the product list cache and turns
 * each row of the library data into a product with its context set.
 */
#include "internal/library_hx850.h"

#include "internal/product_hx850.h"
#include "parameter_lists_hx850.h"

namespace hx850 {

HRESULT LibraryHx850::BuildProductLists(ICore* core, const Data& data, model::CListCache& lists) {
  return BuildProductListCacheHx850(core, *data.Data, lists);
}

HRESULT LibraryHx850::AddProducts(veltaro3::CProducts& products, const Data& data, ICore* core,
                                  const model::CListCache& productLists, const model::CListCache& controllerLists) {
  for (int i = 0; i < data.ProductCount; ++i) {
    // The product keeps references to both arguments, so data must outlive it.
    auto product = com::Make<CProductHx850>(data, data.Products[i]);
    if (!product) continue;  // a product that cannot be made is left out
    product->SetLibraryContext(core, productLists, controllerLists);
    products.Add(static_cast<IProduct*>(product.Get()));
  }
  return S_OK;
}

}  // namespace hx850
