/*
 * Checks the core's factory methods and the PATH prefixing of PrependQelDirToPath. Most factory
 * tests take a core from NewCore2, create an object through it and read the state back through the
 * object's own getters. One test goes through IDispatch instead, and another compares a core from
 * CreateCoreObject with one from CreateCore2Object. The fixtures derive from RegistryTest, so each
 * test starts with an empty registry folder and has its PATH changes undone. Objects must be
 * released before a test body ends, because TearDown counts the ones still alive.
 */
#include <cstdlib>
#include <functional>

#include "fixture.h"
#include "qel/qel_core.h"

namespace qel::testing {
namespace {

using com::ComPtr;

// A gtest ASSERT cannot be used in a function that returns a value, so a failed creation is only
// recorded here and the caller receives a null core.
ComPtr<ICore3> NewCore2() {
  ComPtr<ICore3> core;
  EXPECT_EQ(CreateCore2Object(IID_ICore3, core.OutVoid()), S_OK);
  return core;
}

class CoreFactoryTest : public RegistryTest {};

// One row per factory method. The make function hides the different signatures and result
// interfaces by delivering IParameter3 in each case; the remaining fields are the values expected
// from the getters.
struct ParameterCase {
  const char* factory;
  std::function<HRESULT(ICore3*, BSTR name, BSTR units, IParameter3** out)> make;
  LONG channel, group, subgroup, paramId;
  VARIANT_BOOL trimmerCompatible;
  LONG assignedToTrimmer;
  bool hasLists;
};

// All three factories get the same limits, 9 and 3, and the same value, 12. A minimum above the
// maximum and a value outside both must come back unchanged. The rows differ in what the shorter
// signatures cannot pass: CreateParameter leaves channel, group and subgroup at 0, and only
// CreateParameter3 sets a parameter ID other than -1.
TEST_F(CoreFactoryTest, ParametersStartInTheStateOfTheirFactory) {
  const ParameterCase cases[] = {
      {"CreateParameter",
       [](ICore3* core, BSTR name, BSTR units, IParameter3** out) {
         // This factory returns ICreateParameter, so the common interface has to be queried. The
         // query adds the reference that the caller receives, and made releases its own on return.
         ComPtr<ICreateParameter> made;
         HRESULT hr = core->CreateParameter(name, 9, 3, 12, fList, units, made.Out());
         if (FAILED(hr)) return hr;
         return made->QueryInterface(IID_IParameter3, reinterpret_cast<void**>(out));
       },
       0, 0, 0, -1, VARIANT_FALSE, 0, true},
      {"CreateParameter2",
       [](ICore3* core, BSTR name, BSTR units, IParameter3** out) {
         ComPtr<IParameter2> made;
         HRESULT hr = core->CreateParameter2(name, 9, 3, 12, fList, units, 4, 5, 6, made.Out());
         if (FAILED(hr)) return hr;
         return made->QueryInterface(IID_IParameter3, reinterpret_cast<void**>(out));
       },
       4, 5, 6, -1, VARIANT_FALSE, 0, false},
      {"CreateParameter3",
       [](ICore3* core, BSTR name, BSTR units, IParameter3** out) {
         // CreateParameter3 already returns IParameter3, so its output goes straight to the caller
         // without a query.
         return core->CreateParameter3(name, 9, 3, 12, fList, units, 4, 5, 6, 77, VARIANT_TRUE, 3, out);
       },
       4, 5, 6, 77, VARIANT_TRUE, 3, false},
  };
  auto core = NewCore2();
  com::BStr name(u"Gain"), units(u"dB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factory);
    ComPtr<IParameter3> p;
    ASSERT_EQ(c.make(core.Get(), name.Get(), units.Get(), p.Out()), S_OK);
    // One variable serves both texts because TakeText frees the string and sets the pointer back
    // to null before the next getter writes to it.
    BSTR text = nullptr;
    ASSERT_EQ(p->get_Name(&text), S_OK);
    EXPECT_EQ(TakeText(&text), "Gain");
    ASSERT_EQ(p->get_Units(&text), S_OK);
    EXPECT_EQ(TakeText(&text), "dB");
    LONG v = 0;
    p->get_Min(&v);
    EXPECT_EQ(v, 9) << "limits are stored unchecked";
    p->get_Max(&v);
    EXPECT_EQ(v, 3);
    p->get_Value(&v);
    EXPECT_EQ(v, 12);
    p->get_DefaultValue(&v);
    // There is no separate argument for the default: the 12 passed as the value must also be
    // reported as the default value.
    EXPECT_EQ(v, 12);
    ParameterConstants type{};
    p->get_Type(&type);
    EXPECT_EQ(type, fList);
    p->get_Channel(&v);
    EXPECT_EQ(v, c.channel);
    p->get_Group(&v);
    EXPECT_EQ(v, c.group);
    p->get_Subgroup(&v);
    EXPECT_EQ(v, c.subgroup);
    p->get_ParamID(&v);
    EXPECT_EQ(v, c.paramId);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that wrote nothing cannot
    // match either expectation.
    VARIANT_BOOL trimmer = 7;
    p->get_TrimmerCompatible(&trimmer);
    EXPECT_EQ(trimmer, c.trimmerCompatible);
    p->get_AssignedToTrimmer(&v);
    EXPECT_EQ(v, c.assignedToTrimmer);
    ComPtr<IValueList> list;
    ComPtr<ITextList> texts;
    // A parameter without lists still answers S_OK and gives a null pointer. Absence is therefore
    // tested on the pointers below, not on the result code.
    ASSERT_EQ(p->get_List(list.Out()), S_OK);
    ASSERT_EQ(p->get_TextList(texts.Out()), S_OK);
    EXPECT_EQ(bool(list), c.hasLists);
    EXPECT_EQ(bool(texts), c.hasLists);
    if (c.hasLists) {
      list->get_Count(&v);
      EXPECT_EQ(v, 0);
      texts->get_Count(&v);
      EXPECT_EQ(v, 0);
    }
  }
}

// Through IDispatch, CreateParameter3's last three arguments are optional.
TEST_F(CoreFactoryTest, CreateParameter3ByDispatchDefaultsItsOptionalArguments) {
  auto core = NewCore2();
  ComPtr<IDispatch> disp = core.As<IDispatch>();
  ASSERT_TRUE(disp);
  // GetIDsOfNames takes a pointer to non-const text, so the cast only satisfies the signature.
  LPOLESTR name = const_cast<LPOLESTR>(u"CreateParameter3");
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 0x60040000);
  // Arguments in reverse order: Subgroup .. Name.
  com::Variant args[9] = {com::Variant::I4(3),    com::Variant::I4(2),     com::Variant::I4(1),
                          com::Variant::Str(u""), com::Variant::I4(fData), com::Variant::I4(5),
                          com::Variant::I4(10),   com::Variant::I4(0),     com::Variant::Str(u"Volume")};
  // Nine positional arguments and no named ones. Automation stores them last first, so args[0] is
  // the subgroup 3 and args[8] the name "Volume"; the three optional arguments at the end of the
  // signature are simply left out.
  DISPPARAMS params{args, nullptr, 9, 0};
  com::Variant result;
  ASSERT_EQ(disp->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  ComPtr<IParameter3> p;
  ASSERT_EQ(result.pdispVal->QueryInterface(IID_IParameter3, p.OutVoid()), S_OK);
  LONG v = 0;
  p->get_ParamID(&v);
  // The defaults under dispatch are -1, VARIANT_TRUE and -1. They are not the state
  // CreateParameter2 leaves behind, which is VARIANT_FALSE and 0 for the last two.
  EXPECT_EQ(v, -1);
  VARIANT_BOOL trimmer = 0;
  p->get_TrimmerCompatible(&trimmer);
  EXPECT_EQ(trimmer, VARIANT_TRUE);
  p->get_AssignedToTrimmer(&v);
  EXPECT_EQ(v, -1);
  p->get_Subgroup(&v);
  EXPECT_EQ(v, 3);

  // A twelfth argument passed as "missing" also takes its default.
  com::Variant full[12] = {com::Variant(), com::Variant::Bool(false), com::Variant::I4(42)};
  // VT_ERROR with DISP_E_PARAMNOTFOUND is Automation's mark for an omitted argument. Being first
  // in the reversed array, it stands for the last parameter, the trimmer assignment; full[1] is
  // the trimmer flag and full[2] the parameter ID 42.
  full[0].vt = VT_ERROR;
  full[0].scode = DISP_E_PARAMNOTFOUND;
  // The nine arguments of the first call move up by three: full[3] is the subgroup and full[11]
  // the name.
  for (int i = 0; i < 9; ++i) full[3 + i] = args[i];
  DISPPARAMS all{full, nullptr, 12, 0};
  // Both the variant and p still refer to the first parameter. They are emptied before reuse so
  // that the checks below can only see the second one.
  result.Clear();
  ASSERT_EQ(disp->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &all, &result, nullptr, nullptr), S_OK);
  p.Reset();
  ASSERT_EQ(result.pdispVal->QueryInterface(IID_IParameter3, p.OutVoid()), S_OK);
  p->get_ParamID(&v);
  EXPECT_EQ(v, 42);
  p->get_TrimmerCompatible(&trimmer);
  EXPECT_EQ(trimmer, VARIANT_FALSE);
  p->get_AssignedToTrimmer(&v);
  EXPECT_EQ(v, -1);
}

TEST_F(CoreFactoryTest, MemoryKeepsTheGivenObjectsAndCollectionsStartEmpty) {
  auto core = NewCore2();
  com::BStr chip(u"KC101");
  ComPtr<IControllerInfo> info;
  ASSERT_EQ(core->CreateControllerInfo(chip.Get(), 3, info.Out()), S_OK);
  SHORT memories = 0;
  info->get_MemoryCount(&memories);
  EXPECT_EQ(memories, 3);
  ComPtr<ICreateParameters> create;
  ASSERT_EQ(core->CreateParameterList(create.Out()), S_OK);
  // The factory returns ICreateParameters, while CreateMemory takes the same list through
  // IParameters.
  ComPtr<IParameters> parameters = create.As<IParameters>();
  ComPtr<IMemory> memory;
  ASSERT_EQ(core->CreateMemory(info.Get(), parameters.Get(), fStorage, memory.Out()), S_OK);
  ComPtr<IParameters> kept;
  ComPtr<IControllerInfo> keptInfo;
  memory->get_Parameters(kept.Out());
  memory->get_ControllerInfo(keptInfo.Out());
  // Comparing pointers shows that the memory hands back the very objects it was given; a copy with
  // equal contents would fail here.
  EXPECT_EQ(kept.Get(), parameters.Get());
  EXPECT_EQ(keptInfo.Get(), info.Get());
  MemoryConstants type{};
  memory->get_Type(&type);
  EXPECT_EQ(type, fStorage);
  ComPtr<IRequests> requests;
  ASSERT_EQ(memory.As<IMemory2>()->get_Requests(requests.Out()), S_OK);

  ComPtr<IValueList> values;
  ComPtr<ITextList> texts;
  ComPtr<IParamGroups> groups;
  ASSERT_EQ(core->CreateValueList(values.Out()), S_OK);
  ASSERT_EQ(core->CreateTextList(texts.Out()), S_OK);
  ASSERT_EQ(core->CreateParamGroupList(groups.Out()), S_OK);
  // Each count starts at -1, so a getter that does not write its output cannot pass for an empty
  // collection.
  LONG counts[5] = {-1, -1, -1, -1, -1};
  parameters->get_Count(&counts[0]);
  requests->get_Count(&counts[1]);
  values->get_Count(&counts[2]);
  texts->get_Count(&counts[3]);
  groups->get_Count(&counts[4]);
  for (LONG n : counts) EXPECT_EQ(n, 0);
}

TEST_F(CoreFactoryTest, FastListsAreViewsOfTheCallersArrays) {
  auto core = NewCore2();
  double data[3] = {1.5, 2.5, 3.5};
  ComPtr<IValueList> list;
  ASSERT_EQ(core->CreateFastValueList(3, data, list.Out()), S_OK);
  // The write comes after the list was created, and item 1, the second one since indexes start at
  // 0, must show 9.0 instead of 2.5. Such a list depends on the array staying alive; data is
  // declared before list and so outlives it.
  data[1] = 9.0;
  double v = 0;
  ASSERT_EQ(list->get_Item(1, &v), S_OK);
  EXPECT_EQ(v, 9.0);
  com::BStr a(u"low"), b(u"high");
  BSTR texts[2] = {a.Get(), b.Get()};
  ComPtr<ITextList> textList;
  ASSERT_EQ(core->CreateFastTextList(2, texts, textList.Out()), S_OK);
  BSTR item = nullptr;
  ASSERT_EQ(textList->get_Item(1, &item), S_OK);
  // TakeText frees the text it receives while b still owns the original, so get_Item has to hand
  // out a string of its own.
  EXPECT_EQ(TakeText(&item), "high");
}

TEST_F(CoreFactoryTest, MissingOutputPointersAndOutOfMemoryFailCleanly) {
  auto core = NewCore2();
  EXPECT_EQ(core->get_Version(nullptr), E_POINTER);
  EXPECT_EQ(core->get_Programmers(nullptr), E_POINTER);
  EXPECT_EQ(core->CreateValueList(nullptr), E_POINTER);
  // Armed only after the core exists, so that the allocation that fails belongs to CreateValueList
  // and not to the setup.
  com::testing::FailAllocationAfter(1);
  ComPtr<IValueList> list;
  EXPECT_EQ(core->CreateValueList(list.Out()), E_OUTOFMEMORY);
  EXPECT_FALSE(list);
  // The setting is not bound to an object of this test, so it is put back by hand before the core
  // is released and other tests run.
  com::testing::FailAllocationAfter(0);
}

TEST_F(CoreFactoryTest, BothCoresReportOneVersion) {
  ComPtr<ICore> cores[2];
  ASSERT_EQ(CreateCoreObject(IID_ICore, cores[0].OutVoid()), S_OK);
  ASSERT_EQ(CreateCore2Object(IID_ICore, cores[1].OutVoid()), S_OK);
  for (auto& core : cores) {
    BSTR version = nullptr;
    ASSERT_EQ(core->get_Version(&version), S_OK);
    EXPECT_EQ(TakeText(&version), "6.4.2 [03/25/2013]");
    // An empty registry gives empty catalogs, not a failed core.
    ComPtr<ICatalog> catalog;
    ASSERT_EQ(core->get_Programmers(catalog.Out()), S_OK);
    ASSERT_TRUE(catalog);
    LONG count = -1;
    catalog->get_Count(&count);
    EXPECT_EQ(count, 0);
  }
  // Error information is answered for the core's own interfaces only.
  auto info = cores[1].As<ISupportErrorInfo>();
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_ICore3), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_ICore), S_OK);
  // The core does implement IDispatch, as the dispatch test shows, yet it must answer S_FALSE for
  // it here.
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

class SearchPathTest : public RegistryTest {};

// Creating a core is what changes PATH. The second creation finds the folder already in front and
// must not add it again.
TEST_F(SearchPathTest, TheToolkitFolderIsPrefixedOnce) {
  SetToolkitFolder("/opt/Quorix/Toolkit");
  setenv("PATH", "/usr/bin", 1);
  NewCore2();
  NewCore2();
  EXPECT_STREQ(getenv("PATH"), "/opt/Quorix/Toolkit:/usr/bin");
}

// The PATH comparison is case-sensitive, unlike CheckInstallLocation, which accepts the same
// folder in another letter case.
TEST_F(SearchPathTest, APrefixInAnotherLetterCaseIsPrefixedAgain) {
  SetToolkitFolder("/opt/Quorix/Toolkit");
  setenv("PATH", "/OPT/quorix/toolkit:/usr/bin", 1);
  PrependQelDirToPath();
  EXPECT_STREQ(getenv("PATH"), "/opt/Quorix/Toolkit:/OPT/quorix/toolkit:/usr/bin");
}

TEST_F(SearchPathTest, NoFolderOrATooLongPathLeavesPathAlone) {
  setenv("PATH", "/usr/bin", 1);
  PrependQelDirToPath();  // no folder configured: an empty entry would mean the current folder
  EXPECT_STREQ(getenv("PATH"), "/usr/bin");
  SetToolkitFolder("/opt/Quorix/Toolkit");
  // The folder has 19 characters and the colon makes 20. With the 4076 characters of longPath the
  // result would be 4096 characters, or 4097 bytes with the terminating null, so PATH must stay as
  // it is.
  const std::string longPath = "/" + std::string(4096 - 21, 'x');  // one byte too many with the prefix
  setenv("PATH", longPath.c_str(), 1);
  PrependQelDirToPath();
  EXPECT_EQ(std::string(getenv("PATH")), longPath);
  // Into an empty PATH the folder goes alone, and only once.
  unsetenv("PATH");
  // With PATH unset, no colon may follow the folder. The second call must then recognise the
  // folder although it is the whole value and no separator ends it.
  PrependQelDirToPath();
  PrependQelDirToPath();
  EXPECT_STREQ(getenv("PATH"), "/opt/Quorix/Toolkit");
}

}  // namespace
}  // namespace qel::testing
