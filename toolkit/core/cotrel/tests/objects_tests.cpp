// The configuration tree's classes, in process.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../internal/objects.h"

namespace {

using com::BStr;
using com::ComPtr;
using com::Variant;

// The present flag tells a missing error object from one whose texts are empty, as the index
// errors have an empty source.
struct ErrorRecord {
  bool present = false;
  GUID iid{};
  std::string source;
  std::string description;
};

// Takes the thread's error information.
ErrorRecord TakeError() {
  ErrorRecord r;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands the object over and clears it from the thread, so a second call in a row
  // reports nothing present.
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return r;
  r.present = true;
  info->GetGUID(&r.iid);
  BStr text;
  info->GetSource(text.Out());
  r.source = text.Utf8();
  info->GetDescription(text.Out());
  r.description = text.Utf8();
  return r;
}

std::string NameOf(ICVElement* e) {
  // The marker keeps "no element" apart from an element whose name is unset or empty.
  if (!e) return "<none>";
  BStr name;
  e->get_Name(name.Out());
  return name.Utf8();
}

LONG IntOf(ICVElement* e) {
  // No test reads a stored -1 through this helper, so that result points to a failed get. Unlike
  // NameOf, it needs a non-null element.
  LONG v = -1;
  e->get_IntData(&v);
  return v;
}

// Gives each test an empty configuration and its top-level collection, and checks afterwards that
// no object survived. The classes are linked into the test, so the count is that of this process's
// own module.
class CotrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cotrel::CCVConfig::Create(&config_), S_OK);
    ASSERT_EQ(config_->get_Contents(root_.Out()), S_OK);
    // Drops error information left on the thread by earlier code, so the first TakeError in a test
    // sees only that test's errors.
    TakeError();
  }
  void TearDown() override {
    // The order matters: allocation failures are switched off first, then the error object and the
    // fixture's references go, and only then is the live count read. Pointers held by a derived
    // fixture must be released before this runs.
    com::testing::FailAllocationAfter(0);
    TakeError();
    root_.Reset();
    config_.Reset();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  ComPtr<ICVElement> NewElement(const char16_t* name) {
    // A null name goes through as a null BSTR and gives an element with an unset name; u"" gives a
    // set but empty one. The element belongs to no collection yet.
    ComPtr<ICVElement> e;
    BStr n(name);
    EXPECT_EQ(config_->CreateElement(name ? n.Get() : nullptr, e.Out()), S_OK);
    return e;
  }
  // A new element with an integer value, added to `to`.
  ComPtr<ICVElement> AddElement(ICVElements* to, const char16_t* name, LONG value = 0) {
    auto e = NewElement(name);
    // This assigns a value even for the default 0, so elements made here have type cvInt, while
    // those from NewElement stay unassigned.
    e->put_IntData(value);
    EXPECT_EQ(to->Add(e.Get()), S_OK);
    return e;
  }
  ComPtr<ICVNameValuePairList> NewAttrs() {
    // The holder is released on return, so the list has to live on without the element it came
    // from.
    auto e = NewElement(u"holder");
    ComPtr<ICVNameValuePairList> attrs;
    EXPECT_EQ(e->get_Attrs(attrs.Out()), S_OK);
    return attrs;
  }

  ComPtr<cotrel::CCVConfig> config_;
  ComPtr<ICVElements> root_;
};

// --- Typed values: one matrix for Element and NameValuePair.

enum class Put { kNothing, kString, kInt, kDouble };
enum class Get { kString, kInt, kDouble };
enum class Holder { kElement, kPair };

// One way to store a value combined with one way to read it back, and what the read must give.
struct TypedCase {
  Put put;
  Get get;
  HRESULT hr;
  const char* expected;  // the value read, or the message after "Gain: "
};

// Both messages are compared without the owner's name, which the test puts in front.
constexpr const char* kNotAssigned = "The value has not yet been assigned. [Cotrel]";
constexpr const char* kNoConversion = "String to number conversion and vice-versa is not supported. [Cotrel]";

// All twelve pairings of four stored states with three getters. Integers and doubles convert into
// each other; a string converts to neither, even when its text is a number such as "12.5".
const TypedCase kTypedCases[] = {
    {Put::kNothing, Get::kString, QEL_E_DEVICE, kNotAssigned},
    {Put::kNothing, Get::kInt, QEL_E_DEVICE, kNotAssigned},
    {Put::kNothing, Get::kDouble, QEL_E_DEVICE, kNotAssigned},
    {Put::kString, Get::kString, S_OK, "12.5"},
    {Put::kString, Get::kInt, QEL_E_DEVICE, kNoConversion},
    {Put::kString, Get::kDouble, QEL_E_DEVICE, kNoConversion},
    {Put::kInt, Get::kString, QEL_E_DEVICE, kNoConversion},
    {Put::kInt, Get::kInt, S_OK, "5"},
    {Put::kInt, Get::kDouble, S_OK, "5.000000"},
    {Put::kDouble, Get::kString, QEL_E_DEVICE, kNoConversion},
    {Put::kDouble, Get::kInt, S_OK, "-2"},  // -2.7 truncated toward zero
    {Put::kDouble, Get::kDouble, S_OK, "-2.700000"},
};

// Both holders of a typed value behind one face.
struct TypedHolder {
  // The functions below capture a bare pointer; this reference keeps the object alive as long as
  // they can be called.
  ComPtr<IUnknown> keep;
  std::function<HRESULT(BSTR)> putString;
  std::function<HRESULT(LONG)> putInt;
  std::function<HRESULT(DOUBLE)> putDouble;
  std::function<HRESULT(BSTR*)> getString;
  std::function<HRESULT(LONG*)> getInt;
  std::function<HRESULT(DOUBLE*)> getDouble;
  std::function<HRESULT(CVVariantTypeConstants*)> type;
};

// The accessors are template arguments, so each lambda needs to capture only the object pointer
// and one body serves both interfaces.
template <class T, auto PutS, auto PutI, auto PutD, auto GetS, auto GetI, auto GetD, auto Type>
TypedHolder MakeHolder(ComPtr<T> p) {
  T* raw = p.Get();
  // Takes its own reference, because the parameter p gives up its reference on return.
  return {ComPtr<IUnknown>(static_cast<IUnknown*>(raw)), [raw](BSTR v) { return (raw->*PutS)(v); },
          [raw](LONG v) { return (raw->*PutI)(v); },     [raw](DOUBLE v) { return (raw->*PutD)(v); },
          [raw](BSTR* v) { return (raw->*GetS)(v); },    [raw](LONG* v) { return (raw->*GetI)(v); },
          [raw](DOUBLE* v) { return (raw->*GetD)(v); },  [raw](CVVariantTypeConstants* v) { return (raw->*Type)(v); }};
}

// Runs each row of the table against an element and against a name/value pair, since both delegate
// to the same kind of typed value.
class TypedValueTest : public CotrelTest, public ::testing::WithParamInterface<std::tuple<Holder, TypedCase>> {
 protected:
  TypedHolder NewHolder(Holder kind) {
    if (kind == Holder::kElement)
      return MakeHolder<ICVElement, &ICVElement::put_StringData, &ICVElement::put_IntData, &ICVElement::put_DoubleData,
                        &ICVElement::get_StringData, &ICVElement::get_IntData, &ICVElement::get_DoubleData,
                        &ICVElement::get_DataType>(NewElement(u"Gain"));
    // Pairs are only made by the lists, always with a value; make an unassigned one directly.
    auto pair = com::Make<cotrel::CCVNameValuePair>();
    BStr name(u"Gain");
    // The name becomes the prefix of the error message, so it has to match the element's "Gain".
    pair->put_Name(name.Get());
    return MakeHolder<ICVNameValuePair, &ICVNameValuePair::put_StringValue, &ICVNameValuePair::put_IntValue,
                      &ICVNameValuePair::put_DoubleValue, &ICVNameValuePair::get_StringValue,
                      &ICVNameValuePair::get_IntValue, &ICVNameValuePair::get_DoubleValue,
                      &ICVNameValuePair::get_ValueType>(ComPtr<ICVNameValuePair>(pair.Get()));
  }
};

// Stores at most one value, checks the reported type, then reads it through one getter and
// compares either the value or the complete error record.
TEST_P(TypedValueTest, GetFollowsTheStoredType) {
  const auto [kind, c] = GetParam();
  TypedHolder h = NewHolder(kind);
  // Indexed by the enumerators of Put in their declared order, so kDouble (3) picks cvDouble. A
  // change to that enum must be repeated here.
  const CVVariantTypeConstants kTypeAfter[] = {cvEmpty, cvString, cvInt, cvDouble};
  BStr text(u"12.5");
  switch (c.put) {
    case Put::kNothing: break;
    case Put::kString: ASSERT_EQ(h.putString(text.Get()), S_OK); break;
    case Put::kInt: ASSERT_EQ(h.putInt(5), S_OK); break;
    case Put::kDouble: ASSERT_EQ(h.putDouble(-2.7), S_OK); break;
  }
  CVVariantTypeConstants type{};
  ASSERT_EQ(h.type(&type), S_OK);
  EXPECT_EQ(type, kTypeAfter[int(c.put)]);

  // All results are compared as text; std::to_string writes doubles with six decimals, so a stored
  // 5 read as a double becomes "5.000000".
  std::string got;
  // No row expects this code, so a getter that was not called cannot pass.
  HRESULT hr = E_UNEXPECTED;
  if (c.get == Get::kString) {
    BStr s;
    hr = h.getString(s.Out());
    got = s.Utf8();
  } else if (c.get == Get::kInt) {
    LONG v = 0;
    hr = h.getInt(&v);
    got = std::to_string(v);
  } else {
    DOUBLE v = 0;
    hr = h.getDouble(&v);
    got = std::to_string(v);
  }
  EXPECT_EQ(hr, c.hr);
  // Taken right after the get, before another call can replace the thread's error information.
  const ErrorRecord e = TakeError();
  if (SUCCEEDED(c.hr)) {
    EXPECT_EQ(got, c.expected);
    EXPECT_FALSE(e.present);
  } else {
    ASSERT_TRUE(e.present);
    EXPECT_EQ(e.description, std::string("Gain: ") + c.expected);
    // The interface id and source are the same for both holders: an error raised by an element or
    // a pair is reported under ICVConfig.
    EXPECT_TRUE(e.iid == IID_ICVConfig);
    EXPECT_EQ(e.source, "Cotrel.Config.1");
  }
}

// Two holders times twelve rows make 24 tests.
INSTANTIATE_TEST_SUITE_P(Matrix, TypedValueTest,
                         ::testing::Combine(::testing::Values(Holder::kElement, Holder::kPair),
                                            ::testing::ValuesIn(kTypedCases)));

// A put replaces both value and type, so the integer is gone once text has been stored.
TEST_F(CotrelTest, PutChangesTheTypeAndTruncationIsDefinedEverywhere) {
  auto e = NewElement(u"x");
  e->put_IntData(5);
  BStr s(u"now text");
  ASSERT_EQ(e->put_StringData(s.Get()), S_OK);
  CVVariantTypeConstants type{};
  e->get_DataType(&type);
  EXPECT_EQ(type, cvString);

  // A fraction is cut toward zero, values outside the LONG range stop at its nearest end, and NaN
  // becomes 0. The minimum is written as a subtraction because 2147483648 alone does not fit an
  // int.
  const struct {
    DOUBLE in;
    LONG out;
  } kRows[] = {{2.9, 2}, {-0.5, 0}, {1e20, 2147483647}, {-1e20, -2147483647 - 1}, {std::nan(""), 0}};
  for (const auto& r : kRows) {
    e->put_DoubleData(r.in);
    // Starts at a value no row expects, so the rows that give 0 prove that the getter wrote it.
    LONG v = 7;
    EXPECT_EQ(e->get_IntData(&v), S_OK);
    EXPECT_EQ(v, r.out) << r.in;
  }
}

// An unset name is no error: the get succeeds with a null BSTR. In a message it adds nothing
// before the colon, which leaves ": " at the front.
TEST_F(CotrelTest, UnsetNameGivesAnEmptyPrefixAndNullName) {
  auto e = NewElement(nullptr);
  // Prefilled, so the null checked below must come from the getter.
  BStr name(u"stale");
  EXPECT_EQ(e->get_Name(name.Out()), S_OK);
  EXPECT_EQ(name.Get(), nullptr);
  LONG v;
  EXPECT_EQ(e->get_IntData(&v), QEL_E_DEVICE);
  EXPECT_EQ(TakeError().description, std::string(": ") + kNotAssigned);
}

// The flag neither follows from the stored type nor changes it: the element has no value
// throughout, yet reads as not empty until the flag is set.
TEST_F(CotrelTest, IsEmptyIsAFlagOfItsOwn) {
  auto e = NewElement(u"x");
  // Neither of the two VARIANT_BOOL values, so the getter must have written the result.
  VARIANT_BOOL b = 5;
  EXPECT_EQ(e->get_IsEmpty(&b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  // Any non-zero input is stored as true and read back as VARIANT_TRUE, which is -1 and not the 7
  // passed in.
  e->put_IsEmpty(7);
  e->get_IsEmpty(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  CVVariantTypeConstants type{};
  e->get_DataType(&type);
  EXPECT_EQ(type, cvEmpty);
  e->put_IsEmpty(0);
  e->get_IsEmpty(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
}

// --- Elements: search, index and order.

TEST_F(CotrelTest, FindFirstAndFindNextWalkEqualNamesInOrder) {
  // The names are added out of order on purpose for the index, which sorts them as A, a, a, b, c
  // by code unit. The integers tell elements of the same name apart.
  AddElement(root_.Get(), u"b", 10);
  AddElement(root_.Get(), u"a", 1);
  AddElement(root_.Get(), u"c", 20);
  AddElement(root_.Get(), u"a", 2);
  AddElement(root_.Get(), u"A", 99);

  BStr a(u"a");
  ComPtr<ICVElement> e;
  ASSERT_EQ(root_->FindFirst(a.Get(), e.Out()), S_OK);
  EXPECT_EQ(IntOf(e.Get()), 1);
  // Added during the search under the same name: still found.
  AddElement(root_.Get(), u"a", 3);
  // Sorts between the run and the next name: never part of the run.
  AddElement(root_.Get(), u"ab", 50);
  std::vector<LONG> rest;
  for (;;) {
    // The end of a run is S_OK with a null element, so the loop has to test the pointer and not
    // the result code.
    ASSERT_EQ(root_->FindNext(e.Out()), S_OK);
    if (!e) break;
    rest.push_back(IntOf(e.Get()));
  }
  // The 3 was added after FindFirst, and 50 is missing because "ab" sorts behind every "a" but is
  // another name.
  EXPECT_EQ(rest, (std::vector<LONG>{2, 3}));
  // At the end of the run: a late addition is not picked up, and FindNext stays empty.
  AddElement(root_.Get(), u"a", 4);
  EXPECT_EQ(root_->FindNext(e.Out()), S_OK);
  EXPECT_FALSE(e);

  // A new FindFirst restarts; names are case-sensitive; no match is S_OK and none.
  ASSERT_EQ(root_->FindFirst(a.Get(), e.Out()), S_OK);
  EXPECT_EQ(IntOf(e.Get()), 1);
  BStr upper(u"A"), missing(u"zz");
  ASSERT_EQ(root_->FindFirst(upper.Get(), e.Out()), S_OK);
  EXPECT_EQ(IntOf(e.Get()), 99);
  // The next entry in the index after "A" is the first "a". The search must compare names there
  // and stop, not just step forward.
  EXPECT_EQ(root_->FindNext(e.Out()), S_OK);
  EXPECT_FALSE(e);
  EXPECT_EQ(root_->FindFirst(missing.Get(), e.Out()), S_OK);
  EXPECT_FALSE(e);
  // A search without a match leaves nothing to continue, even though earlier searches did find
  // elements.
  EXPECT_EQ(root_->FindNext(e.Out()), S_OK);
  EXPECT_FALSE(e);
}

// A null name and an empty string are different names that lie next to each other in the index,
// the null one first. FindNext must therefore stop after one element, although the next entry also
// looks nameless.
TEST_F(CotrelTest, UnsetNamesAreFoundOnlyByAnUnsetKey) {
  AddElement(root_.Get(), nullptr, 1);
  AddElement(root_.Get(), u"", 2);
  ComPtr<ICVElement> e;
  ASSERT_EQ(root_->FindFirst(nullptr, e.Out()), S_OK);
  EXPECT_EQ(IntOf(e.Get()), 1);
  EXPECT_EQ(root_->FindNext(e.Out()), S_OK);
  EXPECT_FALSE(e);
  BStr empty(u"");
  ASSERT_EQ(root_->FindFirst(empty.Get(), e.Out()), S_OK);
  EXPECT_EQ(IntOf(e.Get()), 2);
}

// Renaming an element does not move it in the index: the collection still finds it under "old" and
// not under "new".
TEST_F(CotrelTest, IndexKeepsTheNameAtAddAndSameElementTwiceIsListedTwice) {
  auto e = AddElement(root_.Get(), u"old", 1);
  BStr renamed(u"new");
  e->put_Name(renamed.Get());
  ComPtr<ICVElement> found;
  BStr old(u"old");
  Variant byNew = Variant::Str(u"new");
  // Item treats an unknown name as an error, whereas FindFirst answers S_OK with no element.
  EXPECT_EQ(root_->get_Item(&byNew, found.Out()), E_FAIL);
  EXPECT_EQ(TakeError().description, "Element not found.");
  ASSERT_EQ(root_->FindFirst(old.Get(), found.Out()), S_OK);
  EXPECT_EQ(found.Get(), e.Get());

  // This second Add files the element under its present name, "new", next to the older entry. No
  // check for duplicates takes place, so Count rises to 2.
  ASSERT_EQ(root_->Add(e.Get()), S_OK);
  LONG count = 0;
  root_->get_Count(&count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(root_->Add(nullptr), E_POINTER);
}

// The extension creates an element and adds it in one call. What it returns is the very object in
// the collection, so later changes through e show in the tree.
TEST_F(CotrelTest, AddNewElementThroughTheExtension) {
  ComPtr<ICVElementsEx> ex = root_.As<ICVElementsEx>();
  ASSERT_TRUE(ex);
  BStr name(u"fresh");
  ComPtr<ICVElement> e;
  ASSERT_EQ(ex->AddNewElement(name.Get(), e.Out()), S_OK);
  EXPECT_EQ(NameOf(e.Get()), "fresh");
  Variant first = Variant::I4(0);
  ComPtr<ICVElement> item;
  ASSERT_EQ(root_->get_Item(&first, item.Out()), S_OK);
  EXPECT_EQ(item.Get(), e.Get());
}

// --- Item on both collections.

struct ItemCase {
  // Also the source of the test's name, so two rows must still differ once punctuation has become
  // underscores.
  const char* what;
  // A function and not a stored value, because every row is used twice and each collection gets a
  // fresh VARIANT.
  std::function<Variant()> index;
  HRESULT hr;
  LONG elementValue;        // element expected on success
  const char* pairValue;    // for the pair list: expected value, "" for the same failure
  const char* description;  // error text on failure, "" for none
};

// Targets of the by-reference rows. They are globals because a by-reference VARIANT only points at
// its data, which must still exist when Item reads it. ItemTest fills the last two before each
// test.
SHORT g_short = 1;
DOUBLE g_double = 2.2;
BSTR g_name = nullptr;
VARIANT g_inner;

// Each collection holds three items, so positions 0 to 2 are valid. Fractions are cut toward zero
// before the range check: 1.9 gives 1 and -0.5 gives 0, which is in range. NaN is refused here,
// although a stored NaN reads as integer 0. Bad positions and names give E_FAIL with a text;
// unsupported types give another code and no text.
const ItemCase kItemCases[] = {
    {"I2 position", [] { return Variant::I2(1); }, S_OK, 20, "2", ""},
    {"I4 position", [] { return Variant::I4(0); }, S_OK, 10, "1", ""},
    {"R4 truncated", [] { return Variant::R4(1.9f); }, S_OK, 20, "2", ""},
    {"R8 truncated", [] { return Variant::R8(2.9); }, S_OK, 30, "3", ""},
    {"R8 just below zero", [] { return Variant::R8(-0.5); }, S_OK, 10, "1", ""},
    {"I2 by reference", [] { return Variant::ByRef(VT_I2, &g_short); }, S_OK, 20, "2", ""},
    {"R8 by reference", [] { return Variant::ByRef(VT_R8, &g_double); }, S_OK, 30, "3", ""},
    {"variant by reference", [] { return Variant::ByRef(VT_VARIANT, &g_inner); }, S_OK, 20, "2", ""},
    // Elements give the first added under a name, pairs the last.
    {"name", [] { return Variant::Str(u"dup"); }, S_OK, 20, "3", ""},
    {"name by reference", [] { return Variant::ByRef(VT_BSTR, &g_name); }, S_OK, 20, "3", ""},
    {"position at Count", [] { return Variant::I4(3); }, E_FAIL, 0, "", "Index out of bounds."},
    {"negative", [] { return Variant::I4(-1); }, E_FAIL, 0, "", "Index out of bounds."},
    {"NaN", [] { return Variant::R8(std::nan("")); }, E_FAIL, 0, "", "Index out of bounds."},
    {"unknown name", [] { return Variant::Str(u"DUP"); }, E_FAIL, 0, "", "Element not found."},
    {"null name",
     [] {
       // Set up by hand to get a string index whose pointer is null, which is refused before any
       // lookup by name.
       Variant v;
       v.vt = VT_BSTR;
       v.bstrVal = nullptr;
       return v;
     },
     E_FAIL, 0, "", "Invalid string index."},
    {"boolean", [] { return Variant::Bool(true); }, CTL_E_ILLEGALFUNCTIONCALL, 0, "", ""},
    {"I8",
     [] {
       // The value 0 would be a valid position, so the refusal comes from the 64-bit type alone.
       Variant v;
       v.vt = VT_I8;
       v.llVal = 0;
       return v;
     },
     CTL_E_ILLEGALFUNCTIONCALL, 0, "", ""},
};

// Fills an element collection and a pair list with the same names in the same order, so that one
// row of the table can be checked against both.
class ItemTest : public CotrelTest, public ::testing::WithParamInterface<ItemCase> {
 protected:
  void SetUp() override {
    CotrelTest::SetUp();
    // Static, because g_name only borrows its pointer and keeps it from one test to the next.
    static BStr name(u"dup");
    g_name = name.Get();
    VariantInit(&g_inner);
    // Position 1 wrapped in another VARIANT; Item has to follow the reference before it sees the
    // integer.
    g_inner.vt = VT_I4;
    g_inner.lVal = 1;
    // Elements: x=10, dup=20, dup=30. Pairs: x=1, dup=2, dup=3.
    AddElement(root_.Get(), u"x", 10);
    AddElement(root_.Get(), u"dup", 20);
    AddElement(root_.Get(), u"dup", 30);
    attrs_ = NewAttrs();
    BStr x(u"x"), dup(u"dup");
    attrs_->AddInt(x.Get(), 1);
    attrs_->AddInt(dup.Get(), 2);
    attrs_->AddInt(dup.Get(), 3);
  }
  void TearDown() override {
    // Has to come before the base TearDown, which counts live objects; a member would otherwise be
    // destroyed only after that check.
    attrs_.Reset();
    CotrelTest::TearDown();
  }
  ComPtr<ICVNameValuePairList> attrs_;
};

// Index errors carry a null interface id and an empty source, unlike the errors of typed values.
// Rows without a description, successful ones included, must leave no error object at all.
void ExpectIndexError(HRESULT hr, const ItemCase& c) {
  // Also clears the record, so the check of the second collection starts from nothing.
  const ErrorRecord e = TakeError();
  if (*c.description) {
    ASSERT_TRUE(e.present);
    EXPECT_EQ(e.description, c.description);
    EXPECT_TRUE(e.iid == GUID_NULL);
    EXPECT_EQ(e.source, "");
  } else {
    EXPECT_FALSE(e.present) << e.description;
  }
}

TEST_P(ItemTest, ElementsAndPairs) {
  const ItemCase& c = GetParam();
  TakeError();
  {
    // Lives in its own block, so the index and the element are released before the pair list is
    // tried.
    Variant index = c.index();
    ComPtr<ICVElement> e;
    EXPECT_EQ(root_->get_Item(&index, e.Out()), c.hr);
    if (SUCCEEDED(c.hr))
      EXPECT_EQ(IntOf(e.Get()), c.elementValue);
    else
      EXPECT_FALSE(e);
    ExpectIndexError(c.hr, c);
  }
  {
    Variant index = c.index();
    ComPtr<ICVNameValuePair> p;
    EXPECT_EQ(attrs_->get_Item(&index, p.Out()), c.hr);
    if (SUCCEEDED(c.hr)) {
      LONG v = -1;
      p->get_IntValue(&v);
      // The table holds pair values as text, so the integer is converted before the comparison.
      EXPECT_EQ(std::to_string(v), c.pairValue);
    }
    ExpectIndexError(c.hr, c);
  }
}

INSTANTIATE_TEST_SUITE_P(Indexes, ItemTest, ::testing::ValuesIn(kItemCases), [](const auto& info) {
  // Test names may hold only letters, digits and underscores, so "I2 position" becomes
  // "I2_position". The cast below is needed because isalnum is undefined for negative char values.
  std::string name = info.param.what;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The collection and the list are empty here, so position 0 would be out of bounds. E_POINTER
// shows that the out argument is checked before the index.
TEST_F(CotrelTest, MissingOutArgumentsGiveEPointer) {
  Variant i = Variant::I4(0);
  auto e = NewElement(u"x");
  auto attrs = NewAttrs();
  BStr key(u"x");
  EXPECT_EQ(root_->get_Item(&i, nullptr), E_POINTER);
  EXPECT_EQ(root_->get_Count(nullptr), E_POINTER);
  EXPECT_EQ(root_->get__NewEnum(nullptr), E_POINTER);
  EXPECT_EQ(root_->FindFirst(key.Get(), nullptr), E_POINTER);
  EXPECT_EQ(config_->get_Contents(nullptr), E_POINTER);
  EXPECT_EQ(e->get_Name(nullptr), E_POINTER);
  EXPECT_EQ(e->get_Attrs(nullptr), E_POINTER);
  EXPECT_EQ(e->get_Contents(nullptr), E_POINTER);
  EXPECT_EQ(e->get_StringData(nullptr), E_POINTER);
  EXPECT_EQ(attrs->Find(key.Get(), nullptr), E_POINTER);
  EXPECT_EQ(attrs->get_Item(&i, nullptr), E_POINTER);
}

// --- Name/value pairs.

TEST_F(CotrelTest, ALaterPairOfTheSameNameShadowsButStaysListed) {
  auto attrs = NewAttrs();
  BStr x(u"x"), y(u"y"), text(u"t");
  attrs->AddInt(x.Get(), 1);
  attrs->AddString(y.Get(), text.Get());
  attrs->AddDouble(x.Get(), 2.5);
  LONG count = 0;
  attrs->get_Count(&count);
  EXPECT_EQ(count, 3);

  ComPtr<ICVNameValuePair> p;
  ASSERT_EQ(attrs->Find(x.Get(), p.Out()), S_OK);
  DOUBLE d = 0;
  EXPECT_EQ(p->get_DoubleValue(&d), S_OK);
  EXPECT_EQ(d, 2.5);
  // Differs from "x" only in case, so it names no pair. As with elements, a miss is S_OK with a
  // null result.
  BStr missing(u"X");
  EXPECT_EQ(attrs->Find(missing.Get(), p.Out()), S_OK);
  EXPECT_FALSE(p);

  // The enumerator still sees the shadowed pair, in insertion order.
  ComPtr<IUnknown> unk;
  ASSERT_EQ(attrs->get__NewEnum(unk.Out()), S_OK);
  auto en = unk.As<IEnumVARIANT>();
  ASSERT_TRUE(en);
  // Room for one more than the three pairs, so Next must return S_FALSE together with the number
  // it did deliver.
  VARIANT items[4];
  ULONG fetched = 0;
  EXPECT_EQ(en->Next(4, items, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  std::vector<CVVariantTypeConstants> types;
  for (ULONG i = 0; i < fetched; ++i) {
    EXPECT_EQ(items[i].vt, VT_DISPATCH);
    ComPtr<ICVNameValuePair> pair;
    items[i].pdispVal->QueryInterface(IID_ICVNameValuePair, pair.OutVoid());
    CVVariantTypeConstants t{};
    pair->get_ValueType(&t);
    types.push_back(t);
    // Every delivered VARIANT owns a reference to its pair; without this the pairs would outlive
    // the test and fail the count in TearDown.
    VariantClear(&items[i]);
  }
  // The three pairs have different types, so the sequence of types proves their order.
  EXPECT_EQ(types, (std::vector<CVVariantTypeConstants>{cvInt, cvString, cvDouble}));
}

// The second element is added after the enumerator was made and is still delivered: the enumerator
// reads the collection as it is and takes no snapshot. The order is that of adding, not of the
// names "b" and "a".
TEST_F(CotrelTest, ElementEnumeratorIsLiveInInsertionOrder) {
  AddElement(root_.Get(), u"b", 1);
  ComPtr<IUnknown> unk;
  ASSERT_EQ(root_->get__NewEnum(unk.Out()), S_OK);
  AddElement(root_.Get(), u"a", 2);
  auto en = unk.As<IEnumVARIANT>();
  std::vector<LONG> seen;
  VARIANT v;
  // The fetched count may be null because only one item is requested; S_OK alone then says that v
  // was filled.
  while (en->Next(1, &v, nullptr) == S_OK) {
    ComPtr<ICVElement> e;
    v.pdispVal->QueryInterface(IID_ICVElement, e.OutVoid());
    seen.push_back(IntOf(e.Get()));
    VariantClear(&v);
  }
  EXPECT_EQ(seen, (std::vector<LONG>{1, 2}));
}

// --- Tree, dispatch, error support and memory.

TEST_F(CotrelTest, ChildrenAndAttributesBelongToTheirElement) {
  auto parent = AddElement(root_.Get(), u"parent");
  ComPtr<ICVElements> children;
  ASSERT_EQ(parent->get_Contents(children.Out()), S_OK);
  AddElement(children.Get(), u"child", 4);
  ComPtr<ICVElements> again;
  parent->get_Contents(again.Out());
  // The child collection is one object per element, so what is added through one pointer is
  // visible through another.
  EXPECT_EQ(again.Get(), children.Get());
  LONG count = 0;
  again->get_Count(&count);
  EXPECT_EQ(count, 1);
  root_->get_Count(&count);
  // Only direct members count: the child inside "parent" does not raise the root's count.
  EXPECT_EQ(count, 1);
}

// Takes the path of a late-bound client: name to DISPID, then Invoke, first on the collection and
// then on the element it returns.
TEST_F(CotrelTest, DispatchReachesItemAndTypedValues) {
  AddElement(root_.Get(), u"gain", 42);
  ComPtr<IDispatch> disp = root_.As<IDispatch>();
  ASSERT_TRUE(disp);
  const char16_t* names[] = {u"Item"};
  DISPID id = -1;
  ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(names), 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_VALUE);
  // The same element is reached by name and by position; both run through the one Item property.
  for (Variant arg : {Variant::Str(u"gain"), Variant::I4(0)}) {
    // One positional argument and no named ones. The structure only points at arg, which must live
    // until Invoke returns.
    DISPPARAMS params{&arg, nullptr, 1, 0};
    Variant result;
    ASSERT_EQ(disp->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    // Holds a reference of its own, apart from the one that result gives up at the end of the
    // pass.
    ComPtr<IDispatch> element(result.pdispVal);
    const char16_t* intData[] = {u"IntData"};
    ASSERT_EQ(element->GetIDsOfNames(GUID_NULL, const_cast<LPOLESTR*>(intData), 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant value;
    ASSERT_EQ(element->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
    EXPECT_EQ(value.lVal, 42);
  }
}

// Each object must claim rich errors for its own interfaces and deny them for IDispatch and for
// the interfaces of other classes.
TEST_F(CotrelTest, ErrorSupportCoversOwnInterfacesOnly) {
  auto e = NewElement(u"x");
  auto attrs = NewAttrs();
  ComPtr<ICVNameValuePair> pair;
  BStr k(u"k");
  attrs->AddInt(k.Get(), 1);
  attrs->Find(k.Get(), pair.Out());
  struct Row {
    // Borrowed from the smart pointers above, which outlive the table.
    IUnknown* object;
    GUID own;
    // Only the element collection has a second interface of its own; the other rows repeat the
    // first id.
    GUID extra;
  } rows[] = {
      {static_cast<ICVConfig*>(config_.Get()), IID_ICVConfig, IID_ICVConfig},
      {root_.Get(), IID_ICVElements, IID_ICVElementsEx},
      {e.Get(), IID_ICVElement, IID_ICVElement},
      {attrs.Get(), IID_ICVNameValuePairList, IID_ICVNameValuePairList},
      {pair.Get(), IID_ICVNameValuePair, IID_ICVNameValuePair},
  };
  for (const Row& r : rows) {
    ComPtr<ISupportErrorInfo> sei;
    ASSERT_EQ(r.object->QueryInterface(IID_ISupportErrorInfo, sei.OutVoid()), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(r.own), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(r.extra), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    // Picks an interface the object does not have: the element's for the configuration row, the
    // configuration's for all others.
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_ICVConfig == r.own ? IID_ICVElement : IID_ICVConfig), S_FALSE);
  }
}

TEST_F(CotrelTest, OutOfMemoryLeavesNothingBehind) {
  // Each allocation of the creation fails in turn until it needs no more.
  int n = 1;
  for (;; ++n) {
    // An upper bound, so a creation that never succeeds ends as a failure and not as an endless
    // loop.
    ASSERT_LT(n, 20);
    com::testing::FailAllocationAfter(n);
    ComPtr<cotrel::CCVConfig> config;
    const HRESULT hr = cotrel::CCVConfig::Create(&config);
    // Switched off before the checks, so that Create alone runs with failing allocations.
    com::testing::FailAllocationAfter(0);
    if (hr == S_OK) {
      EXPECT_TRUE(config);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    EXPECT_FALSE(config) << n;
  }
  // Success with n at 1 would mean that no allocation was ever made to fail, and the loop had
  // tested nothing.
  EXPECT_GT(n, 1) << "the creation allocates";
  BStr name(u"n");
  // Creating an element needs at least three allocations; whichever of them fails, the caller gets
  // no half-built element.
  for (int n = 1; n <= 3; ++n) {
    com::testing::FailAllocationAfter(n);
    ComPtr<ICVElement> e;
    const HRESULT hr = config_->CreateElement(name.Get(), e.Out());
    com::testing::FailAllocationAfter(0);
    EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    EXPECT_FALSE(e);
  }
  auto attrs = NewAttrs();
  BStr k(u"k");
  // The very first allocation inside AddInt fails, so the list must refuse the pair.
  com::testing::FailAllocationAfter(1);
  EXPECT_EQ(attrs->AddInt(k.Get(), 1), E_OUTOFMEMORY);
  com::testing::FailAllocationAfter(0);
  LONG count = -1;
  attrs->get_Count(&count);
  // A failed add leaves the list as it was, with no entry that lacks its pair.
  EXPECT_EQ(count, 0);
}

}  // namespace
