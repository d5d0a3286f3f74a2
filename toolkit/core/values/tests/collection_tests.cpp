// Index rules, enumerators, error information and dispatch shared by every
// collection of the core.
#include <cmath>
#include <functional>
#include <limits>

#include "values_test_support.h"

namespace qel::values::testing {
namespace {

// Four parameters under three names, with "Gain" second and fourth. last_ ends up as the fourth,
// the one a lookup of "Gain" has to find.
class ParametersIndexTest : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    params_ = Create<IParameters>(CreateParameterListObject);
    auto create = Query<ICreateParameters>(params_.Get());
    for (const char16_t* name : {u"Volume", u"Gain", u"Treble", u"Gain"}) {
      auto p = NewParameter(name);
      ASSERT_EQ(create->Add(p.Get()), S_OK);
      last_ = p;
    }
  }
  // The members would otherwise hold their objects until the fixture is destroyed, which is after
  // the base TearDown has run.
  void TearDown() override {
    params_.Reset();
    last_.Reset();
    ValuesTest::TearDown();
  }
  com::ComPtr<IParameters> params_;
  com::ComPtr<IParameter3> last_;
};

// The index rule itself is the shared keyed collection's (toolkit/tests).
TEST_F(ParametersIndexTest, ANameAddedTwiceFindsTheLatest) {
  // The last parameter added under a name wins.
  com::Variant byName = com::Variant::Str(u"Gain");
  com::ComPtr<IParameter> item;
  ASSERT_EQ(params_->get_Item(&byName, item.Out()), S_OK);
  // The two pointers have different interface types, so both are asked for IUnknown: COM promises
  // one IUnknown pointer per object, which makes this a test of identity.
  EXPECT_EQ(Query<IUnknown>(item.Get()).Get(), Query<IUnknown>(last_.Get()).Get());
}

// A string index is copied before the lookup. When that copy fails the caller gets E_FAIL with the
// invalid index text, not E_OUTOFMEMORY, even though the name exists.
TEST_F(ParametersIndexTest, NameThatCannotBeCopiedIsAnInvalidStringIndex) {
  com::Variant name = com::Variant::Str(u"Gain");
  com::ComPtr<IParameter> item;
  // Armed only after the index variant exists, so the first allocation to fail is the one inside
  // get_Item. Passing 0 turns the failures off again.
  com::testing::FailAllocationAfter(1);
  EXPECT_EQ(params_->get_Item(&name, item.Out()), E_FAIL);
  com::testing::FailAllocationAfter(0);
  EXPECT_EQ(com::TakeErrorDescription(), "Invalid string index.");
}

// One collection of three elements, read back by Item as a text per element.
struct Collection {
  // The object is held as IUnknown so that unrelated collection types fit one table. The function
  // beside it carries its own typed reference and turns an element into text, with 0 as "0".
  com::ComPtr<IUnknown> object;
  std::function<HRESULT(LONG, std::string*)> item;
};

// The element at position i has the value i, so the text read back names the position that was
// really used.
Collection ValueList(bool fast) {
  // Static because the fast list reads this array at each call and outlives the function that made
  // it.
  static DOUBLE kValues[] = {0, 1, 2};
  com::ComPtr<IValueList> list;
  if (fast) {
    CreateFastValueListObject(3, kValues, IValueList::kIID, list.OutVoid());
  } else {
    CreateValueListObject(IValueList::kIID, list.OutVoid());
    for (double v : kValues) list->Add(v);
  }
  // Capturing the ComPtr by value gives the function its own reference to the list, which is
  // needed once the local pointer is gone.
  return {Query<IUnknown>(list.Get()), [list](LONG i, std::string* out) {
            DOUBLE v = -1;
            HRESULT hr = list->get_Item(i, &v);
            *out = std::to_string(int(v));
            return hr;
          }};
}

// Same contents and same reading rule as ValueList, but with texts, so both list types can share
// the rows of expected results.
Collection TextList(bool fast) {
  static const char16_t* kTexts[] = {u"0", u"1", u"2"};
  // These are plain literals without the length prefix of a real BSTR. That is enough here because
  // the fast list copies a text up to its NUL and does not ask for its length.
  static BSTR kData[] = {const_cast<BSTR>(kTexts[0]), const_cast<BSTR>(kTexts[1]), const_cast<BSTR>(kTexts[2])};
  com::ComPtr<ITextList> list;
  if (fast) {
    CreateFastTextListObject(3, kData, ITextList::kIID, list.OutVoid());
  } else {
    CreateTextListObject(ITextList::kIID, list.OutVoid());
    for (auto* t : kTexts) list->Add(com::BStr(t).Get());
  }
  return {Query<IUnknown>(list.Get()), [list](LONG i, std::string* out) {
            com::BStr text;
            HRESULT hr = list->get_Item(i, text.Out());
            *out = text ? text.Utf8() : "-1";
            return hr;
          }};
}

// A request queue is obtained from a memory here, so the lambda stands in for a factory: it makes
// a memory, takes its queue and passes on the interface asked for. The memory pointer is released
// on return while the queue lives on through its own reference.
Collection Requests() {
  auto requests = Create<IRequests>([](REFIID iid, void** out) {
    com::ComPtr<IMemory2> memory;
    HRESULT hr = CreateMemoryObject(nullptr, nullptr, fStorage, IMemory2::kIID, memory.OutVoid());
    if (FAILED(hr)) return hr;
    com::ComPtr<IRequests> r;
    memory->get_Requests(r.Out());
    return r->QueryInterface(iid, out);
  });
  // The address repeats the position and is what the reader below returns. A byte count of 0
  // allows the null data pointer.
  for (LONG a : {0, 1, 2}) requests->AddRequest(a, 0, VARIANT_FALSE, 0, nullptr);
  return {Query<IUnknown>(requests.Get()), [requests](LONG i, std::string* out) {
            com::ComPtr<IRequest> r;
            HRESULT hr = requests->get_Item(i, r.Out());
            LONG a = -1;
            if (r) r->get_Address(&a);
            *out = std::to_string(a);
            return hr;
          }};
}

// The three groups share one name, so the key alone tells which position was read.
Collection ParamGroups() {
  auto groups = Create<IParamGroups>(CreateParamGroupListObject);
  for (LONG k : {0, 1, 2}) groups->Add(com::BStr(u"group").Get(), k);
  return {Query<IUnknown>(groups.Get()), [groups](LONG i, std::string* out) {
            com::ComPtr<IParamGroup> g;
            HRESULT hr = groups->get_Item(i, g.Out());
            LONG k = -1;
            if (g) g->get_Key(&k);
            *out = std::to_string(k);
            return hr;
          }};
}

// The time stamp serves as the position mark. The log keeps a reference to each entry, so the
// local pointer may go after Add.
Collection DataLog() {
  auto log = Create<IDataLog>(CreateDataLogObject);
  for (LONG t : {0, 1, 2}) {
    auto entry = Create<IDataLogEntry>(CreateDataLogEntryObject);
    entry->put_TimeStamp(t);
    log->Add(entry.Get());
  }
  return {Query<IUnknown>(log.Get()), [log](LONG i, std::string* out) {
            com::ComPtr<IDataLogEntry> e;
            HRESULT hr = log->get_Item(i, e.Out());
            LONG t = -1;
            if (e) e->get_TimeStamp(&t);
            *out = std::to_string(t);
            return hr;
          }};
}

using CollectionIndexTest = ValuesTest;

// Walked collections treat a negative index as the first element, while strict ones, the fast
// lists, refuse it. Index -5 therefore reads "0" from a value list and fails on a fast value list.
// Both kinds refuse 3, one past the last of three elements. The parameter collection is absent
// because its index is a VARIANT.
TEST_F(CollectionIndexTest, WalkedAndStrictIndexRules) {
  struct Kind {
    const char* what;
    std::function<Collection()> make;
    bool walked;
  } kinds[] = {
      {"value list", [] { return ValueList(false); }, true},
      {"text list", [] { return TextList(false); }, true},
      {"requests", Requests, true},
      {"parameter groups", ParamGroups, true},
      {"data log", DataLog, true},
      {"fast value list", [] { return ValueList(true); }, false},
      {"fast text list", [] { return TextList(true); }, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.what);
    Collection c = kind.make();
    struct Row {
      LONG index;
      const char* walkedGives;  // null: out of bounds
      const char* strictGives;
    } rows[] = {{-5, "0", nullptr}, {-1, "0", nullptr}, {0, "0", "0"}, {2, "2", "2"}, {3, nullptr, nullptr}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.index);
      // One set of rows serves both rules; a null text in the chosen column means that the call
      // must fail.
      const char* expected = kind.walked ? row.walkedGives : row.strictGives;
      std::string got;
      const HRESULT hr = c.item(row.index, &got);
      if (expected) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got, expected);
        // Success must leave no error information behind, or a caller could read a stale text as
        // belonging to this call.
        EXPECT_FALSE(com::HasErrorInfo());
      } else {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(com::TakeErrorDescription(), "Index out of bounds.");
      }
    }
  }
}

// Taking a negative index as 0 does not help when there is no element 0, so -1 fails here although
// it succeeds on a filled list.
TEST_F(CollectionIndexTest, EmptyWalkedCollectionRefusesEveryIndex) {
  auto list = Create<IValueList>(CreateValueListObject);
  DOUBLE v = 0;
  for (LONG index : {-1, 0, 1}) {
    EXPECT_EQ(list->get_Item(index, &v), E_FAIL);
    EXPECT_EQ(com::TakeErrorDescription(), "Index out of bounds.");
  }
}

TEST_F(CollectionIndexTest, MissingOutputPointersGiveEPointer) {
  auto values = Create<IValueList>(CreateValueListObject);
  auto texts = Create<ITextList>(CreateTextListObject);
  auto params = Create<IParameters>(CreateParameterListObject);
  com::Variant zero = com::Variant::I4(0);
  EXPECT_EQ(values->get_Count(nullptr), E_POINTER);
  // The list is empty, so index 0 is out of bounds as well. E_POINTER shows that the output
  // pointer is checked before the index.
  EXPECT_EQ(values->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(values->get__NewEnum(nullptr), E_POINTER);
  EXPECT_EQ(texts->get_Item(0, nullptr), E_POINTER);
  EXPECT_EQ(params->get_Item(&zero, nullptr), E_POINTER);
  com::ComPtr<IParameter> item;
  // The index is itself passed by pointer, so it needs its own null check beside the one for the
  // output.
  EXPECT_EQ(params->get_Item(nullptr, item.Out()), E_POINTER);
  EXPECT_EQ(Query<ICreateParameters>(params.Get())->Add(nullptr), E_POINTER);
}

// Enumerators.

using EnumeratorTest = ValuesTest;

// Follows one enumerator over three values. The position is 1 after the first Next, 2 after Skip,
// and 3 after a Next that asks for three and gets one. Reset then takes it back to 0.
TEST_F(EnumeratorTest, NextDeliversWhatIsLeftAndSaysSFalseWhenShort) {
  auto list = Create<IValueList>(CreateValueListObject);
  for (double v : {1.5, 2.5, 3.5}) list->Add(v);
  com::ComPtr<IUnknown> unk;
  ASSERT_EQ(list->get__NewEnum(unk.Out()), S_OK);
  auto e = Query<IEnumVARIANT>(unk.Get());
  ASSERT_TRUE(e);

  VARIANT items[3];
  ULONG fetched = 99;
  ASSERT_EQ(e->Next(1, items, nullptr), S_OK);  // one element needs no fetched count
  EXPECT_EQ(items[0].vt, VT_R8);
  EXPECT_EQ(items[0].dblVal, 1.5);
  // Asking for more than one element without a place for the count is refused, since the caller
  // could not tell how many arrived. The refusal moves nothing: the following Skip still passes
  // over 2.5.
  EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(e->Skip(1), S_OK);
  EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(items[0].dblVal, 3.5);
  // At the end the count is written as 0, not left at its old value of 1.
  EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(e->Reset(), S_OK);
  // Four is one more than the list holds, so even from the start the skip falls short.
  EXPECT_EQ(e->Skip(4), S_FALSE);
}

// The fast list copies its values when the enumerator is made, while the growable text list is
// read at each step. The test also fixes the VARIANT types delivered: VT_R8 for values, VT_BSTR
// for texts and VT_DISPATCH for parameters.
TEST_F(EnumeratorTest, ElementFormsAndLiveOrSnapshotSources) {
  DOUBLE data[] = {1.0, 2.0};
  auto fast = Create<IValueList>(CreateFastValueListObject, 2, data);
  auto texts = Create<ITextList>(CreateTextListObject);
  texts->Add(com::BStr(u"Low").Get());
  auto params = Create<IParameters>(CreateParameterListObject);
  Query<ICreateParameters>(params.Get())->Add(NewParameter(u"Gain").Get());

  com::ComPtr<IUnknown> fastEnum, textEnum, paramEnum;
  ASSERT_EQ(fast->get__NewEnum(fastEnum.Out()), S_OK);
  ASSERT_EQ(texts->get__NewEnum(textEnum.Out()), S_OK);
  ASSERT_EQ(params->get__NewEnum(paramEnum.Out()), S_OK);
  data[0] = 9.0;                         // after the snapshot: not seen
  texts->Add(com::BStr(u"High").Get());  // live: seen

  com::Variant v;
  ASSERT_EQ(Query<IEnumVARIANT>(fastEnum.Get())->Next(1, v.Out(), nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_R8);
  EXPECT_EQ(v.dblVal, 1.0);

  auto textEnumerator = Query<IEnumVARIANT>(textEnum.Get());
  VARIANT two[2];
  ULONG fetched = 0;
  // Two texts arrive although the list held one when the enumerator was made, because the live
  // source is asked for its size during the call.
  ASSERT_EQ(textEnumerator->Next(2, two, &fetched), S_OK);
  EXPECT_EQ(two[0].vt, VT_BSTR);
  EXPECT_EQ(com::ToUtf8(two[1].bstrVal), "High");
  // A plain VARIANT array has no destructor to free its strings, so each BSTR received is released
  // by hand.
  VariantClear(&two[0]);
  VariantClear(&two[1]);

  ASSERT_EQ(Query<IEnumVARIANT>(paramEnum.Get())->Next(1, v.Out(), nullptr), S_OK);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(NameOf(Query<IParameter>(v.pdispVal).Get()), "Gain");
  v.Clear();

  // The live enumerator keeps its collection alive.
  texts.Reset();
  EXPECT_EQ(textEnumerator->Reset(), S_OK);
  // The test has dropped its own reference to the list, so this text can only come from a list
  // that the enumerator still holds.
  EXPECT_EQ(textEnumerator->Next(1, v.Out(), nullptr), S_OK);
  EXPECT_EQ(com::ToUtf8(v.bstrVal), "Low");
}

// A count of 0 permits a null array. fetched starts at 7 so that the 0 checked below must have
// been written by Next.
TEST_F(EnumeratorTest, EmptyFastListEnumeratesNothing) {
  auto list = Create<ITextList>(CreateFastTextListObject, 0, nullptr);
  com::ComPtr<IUnknown> unk;
  ASSERT_EQ(list->get__NewEnum(unk.Out()), S_OK);
  com::Variant v;
  ULONG fetched = 7;
  EXPECT_EQ(Query<IEnumVARIANT>(unk.Get())->Next(1, v.Out(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// Error information and dispatch.

using ObjectConventionTest = ValuesTest;

// S_OK is expected for the interface named in the row, and S_FALSE for the general COM interfaces
// even where the object implements them, as it does IDispatch. Callers use this answer to decide
// whether error information belongs to the call they made.
TEST_F(ObjectConventionTest, ErrorInfoIsSupportedForOwnInterfacesOnly) {
  com::ComPtr<IUnknown> controller, memory;
  ASSERT_EQ(CreateControllerInfoObject(com::BStr(u"KC101").Get(), 8, IID_IUnknown, controller.OutVoid()), S_OK);
  ASSERT_EQ(CreateMemoryObject(nullptr, nullptr, fStorage, IID_IUnknown, memory.OutVoid()), S_OK);
  struct Row {
    const char* what;
    com::ComPtr<IUnknown> object;
    // The interface to ask about. The parameter appears twice because it answers for its creation
    // interface as well as for IParameter.
    GUID own;
  } rows[] = {
      {"parameter", Query<IUnknown>(NewParameter(u"Gain").Get()), IParameter::kIID},
      {"parameter (create)", Query<IUnknown>(NewParameter(u"Gain").Get()), ICreateParameter::kIID},
      {"parameters", Create<IUnknown>(CreateParameterListObject), ICreateParameters::kIID},
      {"value list", Create<IUnknown>(CreateValueListObject), IValueList::kIID},
      {"text list", Create<IUnknown>(CreateTextListObject), ITextList::kIID},
      {"controller", controller, IControllerInfo::kIID},
      {"memory", memory, IMemory::kIID},
      {"groups", Create<IUnknown>(CreateParamGroupListObject), IParamGroups::kIID},
      {"data log", Create<IUnknown>(CreateDataLogObject), IDataLog::kIID},
      {"data log entry", Create<IUnknown>(CreateDataLogEntryObject), IDataLogEntry2::kIID},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto support = Query<ISupportErrorInfo>(row.object.Get());
    // A missing interface stops the test here, before the null pointer would be used below.
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(row.own), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IEnumVARIANT), S_FALSE);
    EXPECT_TRUE(Query<IDispatch>(row.object.Get()));
  }
}

// Covers the late-bound route: look up a name, read a property by its id, then index a collection
// through its default member.
TEST_F(ObjectConventionTest, DispatchReadsAPropertyAndIndexesACollection) {
  auto param = NewParameter(u"Gain", 7);
  auto disp = Query<IDispatch>(param.Get());
  ASSERT_TRUE(disp);
  // A writable array, because LPOLESTR points to non-const characters and a literal would not
  // convert.
  OLECHAR name[] = u"Name";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  // The id is compared as a literal because callers may store it and call Invoke without looking
  // up the name.
  EXPECT_EQ(id, 0x60020000);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  com::Variant result;
  ASSERT_EQ(disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Out(), nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(com::ToUtf8(result.bstrVal), "Gain");
  // Called by id alone, with no lookup first.
  ASSERT_EQ(disp->Invoke(0x60040001, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);  // TrimmerCompatible
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  // Item takes its index in a VARIANT.
  auto params = Create<IParameters>(CreateParameterListObject);
  Query<ICreateParameters>(params.Get())->Add(param.Get());
  auto collection = Query<IDispatch>(params.Get());
  com::Variant index = com::Variant::Str(u"Gain");
  // One positional argument and no named ones.
  DISPPARAMS one{&index, nullptr, 1, 0};
  // DISPID_VALUE selects the default member, so the collection can be indexed without naming Item.
  ASSERT_EQ(collection->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &one, result.Out(), nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(NameOf(Query<IParameter>(result.pdispVal).Get()), "Gain");
}

}  // namespace
}  // namespace qel::values::testing
