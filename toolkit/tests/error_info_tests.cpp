// Every class of the toolkit keeps the thread's error information its own:
// a failing call leaves its own text (or none), never an earlier call's, and
// a successful call leaves none, through the object's interface and through
// IDispatch alike. The objects are made as a client makes them: Qel, Cotrel
// and KwoHiPro registered, the value objects from Qel.Core2's factories.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cotrel/cotrel.h"
#include "qel/testing/dispatch.h"
#include "qel/testing/servers.h"

namespace {

using com::ComPtr;
using com::Variant;

// Planted before the calls under test so that a leftover can be recognised: ExpectReported rejects
// this text, while the end of the last test expects it back untouched.
constexpr char16_t kEarlier[] = u"earlier failure";
void ReportEarlierFailure() { com::ReportError(E_FAIL, kEarlier); }

// One call made by name through IDispatch. The arguments stand in the order a client writes them;
// Invoke below turns them round.
struct DispatchCall {
  DispatchCall() = default;
  // Left implicit so that a row can write {u"Count"} and get a property read without arguments.
  // The name is kept as a pointer, not copied, so pass a literal or something that outlives the
  // row.
  DispatchCall(const char16_t* name, WORD flags = DISPATCH_PROPERTYGET, std::vector<Variant> args = {})
      : name(name), flags(flags), args(std::move(args)) {}
  const char16_t* name = nullptr;  // null: no such call for this class
  WORD flags = DISPATCH_PROPERTYGET;
  std::vector<Variant> args;
};

// One class under test. The builders fill the fields by position, so a new or moved field means
// changing each of them. The test runs fail and succeed twice each, in turn, so neither may change
// the object in a way that alters the other's result or its own next one.
struct Row {
  const char* label;
  ComPtr<IUnknown> object;
  std::function<HRESULT()> fail;
  // What the failure reports: the exact text, "" for none, null for a text
  // of its own that this table does not spell out.
  const char* failText;
  // Must return exactly S_OK; another success code such as S_FALSE fails the test.
  std::function<HRESULT()> succeed;
  // Has to provoke the same failure as fail, since both are checked against failText.
  DispatchCall dispatchFail;
  // Needs a name in every row: unlike dispatchFail, it is invoked without a check for null.
  DispatchCall dispatchSucceed;
};

void ExpectReported(const std::string& reported, const char* expected) {
  // For a row whose failText is null this is the only check that catches a leftover, because the
  // earlier text is not empty and would pass the last one.
  EXPECT_NE(reported, com::ToUtf8(kEarlier)) << "an earlier call's text";
  if (expected)
    EXPECT_EQ(reported, expected);
  else
    EXPECT_FALSE(reported.empty()) << "the failure reported nothing";
}

// Invokes by name and hands back the result and the exception information.
HRESULT Invoke(IUnknown* object, const DispatchCall& call, EXCEPINFO* exception) {
  // The row holds a plain IUnknown, so IDispatch is asked for here; an object without it ends in
  // E_NOINTERFACE, which the caller's S_OK check reports.
  ComPtr<IDispatch> dispatch = ComPtr<IUnknown>(object).As<IDispatch>();
  if (!dispatch) return E_NOINTERFACE;
  DISPID id = DISPID_UNKNOWN;
  // GetIDsOfNames takes its names as non-const pointers but only reads them, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(call.name)};
  if (HRESULT hr = dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id); FAILED(hr)) return hr;
  // DISPPARAMS lists arguments last first: {fLeft, 0} goes out as {0, fLeft}. The elements are
  // plain VARIANTs that free nothing, so call.args has to stay alive until Invoke returns.
  std::vector<VARIANT> reversed(call.args.rbegin(), call.args.rend());
  // No named arguments are passed, which suits property reads and method calls. A property put
  // would need DISPID_PROPERTYPUT as a named argument.
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  Variant result;
  UINT argError = 0;
  // The call's result is dropped with the local Variant. Strings placed in the exception
  // information belong to the caller.
  return dispatch->Invoke(id, GUID_NULL, 0, call.flags, &params, &result, exception, &argError);
}

template <class C>
ComPtr<IUnknown> Unknown(const ComPtr<C>& c) {
  // An upcast, not a QueryInterface: it needs no call on the object and turns a null pointer into
  // a null one.
  return ComPtr<IUnknown>(static_cast<IUnknown*>(c.Get()));
}

template <class C>
std::function<HRESULT()> CountOf(ComPtr<C> c) {
  // Captures the pointer by value, so the function keeps the collection alive after Rows has
  // returned.
  return [c] {
    LONG n = 0;
    return c->get_Count(&n);
  };
}

// A keyed collection: a name it does not hold fails with "Element not found.".
template <class C, class M, class E>
Row Keyed(const char* label, ComPtr<C> c, HRESULT (M::*item)(VARIANT*, E**)) {
  // M is deduced apart from C because a pointer to an inherited method has the type of the base
  // that declares it; the cast then goes up to that base.
  auto fail = [c, item] {
    Variant name = Variant::Str(u"no such name");
    ComPtr<E> element;
    return (static_cast<M*>(c.Get())->*item)(&name, element.Out());
  };
  // The IDispatch call looks up the same missing name, so it must end in the same text as the
  // direct one.
  return {label,      Unknown(c),
          fail,       "Element not found.",
          CountOf(c), {u"Item", DISPATCH_PROPERTYGET, {Variant::Str(u"no such name")}},
          {u"Count"}};
}

// A collection indexed by number: a position past the end fails with
// "Index out of bounds.".
template <class C, class M, class Out>
Row Indexed(const char* label, ComPtr<C> c, HRESULT (M::*item)(LONG, Out*), LONG index) {
  // The output is a plain value of whatever type the getter writes, an interface pointer for
  // IRequests. Nothing releases it, which is right only because the call is meant to fail.
  auto fail = [c, item, index] {
    Out out{};
    return (static_cast<M*>(c.Get())->*item)(index, &out);
  };
  // The index travels as a VT_I4 so that IDispatch reaches the same bounds check as the direct
  // call.
  return {label,      Unknown(c),
          fail,       "Index out of bounds.",
          CountOf(c), {u"Item", DISPATCH_PROPERTYGET, {Variant::I4(index)}},
          {u"Count"}};
}

// A getter without its output: E_POINTER and no text.
template <class C, class M, class Out, class Ok>
Row NoOutput(const char* label, ComPtr<C> c, HRESULT (M::*get)(Out*), Ok succeed, const char16_t* dispatchName) {
  // A caller of IDispatch does not hand the getter its output pointer, so this failure has no
  // counterpart there: dispatchFail stays empty and the test skips that step. The name given for
  // the successful read need not be the getter that failed.
  return {label, Unknown(c),    [c, get] { return (static_cast<M*>(c.Get())->*get)(nullptr); }, "", succeed,
          {},    {dispatchName}};
}

// A configuration value read as a number it cannot give: the owner's name
// and the reason.
template <class C>
Row TypedValue(const char* label, ComPtr<C> c, HRESULT (C::*getInt)(LONG*), const char16_t* dispatchName,
               const char* text) {
  // Here the getter must be declared by C itself, since C is deduced from both the pointer and the
  // method.
  auto fail = [c, getInt] {
    LONG n = 0;
    return (c.Get()->*getInt)(&n);
  };
  // Reads the name rather than the value, because the value would fail again.
  auto succeed = [c] {
    com::BStr name;
    return c->get_Name(name.Out());
  };
  return {label, Unknown(c), fail, text, succeed, {dispatchName}, {u"Name"}};
}

// Builds the table of objects and sets up the servers they come from. The member registry_ is
// constructed before SetUp and destroyed after TearDown, so it spans both registration and
// unloading.
class ErrorInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::testing::RegisterServers({QEL_SERVER_PATH, KWOHIPRO_SERVER_PATH, COTREL_SERVER_PATH});
    qel::testing::AllowAnyLocation();
  }
  // The test body's locals, and with them the rows and their objects, are gone by now, so servers
  // with nothing left in use can be unloaded.
  void TearDown() override { CoFreeUnusedLibraries(); }
  com::testing::TempRegistry registry_;

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed creation is
  // recorded and comes back as a null pointer.
  template <class I>
  static ComPtr<I> Create(const CLSID& clsid) {
    ComPtr<I> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::kIID, object.OutVoid()), S_OK);
    return object;
  }

  // One row per class, each object made the way its clients get it.
  static std::vector<Row> Rows() {
    std::vector<Row> rows;
    // Both class ids are put through the same checks, each giving a row for the core and one for
    // its catalog: four rows in all.
    for (const CLSID* clsid : {&CLSID_Core, &CLSID_Core2}) {
      auto core = Create<ICore3>(*clsid);
      // An empty table stops the test at its row count, before any row is run.
      if (!core) return {};
      // Comparing addresses is enough, as the loop walks over pointers to these very constants.
      const char* label = clsid == &CLSID_Core ? "Core" : "Core2";
      rows.push_back(NoOutput(
          label, core, &ICore3::get_Version,
          [core] {
            com::BStr version;
            return core->get_Version(version.Out());
          },
          u"Version"));
      ComPtr<ICatalog> catalog;
      EXPECT_EQ(core->get_Programmers(catalog.Out()), S_OK);
      rows.push_back(Keyed(clsid == &CLSID_Core ? "Catalog" : "Catalog2", catalog, &ICatalog::get_Item));
    }

    auto core = Create<ICore3>(CLSID_Core2);
    {
      // An entry kept past its core fails CreateObject with its own text.
      auto gone = Create<ICore3>(CLSID_Core2);
      ComPtr<ICatalog> catalog;
      EXPECT_EQ(gone->get_Programmers(catalog.Out()), S_OK);
      Variant name = Variant::Str(u"KwoHiPro");
      ComPtr<ICatalogEntry> entry;
      EXPECT_EQ(catalog->get_Item(&name, entry.Out()), S_OK);
      // Drops the only reference taken here to this core while the catalog and the entry are still
      // held. The expected text therefore also shows that neither of them keeps the core alive.
      gone.Reset();
      rows.push_back({"CatalogEntry",
                      Unknown(entry),
                      [entry] {
                        ComPtr<IDispatch> object;
                        return entry->CreateObject(object.Out());
                      },
                      "The core of this catalog entry has been released.",
                      [entry] {
                        com::BStr text;
                        return entry->get_Name(text.Out());
                      },
                      {u"CreateObject", DISPATCH_METHOD},
                      {u"Name"}});
    }

    ComPtr<IValueList> values;
    EXPECT_EQ(core->CreateValueList(values.Out()), S_OK);
    rows.push_back(Indexed("valuelist", values, &IValueList::get_Item, 5));
    // Static because the rows outlive this function: the array stays valid even if the list keeps
    // the pointer instead of copying the numbers.
    static DOUBLE numbers[] = {1.0, 2.0};
    ComPtr<IValueList> fastValues;
    EXPECT_EQ(core->CreateFastValueList(2, numbers, fastValues.Out()), S_OK);
    // A negative index tests the lower bound, where the list above is asked for 5 while empty;
    // both must give the same text.
    rows.push_back(Indexed("FastValueList", fastValues, &IValueList::get_Item, -5));
    ComPtr<ITextList> texts;
    EXPECT_EQ(core->CreateTextList(texts.Out()), S_OK);
    rows.push_back(Indexed("TextList", texts, &ITextList::get_Item, 5));
    static com::BStr words[] = {com::BStr(u"a"), com::BStr(u"b")};
    // Borrows the strings owned by words, so words must be declared first and live as long; both
    // are static for the same reason as numbers.
    static BSTR wordPointers[] = {words[0].Get(), words[1].Get()};
    ComPtr<ITextList> fastTexts;
    EXPECT_EQ(core->CreateFastTextList(2, wordPointers, fastTexts.Out()), S_OK);
    rows.push_back(Indexed("FastTextList", fastTexts, &ITextList::get_Item, -5));

    com::BStr gain(u"Gain"), units(u"dB");
    ComPtr<IParameter3> parameter;
    EXPECT_EQ(core->CreateParameter3(gain.Get(), 0, 10, 5, fDiscrete, units.Get(), 0, 0, 0, 7, VARIANT_TRUE, -1,
                                     parameter.Out()),
              S_OK);
    rows.push_back(NoOutput(
        "Parameter", parameter, &IParameter3::get_Name,
        [parameter] {
          LONG value = 0;
          return parameter->get_Value(&value);
        },
        u"Value"));
    ComPtr<ICreateParameters> create;
    EXPECT_EQ(core->CreateParameterList(create.Out()), S_OK);
    EXPECT_EQ(create->Add(parameter.As<IParameter>().Get()), S_OK);
    // The same list seen through its reading interface: it is filled through ICreateParameters and
    // looked up through IParameters.
    auto parameters = create.As<IParameters>();
    rows.push_back(Keyed("Parameters", parameters, &IParameters::get_Item));

    com::BStr kc101(u"KC101");
    ComPtr<IControllerInfo> info;
    EXPECT_EQ(core->CreateControllerInfo(kc101.Get(), 5, info.Out()), S_OK);
    rows.push_back(NoOutput(
        "ControllerInfo", info, &IControllerInfo::get_Name,
        [info] {
          SHORT n = 0;
          return info->get_MemoryCount(&n);
        },
        u"MemoryCount"));
    ComPtr<IMemory> plainMemory;
    EXPECT_EQ(core->CreateMemory(info.Get(), parameters.Get(), fControl, plainMemory.Out()), S_OK);
    auto memory = plainMemory.As<IMemory2>();
    rows.push_back(NoOutput(
        "Memory", memory, &IMemory2::get_Parameters,
        [memory] {
          MemoryConstants type{};
          return memory->get_Type(&type);
        },
        u"Type"));
    ComPtr<IRequests> requests;
    EXPECT_EQ(memory->get_Requests(requests.Out()), S_OK);
    BYTE bytes[] = {1, 2, 3};
    // The count 3 must match the length of bytes. This single request is the one fetched at
    // position 0 below, and it leaves 5 out of range.
    EXPECT_EQ(requests->AddRequest(0x30, 0x600, VARIANT_TRUE, 3, bytes), S_OK);
    rows.push_back(Indexed("Requests", requests, &IRequests::get_Item, 5));
    ComPtr<IRequest> request;
    EXPECT_EQ(requests->get_Item(0, request.Out()), S_OK);
    rows.push_back({"Request",
                    Unknown(request),
                    [request] {
                      // Two dimensions of two bytes each. The element type is the right one for
                      // byte data, so the number of dimensions is what gets refused.
                      const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 0}};
                      SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
                      // The result is saved first because the array is still this function's to
                      // destroy after the refused call.
                      const HRESULT hr = request->SetDataSafe(&square, 2);
                      SafeArrayDestroy(square);
                      return hr;
                    },
                    "The array must be one-dimensional.",
                    [request] {
                      LONG address = 0;
                      return request->get_Address(&address);
                    },
                    {},
                    {u"Address"}});

    ComPtr<IParamGroups> groups;
    EXPECT_EQ(core->CreateParamGroupList(groups.Out()), S_OK);
    com::BStr bands(u"Bands");
    EXPECT_EQ(groups->Add(bands.Get(), 12), S_OK);
    rows.push_back(Indexed("ParamGroups", groups, &IParamGroups::get_Item, 5));
    ComPtr<IParamGroup> group;
    EXPECT_EQ(groups->get_Item(0, group.Out()), S_OK);
    rows.push_back(NoOutput(
        "ParamGroup", group, &IParamGroup::get_Name,
        [group] {
          LONG key = 0;
          return group->get_Key(&key);
        },
        u"Key"));

    auto log = Create<IDataLog>(CLSID_DataLog);
    auto entry = Create<IDataLogEntry3>(CLSID_DataLogEntry);
    // With one entry in the log, position 5 is past the end.
    EXPECT_EQ(log->Add(entry.Get()), S_OK);
    rows.push_back(Indexed("DataLog", log, &IDataLog::get_Item, 5));
    rows.push_back(NoOutput(
        "DataLogEntry", entry, &IDataLogEntry3::get_TimeStamp,
        [entry] {
          INT streaming = 0;
          return entry->get_LogStreaming(&streaming);
        },
        u"LogStreaming"));

    auto config = Create<ICVConfig>(CLSID_Config);
    // Protect does not run here but in the test's loop, after the element and its attributes below
    // have been made. Contents is then read through IDispatch on the protected configuration and
    // must still succeed.
    rows.push_back(NoOutput(
        "Config", config, &ICVConfig::get_Contents, [config] { return config->Protect(); }, u"Contents"));
    ComPtr<ICVElements> elements;
    EXPECT_EQ(config->get_Contents(elements.Out()), S_OK);
    rows.push_back(Keyed("Elements", elements, &ICVElements::get_Item));
    com::BStr e(u"e");
    ComPtr<ICVElement> element;
    // Left without a value on purpose: assigning one would remove the failure that the next row
    // expects. The leading "e: " in its text is the name given here.
    EXPECT_EQ(config->CreateElement(e.Get(), element.Out()), S_OK);
    rows.push_back(TypedValue("Element", element, &ICVElement::get_IntData, u"IntData",
                              "e: The value has not yet been assigned. [Cotrel]"));
    ComPtr<ICVNameValuePairList> attrs;
    EXPECT_EQ(element->get_Attrs(attrs.Out()), S_OK);
    com::BStr k(u"k"), text(u"text");
    // The value must not be a number, or reading it as an integer would not fail; "k" reappears at
    // the front of the expected text.
    EXPECT_EQ(attrs->AddString(k.Get(), text.Get()), S_OK);
    rows.push_back(Keyed("NameValuePairList", attrs, &ICVNameValuePairList::get_Item));
    ComPtr<ICVNameValuePair> pair;
    EXPECT_EQ(attrs->Find(k.Get(), pair.Out()), S_OK);
    rows.push_back(TypedValue("NameValuePair", pair, &ICVNameValuePair::get_IntValue, u"IntValue",
                              "k: String to number conversion and vice-versa is not supported. [Cotrel]"));

    ComPtr<ICore> programmerCore;
    auto programmer =
        qel::testing::FromCatalog<IProgrammer2>(qel::testing::Catalog::kProgrammers, u"KwoHiPro", &programmerCore);
    if (!programmer) return {};
    // Reading before Open fails with the component's own text.
    rows.push_back({"Programmer",
                    Unknown(programmer),
                    [programmer] {
                      // The programmer must stay closed for this row, so nothing in Rows may call
                      // Open on it. Through IDispatch the same Read is given two arguments, as the
                      // memory it returns is the call's result.
                      ComPtr<IMemory> read;
                      return programmer->Read(fLeft, 0, read.Out());
                    },
                    nullptr,
                    [programmer] {
                      com::BStr name;
                      return programmer->get_Name(name.Out());
                    },
                    {u"Read", DISPATCH_METHOD, {Variant::I4(fLeft), Variant::I2(0)}},
                    {u"Name"}});
    ComPtr<IControllers> controllers;
    EXPECT_EQ(programmer->get_Controllers(controllers.Out()), S_OK);
    rows.push_back(Keyed("Controllers", controllers, &IControllers::get_Item));
    return rows;
  }
};

TEST_F(ErrorInfoTest, EveryClassReportsOnlyItsOwnCall) {
  const std::vector<Row> rows = Rows();
  // Four rows from the two cores and 22 from the other classes. Adding a class means raising this
  // number; it also catches the early returns from Rows.
  ASSERT_EQ(rows.size(), 26u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A success leaves nothing, whatever an earlier call left.
    ReportEarlierFailure();
    // The earlier text is still in place when this call starts, so finding none afterwards means
    // the successful call removed it itself.
    EXPECT_EQ(row.succeed(), S_OK);
    EXPECT_FALSE(com::HasErrorInfo());
    // A failure leaves its own text, or none.
    ReportEarlierFailure();
    EXPECT_TRUE(FAILED(row.fail()));
    // Taking the description also leaves the thread without one, so the second failure below
    // starts clean and whatever the next success has to clear is that failure's own.
    ExpectReported(com::TakeErrorDescription(), row.failText);
    // The next success on the same object clears the failure's text.
    EXPECT_TRUE(FAILED(row.fail()));
    EXPECT_EQ(row.succeed(), S_OK);
    EXPECT_FALSE(com::HasErrorInfo());

    // Through IDispatch: the failure's text is in the exception information.
    if (row.dispatchFail.name) {
      ReportEarlierFailure();
      // IDispatch hands the text over in the exception information, so it is the call's returned
      // error that is compared here, not the thread's.
      const auto failed =
          qel::testing::Call(row.object.Get(), row.dispatchFail.name, row.dispatchFail.flags, row.dispatchFail.args);
      EXPECT_TRUE(FAILED(failed.hr));
      ExpectReported(failed.error, row.failText);
      com::TakeErrorDescription();
    }
    // ... and a success leaves the exception information empty.
    ReportEarlierFailure();
    // Starts zeroed, so the checks below show that a successful Invoke put neither a code nor a
    // string into it.
    EXCEPINFO exception{};
    EXPECT_EQ(Invoke(row.object.Get(), row.dispatchSucceed, &exception), S_OK);
    EXPECT_EQ(exception.scode, S_OK);
    EXPECT_EQ(exception.bstrDescription, nullptr);
    EXPECT_EQ(exception.bstrSource, nullptr);
    EXPECT_FALSE(com::HasErrorInfo());
  }
}

// A failure that carries no text clears what an earlier call left, through
// IDispatch too, except an index of a type no collection reads, which leaves
// the caller's error information as it was.
TEST_F(ErrorInfoTest, FailuresWithoutTextLeaveNoneButAnUnreadIndexLeavesItAlone) {
  auto core = Create<ICore3>(CLSID_Core2);
  ASSERT_TRUE(core);
  ComPtr<ICatalog> catalog;
  ASSERT_EQ(core->get_Libraries(catalog.Out()), S_OK);
  ReportEarlierFailure();
  // The error is planted after the catalog was fetched; otherwise that successful call could have
  // cleared it and the check would prove nothing.
  EXPECT_EQ(catalog->get_Count(nullptr), E_POINTER);
  EXPECT_FALSE(com::HasErrorInfo());

  static DOUBLE numbers[] = {1.0};
  ComPtr<IValueList> fast;
  ASSERT_EQ(core->CreateFastValueList(1, numbers, fast.Out()), S_OK);
  ReportEarlierFailure();
  // The fast list refuses Add with a plain code, so both the exception text and the thread's error
  // information must end up empty.
  const auto added = qel::testing::Method(fast.Get(), u"Add", {Variant::R8(2.0)});
  EXPECT_EQ(added.hr, CTL_E_ILLEGALFUNCTIONCALL);
  EXPECT_EQ(added.error, "");
  EXPECT_FALSE(com::HasErrorInfo());

  // A Boolean is neither a name nor a position, so the catalog turns it down by its type.
  Variant flag = Variant::Bool(true);
  ComPtr<ICatalogEntry> entry;
  ReportEarlierFailure();
  EXPECT_EQ(catalog->get_Item(&flag, entry.Out()), CTL_E_ILLEGALFUNCTIONCALL);
  // The reverse of the other checks: the planted text has to survive the failed call. It is
  // converted because the description comes back as UTF-8.
  EXPECT_EQ(com::TakeErrorDescription(), com::ToUtf8(kEarlier));
}

}  // namespace
