// The product's parameter rows and lists as the core builds them.
#include <gtest/gtest.h>

#include "com/errorinfo.h"
#include "model_test_support.h"

namespace model {
namespace {

using namespace model::testing;

// Returns the number of entries a parameter offers, whether they are values or texts. It also
// checks the rule that both list pointers are set and at most one of the lists has entries; that
// is why adding the two counts gives the length of the filled one.
LONG ListLength(IParameter3* p) {
  com::ComPtr<IValueList> values;
  com::ComPtr<ITextList> texts;
  EXPECT_EQ(p->get_List(values.Out()), S_OK);
  EXPECT_EQ(p->get_TextList(texts.Out()), S_OK);
  EXPECT_TRUE(values && texts) << "a parameter never has a null list";
  LONG nv = 0, nt = 0;
  values->get_Count(&nv);
  texts->get_Count(&nt);
  EXPECT_TRUE(nv == 0 || nt == 0);
  return nv + nt;
}

// Every list parameter offers exactly one entry per value from 0 to its maximum.
TEST(ParameterRows, EveryListHoldsOneEntryPerValue) {
  ProductLists lists;
  ASSERT_EQ(Count(lists.internal.Get()), kInternalParamCount);
  ASSERT_EQ(Count(lists.controller.Get()), 27) << "the fitting program remaps products with 28";
  // Checked with ASSERT because the controller info is dereferenced right below.
  ASSERT_TRUE(lists.info);
  com::BStr controller;
  SHORT memories = 0;
  lists.info->get_Name(controller.Out());
  lists.info->get_MemoryCount(&memories);
  EXPECT_EQ(controller.Utf8(), "KC101");
  EXPECT_EQ(memories, 7);
  for (IParameters* params : {lists.internal.Get(), lists.controller.Get()}) {
    for (LONG i = 0; i < Count(params); ++i) {
      auto p = Item(params, i);
      com::BStr name;
      p->get_Name(name.Out());
      ParameterConstants type;
      LONG max = 0;
      p->get_Type(&type);
      p->get_Max(&max);
      // A single-bit parameter has a maximum of 1 but does not need a list for its two states, so
      // the rule of one entry per value is not applied to it.
      if (type == fSingleBit) continue;
      // Values start at 0, so a maximum of 20 needs 21 entries. A list that is one short would
      // leave the highest value without an entry.
      EXPECT_EQ(ListLength(p.Get()), max + 1) << name.Utf8();
    }
  }
}

TEST(ParameterRows, SpotChecks) {
  ProductLists lists;
  IParameters* params = lists.internal.Get();
  auto lth1 = Item(params, 0);
  com::BStr name;
  LONG id = 0, max = 0;
  lth1->get_Name(name.Out());
  lth1->get_ParamID(&id);
  lth1->get_Max(&max);
  EXPECT_EQ(name.Utf8(), "LTH1");
  EXPECT_EQ(id, 5);
  EXPECT_EQ(max, 20);
  // Position and ParamID are separate numbers: the row at position 162 has ID 321, and the first
  // row has ID 5. Inserting a row shifts the positions used here but not the IDs.
  auto noise = Item(params, 162);
  noise->get_Name(name.Out());
  noise->get_ParamID(&id);
  EXPECT_EQ(name.Utf8(), "Noise Type");
  EXPECT_EQ(id, 321);

  // LTH3: value list 3 (40 to 80 in 21 steps), no texts.
  auto lth3 = Item(params, u"LTH3");
  com::ComPtr<IValueList> values;
  com::ComPtr<ITextList> texts;
  lth3->get_List(values.Out());
  lth3->get_TextList(texts.Out());
  LONG n = 0;
  double first = 0, last = 0;
  values->get_Count(&n);
  values->get_Item(0, &first);
  // Index 20 is the last of the 21 entries. From 40 to 80 in 20 intervals makes a step of 2.
  values->get_Item(20, &last);
  EXPECT_EQ(n, 21);
  EXPECT_EQ(first, 40.0);
  EXPECT_EQ(last, 80.0);
  texts->get_Count(&n);
  EXPECT_EQ(n, 0);

  // CR1: a text list of the 22 ratios, no values.
  auto cr1 = Item(params, u"CR1");
  ParameterConstants type;
  cr1->get_Type(&type);
  EXPECT_EQ(type, fTextList);
  cr1->get_List(values.Out());
  cr1->get_TextList(texts.Out());
  values->get_Count(&n);
  EXPECT_EQ(n, 0);
  texts->get_Count(&n);
  EXPECT_EQ(n, 22);
  com::BStr text;
  // The index is zero-based, so this is the seventeenth ratio.
  texts->get_Item(16, text.Out());
  EXPECT_EQ(text.Utf8(), "2.7:1");

  // The sixteen band parameters share one list, channel 0, group 2, subgroup 0.
  com::ComPtr<IValueList> bandList;
  for (LONG pid = 90; pid <= 105; ++pid) {
    // The band rows sit together in the table, two places beyond their ID: ID 90 is row 92 and ID
    // 105 is row 107. The row supplies the name, and the lookup then goes by name.
    const int row = 92 + (pid - 90);
    auto band = Item(params, kInternalParams1[row].Name);
    LONG channel = -1, group = -1, subgroup = -1, bandId = 0;
    band->get_ParamID(&bandId);
    band->get_Channel(&channel);
    band->get_Group(&group);
    band->get_Subgroup(&subgroup);
    EXPECT_EQ(bandId, pid);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(group, 2);
    EXPECT_EQ(subgroup, 0);
    com::ComPtr<IValueList> list;
    band->get_List(list.Out());
    // The first band's list becomes the reference, and the others are compared by pointer. Equal
    // contents in separate objects would not pass, since the point is that one list is shared.
    if (!bandList) bandList = list;
    EXPECT_EQ(list.Get(), bandList.Get());
  }
  // The shared object is the cache's own list 14, so building parameters hands out cached lists
  // instead of making new ones.
  EXPECT_EQ(bandList.Get(), lists.productCache.ValueList(14));

  // The two products differ only in the low-level gains' initial value.
  for (int i = 0; i < kInternalParamCount; ++i) {
    const bool gain = std::u16string_view(kInternalParams1[i].Name).starts_with(u"LLGAIN");
    // For rows other than the gains, both tables must agree. For a gain, product 1 has to start at
    // 24, and the check below fixes product 2 at 21.
    EXPECT_EQ(kInternalParams1[i].Initial, gain ? 24 : kInternalParams2[i].Initial);
    if (gain) {
      EXPECT_EQ(kInternalParams2[i].Initial, 21);
    }
  }
}

TEST(ParameterRows, VolumeControlConfigurationNamesItsFifthValue) {
  ProductLists lists;
  auto p = Item(lists.controller.Get(), u"VCConfiguration");
  com::ComPtr<ITextList> texts;
  p->get_TextList(texts.Out());
  com::BStr last;
  // Index 4 is the fifth value, as lists count from 0.
  ASSERT_EQ(texts->get_Item(4, last.Out()), S_OK);
  EXPECT_EQ(last.Utf8(), "Sleep + MMS");
}

TEST(ParameterGroups, GroupsAndHeadings) {
  auto core = MakeCore();
  com::ComPtr<IParamGroups> groups;
  ASSERT_EQ(BuildParamGroups(core.Get(), groups.Out()), S_OK);
  LONG n = 0;
  groups->get_Count(&n);
  EXPECT_EQ(n, 10);
  com::ComPtr<IParamGroup> frontEnd;
  ASSERT_EQ(groups->get_Item(6, frontEnd.Out()), S_OK);
  com::BStr name;
  LONG key = 0;
  frontEnd->get_Name(name.Out());
  frontEnd->get_Key(&key);
  EXPECT_EQ(name.Utf8(), "Front End");
  // The key is not the position: this group is found at index 6 but has key 2. Code that relates
  // the two has to go through get_Key.
  EXPECT_EQ(key, 2);
  com::ComPtr<ITextList> subgroups;
  frontEnd->get_Subgroups(subgroups.Out());
  subgroups->get_Count(&n);
  ASSERT_EQ(n, 4);
  // Two of the four subgroups have an empty name yet still take up a place, so the names can't be
  // filtered without shifting the numbers of those after them.
  int empty = 0;
  for (LONG i = 0; i < n; ++i) {
    com::BStr text;
    subgroups->get_Item(i, text.Out());
    empty += text.Length() == 0;
  }
  EXPECT_EQ(empty, 2);

  com::ComPtr<ITextList> headings;
  ASSERT_EQ(BuildChannelHeadings(core.Get(), headings.Out()), S_OK);
  headings->get_Count(&n);
  EXPECT_EQ(n, 9);
  com::BStr last;
  headings->get_Item(8, last.Out());
  EXPECT_EQ(last.Utf8(), "AGCO");
}

// Both rows should end up with empty lists, by different routes: "Extra" names value list 9999,
// which the cache does not have, and "Plain" uses -1 for no list. Their names must not occur among
// the product's rows, or they would be skipped as already present.
const ParamDef kExtraRows[] = {
    {u"Extra", 0, 3, 1, fList, 9999, -1, u"dB", 1, 2, 3, 700, 0, -1},
    {u"Plain", 0, 1, 0, fSingleBit, -1, -1, u"", 0, 0, 0, 701, 0, -1},
};

// Runs a build on an in/out collection pointer, as the product does.
template <class Row, class Build>
HRESULT Extend(com::ComPtr<IParameters>& list, const Row* rows, int n, Build build) {
  // Detach hands the reference to the raw pointer so that the build can keep, extend or create the
  // collection. Attach then takes back whatever is there without adding a reference, on failure as
  // well, so the count stays balanced. An empty ComPtr passes null, which asks for a new
  // collection.
  IParameters* raw = list.Detach();
  const HRESULT hr = build(rows, n, &raw);
  list = com::ComPtr<IParameters>::Attach(raw);
  return hr;
}

TEST(BuildParameterList, ExtendsCollectionsAndNeverAttachesNull) {
  ProductLists lists;
  auto build3 = [&](const ParamDef* rows, int n, IParameters** list) {
    return BuildParameterList3(lists.core.Get(), lists.productCache, rows, n, list);
  };
  // All names present: the same collection, unchanged.
  IParameters* before = lists.internal.Get();
  // Rows are matched by name. These 20 are already in the collection, so nothing is added; without
  // that match the count would rise by 20.
  ASSERT_EQ(Extend(lists.internal, kInternalParams1, 20, build3), S_OK);
  EXPECT_EQ(lists.internal.Get(), before);
  EXPECT_EQ(Count(lists.internal.Get()), kInternalParamCount);

  // New rows are appended; an unknown list id and -1 both give the empty lists.
  ASSERT_EQ(Extend(lists.internal, kExtraRows, 2, build3), S_OK);
  // Appending works on the existing object, so pointers to the collection that others hold stay
  // valid and see the new rows.
  EXPECT_EQ(lists.internal.Get(), before);
  ASSERT_EQ(Count(lists.internal.Get()), kInternalParamCount + 2);
  for (const char16_t* name : {u"Extra", u"Plain"}) {
    auto p = Item(lists.internal.Get(), name);
    EXPECT_EQ(ListLength(p.Get()), 0) << Utf8(name);
  }
  LONG pid = 0;
  Item(lists.internal.Get(), u"Extra")->get_ParamID(&pid);
  EXPECT_EQ(pid, 700);

  // n = 0: a new, empty collection.
  com::ComPtr<IParameters> empty;
  // The pointer starts out null, and a successful build with no rows must still create a
  // collection, so success can be relied on to give a usable pointer.
  ASSERT_EQ(Extend(empty, kExtraRows, 0, build3), S_OK);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Count(empty.Get()), 0);
}

TEST(BuildParameterList, CoreWithoutThirdGeneration) {
  auto core = com::Make<CCore2Only>();
  CListCache cache;
  // The list cache needs no more than ICore2, so it is built even though the third-generation
  // parameter build below is refused.
  ASSERT_EQ(BuildProductListCache(core.Get(), cache), S_OK);
  com::ComPtr<IParameters> list;
  EXPECT_EQ(Extend(list, kInternalParams1, 3,
                   [&](const ParamDef* rows, int n, IParameters** out) {
                     return BuildParameterList3(core.Get(), cache, rows, n, out);
                   }),
            kBadArgument);
  EXPECT_EQ(com::TakeErrorDescription(), Utf8(kCore3RequiredText));
  // The refusal leaves the null pointer as it was, with no half-built collection to clean up.
  EXPECT_FALSE(list);

  // The short row form ends after channel, group and subgroup and has no parameter ID, so it can
  // be built on a second-generation core.
  const ParamDef2 rows[] = {{u"Added", 0, 4, 2, fList, 3, -1, u"dB", 0, 1, 0},
                            {u"Second", 0, 1, 0, fSingleBit, -1, -1, u"", 0, 0, 0}};
  ASSERT_EQ(Extend(list, rows, 2,
                   [&](const ParamDef2* r, int n, IParameters** out) {
                     return BuildParameterList2(core.Get(), cache, r, n, out);
                   }),
            S_OK);
  ASSERT_EQ(Count(list.Get()), 2);
  // Read through the basic IParameter interface, because the Item helper would ask for
  // IParameter3.
  com::ComPtr<IParameter> second;
  com::Variant index = com::Variant::I4(1);
  ASSERT_EQ(list->get_Item(&index, second.Out()), S_OK);
  com::BStr name;
  second->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "Second") << "rows of the short form are stepped by their own size";
}

}  // namespace
}  // namespace model
