// The classes behind the configuration tree's coclasses.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/collection.h"
#include "cotrel/cotrel.h"

namespace cotrel {

// An element or pair name; unset (null) sorts before every other name and
// equals only another unset name. Compared by UTF-16 code units.
using Name = std::optional<std::u16string>;

Name NameFrom(BSTR text);

// The typed value of an element or a name/value pair.
class TypedValue {
 public:
  CVVariantTypeConstants Type() const { return type_; }
  HRESULT PutString(BSTR value);
  void PutInt(LONG value);
  void PutDouble(DOUBLE value);
  // A failing get reports its message prefixed with the owner's name.
  HRESULT GetString(const Name& owner, BSTR* out) const;
  HRESULT GetInt(const Name& owner, LONG* out) const;
  HRESULT GetDouble(const Name& owner, DOUBLE* out) const;

 private:
  CVVariantTypeConstants type_ = cvEmpty;
  std::u16string string_;
  LONG int_ = 0;
  DOUBLE double_ = 0.0;
};

class CCVNameValuePair final : public com::Object<CCVNameValuePair, ICVNameValuePair> {
 public:
  HRESULT get_Name(BSTR* rval) override;
  HRESULT put_Name(BSTR value) override;
  HRESULT get_StringValue(BSTR* rval) override;
  HRESULT put_StringValue(BSTR value) override;
  HRESULT get_IntValue(LONG* rval) override;
  HRESULT put_IntValue(LONG value) override;
  HRESULT get_DoubleValue(DOUBLE* rval) override;
  HRESULT put_DoubleValue(DOUBLE value) override;
  HRESULT get_ValueType(CVVariantTypeConstants* rval) override;

  TypedValue& Value() { return value_; }

 private:
  Name name_;
  TypedValue value_;
};

class CCVNameValuePairList final : public com::Object<CCVNameValuePairList, ICVNameValuePairList> {
 public:
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(VARIANT* index, ICVNameValuePair** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;
  HRESULT AddString(BSTR key, BSTR value) override;
  HRESULT AddInt(BSTR key, LONG value) override;
  HRESULT AddDouble(BSTR key, DOUBLE value) override;
  HRESULT Find(BSTR key, ICVNameValuePair** rval) override;
  HRESULT Protect() override {
    return com::WithOwnErrorInfo([] { return S_OK; });
  }

 private:
  template <class Fill>
  HRESULT AddPair(BSTR key, Fill fill);

  com::KeyedCollection<CCVNameValuePair, ICVNameValuePair> pairs_;  // insertion order; names in index_
  std::map<Name, CCVNameValuePair*> index_;                         // the latest pair per name
};

class CCVElements final : public com::Object<CCVElements, ICVElementsEx> {
 public:
  CCVElements();

  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(VARIANT* index, ICVElement** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;
  HRESULT FindFirst(BSTR key, ICVElement** rval) override;
  HRESULT FindNext(ICVElement** rval) override;
  HRESULT Add(ICVElement* elt) override;
  HRESULT Protect() override {
    return com::WithOwnErrorInfo([] { return S_OK; });
  }
  HRESULT AddNewElement(BSTR name, ICVElement** rval) override;

 private:
  using Index = std::multimap<Name, ICVElement*>;

  com::KeyedCollection<ICVElement> elements_;  // insertion order; names in index_
  Index index_;                                // by the name at the time of Add; equal names in insertion order
  // The search of FindFirst/FindNext: the key and the next element to look at.
  Name searchKey_;
  Index::iterator cursor_;
};

class CCVElement final : public com::Object<CCVElement, ICVElement> {
 public:
  // A new element with its attribute list and child collection.
  static HRESULT Create(com::ComPtr<CCVElement>* out);

  HRESULT get_Name(BSTR* rval) override;
  HRESULT put_Name(BSTR value) override;
  HRESULT get_Attrs(ICVNameValuePairList** rval) override;
  HRESULT get_StringData(BSTR* rval) override;
  HRESULT put_StringData(BSTR value) override;
  HRESULT get_IntData(LONG* rval) override;
  HRESULT put_IntData(LONG value) override;
  HRESULT get_DoubleData(DOUBLE* rval) override;
  HRESULT put_DoubleData(DOUBLE value) override;
  HRESULT get_DataType(CVVariantTypeConstants* rval) override;
  HRESULT get_Contents(ICVElements** rval) override;
  HRESULT get_IsEmpty(VARIANT_BOOL* rval) override;
  HRESULT put_IsEmpty(VARIANT_BOOL value) override;
  HRESULT Protect() override {
    return com::WithOwnErrorInfo([] { return S_OK; });
  }

 private:
  Name name_;
  TypedValue value_;
  bool empty_ = false;
  com::ComPtr<CCVNameValuePairList> attrs_;
  com::ComPtr<CCVElements> contents_;
};

class CCVConfig final : public com::Object<CCVConfig, ICVConfig> {
 public:
  // A new root with its top-level collection.
  static HRESULT Create(com::ComPtr<CCVConfig>* out);

  HRESULT get_Contents(ICVElements** rval) override;
  HRESULT CreateElement(BSTR name, ICVElement** rval) override;
  HRESULT Protect() override {
    return com::WithOwnErrorInfo([] { return S_OK; });
  }

 private:
  com::ComPtr<CCVElements> contents_;
};

// Creation functions of the two classes that clients create by class.
HRESULT CreateConfig(REFIID iid, void** object);
HRESULT CreateElement(REFIID iid, void** object);

}  // namespace cotrel
