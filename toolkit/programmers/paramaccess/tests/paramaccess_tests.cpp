// Parameter access over real parameter collections, built through a small
// core that makes the value objects and can fail any one of its calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paramaccess/paramaccess.h"
#include "qel/core.h"
#include "values/values.h"

namespace {

using com::BStr;
using com::ComPtr;

// A core with just the factories the routines use; call `failAt` (1-based,
// counted over all factory calls) answers `failure` instead.
class CTestCore final : public com::Object<CTestCore, ICore> {
 public:
  // Counts the factory calls that go through Fails, the failing one included, so a test that
  // reuses the core sets it back to 0 first.
  int calls = 0;
  // With 0 no call fails, since the counter is already 1 when it is first compared.
  int failAt = 0;
  HRESULT failure = QEL_E_DEVICE;

  HRESULT get_Programmers(ICatalog**) override { return E_NOTIMPL; }
  HRESULT get_Libraries(ICatalog**) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT CreateMemory(IControllerInfo*, IParameters*, MemoryConstants, IMemory**) override { return E_NOTIMPL; }
  HRESULT CreateControllerInfo(BSTR, INT, IControllerInfo**) override { return E_NOTIMPL; }
  HRESULT CreateParameter(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                          ICreateParameter** rval) override {
    // The check runs before anything is made, so a failing call leaves *rval untouched.
    if (Fails()) return failure;
    return qel::values::CreateParameterObject(name, min, max, initial, type, units, IID_ICreateParameter,
                                              reinterpret_cast<void**>(rval));
  }
  HRESULT CreateParameterList(ICreateParameters** rval) override {
    if (Fails()) return failure;
    return qel::values::CreateParameterListObject(IID_ICreateParameters, reinterpret_cast<void**>(rval));
  }
  HRESULT CreateValueList(IValueList**) override { return E_NOTIMPL; }

 private:
  bool Fails() { return ++calls == failAt; }
};

// Shared by R1, whose list must hold these three values, and by CurrentTrim, whose list must stay
// empty because its kind is fData.
const DOUBLE kResistances[] = {1.5, 2.2, 4.7};

// Rows in the shape the memory layouts use, including the odd ones: a list
// row without values and a data row that carries values it must ignore.
const qel::MemParamDef kRows[] = {
    {u"Valid", 0, 1, 1, fSingleBit, 0, nullptr, u""},        {u"R1", 0, 2, 0, fList, 3, kResistances, u"kOhms"},
    {u"R2", 0, 0, 0, fList, 0, nullptr, u"kOhms"},           {u"SerialID", 0, 2147483647, 0, fData, 0, nullptr, u""},
    {u"CurrentTrim", 0, 15, 5, fData, 3, kResistances, u""},
};

const qel::MemParamDef kControlRows[] = {
    {u"SerialID", 0, 2147483647, 0, fData, 0, nullptr, u""},
    {u"ManID", 0, 255, 0, fData, 0, nullptr, u""},
};

class ParamAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { core_ = com::Make<CTestCore>(); }
  // Runs after the test's own pointers have gone out of scope. The core is released before the
  // count is read, as it would otherwise be counted as a leftover object itself.
  void TearDown() override {
    com::testing::FailAllocationAfter(0);
    core_.Reset();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }

  // A failed build is recorded but does not stop the test, and the pointer may then be null, so
  // tests that go on to use the collection directly assert on it first.
  ComPtr<IParameters> Build(const qel::MemParamDef* rows, LONG n) {
    ComPtr<IParameters> params;
    EXPECT_EQ(qel::BuildParameterList(core_.Get(), rows, n, params.Out()), S_OK);
    return params;
  }
  static ComPtr<IParameter> At(IParameters* params, LONG i) {
    com::Variant index = com::Variant::I4(i);
    ComPtr<IParameter> p;
    EXPECT_EQ(params->get_Item(&index, p.Out()), S_OK);
    return p;
  }

  ComPtr<CTestCore> core_;
};

TEST_F(ParamAccessTest, BuildMakesOneParameterPerRowInOrder) {
  auto params = Build(kRows, 5);
  ASSERT_TRUE(params);
  LONG count = 0;
  params->get_Count(&count);
  ASSERT_EQ(count, 5);
  // One expected list per row. The last one is empty although CurrentTrim names three values,
  // because list values belong to fList rows only.
  const std::vector<std::vector<DOUBLE>> kLists = {{}, {1.5, 2.2, 4.7}, {}, {}, {}};
  for (LONG i = 0; i < count; ++i) {
    const qel::MemParamDef& row = kRows[i];
    SCOPED_TRACE(com::ToUtf8(row.name));
    auto p = At(params.Get(), i);
    BStr name, units;
    p->get_Name(name.Out());
    p->get_Units(units.Out());
    // No row contains -9, so a getter that writes nothing shows up as a mismatch.
    LONG min = -9, max = -9, value = -9;
    ParameterConstants type{};
    p->get_Min(&min);
    p->get_Max(&max);
    p->get_Value(&value);
    p->get_Type(&type);
    EXPECT_EQ(name.View(), row.name);
    EXPECT_EQ(units.View(), row.units);
    EXPECT_EQ(min, row.min);
    EXPECT_EQ(max, row.max);
    EXPECT_EQ(value, row.initial);
    EXPECT_EQ(type, row.kind);

    ComPtr<IValueList> list;
    // Rows without values must still hand out a list object, only an empty one.
    ASSERT_EQ(p->get_List(list.Out()), S_OK);
    ASSERT_TRUE(list);
    LONG n = -1;
    list->get_Count(&n);
    std::vector<DOUBLE> values;
    for (LONG k = 0; k < n; ++k) {
      DOUBLE d = 0;
      list->get_Item(k, &d);
      values.push_back(d);
    }
    EXPECT_EQ(values, kLists[i]);
  }
}

TEST_F(ParamAccessTest, ZeroRowsBuildAnEmptyCollection) {
  auto params = Build(nullptr, 0);
  ASSERT_TRUE(params);
  // Starting at -1 tells a count of 0 that was written from one that was never written.
  LONG count = -1;
  params->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(ParamAccessTest, AFailingCoreCallEndsTheBuildAndIsReturned) {
  // Call 1 makes the collection, calls 2..6 the parameters.
  for (int failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE(failAt);
    // All rounds share one core, so the count has to start again or failAt would no longer mean
    // the position within this build.
    core_->calls = 0;
    core_->failAt = failAt;
    // A pointer that is not null, and is only compared, shows that the build itself clears the
    // output when it fails.
    IParameters* out = reinterpret_cast<IParameters*>(0x1);
    EXPECT_EQ(qel::BuildParameterList(core_.Get(), kRows, 5, &out), QEL_E_DEVICE);
    EXPECT_EQ(out, nullptr);
    // Proves that nothing is created after the failure. With failAt 3 the collection and "Valid"
    // are made, "R1" fails, and the counter stays at 3.
    EXPECT_EQ(core_->calls, failAt);
  }
  EXPECT_EQ(qel::BuildParameterList(core_.Get(), kRows, 5, nullptr), E_POINTER);
}

TEST_F(ParamAccessTest, OutOfMemoryAnywhereAnswersNothing) {
  // Fail each allocation of the build in turn until the build no longer needs the failing one.
  int n = 1;
  // The loop ends only through a build that succeeds; the bound of 500 stops it if none ever does.
  for (;; ++n) {
    ASSERT_LT(n, 500);
    com::testing::FailAllocationAfter(n);
    ComPtr<IParameters> params;
    const HRESULT hr = qel::BuildParameterList(core_.Get(), kRows, 5, params.Out());
    // Switched off before the checks, so that the armed failure can only hit the build.
    com::testing::FailAllocationAfter(0);
    if (SUCCEEDED(hr)) {
      EXPECT_TRUE(params);
      break;
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
    EXPECT_FALSE(params) << n;
  }
  // The first success must come at round 6 or later, which means at least five rounds really
  // failed; a hook that does nothing would succeed at round 1.
  EXPECT_GT(n, 5);
}

TEST_F(ParamAccessTest, GetAndSetByName) {
  auto params = Build(kRows, 5);
  // The cases run in order on one collection, so a value set by one is still there for those after
  // it.
  const struct {
    const OLECHAR* name;
    LONG before;
    LONG set;
    LONG after;
  } kCases[] = {
      {u"Valid", 1, 0, 0},      {u"CurrentTrim", 5, 1000, 1000},  // limits are the caller's business
      {u"SerialID", 0, -7, -7}, {u"valid", 0, 3, 0},              // names are case-sensitive: unknown
      {u"Missing", 0, 3, 0},    {u"", 0, 3, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(com::ToUtf8(c.name));
    EXPECT_EQ(qel::GetParamValue(params.Get(), c.name), c.before);
    qel::SetParamValue(params.Get(), c.name, c.set);
    EXPECT_EQ(qel::GetParamValue(params.Get(), c.name), c.after);
  }
  // Unknown names changed nothing.
  EXPECT_EQ(qel::GetParamValue(params.Get(), u"Valid"), 0);
  // R1 was never set and still has its initial value, so none of the writes above landed on the
  // wrong parameter.
  EXPECT_EQ(qel::GetParamValue(params.Get(), u"R1"), 0);
  EXPECT_EQ(qel::GetParamValue(nullptr, u"Valid"), 0);
  // Only has to return without touching the null collection.
  qel::SetParamValue(nullptr, u"Valid", 1);
}

// The index answers as the collection does, also after the collection grew
// (a name added again finds the newer parameter) and for another collection.
TEST_F(ParamAccessTest, AnIndexFindsWhatTheCollectionFinds) {
  auto params = Build(kRows, 5);
  qel::ParameterIndex index;
  index.Use(params.Get());
  EXPECT_EQ(index.Find(u"R1"), At(params.Get(), 1).Get());
  // Asked before the name exists. The same name must be found after the collection has grown, so a
  // miss may not outlast a change of count.
  EXPECT_EQ(index.Find(u"Missing"), nullptr);
  // Changes the value behind the index's back, without a new Use and without changing the count.
  qel::SetParamValue(params.Get(), u"CurrentTrim", 9);
  EXPECT_EQ(index.Value(u"CurrentTrim"), 9);  // values are read, not kept
  EXPECT_EQ(index.Value(u"Missing"), 0);

  const qel::MemParamDef more[] = {
      {u"Missing", 0, 9, 4, fData, 0, nullptr, u""},
      {u"R1", 0, 9, 7, fData, 0, nullptr, u""},
  };
  auto added = Build(more, 2);
  auto create = params.As<ICreateParameters>();
  ASSERT_TRUE(create);
  // The same parameter objects now belong to both collections, which is why pointers can be
  // compared across them below.
  for (LONG i = 0; i < 2; ++i) ASSERT_EQ(create->Add(At(added.Get(), i).Get()), S_OK);
  // The count went from 5 to 7, which makes the index start again.
  index.Use(params.Get());
  EXPECT_EQ(index.Value(u"Missing"), 4);
  EXPECT_EQ(index.Value(u"R1"), 7);
  LONG count = 0;
  ASSERT_EQ(index.Count(&count), S_OK);
  EXPECT_EQ(count, 7);
  IParameter* last = nullptr;
  // Positions 0 to 4 are the first rows, 5 is "Missing" and 6 is the newer "R1".
  ASSERT_EQ(index.At(6, &last), S_OK);
  EXPECT_EQ(last, At(added.Get(), 1).Get());
  EXPECT_TRUE(FAILED(index.At(7, &last)));
  // The pointer held a parameter before the call, so null here shows that a failing At clears it.
  EXPECT_EQ(last, nullptr);

  index.Use(added.Get());
  // The first collection has "Valid" with 1, so an answer kept from it would show here.
  EXPECT_EQ(index.Value(u"Valid"), 0);
  EXPECT_EQ(index.Value(u"R1"), 7);
  index.Use(nullptr);
  EXPECT_EQ(index.Find(u"R1"), nullptr);
}

TEST_F(ParamAccessTest, CheckParameterNames) {
  auto settings = Build(kRows, 5);
  auto control = Build(kControlRows, 2);
  EXPECT_EQ(qel::CheckParameterNames(kRows, settings.Get(), 5), S_OK);
  // Starts at the second row, so only R1 and R2 are looked up.
  EXPECT_EQ(qel::CheckParameterNames(kRows + 1, settings.Get(), 2), S_OK);  // a subset is enough
  // SerialID is found in the settings, and ManID is the name that fails.
  EXPECT_EQ(qel::CheckParameterNames(kControlRows, settings.Get(), 2), E_FAIL);
  EXPECT_EQ(qel::CheckParameterNames(kRows, control.Get(), 5), E_FAIL);
  // No row means no name to miss, whatever the collection holds.
  EXPECT_EQ(qel::CheckParameterNames(kRows, control.Get(), 0), S_OK);
}

}  // namespace
