/*
 * Builds the two products of one data set, gives each the core and the list caches, and adds it to
 * the collection, stopping at the first failure.
 */
#include "internal/library.h"

#include "internal/product.h"

namespace veltaro3 {
namespace {

template <class Product>
HRESULT AddProduct(CProducts& products, const model::DataSet& data, ICore* core, const model::CListCache& productLists,
                   const model::CListCache& controllerLists) {
  auto product = com::Make<Product>(data);
  if (!product) return S_OK;  // a product that cannot be made is left out
  // The context is set before Add, so a product whose setup fails never enters the collection and
  // its error goes to the caller.
  if (HRESULT hr = product->SetLibraryContext(core, productLists, controllerLists); FAILED(hr)) return hr;
  return products.Add(static_cast<IProduct*>(product.Get()));
}

}  // namespace

HRESULT DataSetLibrary::AddProducts(CProducts& products, const Data& data, ICore* core,
                                    const model::CListCache& productLists, const model::CListCache& controllerLists) {
  if (HRESULT hr = AddProduct<CProduct1>(products, data, core, productLists, controllerLists); FAILED(hr)) return hr;
  return AddProduct<CProduct2>(products, data, core, productLists, controllerLists);
}

}  // namespace veltaro3
