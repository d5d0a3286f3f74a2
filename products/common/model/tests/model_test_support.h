// What the parameter model's tests share: a real core, a core that answers
// ICore2 only, and collections built from the product's rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/variant.h"
#include "parameter_lists.h"
#include "qel/qel_core.h"

namespace model::testing {

// A failure is recorded with EXPECT, since ASSERT can't be used in a function that returns a
// value. The caller then still gets a pointer, which is null if nothing was created.
inline com::ComPtr<ICore> MakeCore() {
  com::ComPtr<ICore> core;
  EXPECT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
  return core;
}

// Answers ICore only, by handing each call to a real core: a core of the
// first generation.
class CCoreOnly final : public com::Object<CCoreOnly, ICore> {
 public:
  // The wrapper holds the real core through a ComPtr for as long as it exists. Objects created
  // through it are made by that real core; it is the query for a newer core interface that this
  // class does not answer.
  explicit CCoreOnly(ICore* c) : inner(c) {}
  HRESULT get_Programmers(ICatalog** r) override { return inner->get_Programmers(r); }
  HRESULT get_Libraries(ICatalog** r) override { return inner->get_Libraries(r); }
  HRESULT get_Version(BSTR* r) override { return inner->get_Version(r); }
  HRESULT CreateMemory(IControllerInfo* i, IParameters* p, MemoryConstants t, IMemory** r) override {
    return inner->CreateMemory(i, p, t, r);
  }
  HRESULT CreateControllerInfo(BSTR n, INT m, IControllerInfo** r) override {
    return inner->CreateControllerInfo(n, m, r);
  }
  HRESULT CreateParameter(BSTR n, LONG a, LONG b, LONG i, ParameterConstants t, BSTR u, ICreateParameter** r) override {
    return inner->CreateParameter(n, a, b, i, t, u, r);
  }
  HRESULT CreateParameterList(ICreateParameters** r) override { return inner->CreateParameterList(r); }
  HRESULT CreateValueList(IValueList** r) override { return inner->CreateValueList(r); }
  com::ComPtr<ICore> inner;
};

// Answers ICore and ICore2 by handing each call to a real core, and not
// ICore3; with failValueLists its fast value lists cannot be made.
class CCore2Only final : public com::Object<CCore2Only, ICore2> {
 public:
  // The inner core is made here and asked for ICore2 once. All calls below rely on that query
  // succeeding, because they use inner_ without checking it.
  explicit CCore2Only(bool failValueLists = false) : inner_(MakeCore().As<ICore2>()), failValueLists_(failValueLists) {}
  HRESULT get_Programmers(ICatalog** r) override { return inner_->get_Programmers(r); }
  HRESULT get_Libraries(ICatalog** r) override { return inner_->get_Libraries(r); }
  HRESULT get_Version(BSTR* r) override { return inner_->get_Version(r); }
  HRESULT CreateMemory(IControllerInfo* i, IParameters* p, MemoryConstants t, IMemory** r) override {
    return inner_->CreateMemory(i, p, t, r);
  }
  HRESULT CreateControllerInfo(BSTR n, INT m, IControllerInfo** r) override {
    return inner_->CreateControllerInfo(n, m, r);
  }
  HRESULT CreateParameter(BSTR n, LONG a, LONG b, LONG i, ParameterConstants t, BSTR u, ICreateParameter** r) override {
    return inner_->CreateParameter(n, a, b, i, t, u, r);
  }
  HRESULT CreateParameterList(ICreateParameters** r) override { return inner_->CreateParameterList(r); }
  HRESULT CreateValueList(IValueList** r) override { return inner_->CreateValueList(r); }
  HRESULT CreateParameter2(BSTR n, LONG a, LONG b, LONG i, ParameterConstants t, BSTR u, LONG c, LONG g, LONG s,
                           IParameter2** r) override {
    return inner_->CreateParameter2(n, a, b, i, t, u, c, g, s, r);
  }
  HRESULT CreateParamGroupList(IParamGroups** r) override { return inner_->CreateParamGroupList(r); }
  HRESULT CreateTextList(ITextList** r) override { return inner_->CreateTextList(r); }
  HRESULT CreateFastValueList(LONG n, DOUBLE* d, IValueList** r) override {
    // With the flag set, the call fails before reaching the real core and leaves *r unwritten.
    // CreateValueList and the fast text list keep working, so a test can single out this one
    // failure.
    return failValueLists_ ? E_OUTOFMEMORY : inner_->CreateFastValueList(n, d, r);
  }
  HRESULT CreateFastTextList(LONG n, BSTR* d, ITextList** r) override { return inner_->CreateFastTextList(n, d, r); }

 private:
  com::ComPtr<ICore2> inner_;
  bool failValueLists_;
};

// Looks up a parameter by position or by name, depending on the variant. A failed lookup is
// recorded and gives null, so a test that dereferences the result needs the parameter to exist.
inline com::ComPtr<IParameter3> Item(IParameters* params, const VARIANT& index) {
  com::ComPtr<IParameter> p;
  // get_Item takes a non-const pointer, hence the copy. It is a shallow one: a string inside still
  // belongs to index and must not be freed here.
  VARIANT copy = index;
  EXPECT_EQ(params->get_Item(&copy, p.Out()), S_OK);
  return p ? p.As<IParameter3>() : nullptr;
}
inline com::ComPtr<IParameter3> Item(IParameters* params, int i) { return Item(params, com::Variant::I4(i)); }
inline com::ComPtr<IParameter3> Item(IParameters* params, const char16_t* name) {
  // The temporary variant lives until the end of this full expression, so its string outlasts the
  // lookup.
  return Item(params, com::Variant::Str(name));
}
inline LONG Count(IParameters* params) {
  // Starts at -1 so that a failed get_Count can't be mistaken for an empty collection.
  LONG n = -1;
  params->get_Count(&n);
  return n;
}

// A core with the product's caches and its internal and controller collections.
struct ProductLists {
  // Declared first, so the core exists before the caches and collections that are built from it
  // and is released after them.
  com::ComPtr<ICore> core = MakeCore();
  CListCache productCache, controllerCache;
  com::ComPtr<IParameters> internal, controller;
  com::ComPtr<IControllerInfo> info;

  // The caches have to be filled before the collections, whose rows refer to lists in them by id.
  // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
  // The internal collection uses the rows of product 1.
  ProductLists() {
    EXPECT_EQ(BuildProductListCache(core.Get(), productCache), S_OK);
    EXPECT_EQ(BuildControllerListCache(core.Get(), controllerCache), S_OK);
    EXPECT_EQ(BuildInternalParameters(core.Get(), productCache, kInternalParams1, info.Out(), internal.Out()), S_OK);
    EXPECT_EQ(BuildControllerParameters(core.Get(), controllerCache, controller.Out()), S_OK);
  }
};

inline std::string Utf8(const char16_t* s) { return com::ToUtf8(std::u16string_view(s)); }
inline std::string Text(const com::BStr& s) { return com::ToUtf8(s.Get()); }
// Works for any interface with a get_Name that hands out a string, so parameters, groups and
// similar items can share it.
template <class I>
std::string NameOf(I* item) {
  com::BStr name;
  EXPECT_EQ(item->get_Name(name.Out()), S_OK);
  return Text(name);
}
// The values of a list; none for no list.
inline std::vector<double> Values(IValueList* list) {
  std::vector<double> out;
  LONG n = 0;
  // A null list leaves n at 0, so the loop is skipped and the result is empty.
  if (list) list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    double v = 0;
    list->get_Item(i, &v);
    out.push_back(v);
  }
  return out;
}

}  // namespace model::testing
