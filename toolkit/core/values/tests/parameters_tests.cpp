// Parameters: initial states per factory, storage without checks, copies and
// shared lists, collections keyed by name.
#include "values_test_support.h"

namespace qel::values::testing {
namespace {

using ParametersTest = ValuesTest;

// Snapshot of what can be read through IParameter3, so that two parameters compare field by field.
// The expected rows below fill it by position, and many neighbours are LONG, so moving or
// inserting a field would shift their values without a compile error. Lists are kept only as
// present or absent; equal states do not show that two parameters share a list.
struct State {
  LONG value, defaultValue, min, max, channel, group, subgroup, paramId;
  VARIANT_BOOL trimmer;
  LONG assigned;
  ParameterConstants type;
  bool hasList, hasTextList;
  std::string name, units;
};

State Read(IParameter3* p) {
  // Zeroed first because the results of the scalar getters are not checked: one that fails without
  // writing shows up as 0 or false, not as a random value.
  State s{};
  p->get_Value(&s.value);
  p->get_DefaultValue(&s.defaultValue);
  p->get_Min(&s.min);
  p->get_Max(&s.max);
  p->get_Channel(&s.channel);
  p->get_Group(&s.group);
  p->get_Subgroup(&s.subgroup);
  p->get_ParamID(&s.paramId);
  p->get_TrimmerCompatible(&s.trimmer);
  p->get_AssignedToTrimmer(&s.assigned);
  p->get_Type(&s.type);
  com::ComPtr<IValueList> list;
  com::ComPtr<ITextList> texts;
  // A parameter without a list must still answer S_OK. Absence is told by the null pointer alone,
  // which the two flags below record.
  EXPECT_EQ(p->get_List(list.Out()), S_OK);
  EXPECT_EQ(p->get_TextList(texts.Out()), S_OK);
  s.hasList = bool(list);
  s.hasTextList = bool(texts);
  s.name = NameOf(p);
  com::BStr units;
  p->get_Units(units.Out());
  s.units = units.Utf8();
  return s;
}

// EXPECT rather than ASSERT, so one run reports every differing field. The failure lines all lie
// in this function, so a caller with several cases needs SCOPED_TRACE to tell them apart.
void ExpectState(const State& got, const State& want) {
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.defaultValue, want.defaultValue);
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_EQ(got.channel, want.channel);
  EXPECT_EQ(got.group, want.group);
  EXPECT_EQ(got.subgroup, want.subgroup);
  EXPECT_EQ(got.paramId, want.paramId);
  EXPECT_EQ(got.trimmer, want.trimmer);
  EXPECT_EQ(got.assigned, want.assigned);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.hasList, want.hasList);
  EXPECT_EQ(got.hasTextList, want.hasTextList);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.units, want.units);
}

TEST_F(ParametersTest, FactoriesGiveTheirInitialStates) {
  // Min above Max and an initial value outside them are stored as given.
  com::BStr name(std::u16string_view(u"Gain\0x", 6)), units(u"dB");
  // The name has six units with a null after the fourth, and each row below expects "Gain" back:
  // what follows the null must not be visible.
  com::ComPtr<IParameter3> p1, p2, p3;
  ASSERT_EQ(CreateParameterObject(name.Get(), 20, 10, 99, fDiscrete, units.Get(), IParameter3::kIID, p1.OutVoid()),
            S_OK);
  ASSERT_EQ(
      CreateParameter2Object(name.Get(), 0, 10, 5, fTextList, units.Get(), 2, 3, 4, IParameter3::kIID, p2.OutVoid()),
      S_OK);
  // The type is a bare number cast to the enum; the same 77 is expected back, so the factory may
  // neither reject nor map it.
  ASSERT_EQ(CreateParameter3Object(name.Get(), 0, 10, 5, ParameterConstants(77), units.Get(), 2, 3, 4, 401,
                                   VARIANT_TRUE, -1, IParameter3::kIID, p3.OutVoid()),
            S_OK);
  // Each want follows the field order of State. In the first row 99, 99, 20, 10 are value,
  // default, min and max; the 0, 0, 0, -1 after them are channel, group, subgroup and ParamID,
  // which that factory does not take as arguments.
  struct Row {
    const char* what;
    IParameter3* p;
    State want;
  } rows[] = {
      {"CreateParameter",
       p1.Get(),
       {99, 99, 20, 10, 0, 0, 0, -1, VARIANT_FALSE, 0, fDiscrete, true, true, "Gain", "dB"}},
      {"CreateParameter2",
       p2.Get(),
       {5, 5, 0, 10, 2, 3, 4, -1, VARIANT_FALSE, 0, fTextList, false, false, "Gain", "dB"}},
      {"CreateParameter3",
       p3.Get(),
       {5, 5, 0, 10, 2, 3, 4, 401, VARIANT_TRUE, -1, ParameterConstants(77), false, false, "Gain", "dB"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ExpectState(Read(row.p), row.want);
  }
}

// NewParameter sets the range 0 to 10, so 1000 lies far outside it and would come back as 10 if
// put_Value clamped. The default must stay 3, since setting the value does not move it.
TEST_F(ParametersTest, ValuesAreStoredUnchecked) {
  auto p = NewParameter(u"Gain", 3);
  EXPECT_EQ(p->put_Value(1000), S_OK);
  EXPECT_EQ(p->put_AssignedToTrimmer(-12), S_OK);
  LONG v = 0;
  p->get_Value(&v);
  EXPECT_EQ(v, 1000);
  p->get_AssignedToTrimmer(&v);
  EXPECT_EQ(v, -12);
  p->get_DefaultValue(&v);
  EXPECT_EQ(v, 3);
}

TEST_F(ParametersTest, CopyTakesTheCurrentValueAndSharesTheLists) {
  // Made with CreateParameterObject and not NewParameter, because the sharing check needs a source
  // that already has lists.
  com::ComPtr<IParameter3> source;
  ASSERT_EQ(CreateParameterObject(com::BStr(u"Gain").Get(), 0, 10, 5, fList, com::BStr(u"dB").Get(), IParameter3::kIID,
                                  source.OutVoid()),
            S_OK);
  source->put_Value(7);
  source->put_AssignedToTrimmer(2);
  com::ComPtr<IParameter2> copy2;
  ASSERT_EQ(source->Copy(copy2.Out()), S_OK);
  // Copy hands out IParameter2, while Read needs the wider IParameter3.
  auto copy = Query<IParameter3>(copy2.Get());
  ASSERT_TRUE(copy);
  // The expectation is the source's own state with one change. The source has value 7 and default
  // 5; the copy has 7 for both, because the current value becomes its default.
  State want = Read(source.Get());
  want.defaultValue = 7;
  ExpectState(Read(copy.Get()), want);

  // A value added through the copy lands in the source's list.
  ASSERT_EQ(Query<ICreateParameter>(copy.Get())->AddValue(2.5), S_OK);
  com::ComPtr<IValueList> list;
  source->get_List(list.Out());
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(count, 1);

  // The values themselves are not shared.
  copy->put_Value(1);
  LONG v = 0;
  source->get_Value(&v);
  EXPECT_EQ(v, 7);
}

TEST_F(ParametersTest, ListsCanBeSetAndCleared) {
  // NewParameter passes the type fList but gets no list: the type alone does not create one.
  auto p = NewParameter(u"Mode");
  EXPECT_EQ(Query<ICreateParameter>(p.Get())->AddValue(1.0), S_OK);  // no list: the value is dropped
  auto list = Create<IValueList>(CreateValueListObject);
  auto texts = Create<ITextList>(CreateTextListObject);
  EXPECT_EQ(p->SetList(list.Get()), S_OK);
  EXPECT_EQ(p->SetTextList(texts.Get()), S_OK);
  EXPECT_EQ(Query<ICreateParameter>(p.Get())->AddValue(1.0), S_OK);
  // A count of 1 after two AddValue calls shows that the first value was not saved up for a later
  // list, and that the parameter writes to the very list it was given, not to a copy.
  LONG count = 0;
  list->get_Count(&count);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(Read(p.Get()).hasTextList);
  EXPECT_EQ(p->SetList(nullptr), S_OK);
  EXPECT_EQ(p->SetTextList(nullptr), S_OK);
  EXPECT_FALSE(Read(p.Get()).hasList);
  EXPECT_FALSE(Read(p.Get()).hasTextList);
}

TEST_F(ParametersTest, SharedParameterIsOneObjectInTwoCollections) {
  auto a = Create<IParameters>(CreateParameterListObject);
  auto b = Create<IParameters>(CreateParameterListObject);
  auto p = NewParameter(u"Gain", 1);
  Query<ICreateParameters>(a.Get())->Add(p.Get());
  Query<ICreateParameters>(b.Get())->Add(p.Get());
  com::Variant zero = com::Variant::I4(0);
  // Index 0 is the first element. Both lookups must lead to the same object, so a value written
  // through one pointer is read through the other.
  com::ComPtr<IParameter> fromA, fromB;
  ASSERT_EQ(a->get_Item(&zero, fromA.Out()), S_OK);
  ASSERT_EQ(b->get_Item(&zero, fromB.Out()), S_OK);
  fromA->put_Value(9);
  LONG v = 0;
  fromB->get_Value(&v);
  EXPECT_EQ(v, 9);
}

TEST_F(ParametersTest, FailedAllocationsLeaveNothingBehind) {
  // Walk the failure through every allocation of the factory until it succeeds.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    // Made before the failure is armed, so that only allocations inside the factory are counted.
    com::BStr name(u"Gain"), units(u"dB");
    com::ComPtr<IParameter3> p;
    com::testing::FailAllocationAfter(n);
    const HRESULT hr = CreateParameterObject(name.Get(), 0, 1, 0, fList, units.Get(), IParameter3::kIID, p.OutVoid());
    // Zero switches the failure off again, before the checks below allocate anything themselves.
    com::testing::FailAllocationAfter(0);
    if (hr == S_OK) {
      ASSERT_TRUE(p);
      // Success at a smaller n would mean that a failed allocation went unnoticed.
      ASSERT_GT(n, 3);  // parameter, two lists, two strings
      break;
    }
    ASSERT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_FALSE(p);
    // Lists or strings already made when a later allocation fails must be released by the factory,
    // as the caller got no pointer to release.
    EXPECT_EQ(com::ThisModule().objects.load(), 0);
    // Ends the loop if the factory never succeeds.
    ASSERT_LT(n, 20);
  }
}

TEST_F(ParametersTest, AddReturnsTheNameFailure) {
  // A parameter whose name cannot be read. The other methods are stubs that report success without
  // writing their result, so only the name can make Add fail.
  struct Nameless final : com::Object<Nameless, IParameter> {
    HRESULT get_Name(BSTR*) override { return E_OUTOFMEMORY; }
    HRESULT get_Type(ParameterConstants*) override { return S_OK; }
    HRESULT get_Value(LONG*) override { return S_OK; }
    HRESULT put_Value(LONG) override { return S_OK; }
    HRESULT get_Min(LONG*) override { return S_OK; }
    HRESULT get_Max(LONG*) override { return S_OK; }
    HRESULT get_List(IValueList**) override { return S_OK; }
    HRESULT get_Units(BSTR*) override { return S_OK; }
  };
  auto list = Create<IParameters>(CreateParameterListObject);
  auto nameless = com::Make<Nameless>();
  EXPECT_EQ(Query<ICreateParameters>(list.Get())->Add(nameless.Get()), E_OUTOFMEMORY);
  // Starts at -1 so that a get_Count which writes nothing cannot pass for an empty collection.
  LONG count = -1;
  list->get_Count(&count);
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace qel::values::testing
