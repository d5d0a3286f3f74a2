// Parameter groups: a name, a key and a list of subgroup names each.
#pragma once

#include <vector>

#include "qel/paramgroups.h"

namespace qel::values {

class CParamGroup final : public com::Object<CParamGroup, IParamGroup> {
 public:
  // Null when the group, its name or its subgroup list cannot be made.
  static com::ComPtr<CParamGroup> Create(LPCOLESTR name, LONG key);

  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Key(LONG* rval) override;
  HRESULT get_Subgroups(ITextList** rval) override;

 private:
  com::BStr name_;
  LONG key_ = 0;
  com::ComPtr<ITextList> subgroups_;
};

class CParamGroups final : public com::Object<CParamGroups, IParamGroups> {
 public:
  HRESULT Add(BSTR groupname, LONG groupkey) override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, IParamGroup** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  std::vector<com::ComPtr<IParamGroup>> groups_;
};

}  // namespace qel::values
