// The library object of the HX850 libraries: identity, the core it was
// connected to, the list caches and the products of its data.
#pragma once

#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "library_data_hx850.h"
#include "parameter_lists.h"
#include "qel/library.h"

namespace hx850 {

class CLibraryHx850 final : public com::Object<CLibraryHx850, ILibrary2> {
 public:
  explicit CLibraryHx850(const LibraryDataHx850& data) : data_(data) {}

  // Needs ICore2. The first failing list is returned; a product whose own
  // set-up fails is still offered and answers what it lacks with an error.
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

  const LibraryDataHx850& data_;
  std::mutex lock_;
  com::ComPtr<ICore2> core_;
  com::ComPtr<IProducts> products_;
  model::CListCache productLists_;
  model::CListCache controllerLists_;
};

}  // namespace hx850
