// Growable lists own their elements; fast lists only view their creator's array.
#pragma once

#include <vector>

#include "qel/lists.h"

namespace qel::values {

// Growable list of numbers in the order of Add. It checks neither range nor duplicates.
class CValueList final : public com::Object<CValueList, IValueList> {
 public:
  HRESULT Add(DOUBLE Value) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, DOUBLE* rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  std::vector<DOUBLE> values_;
};

// Growable list of texts. Each element is a BSTR owned by the list.
class CTextList final : public com::Object<CTextList, ITextList> {
 public:
  HRESULT Add(BSTR Value) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, BSTR* rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  std::vector<com::BStr> texts_;
};

// Fixed view of numbers that the list does not own. The creator must keep the array alive and at
// least n long while the list is used.
class CFastValueList final : public com::Object<CFastValueList, IValueList> {
 public:
  CFastValueList(LONG n, const DOUBLE* data) : n_(n), data_(data) {}
  HRESULT Add(DOUBLE Value) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, DOUBLE* rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  const LONG n_;
  // Not copied and not freed here; a change the creator makes to the array shows in the next read.
  const DOUBLE* const data_;
};

// Same contract as CFastValueList, for texts: both the array and its BSTRs stay the creator's.
class CFastTextList final : public com::Object<CFastTextList, ITextList> {
 public:
  CFastTextList(LONG n, const BSTR* data) : n_(n), data_(data) {}
  HRESULT Add(BSTR Value) override;
  HRESULT Clear() override;
  HRESULT get_Count(LONG* rval) override;
  HRESULT get_Item(LONG index, BSTR* rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override;

 private:
  const LONG n_;
  const BSTR* const data_;
};

}  // namespace qel::values
