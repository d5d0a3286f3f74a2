// Every keyed collection of the toolkit answers Count, Item and _NewEnum by
// the same index rule: the parameter list, the configuration tree's elements
// and attributes, a catalog and a programmer's controllers, each holding
// "alpha", "beta" and "gamma" in that order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "com/com.h"
#include "cotrel/internal/objects.h"
#include "programmer_engine.h"
#include "qel/internal/catalog.h"
#include "values/values.h"

namespace {

using com::ComPtr;
using com::Variant;

// Every maker below adds these names in this order, and the index cases rely on the positions: 0
// is alpha, 1 is beta, 2 is gamma. Adding or moving a name means changing those cases and the
// expected count of 3.
const char16_t* const kNames[] = {u"alpha", u"beta", u"gamma"};

// Takes ownership of the string and frees it, so the caller must not use it again.
std::string NameOf(BSTR name) {
  std::string text = com::ToUtf8(name);
  SysFreeString(name);
  return text;
}

// One collection seen through its own interface.
struct Collection {
  ComPtr<IUnknown> object;
  std::function<HRESULT(LONG*)> count;
  // Item, then the element's name.
  std::function<HRESULT(VARIANT*, std::string*)> item;
  std::function<HRESULT(IUnknown**)> newEnum;
};

// Lets one set of tests drive unrelated interfaces. Count and _NewEnum have the same shape in
// each, but Item returns a different element type, so it is passed as a member pointer from which
// E is deduced.
template <class C, class E>
Collection Wrap(ComPtr<C> c, HRESULT (C::*getItem)(VARIANT*, E**)) {
  Collection w;
  w.object = ComPtr<IUnknown>(static_cast<IUnknown*>(c.Get()));
  // Each closure captures its own counted pointer, so the collection lives until the last of them
  // is gone.
  w.count = [c](LONG* n) { return c->get_Count(n); };
  w.item = [c, getItem](VARIANT* index, std::string* name) {
    ComPtr<E> element;
    // The result is handed back unchanged for the test to judge; name is written only on success.
    const HRESULT hr = (c.Get()->*getItem)(index, element.Out());
    if (SUCCEEDED(hr)) {
      BSTR text = nullptr;
      EXPECT_EQ(element->get_Name(&text), S_OK);
      *name = NameOf(text);
    } else {
      EXPECT_FALSE(element) << "a failed Item clears its output";
    }
    return hr;
  };
  w.newEnum = [c](IUnknown** e) { return c->get__NewEnum(e); };
  return w;
}

// Filled through ICreateParameters, which has Add, and then read through the IParameters interface
// of the same object.
Collection Parameters() {
  ComPtr<ICreateParameters> list;
  EXPECT_EQ(qel::values::CreateParameterListObject(IID_ICreateParameters, list.OutVoid()), S_OK);
  for (const char16_t* name : kNames) {
    com::BStr n = com::BStr::Attach(SysAllocString(name));
    ComPtr<IParameter> p;
    EXPECT_EQ(qel::values::CreateParameterObject(n.Get(), 0, 1, 0, fData, nullptr, IID_IParameter, p.OutVoid()), S_OK);
    EXPECT_EQ(list->Add(p.Get()), S_OK);
  }
  return Wrap(list.As<IParameters>(), &IParameters::get_Item);
}

// Only the elements collection is kept; the config pointer is released on return, so the tests use
// the collection without holding its config.
Collection CotrelElements() {
  ComPtr<ICVConfig> config;
  EXPECT_EQ(cotrel::CreateConfig(IID_ICVConfig, config.OutVoid()), S_OK);
  ComPtr<ICVElements> elements;
  EXPECT_EQ(config->get_Contents(elements.Out()), S_OK);
  for (const char16_t* name : kNames) {
    com::BStr n = com::BStr::Attach(SysAllocString(name));
    ComPtr<ICVElement> element;
    EXPECT_EQ(config->CreateElement(n.Get(), element.Out()), S_OK);
    EXPECT_EQ(elements->Add(element.Get()), S_OK);
  }
  return Wrap(elements, &ICVElements::get_Item);
}

// As with the elements, the list is used after this function has let go of the element it came
// from.
Collection CotrelAttributes() {
  ComPtr<ICVElement> element;
  EXPECT_EQ(cotrel::CreateElement(IID_ICVElement, element.OutVoid()), S_OK);
  ComPtr<ICVNameValuePairList> attrs;
  EXPECT_EQ(element->get_Attrs(attrs.Out()), S_OK);
  for (const char16_t* name : kNames) {
    com::BStr n = com::BStr::Attach(SysAllocString(name));
    EXPECT_EQ(attrs->AddInt(n.Get(), 1), S_OK);
  }
  return Wrap(attrs, &ICVNameValuePairList::get_Item);
}

// Serves both catalog classes. The entries are linked to a null core, which is enough here because
// the tests read their names and never create an object from them.
template <class Catalog>
Collection CatalogOf() {
  auto catalog = com::Make<Catalog>();
  for (const char16_t* name : kNames)
    catalog->Add(com::Make<qel::internal::CCatalogEntry>(
        std::make_shared<qel::internal::CoreLink>(nullptr), com::BStr::Attach(SysAllocString(name)),
        com::BStr::Attach(SysAllocString(u"title")), GUID_NULL, SHORT(0), SHORT(0)));
  return Wrap(ComPtr<ICatalog>(static_cast<ICatalog*>(catalog.Get())), &ICatalog::get_Item);
}

Collection Controllers() {
  ComPtr<IControllers> controllers;
  EXPECT_EQ(kwo::ControllerCollection::Create(&controllers), S_OK);
  for (const char16_t* name : kNames) {
    com::BStr n = com::BStr::Attach(SysAllocString(name));
    ComPtr<IControllerInfo> info;
    EXPECT_EQ(qel::values::CreateControllerInfoObject(n.Get(), 2, IID_IControllerInfo, info.OutVoid()), S_OK);
    EXPECT_EQ(kwo::ControllerCollection::Add(controllers.Get(), info.Get()), S_OK);
  }
  return Wrap(controllers, &IControllers::get_Item);
}

// Holds a function, not a finished collection, so the table builds nothing at program start and
// each test gets a fresh one.
struct Maker {
  const char* label;
  Collection (*make)();
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would show the raw bytes of the struct.
void PrintTo(const Maker& maker, std::ostream* out) { *out << maker.label; }

// The labels also become the test name suffixes once everything but letters and digits is removed,
// so they must still differ after that.
const Maker kCollections[] = {
    {"Parameters", &Parameters},
    {"Cotrel elements", &CotrelElements},
    {"Cotrel attributes", &CotrelAttributes},
    {"Catalog", &CatalogOf<qel::internal::CCatalog>},
    {"Catalog2", &CatalogOf<qel::internal::CCatalog2>},
    {"Controllers", &Controllers},
};

class KeyedCollectionTest : public ::testing::TestWithParam<Maker> {
 protected:
  void TearDown() override {
    // Assigning an empty Collection drops the object and all three closures, and with them every
    // reference the test held.
    collection_ = Collection{};
    com::TakeErrorDescription();
  }
  // Runs while the fixture is being constructed, so the collection is already filled when the test
  // body starts.
  Collection collection_ = GetParam().make();
};

// Targets of the by-reference cases. They are globals because the variants only point at them, and
// their values fix the expected elements: 1.5 truncates to 1, beta, and 2.25 to 2, gamma.
SHORT g_i2 = 2;
LONG g_i4 = 1;
FLOAT g_r4 = 1.5f;
DOUBLE g_r8 = 2.25;
BSTR g_beta = SysAllocString(u"beta");
Variant g_inner = Variant::I4(2);

struct IndexCase {
  const char* label;
  // A function, so that every run of a case starts from a new variant.
  std::function<Variant()> index;
  HRESULT result;
  // For failures this is the exact description left behind; an empty text means that the call must
  // leave none.
  const char* name;  // the element found, or the error text
};

// The cases cover both sides of each limit. Fractions are cut toward zero, so 2.999 finds position
// 2 and -0.5 still finds position 0, while 3 is one past the end. NaN and 1e300 must be refused as
// out of bounds and not converted to some integer.
const IndexCase kIndexCases[] = {
    {"I2", [] { return Variant::I2(0); }, S_OK, "alpha"},
    {"I4", [] { return Variant::I4(2); }, S_OK, "gamma"},
    {"R4 truncated", [] { return Variant::R4(1.9f); }, S_OK, "beta"},
    {"R8 truncated", [] { return Variant::R8(2.999); }, S_OK, "gamma"},
    {"small negative R8 truncates to 0", [] { return Variant::R8(-0.5); }, S_OK, "alpha"},
    {"I2 by reference", [] { return Variant::ByRef(VT_I2, &g_i2); }, S_OK, "gamma"},
    {"I4 by reference", [] { return Variant::ByRef(VT_I4, &g_i4); }, S_OK, "beta"},
    {"R4 by reference", [] { return Variant::ByRef(VT_R4, &g_r4); }, S_OK, "beta"},
    {"R8 by reference", [] { return Variant::ByRef(VT_R8, &g_r8); }, S_OK, "gamma"},
    {"VARIANT by reference", [] { return Variant::ByRef(VT_VARIANT, &g_inner); }, S_OK, "gamma"},
    {"name", [] { return Variant::Str(u"beta"); }, S_OK, "beta"},
    {"name by reference", [] { return Variant::ByRef(VT_BSTR, &g_beta); }, S_OK, "beta"},
    {"count", [] { return Variant::I4(3); }, E_FAIL, "Index out of bounds."},
    {"negative", [] { return Variant::I2(-1); }, E_FAIL, "Index out of bounds."},
    {"huge R8", [] { return Variant::R8(1e300); }, E_FAIL, "Index out of bounds."},
    {"NaN", [] { return Variant::R8(std::numeric_limits<double>::quiet_NaN()); }, E_FAIL, "Index out of bounds."},
    {"missing name", [] { return Variant::Str(u"delta"); }, E_FAIL, "Element not found."},
    {"names are case-sensitive", [] { return Variant::Str(u"Beta"); }, E_FAIL, "Element not found."},
    {"null name",
     [] {
       // A string variant whose pointer is null is a bad name and reports a text, unlike a null
       // reference to a string, which gives E_POINTER without one.
       Variant v;
       v.vt = VT_BSTR;
       v.bstrVal = nullptr;
       return v;
     },
     E_FAIL, "Invalid string index."},
    {"null I4 reference", [] { return Variant::ByRef(VT_I4, nullptr); }, E_POINTER, ""},
    {"null R8 reference", [] { return Variant::ByRef(VT_R8, nullptr); }, E_POINTER, ""},
    {"null VARIANT reference", [] { return Variant::ByRef(VT_VARIANT, nullptr); }, E_POINTER, ""},
    {"null BSTR reference", [] { return Variant::ByRef(VT_BSTR, nullptr); }, E_POINTER, ""},
};

TEST_P(KeyedCollectionTest, ItemFollowsTheKeyedIndexRule) {
  LONG count = 0;
  ASSERT_EQ(collection_.count(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(collection_.count(nullptr), E_POINTER);
  // The expectations in this loop do not stop the test, so one run shows every case that fails,
  // each under its label.
  for (const IndexCase& c : kIndexCases) {
    SCOPED_TRACE(c.label);
    Variant index = c.index();
    std::string name;
    EXPECT_EQ(collection_.item(&index, &name), c.result);
    if (c.result == S_OK)
      EXPECT_EQ(name, c.name);
    else
      EXPECT_EQ(com::TakeErrorDescription(), c.name);
  }
  std::string name;
  // No variant at all is a pointer error, separate from a variant that holds a null.
  EXPECT_EQ(collection_.item(nullptr, &name), E_POINTER);
}

TEST_P(KeyedCollectionTest, UnsupportedIndexTypesLeaveTheErrorInformationAlone) {
  for (Variant index : {Variant::Bool(true), Variant(), Variant::Unknown(nullptr)}) {
    SCOPED_TRACE(index.vt);
    // Plants a known error first. If Item reported an error of its own or cleared this one, the
    // text read back below would differ.
    com::ReportError(E_FAIL, u"earlier failure");
    std::string name;
    EXPECT_EQ(collection_.item(&index, &name), CTL_E_ILLEGALFUNCTIONCALL);
    EXPECT_EQ(com::TakeErrorDescription(), "earlier failure");
  }
}

TEST_P(KeyedCollectionTest, EnumeratesInOrder) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(collection_.newEnum(unknown.Out()), S_OK);
  auto e = unknown.As<IEnumVARIANT>();
  ASSERT_TRUE(e);
  // One slot more than there are elements, so a single Next call must deliver all three and also
  // signal the end with S_FALSE.
  VARIANT items[4];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  // Goes only as far as fetched, because the fourth slot is never initialised and must not be read
  // or cleared.
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(items[i].vt, VT_DISPATCH);
    // The name and the position must lead to the same element: for i = 1, "beta" and I4(1) both
    // have to answer beta.
    Variant copy = Variant::Str(kNames[i]);
    std::string name;
    EXPECT_EQ(collection_.item(&copy, &name), S_OK);
    // The enumerated element is the one Item finds by its name.
    Variant byPosition = Variant::I4(LONG(i));
    std::string positioned;
    EXPECT_EQ(collection_.item(&byPosition, &positioned), S_OK);
    EXPECT_EQ(name, positioned);
    // Releases the reference that Next handed over; without it the element would outlive the test.
    VariantClear(&items[i]);
  }
  EXPECT_EQ(collection_.newEnum(nullptr), E_POINTER);
}

// GoogleTest does not accept blanks in test names, so "Cotrel elements" becomes "Cotrelelements".
INSTANTIATE_TEST_SUITE_P(EveryCollection, KeyedCollectionTest, ::testing::ValuesIn(kCollections), [](const auto& info) {
  std::string n;
  // The cast to unsigned char matters because isalnum is undefined for negative char values.
  for (const char* p = info.param.label; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
  return n;
});

}  // namespace
