// The library object: its identity, the core it was connected to, the list
// caches its products' parameters draw from, and its two products.
#pragma once

#include <mutex>

#include "com/object.h"
#include "data_set.h"
#include "internal/collections.h"
#include "parameter_lists.h"
#include "qel/library.h"

namespace veltaro3 {

inline constexpr char16_t kOldCoreText[] =
    u"This library is not compatible with 1.x versions of the QEL Core Component.";

// One build of the library over one data set (VeltaroLibrary3's by default).
class CLibrary final : public com::Object<CLibrary, ILibrary2> {
 public:
  explicit CLibrary(const model::DataSet& data = model::kVeltaroLibrary3Data) : data_(data) {}

  // Needs ICore2. Builds the lists and both products; the first failure is
  // returned (the catalog then lets the library go).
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

  const model::DataSet& data_;
  std::mutex lock_;
  com::ComPtr<ICore2> core_;
  com::ComPtr<IProducts> products_;
  model::CListCache productLists_;
  model::CListCache controllerLists_;
};

}  // namespace veltaro3
