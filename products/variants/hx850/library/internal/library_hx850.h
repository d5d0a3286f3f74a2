// The library object of the HX850 libraries: identity, the core it was
// connected to, the list caches and the products of its data.
#pragma once

#include "internal/library.h"
#include "library_data_hx850.h"

namespace hx850 {

// A product whose own set-up fails is still offered and answers what it
// lacks with an error.
struct LibraryHx850 {
  using Data = LibraryDataHx850;
  static const char16_t* Title(const Data& data) { return data.Name; }
  static HRESULT BuildProductLists(ICore* core, const Data& data, model::CListCache& lists);
  static HRESULT AddProducts(veltaro3::CProducts& products, const Data& data, ICore* core,
                             const model::CListCache& productLists, const model::CListCache& controllerLists);
};
using CLibraryHx850 = veltaro3::CModelLibrary<LibraryHx850>;

}  // namespace hx850
