// The library object of orvia_1: identity, the core it was connected to, the
// list caches and its one product.
#pragma once

#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "parameter_lists.h"
#include "qel/library.h"

namespace hx420 {

class CLibraryHx420 final : public com::Object<CLibraryHx420, ILibrary2> {
 public:
  // Needs ICore2. The first failing list is returned; so is a failed set-up
  // of the product, which is then not offered.
  HRESULT SetCoreConnection(ICore* coreitf) override;

  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Version(BSTR* rval) override;
  HRESULT get_Title(BSTR* rval) override;
  HRESULT get_Products(IProducts** rval) override;
  HRESULT get_ManID(SHORT* rval) override;
  HRESULT get_LibraryID(SHORT* rval) override;

 private:
  HRESULT BuildLists();
  HRESULT BuildProducts();

  std::mutex lock_;
  com::ComPtr<ICore2> core_;
  com::ComPtr<IProducts> products_;
  model::CListCache productLists_;
  model::CListCache controllerLists_;
};

}  // namespace hx420
