// A parameter stores its fields for the callers and checks none of them; a
// parameter collection keeps the order of Add and the last parameter per name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "com/collection.h"
#include "qel/parameters.h"

namespace qel::values {

class CParameter final : public com::Object<CParameter, IParameter3, ICreateParameter> {
 public:
  struct Fields {
    LONG value = 0;
    LONG defaultValue = 0;
    LONG min = 0;
    LONG max = 0;
    LONG channel = 0;
    LONG group = 0;
    LONG subgroup = 0;
    LONG paramId = -1;
    VARIANT_BOOL trimmerCompatible = VARIANT_FALSE;
    LONG assignedToTrimmer = 0;
    ParameterConstants type = fSingleBit;
  };

  // Copies name and units up to their first NUL; null when out of memory.
  static com::ComPtr<CParameter> Create(const Fields& fields, LPCOLESTR name, LPCOLESTR units, IValueList* list,
                                        ITextList* textList);

  // IParameter
  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Type(ParameterConstants* rval) override;
  HRESULT get_Value(LONG* rval) override;
  HRESULT put_Value(LONG value) override;
  HRESULT get_Min(LONG* rval) override;
  HRESULT get_Max(LONG* rval) override;
  HRESULT get_List(IValueList** rval) override;
  HRESULT get_Units(BSTR* rval) override;
  // IParameter2
  HRESULT get_DefaultValue(LONG* rval) override;
  HRESULT get_Channel(LONG* rval) override;
  HRESULT get_Group(LONG* rval) override;
  HRESULT get_Subgroup(LONG* rval) override;
  HRESULT get_TextList(ITextList** rval) override;
  HRESULT Copy(IParameter2** rval) override;
  HRESULT SetList(IValueList* valuelist) override;
  HRESULT SetTextList(ITextList* TextList) override;
  // IParameter3
  HRESULT get_ParamID(LONG* rval) override;
  HRESULT get_TrimmerCompatible(VARIANT_BOOL* rval) override;
  HRESULT get_AssignedToTrimmer(LONG* rval) override;
  HRESULT put_AssignedToTrimmer(LONG value) override;
  // ICreateParameter
  HRESULT AddValue(DOUBLE Value) override;

 private:
  Fields fields_;
  com::BStr name_;
  com::BStr units_;
  com::ComPtr<IValueList> list_;
  com::ComPtr<ITextList> textList_;
};

class CParameters final : public com::Object<CParameters, IParameters, ICreateParameters> {
 public:
  // IParameters
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(VARIANT* index, IParameter** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;
  // ICreateParameters
  HRESULT Add(IParameter* pparam) override;

 private:
  com::KeyedCollection<IParameter> items_;  // a name added twice finds the latest
};

}  // namespace qel::values
