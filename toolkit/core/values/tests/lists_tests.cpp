// Growable and fast value and text lists.
#include "values_test_support.h"

namespace qel::values::testing {
namespace {

using ListsTest = ValuesTest;

// A fast list is a read-only view of an array owned by its creator. Add and Clear fail with the
// same code and leave the count as it was, yet a change made in the array itself is visible.
TEST_F(ListsTest, FastListsRefuseAddAndClear) {
  DOUBLE values[] = {1.0, 2.0, 3.0};
  BSTR texts[] = {const_cast<BSTR>(u"a"), const_cast<BSTR>(u"b")};
  auto fastValues = Create<IValueList>(CreateFastValueListObject, 3, values);
  auto fastTexts = Create<ITextList>(CreateFastTextListObject, 2, texts);
  LONG count = 0;
  EXPECT_EQ(fastValues->Add(1.0), CTL_E_ILLEGALFUNCTIONCALL);
  EXPECT_EQ(fastValues->Clear(), CTL_E_ILLEGALFUNCTIONCALL);
  ASSERT_EQ(fastValues->get_Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(fastTexts->Add(com::BStr(u"c").Get()), CTL_E_ILLEGALFUNCTIONCALL);
  EXPECT_EQ(fastTexts->Clear(), CTL_E_ILLEGALFUNCTIONCALL);
  ASSERT_EQ(fastTexts->get_Count(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The fast list reads its creator's array at every call.
  values[1] = 5.5;
  DOUBLE v = 0;
  ASSERT_EQ(fastValues->get_Item(1, &v), S_OK);
  EXPECT_EQ(v, 5.5);
}

// A negative count and a count of 2 without an array are refused by both factories. A count of 0
// needs no array.
TEST_F(ListsTest, FastListFactoriesRefuseArraysTheyCannotRead) {
  DOUBLE values[] = {1.0};
  BSTR texts[] = {const_cast<BSTR>(u"a")};
  struct Case {
    LONG n;
    bool withData;
    HRESULT hr;
  } cases[] = {{-1, true, E_INVALIDARG}, {2, false, E_INVALIDARG}, {0, false, S_OK}, {1, true, S_OK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    com::ComPtr<IValueList> valueList;
    com::ComPtr<ITextList> textList;
    EXPECT_EQ(CreateFastValueListObject(c.n, c.withData ? values : nullptr, IValueList::kIID, valueList.OutVoid()),
              c.hr);
    EXPECT_EQ(CreateFastTextListObject(c.n, c.withData ? texts : nullptr, ITextList::kIID, textList.OutVoid()), c.hr);
    // The output pointer must agree with the result: an object on success and null on failure.
    EXPECT_EQ(bool(valueList), c.hr == S_OK);
    EXPECT_EQ(bool(textList), c.hr == S_OK);
  }
}

TEST_F(ListsTest, TextsAreCopiedUpToTheirFirstNul) {
  auto list = Create<ITextList>(CreateTextListObject);
  const char16_t withNul[] = u"Low\0Cut";
  // The length is given explicitly because a view built from the pointer alone would end at "Low".
  // The resulting BSTR has 7 characters, and the list keeps 3 of them.
  com::BStr text(std::u16string_view(withNul, 7));
  ASSERT_EQ(text.Length(), 7u);
  ASSERT_EQ(list->Add(text.Get()), S_OK);
  ASSERT_EQ(list->Add(nullptr), S_OK);  // a null BSTR is the empty text
  com::BStr got;
  ASSERT_EQ(list->get_Item(0, got.Out()), S_OK);
  EXPECT_EQ(got.Length(), 3u);
  EXPECT_EQ(got.Utf8(), "Low");
  ASSERT_EQ(list->get_Item(1, got.Out()), S_OK);
  EXPECT_EQ(got.Length(), 0u);

  // The fast list copies up to the NUL as well.
  BSTR texts[] = {text.Get()};
  auto fast = Create<ITextList>(CreateFastTextListObject, 1, texts);
  ASSERT_EQ(fast->get_Item(0, got.Out()), S_OK);
  EXPECT_EQ(got.Utf8(), "Low");
}

// Reading a text allocates a new BSTR for the caller, so even a read can run out of memory.
TEST_F(ListsTest, TextCopiesThatCannotBeMadeAreReported) {
  auto list = Create<ITextList>(CreateTextListObject);
  ASSERT_EQ(list->Add(com::BStr(u"Omni").Get()), S_OK);
  BSTR texts[] = {const_cast<BSTR>(u"Omni")};
  auto fast = Create<ITextList>(CreateFastTextListObject, 1, texts);
  for (ITextList* l : {list.Get(), fast.Get()}) {
    // A non-null junk value, so the null expected below must have been written by the failing
    // call. A caller that frees the output after an error then frees nothing.
    BSTR got = reinterpret_cast<BSTR>(&got);  // must be overwritten
    com::testing::FailAllocationAfter(1);
    EXPECT_EQ(l->get_Item(0, &got), E_OUTOFMEMORY);
    com::testing::FailAllocationAfter(0);
    EXPECT_EQ(got, nullptr);
  }
  // Allocated before the failure is armed, so that the failing allocation is the list's own copy.
  com::BStr extra(u"x");
  com::testing::FailAllocationAfter(1);
  EXPECT_EQ(list->Add(extra.Get()), E_OUTOFMEMORY);
  com::testing::FailAllocationAfter(0);
  LONG count = 0;
  list->get_Count(&count);
  // Only "Omni" remains: the failed Add left no empty element behind.
  EXPECT_EQ(count, 1);
}

// The counts start at -1 and then at the previous result, and both lists must report 0 once
// cleared.
TEST_F(ListsTest, GrowableListsClear) {
  auto values = Create<IValueList>(CreateValueListObject);
  auto texts = Create<ITextList>(CreateTextListObject);
  values->Add(1.0);
  texts->Add(com::BStr(u"a").Get());
  EXPECT_EQ(values->Clear(), S_OK);
  EXPECT_EQ(texts->Clear(), S_OK);
  LONG count = -1;
  values->get_Count(&count);
  EXPECT_EQ(count, 0);
  texts->get_Count(&count);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qel::values::testing
