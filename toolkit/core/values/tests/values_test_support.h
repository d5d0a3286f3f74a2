// Shared fixture and helpers of the value-object tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "values/values.h"

namespace qel::values::testing {

// Every object a test makes must be gone when the test ends.
class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com::TakeErrorDescription();
    ASSERT_EQ(com::ThisModule().objects.load(), 0);
  }
  void TearDown() override {
    com::testing::FailAllocationAfter(0);
    com::TakeErrorDescription();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }
};

template <class I>
com::ComPtr<I> Query(IUnknown* object) {
  com::ComPtr<I> p;
  if (object) object->QueryInterface(I::kIID, p.OutVoid());
  return p;
}

// Creates through one of the creation functions and asserts success.
template <class I, class Fn, class... Args>
com::ComPtr<I> Create(Fn fn, Args&&... args) {
  com::ComPtr<I> p;
  EXPECT_EQ(fn(std::forward<Args>(args)..., I::kIID, p.OutVoid()), S_OK);
  return p;
}

inline com::ComPtr<IParameter3> NewParameter(std::u16string_view name, LONG value = 0) {
  com::BStr n(name), units(u"dB");
  com::ComPtr<IParameter3> p;
  EXPECT_EQ(CreateParameter3Object(n.Get(), 0, 10, value, fList, units.Get(), 0, 0, 0, -1, VARIANT_TRUE, -1,
                                   IParameter3::kIID, p.OutVoid()),
            S_OK);
  return p;
}

inline std::string NameOf(IParameter* p) {
  com::BStr name;
  if (!p || FAILED(p->get_Name(name.Out()))) return "<none>";
  return name.Utf8();
}

}  // namespace qel::values::testing
