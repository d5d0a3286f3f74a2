// The library object of orvia_1: identity, the core it was connected to, the
// list caches and its one product.
#pragma once

#include "internal/library.h"

namespace hx420 {

struct LibraryIdentityHx420 {
  const char16_t* Name;
  const char16_t* Title;
  const char16_t* Version;
  SHORT ManId;
  SHORT LibraryId;
};

// A failed set-up of the product is returned, and the product then not offered.
struct LibraryHx420 {
  using Data = LibraryIdentityHx420;
  static const char16_t* Title(const Data& data) { return data.Title; }
  static const Data& DefaultData();
  static HRESULT BuildProductLists(ICore* core, const Data& data, model::CListCache& lists);
  static HRESULT AddProducts(veltaro3::CProducts& products, const Data& data, ICore* core,
                             const model::CListCache& productLists, const model::CListCache& controllerLists);
};
using CLibraryHx420 = veltaro3::CModelLibrary<LibraryHx420>;

}  // namespace hx420
