/*
 * Checks the COM runtime through its public calls: GUID text, strings, variants, safe arrays,
 * error info, interface lookup, dispatch, enumerators and the class factory. CSample, a small
 * object with a counter, serves as the subject wherever a real object is needed, and its starting
 * count of 3 feeds the expected numbers. Tests built on RuntimeTest also require that no module
 * object is alive once their body has ended. The error slot and the allocation countdown outlive a
 * single test, so each test has to leave them empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "com/com.h"

namespace {

struct ISample : IDispatch {
  static constexpr GUID kIID = com::Guid("{6B1D4E20-0C7A-4C51-9D1E-3F0A2B7C9E11}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT put_Count(LONG value) = 0;
  virtual HRESULT Describe(BSTR prefix, LONG n, BSTR* rval) = 0;
};
// Extends ISample so that lookup and dispatch have to work through a chain of bases, linked by the
// Base aliases.
struct ISample2 : ISample {
  static constexpr GUID kIID = com::Guid("{6B1D4E21-0C7A-4C51-9D1E-3F0A2B7C9E11}");
  using Base = ISample;
  virtual HRESULT Scale(DOUBLE factor, DOUBLE* out) = 0;
};
// A second branch that does not come from IDispatch. It gives CSample two separate IUnknown bases,
// which makes the identity check below meaningful.
struct IInternal : IUnknown {
  static constexpr GUID kIID = com::Guid("{6B1D4E22-0C7A-4C51-9D1E-3F0A2B7C9E11}");
  using Base = IUnknown;
  virtual HRESULT Poke() = 0;
};

}  // namespace

// Reading and writing Count share id 1, and the flags passed to Invoke choose between them. The
// ISample2 table lists only its own Scale; the three base entries are expected to be found through
// ISample.
COM_DISPATCH_TABLE(ISample, com::DispGet<&ISample::get_Count>(u"Count", 1),
                   com::DispPut<&ISample::put_Count>(u"Count", 1),
                   com::DispMethod<&ISample::Describe>(u"Describe", 2))
COM_DISPATCH_TABLE(ISample2, com::DispMethod<&ISample2::Scale>(u"Scale", 3))

namespace {

class CSample final : public com::Object<CSample, ISample2, IInternal> {
 public:
  HRESULT get_Count(LONG* rval) override {
    if (!rval) return E_POINTER;
    *rval = count_;
    return S_OK;
  }
  HRESULT put_Count(LONG value) override {
    // Fails through ReportError so that the dispatch test can look for this text in EXCEPINFO; the
    // count stays as it was.
    if (value < 0) return com::ReportError(E_FAIL, u"Negative count.");
    count_ = value;
    return S_OK;
  }
  HRESULT Describe(BSTR prefix, LONG n, BSTR* rval) override {
    std::u16string text(com::View(prefix));
    text += u':';
    text += com::FromUtf8(std::to_string(n * count_));
    *rval = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return S_OK;
  }
  HRESULT Scale(DOUBLE factor, DOUBLE* out) override {
    *out = factor * count_;
    return S_OK;
  }
  HRESULT Poke() override { return S_OK; }

 private:
  // The expected "n:6" (2 * 3), the scaled 1.5 (0.5 * 3) and the property value 3 all depend on
  // this start value.
  LONG count_ = 3;
};

class RuntimeTest : public ::testing::Test {
 protected:
  // Runs after the test body, when its local smart pointers have already let go, so a count above
  // zero means that a reference was leaked.
  void TearDown() override { EXPECT_EQ(com::ThisModule().objects.load(), 0) << "an object was not released"; }
};

TEST(Guid, ParsesAndFormatsBothCases) {
  constexpr GUID g = com::Guid("{0E75C810-9E96-11D3-B796-00104B6EFA25}");
  EXPECT_EQ(g.Data1, 0x0E75C810u);
  EXPECT_EQ(g.Data4[7], 0x25);
  GUID lower;
  ASSERT_TRUE(com::TryParseGuid("{0e75c810-9e96-11d3-b796-00104b6efa25}", &lower));
  EXPECT_EQ(lower, g);
  GUID bare;
  ASSERT_TRUE(com::TryParseGuid("0E75C810-9E96-11D3-B796-00104B6EFA25", &bare));
  EXPECT_EQ(bare, g);
  EXPECT_EQ(com::FormatGuid(g), "{0E75C810-9E96-11D3-B796-00104B6EFA25}");
  EXPECT_EQ(com::FormatGuid(g, true), "{0e75c810-9e96-11d3-b796-00104b6efa25}");
  // The malformed texts are an empty one, one with a digit too few, a wrong separator, a letter
  // that is not hexadecimal, and square brackets in place of braces.
  for (const char* bad : {"", "{0E75C810-9E96-11D3-B796-00104B6EFA2}", "{0E75C810+9E96-11D3-B796-00104B6EFA25}",
                          "{0E75C810-9E96-11D3-B796-00104B6EFAZ5}", "[0E75C810-9E96-11D3-B796-00104B6EFA25]"}) {
    // Starts from a known value to show that a failed parse leaves the output alone.
    GUID out = g;
    EXPECT_FALSE(com::TryParseGuid(bad, &out)) << bad;
    EXPECT_EQ(out, g);
  }
}

TEST(Bstr, LengthPrefixEmbeddedNulAndUtf8) {
  // The array has no terminator. The string must take its length from the argument, keep the inner
  // NUL and add a NUL of its own at index 3, while ViewToNul stops after one character.
  const char16_t raw[] = {u'a', 0, u'b'};
  com::BStr s = com::BStr::Attach(SysAllocStringLen(raw, 3));
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(SysStringByteLen(s.Get()), 6u);
  EXPECT_EQ(s.Get()[3], 0);
  EXPECT_EQ(com::ViewToNul(s.Get()).size(), 1u);
  com::BStr copy = com::BStr::Attach(com::CopyToNul(s.Get()));
  EXPECT_EQ(copy.Length(), 1u);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Contains a two-byte and a four-byte UTF-8 sequence; the latter needs a surrogate pair in
  // UTF-16.
  const std::string text = "Ger\xC3\xA4t \xF0\x9F\x8E\xA7";
  EXPECT_EQ(com::BStr::FromUtf8(text).Utf8(), text);
  // With a countdown of 1 just the next allocation fails, so the second call must succeed again.
  com::testing::FailAllocationAfter(1);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  BSTR next = SysAllocString(u"x");
  EXPECT_NE(next, nullptr);
  SysFreeString(next);
}

// One row of the conversion table. The source comes from a captureless lambda, which converts to a
// plain function pointer, so each row builds its own fresh variant.
struct Conversion {
  com::Variant (*make)();
  VARTYPE to;
  HRESULT expected;
  double value;  // numeric result, compared when the conversion succeeds
};

TEST(Variant, ChangeTypeTable) {
  const Conversion cases[] = {
      {[] { return com::Variant::R8(1.5); }, VT_I4, S_OK, 2},
      {[] { return com::Variant::R8(2.5); }, VT_I4, S_OK, 2},
      {[] { return com::Variant::R8(-1.5); }, VT_I2, S_OK, -2},
      {[] { return com::Variant::I4(70000); }, VT_I2, DISP_E_OVERFLOW, 0},
      {[] { return com::Variant::I4(-1); }, VT_UI1, DISP_E_OVERFLOW, 0},
      {[] { return com::Variant::Bool(true); }, VT_I4, S_OK, -1},
      {[] { return com::Variant::I4(5); }, VT_BOOL, S_OK, -1},
      {[] { return com::Variant::Str(u" 42 "); }, VT_I4, S_OK, 42},
      {[] { return com::Variant::Str(u"4x"); }, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {[] { return com::Variant(); }, VT_R8, S_OK, 0},
      {[] { return com::Variant::I2(7); }, VT_R8, S_OK, 7},
  };
  for (const auto& c : cases) {
    com::Variant src = c.make();
    com::Variant dst;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.to), c.expected) << "to " << c.to;
    if (c.expected == S_OK) {
      // Converting the result on to VT_R8 lets one numeric column check each target type; a true
      // VT_BOOL, for example, comes back as -1.
      com::Variant r8;
      ASSERT_EQ(VariantChangeType(&r8, &dst, 0, VT_R8), S_OK);
      EXPECT_DOUBLE_EQ(r8.dblVal, c.value);
    }
  }
  com::Variant real = com::Variant::R8(0.1);
  com::Variant text;
  ASSERT_EQ(VariantChangeType(&text, &real, 0, VT_BSTR), S_OK);
  EXPECT_EQ(com::ToUtf8(text.bstrVal), "0.1");
}

TEST(Variant, CopyIndFollowsByRef) {
  LONG target = 9;
  com::Variant ref = com::Variant::ByRef(VT_I4, &target);
  com::Variant copy;
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_I4);
  EXPECT_EQ(copy.lVal, 9);
  // The by-reference variant does not own this string, so the test frees it itself at the end.
  BSTR s = SysAllocString(u"abc");
  com::Variant sref = com::Variant::ByRef(VT_BSTR, &s);
  ASSERT_EQ(VariantCopyInd(&copy, &sref), S_OK);
  // A different address proves that the copy has its own string and does not share the caller's.
  EXPECT_NE(copy.bstrVal, s);
  EXPECT_EQ(com::ToUtf8(copy.bstrVal), "abc");
  SysFreeString(s);
}

TEST_F(RuntimeTest, SafeArrayBoundsElementsAndRedim) {
  // Each bound is a count followed by a lower bound: the first index runs from 1 to 2, the second
  // from -1 to 1.
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
  com::SafeArray a(SafeArrayCreate(VT_I4, 2, bounds));
  ASSERT_TRUE(a.Get());
  EXPECT_EQ(SafeArrayGetDim(a.Get()), 2u);
  LONG lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 2, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 2, &ub), S_OK);
  EXPECT_EQ(lb, -1);
  EXPECT_EQ(ub, 1);
  EXPECT_EQ(SafeArrayGetLBound(a.Get(), 3, &lb), DISP_E_BADINDEX);
  for (LONG j = -1; j <= 1; ++j)
    for (LONG i = 1; i <= 2; ++i) {
      LONG idx[2] = {i, j};
      // Each value encodes its indices: (1,-1) gives 9, (2,-1) gives 19 and (1,0) gives 10, which
      // is the order expected in memory below.
      LONG v = i * 10 + j;
      ASSERT_EQ(SafeArrayPutElement(a.Get(), idx, &v), S_OK);
    }
  // The first dimension varies fastest.
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a.Get(), reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 9);
  EXPECT_EQ(data[1], 19);
  EXPECT_EQ(data[2], 10);
  // The access above still holds a lock, so destroying must be refused and the array stays usable.
  EXPECT_EQ(SafeArrayDestroy(a.Get()), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(a.Get());
  // The first index goes up to 2 only, so 3 is out of range although the second one is valid.
  LONG outside[2] = {3, 0};
  LONG v;
  EXPECT_EQ(SafeArrayGetElement(a.Get(), outside, &v), DISP_E_BADINDEX);
  // Cutting the last dimension to one element keeps the first two values, so (2,-1) must still
  // read 19.
  SAFEARRAYBOUND shorter{1, -1};
  ASSERT_EQ(SafeArrayRedim(a.Get(), &shorter), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a.Get(), 2, &ub), S_OK);
  EXPECT_EQ(ub, -1);
  LONG first[2] = {2, -1};
  ASSERT_EQ(SafeArrayGetElement(a.Get(), first, &v), S_OK);
  EXPECT_EQ(v, 19);
}

TEST_F(RuntimeTest, SafeArrayOwnsStringsAndInterfaces) {
  auto sample = com::Make<CSample>();
  {
    com::SafeArray a(SafeArrayCreateVector(VT_VARIANT, 0, 2));
    LONG i0 = 0, i1 = 1;
    // The variant holds a reference of its own, and putting it into the array adds another one.
    com::Variant v = com::Variant::Unknown(static_cast<ISample*>(sample.Get()));
    ASSERT_EQ(SafeArrayPutElement(a.Get(), &i0, &v), S_OK);
    com::Variant s = com::Variant::Str(u"text");
    ASSERT_EQ(SafeArrayPutElement(a.Get(), &i1, &s), S_OK);
    com::SafeArray copy;
    ASSERT_EQ(SafeArrayCopy(a.Get(), copy.Out()), S_OK);
    EXPECT_EQ(sample->RefCount(), 4u);  // ours, v, the array and its copy
  }
  // The inner block has ended, so the variant, the array and the copy have each dropped their
  // reference, leaving only ours of the four.
  EXPECT_EQ(sample->RefCount(), 1u);
}

TEST_F(RuntimeTest, QueryInterfaceAnswersEveryBaseAndIdentity) {
  auto sample = com::Make<CSample>();
  // answered is the expected outcome of QueryInterface, while the last field is what
  // ISupportErrorInfo should say. They differ for the system interfaces, which are answered but
  // not listed as giving error info.
  struct Case {
    const GUID* iid;
    bool answered;
    HRESULT supportsErrorInfo;
  };
  const Case cases[] = {
      {&IID_IUnknown, true, S_FALSE},        {&IID_IDispatch, true, S_FALSE},  {&ISample::kIID, true, S_OK},
      {&ISample2::kIID, true, S_OK},         {&IInternal::kIID, true, S_OK},   {&IID_ISupportErrorInfo, true, S_FALSE},
      {&IID_IEnumVARIANT, false, S_FALSE},
  };
  // COM requires every interface of one object to lead back to the same IUnknown pointer, so this
  // one is the reference for the comparisons in the loop.
  com::ComPtr<IUnknown> identity;
  ASSERT_EQ(sample->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
  auto support = sample.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  for (const auto& c : cases) {
    com::ComPtr<IUnknown> p;
    EXPECT_EQ(sample->QueryInterface(*c.iid, p.OutVoid()), c.answered ? S_OK : E_NOINTERFACE) << com::FormatGuid(*c.iid);
    if (c.answered) {
      com::ComPtr<IUnknown> back;
      ASSERT_EQ(p->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
      EXPECT_EQ(back.Get(), identity.Get());
    }
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*c.iid), c.supportsErrorInfo) << com::FormatGuid(*c.iid);
  }
  EXPECT_EQ(sample->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(RuntimeTest, DispatchFromTables) {
  auto sample = com::Make<CSample>();
  com::ComPtr<IDispatch> disp = sample.As<IDispatch>();
  ASSERT_TRUE(disp);
  UINT n = 0;
  EXPECT_EQ(disp->GetTypeInfoCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  com::ComPtr<ITypeInfo> info;
  ASSERT_EQ(disp->GetTypeInfo(0, 0, info.Out()), S_OK);
  UINT members = 0;
  info->GetMemberCount(&members);
  EXPECT_EQ(members, 4u);  // the base's three, then Scale

  // The table spells the name "Describe"; the lower-case form must find it too, as lookup ignores
  // case.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"describe")};
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 2);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Nothing")};
  EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

  // Arguments arrive in reverse order; the last out pointer is the result.
  VARIANT args[2];
  // Detach hands the content to the raw VARIANT, which has no destructor, so both are cleared by
  // hand after the call.
  args[1] = com::Variant::Str(u"n").Detach();
  args[0] = com::Variant::I2(2).Detach();
  DISPPARAMS params{args, nullptr, 2, 0};
  com::Variant result;
  ASSERT_EQ(disp->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(com::ToUtf8(result.bstrVal), "n:6");
  VariantClear(&args[0]);
  VariantClear(&args[1]);

  // A property put passes its value as a named argument with the id DISPID_PROPERTYPUT, hence one
  // argument and one name in putParams.
  VARIANT value = com::Variant::I4(-4).Detach();
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS putParams{&value, &put, 1, 1};
  EXCEPINFO excep{};
  // put_Count refuses -4 with E_FAIL. Invoke reports that as DISP_E_EXCEPTION and puts the real
  // code and text into excep, whose strings the caller must free.
  EXPECT_EQ(disp->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, &excep, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_FAIL);
  EXPECT_EQ(com::ToUtf8(excep.bstrDescription), "Negative count.");
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrSource);
  // Takes any error still pending on this thread, so that it cannot carry over into a later test
  // that expects an empty slot.
  com::TakeErrorDescription();

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The rejected put must not have changed anything, so the count is still 3.
  ASSERT_EQ(disp->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 3);
  EXPECT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(disp->Invoke(99, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  // A by-reference argument in place of the result.
  double out = 0;
  VARIANT scaleArgs[2];
  // The factor comes first in the signature and therefore last in the array. Neither argument owns
  // anything, so there is nothing to clear afterwards.
  scaleArgs[1] = com::Variant::R8(0.5).Detach();
  scaleArgs[0] = com::Variant::ByRef(VT_R8, &out).Detach();
  DISPPARAMS scale{scaleArgs, nullptr, 2, 0};
  ASSERT_EQ(disp->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, &scale, nullptr, nullptr, nullptr), S_OK);
  EXPECT_DOUBLE_EQ(out, 1.5);
}

TEST(ErrorInfo, ThreadLocalAndTakenOnce) {
  EXPECT_FALSE(com::HasErrorInfo());
  // ReportError passes its first argument back, which lets a method report and return in one
  // statement.
  EXPECT_EQ(com::ReportError(E_FAIL, u"Index out of bounds.", ISample::kIID, u"Sample.1"), E_FAIL);
  EXPECT_TRUE(com::HasErrorInfo());
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  GUID iid;
  info->GetGUID(&iid);
  EXPECT_EQ(iid, ISample::kIID);
  com::BStr source;
  info->GetSource(source.Out());
  EXPECT_EQ(source.Utf8(), "Sample.1");
  info->Release();
  // The first call moved the error out of the slot, so this one has to give null and S_FALSE.
  EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
}

// Item i is simply the number i, so a fetched value shows the enumerator's position. Setting
// failAt makes one chosen item fail; its default lies far beyond the counts used here.
class Numbers final : public com::EnumSource {
 public:
  explicit Numbers(ULONG n) : n_(n) {}
  ULONG Count() override { return n_; }
  HRESULT Item(ULONG i, VARIANT* out) override {
    if (i == failAt) return E_OUTOFMEMORY;
    out->vt = VT_I4;
    out->lVal = static_cast<LONG>(i);
    return S_OK;
  }
  ULONG failAt = ~0u;

 private:
  ULONG n_;
};

TEST_F(RuntimeTest, EnumeratorNextSkipResetClone) {
  auto source = std::make_shared<Numbers>(3);
  com::ComPtr<IUnknown> unk;
  ASSERT_EQ(com::NewEnumerator(source, unk.Out()), S_OK);
  auto e = unk.As<IEnumVARIANT>();
  ASSERT_TRUE(e);
  VARIANT items[3];
  ULONG fetched = 9;
  // Asking for more than one element needs a place for the count. The refused call must not
  // advance, as the next one still returns 0.
  EXPECT_EQ(e->Next(2, items, nullptr), E_POINTER);
  EXPECT_EQ(e->Next(1, items, nullptr), S_OK);  // one element needs no count
  EXPECT_EQ(items[0].lVal, 0);
  EXPECT_EQ(e->Skip(1), S_OK);
  // After reading 0 and skipping 1 only item 2 is left, so a request for three gives one element
  // and S_FALSE.
  EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(items[0].lVal, 2);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  EXPECT_EQ(e->Reset(), S_OK);
  EXPECT_EQ(e->Skip(4), S_FALSE);
  e->Reset();
  e->Skip(1);
  // The clone takes over position 1 and then moves by itself.
  com::ComPtr<IEnumVARIANT> clone;
  ASSERT_EQ(e->Clone(clone.Out()), S_OK);
  EXPECT_EQ(clone->Next(1, items, nullptr), S_OK);
  EXPECT_EQ(items[0].lVal, 1);
  // The clone has read item 1 and stands at 2, so its next fetch fails at once. The change reaches
  // it because it reads from the same source object.
  source->failAt = 2;
  EXPECT_EQ(clone->Next(2, items, &fetched), E_OUTOFMEMORY);
  EXPECT_EQ(items[0].vt, VT_EMPTY);  // what this call had filled is cleared
}

TEST_F(RuntimeTest, ClassFactoryRefusesAggregationAndCountsLocks) {
  static com::ClassFactory factory(&com::CreateInstanceOf<CSample>);
  com::ComPtr<ISample> made;
  // Serves only as a non-null outer pointer; it does not point to a real IUnknown and must not be
  // called through.
  auto* outer = reinterpret_cast<IUnknown*>(&factory);
  EXPECT_EQ(factory.CreateInstance(outer, ISample::kIID, made.OutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory.CreateInstance(nullptr, ISample::kIID, made.OutVoid()), S_OK);
  // The object in made is alive and keeps the module loaded. The S_OK after Reset also relies on
  // no other module object being left over.
  EXPECT_EQ(com::ModuleCanUnloadNow(), S_FALSE);
  made.Reset();
  EXPECT_EQ(com::ModuleCanUnloadNow(), S_OK);
  factory.LockServer(TRUE);
  EXPECT_EQ(com::ModuleCanUnloadNow(), S_FALSE);
  factory.LockServer(FALSE);
  // Makes the factory's next allocation fail, which must come back as E_OUTOFMEMORY.
  com::testing::FailAllocationAfter(1);
  EXPECT_EQ(factory.CreateInstance(nullptr, ISample::kIID, made.OutVoid()), E_OUTOFMEMORY);
}

}  // namespace
