// The core objects Core (catalogs from the component categories) and Core2
// (catalogs from the registry's catalog keys): one implementation.
#pragma once

#include <memory>

#include "qel/core.h"
#include "qel/internal/catalog.h"

namespace qel::internal {

inline constexpr char16_t kCoreVersion[] = u"6.4.2 [03/25/2013]";

// Self is the final class itself, passed on so that com::Object is built around the concrete type.
// ICore3 is implemented here once; CCore and CCore2 declare nothing but a constructor, so a change
// to one of these methods reaches both.
template <class Self>
class CoreBase : public com::Object<Self, ICore3> {
 public:
  HRESULT get_Programmers(ICatalog** rval) override;
  HRESULT get_Libraries(ICatalog** rval) override;
  HRESULT get_Version(BSTR* rval) override;
  HRESULT CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                       IMemory** rval) override;
  HRESULT CreateControllerInfo(BSTR Name, INT nmemories, IControllerInfo** rval) override;
  HRESULT CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                          ICreateParameter** rval) override;
  HRESULT CreateParameterList(ICreateParameters** rval) override;
  HRESULT CreateValueList(IValueList** rval) override;
  HRESULT CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units, LONG chan,
                           LONG Group, LONG Subgroup, IParameter2** rval) override;
  HRESULT CreateParamGroupList(IParamGroups** rval) override;
  HRESULT CreateTextList(ITextList** rval) override;
  HRESULT CreateFastValueList(LONG n, DOUBLE* data, IValueList** rval) override;
  HRESULT CreateFastTextList(LONG n, BSTR* data, ITextList** rval) override;
  HRESULT CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units, LONG chan,
                           LONG Group, LONG Subgroup, LONG pid, VARIANT_BOOL trimmercomp, LONG AssignedToTrimmer,
                           IParameter3** rval) override;

 protected:
  // Protected, so a core can be made only as part of a derived class, and outside code can't
  // delete one through a CoreBase pointer.
  CoreBase();
  ~CoreBase() override;

  // Shared ownership: a holder of a copy keeps the CoreLink alive even after the core itself is
  // destroyed.
  std::shared_ptr<CoreLink> link_;
  com::ComPtr<ICatalog> programmers_;
  com::ComPtr<ICatalog> libraries_;
};

// Fills its catalogs from the component categories.
class CCore final : public CoreBase<CCore> {
 public:
  CCore();
};

// Fills its catalogs from the registry: the class the fitting programs create.
class CCore2 final : public CoreBase<CCore2> {
 public:
  CCore2();
};

// These lines keep including files from instantiating CoreBase themselves; they link to one
// explicit instantiation per class. A further class derived from CoreBase needs both its line here
// and that instantiation.
extern template class CoreBase<CCore>;
extern template class CoreBase<CCore2>;

}  // namespace qel::internal
