// Controller information, memories and their copies, requests and their byte arrays.
#include <cstring>
#include <functional>
#include <vector>

#include "values_test_support.h"

namespace qel::values::testing {
namespace {

using MemoryTest = ValuesTest;

// Reads a request through GetData with room for 256 bytes, far more than these tests store, so the
// count returned is the whole content.
std::vector<BYTE> BytesOf(IRequest* r) {
  BYTE buffer[256] = {};
  LONG actual = -1;
  EXPECT_EQ(r->GetData(256, buffer, &actual), S_OK);
  return std::vector<BYTE>(buffer, buffer + actual);
}

// Hands back the stored request itself, so changes made through the result are seen by the queue.
com::ComPtr<IRequest> ItemOf(IRequests* q, LONG i) {
  com::ComPtr<IRequest> r;
  EXPECT_EQ(q->get_Item(i, r.Out()), S_OK);
  return r;
}

LONG CountOf(IRequests* q) {
  LONG n = -1;
  q->get_Count(&n);
  return n;
}

// Accepts the base interface because Copy returns an IMemory, and then queries for IMemory2, which
// supplies the queue.
com::ComPtr<IRequests> QueueOf(IMemory* memory) {
  com::ComPtr<IRequests> q;
  EXPECT_EQ(Query<IMemory2>(memory)->get_Requests(q.Out()), S_OK);
  return q;
}

// Without arguments it gives a bare memory that has no controller information and no parameters.
com::ComPtr<IMemory2> NewMemory(IControllerInfo* info = nullptr, IParameters* params = nullptr) {
  com::ComPtr<IMemory2> m;
  EXPECT_EQ(CreateMemoryObject(info, params, fStorage, IMemory2::kIID, m.OutVoid()), S_OK);
  return m;
}

// A one-dimensional byte array with the given lower bound and contents.
com::SafeArray ByteArray(LONG lower, std::vector<BYTE> bytes) {
  // The lower bound is a parameter because callers may pass arrays that do not start at 0, and the
  // code under test has to cope with them.
  com::SafeArray a(SafeArrayCreateVector(VT_UI1, lower, static_cast<ULONG>(bytes.size())));
  void* data = nullptr;
  SafeArrayAccessData(a.Get(), &data);
  // An empty vector may return a null data pointer, which memcpy must not be given even for 0
  // bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
  SafeArrayUnaccessData(a.Get());
  return a;
}

// The count is given as an INT but read as a SHORT, so only its low 16 bits survive. 70000 - 65536
// gives 4464, 65536 gives 0, and 0x18000 leaves 0x8000, which reads as -32768.
TEST_F(MemoryTest, MemoryCountIsTheLowSixteenBits) {
  struct Case {
    INT stored;
    SHORT read;
  } cases[] = {{8, 8}, {70000, 4464}, {65536, 0}, {0x18000, SHORT(-32768)}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto info = Create<IControllerInfo>(CreateControllerInfoObject, com::BStr(u"KC101").Get(), c.stored);
    SHORT n = 0;
    ASSERT_EQ(info->get_MemoryCount(&n), S_OK);
    EXPECT_EQ(n, c.read);
  }
}

TEST_F(MemoryTest, MemoryKeepsTheObjectsItWasGiven) {
  auto info = Create<IControllerInfo>(CreateControllerInfoObject, com::BStr(u"KC101").Get(), 8);
  auto params = Create<IParameters>(CreateParameterListObject);
  auto memory = NewMemory(info.Get(), params.Get());
  com::ComPtr<IParameters> gotParams;
  com::ComPtr<IControllerInfo> gotInfo;
  // Starts with a type other than the expected one, so the call has to write it.
  MemoryConstants type = fResistor;
  ASSERT_EQ(memory->get_Parameters(gotParams.Out()), S_OK);
  ASSERT_EQ(memory->get_ControllerInfo(gotInfo.Out()), S_OK);
  ASSERT_EQ(memory->get_Type(&type), S_OK);
  // Pointer equality: the memory keeps a reference to the caller's objects and makes no copies.
  EXPECT_EQ(gotParams.Get(), params.Get());
  EXPECT_EQ(gotInfo.Get(), info.Get());
  EXPECT_EQ(type, fStorage);
  EXPECT_EQ(CountOf(QueueOf(memory.Get()).Get()), 0);

  auto bare = NewMemory();
  ASSERT_EQ(bare->get_Parameters(gotParams.Out()), S_OK);
  // Missing parameters are not an error. The call succeeds with an empty pointer, so callers have
  // to test the pointer as well as the result.
  EXPECT_FALSE(gotParams);
}

// A copy gets new parameter and request objects, while the controller information and each
// parameter's value list are shared with the source. Changing a value or the bytes in the copy
// must leave the source alone.
TEST_F(MemoryTest, CopyHasItsOwnParametersAndRequestsAndSharesTheRest) {
  auto info = Create<IControllerInfo>(CreateControllerInfoObject, com::BStr(u"KC101").Get(), 8);
  auto params = Create<IParameters>(CreateParameterListObject);
  com::ComPtr<IParameter3> gain;
  ASSERT_EQ(CreateParameterObject(com::BStr(u"Gain").Get(), 0, 10, 5, fList, com::BStr(u"dB").Get(), IParameter3::kIID,
                                  gain.OutVoid()),
            S_OK);
  gain->put_Value(7);
  Query<ICreateParameters>(params.Get())->Add(gain.Get());
  auto source = NewMemory(info.Get(), params.Get());
  auto queue = QueueOf(source.Get());
  BYTE bytes[] = {1, 2, 3};
  for (LONG a : {10, 20, 30}) ASSERT_EQ(queue->AddRequest(a, 0xF400, VARIANT_TRUE, 3, bytes), S_OK);

  struct Case {
    VARIANT_BOOL include;
    // Any non-zero flag includes the requests: the plain 1 in the last case differs from
    // VARIANT_TRUE, which is -1, and still copies all three.
    LONG requests;
  } cases[] = {{VARIANT_TRUE, 3}, {VARIANT_FALSE, 0}, {VARIANT_BOOL(1), 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.include);
    com::ComPtr<IMemory> copy;
    ASSERT_EQ(source->Copy(c.include, copy.Out()), S_OK);
    auto copyQueue = QueueOf(copy.Get());
    EXPECT_EQ(CountOf(copyQueue.Get()), c.requests);

    com::ComPtr<IControllerInfo> copyInfo;
    copy->get_ControllerInfo(copyInfo.Out());
    EXPECT_EQ(copyInfo.Get(), info.Get());
    MemoryConstants type = fResistor;
    copy->get_Type(&type);
    EXPECT_EQ(type, fStorage);

    com::ComPtr<IParameters> copyParams;
    copy->get_Parameters(copyParams.Out());
    // Stops the test if the collection is shared, since the changes below would then reach the
    // source.
    ASSERT_NE(copyParams.Get(), params.Get());
    com::Variant zero = com::Variant::I4(0);
    com::ComPtr<IParameter> copied;
    ASSERT_EQ(copyParams->get_Item(&zero, copied.Out()), S_OK);
    LONG v = 0;
    Query<IParameter2>(copied.Get())->get_DefaultValue(&v);
    // The copy's default is 7, the value put into the source before the memory was copied.
    EXPECT_EQ(v, 7);
    copied->put_Value(1);  // the source keeps its value
    gain->get_Value(&v);
    EXPECT_EQ(v, 7);
    com::ComPtr<IValueList> copyList, sourceList;
    copied->get_List(copyList.Out());
    gain->get_List(sourceList.Out());
    // Both parameters return the same list object, so a change to its contents would be visible
    // through either.
    EXPECT_EQ(copyList.Get(), sourceList.Get());

    if (c.requests) {
      // Position 2 was added with address 30, so this also checks that the order survives the
      // copy.
      auto r = ItemOf(copyQueue.Get(), 2);
      LONG address = 0;
      VARIANT_BOOL absolute = 0;
      r->get_Address(&address);
      r->get_AbsoluteAddress(&absolute);
      EXPECT_EQ(address, 30);
      EXPECT_EQ(absolute, VARIANT_TRUE);
      BYTE other[] = {9};
      r->SetData(1, other);  // the source's request keeps its bytes
      EXPECT_EQ(BytesOf(ItemOf(queue.Get(), 2).Get()), (std::vector<BYTE>{1, 2, 3}));
      EXPECT_NE(r.Get(), ItemOf(queue.Get(), 2).Get());
    }
  }
}

// With no argument the dispatch call copies the one request, as if VARIANT_TRUE had been passed.
// An explicit false gives an empty queue.
TEST_F(MemoryTest, CopyThroughDispatchIncludesRequestsByDefault) {
  auto source = NewMemory();
  QueueOf(source.Get())->AddRequest(1, 0, VARIANT_FALSE, 0, nullptr);
  auto disp = Query<IDispatch>(source.Get());
  com::Variant result;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(disp->Invoke(0x60030001, GUID_NULL, 0, DISPATCH_METHOD, &none, result.Out(), nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(CountOf(QueueOf(Query<IMemory>(result.pdispVal).Get()).Get()), 1);

  com::Variant no = com::Variant::Bool(false);
  DISPPARAMS one{&no, nullptr, 1, 0};
  ASSERT_EQ(disp->Invoke(0x60030001, GUID_NULL, 0, DISPATCH_METHOD, &one, result.Out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(CountOf(QueueOf(Query<IMemory>(result.pdispVal).Get()).Get()), 0);
}

TEST_F(MemoryTest, RawBytesFollowTheSetDataRules) {
  // The memory is a temporary that is released at the end of this statement; the queue continues
  // on its own reference.
  auto queue = QueueOf(NewMemory().Get());
  BYTE four[] = {1, 2, 3, 4};
  ASSERT_EQ(queue->AddRequest(0x30, 0x1F300, VARIANT_TRUE, 4, four), S_OK);
  auto r = ItemOf(queue.Get(), 0);

  BYTE out[4] = {};
  LONG actual = -1;
  // The request holds four bytes but the caller has room for two. Two are copied, the count says
  // 2, and the third byte of the buffer stays 0.
  ASSERT_EQ(r->GetData(2, out, &actual), S_OK);
  EXPECT_EQ(actual, 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 0);

  // n of 0 or less drops the bytes; a buffer of another size is reallocated.
  ASSERT_EQ(r->SetData(0, nullptr), S_OK);
  EXPECT_TRUE(BytesOf(r.Get()).empty());
  std::vector<BYTE> page(32);
  for (int i = 0; i < 32; ++i) page[i] = BYTE(i + 100);
  ASSERT_EQ(r->SetData(32, page.data()), S_OK);
  EXPECT_EQ(BytesOf(r.Get()), page);
  ASSERT_EQ(r->SetData(-3, page.data()), S_OK);
  EXPECT_TRUE(BytesOf(r.Get()).empty());

  // Caller errors that the arrays cannot answer.
  ASSERT_EQ(r->SetData(2, four), S_OK);
  EXPECT_EQ(r->SetData(3, nullptr), E_INVALIDARG);
  // The refusal comes before the stored bytes are touched, so the two set just before are still
  // there.
  EXPECT_EQ(BytesOf(r.Get()), (std::vector<BYTE>{1, 2}));
  // A negative size means different things in the two directions: SetData empties the request,
  // while GetData rejects it as a buffer size.
  EXPECT_EQ(r->GetData(-1, out, &actual), E_INVALIDARG);
  EXPECT_EQ(r->GetData(2, out, nullptr), E_POINTER);
  EXPECT_EQ(r->GetData(2, nullptr, &actual), E_POINTER);
  EXPECT_EQ(queue->AddRequest(0, 0, VARIANT_FALSE, 2, nullptr), E_INVALIDARG);
  // Still 1, because a request whose bytes cannot be taken is not added.
  EXPECT_EQ(CountOf(queue.Get()), 1);
  EXPECT_EQ(queue->Add(nullptr), E_POINTER);
  EXPECT_EQ(CountOf(queue.Get()), 1);
}

// Runs each array through SetDataSafe and AddRequestSafe. An n of -1 takes the whole array, 0
// takes nothing, and a positive n takes the first n bytes but fails if the array is shorter. A
// null array or a missing pointer is accepted and changes nothing.
TEST_F(MemoryTest, SafeArraysIn) {
  // Two elements in each dimension, starting at 0.
  SAFEARRAYBOUND square[] = {{2, 0}, {2, 0}};
  struct Case {
    const char* what;
    std::function<com::SafeArray()> array;  // null array when it returns none
    // Separates the two ways of passing no array: a null SAFEARRAY** when true, or a valid pointer
    // to a null array when false.
    bool nullPointer;
    LONG n;
    HRESULT hr;
    std::string error;
    std::vector<BYTE> stored;  // what the request holds afterwards (it starts with {7, 7})
  } cases[] = {
      {"whole array, lower bound 1",
       [] {
         return ByteArray(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
       },
       false,
       -1,
       S_OK,
       "",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"first n",
       [] {
         return ByteArray(0, {1, 2, 3, 4});
       },
       false,
       2,
       S_OK,
       "",
       {1, 2}},
      {"n of 0",
       [] {
         return ByteArray(0, {1, 2, 3, 4});
       },
       false,
       0,
       S_OK,
       "",
       {}},
      {"n too large",
       [] {
         return ByteArray(0, {1, 2, 3, 4});
       },
       false,
       5,
       CTL_E_ILLEGALFUNCTIONCALL,
       "The array must be as large as specified.",
       {7, 7}},
      {"two dimensions",
       [&] { return com::SafeArray(SafeArrayCreate(VT_UI1, 2, square)); },
       false,
       -1,
       CTL_E_ILLEGALFUNCTIONCALL,
       "The array must be one-dimensional.",
       {7, 7}},
      {"null array", [] { return com::SafeArray(); }, false, -1, S_OK, "", {7, 7}},
      {"missing pointer", [] { return com::SafeArray(); }, true, -1, S_OK, "", {7, 7}},
  };
  auto queue = QueueOf(NewMemory().Get());
  BYTE seven[] = {7, 7};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetDataSafe on a request that holds two bytes.
    com::ComPtr<IRequest> r;
    ASSERT_EQ(queue->AddRequest(0, 0, VARIANT_FALSE, 2, seven), S_OK);
    // The queue keeps growing from case to case, so the new request is found at the last position.
    r = ItemOf(queue.Get(), CountOf(queue.Get()) - 1);
    com::SafeArray array = c.array();
    SAFEARRAY* p = array.Get();
    EXPECT_EQ(r->SetDataSafe(c.nullPointer ? nullptr : &p, c.n), c.hr);
    // Successful cases expect an empty text, so a success that leaves an error description fails
    // too.
    EXPECT_EQ(com::TakeErrorDescription(), c.error);
    EXPECT_EQ(BytesOf(r.Get()), c.stored);

    // AddRequestSafe: appended only on success, with the same bytes.
    const LONG before = CountOf(queue.Get());
    EXPECT_EQ(queue->AddRequestSafe(5, 6, VARIANT_TRUE, c.nullPointer ? nullptr : &p, c.n), c.hr);
    EXPECT_EQ(com::TakeErrorDescription(), c.error);
    // A failed call must leave the queue at its old length.
    ASSERT_EQ(CountOf(queue.Get()), before + (c.hr == S_OK ? 1 : 0));
    if (c.hr == S_OK) {
      auto added = ItemOf(queue.Get(), before);
      // In the table {7, 7} means that the request was left unchanged. A request newly added
      // without usable data has no earlier bytes to keep, so it is expected to be empty.
      const auto want = c.stored == std::vector<BYTE>{7, 7} ? std::vector<BYTE>{} : c.stored;
      EXPECT_EQ(BytesOf(added.Get()), want);
    }
  }
}

// The size of the new array is the smaller of max and the four bytes held: 2 gives 2 and 10 gives
// 4. A max of 0 still gives an array, with no elements, and -1 fails without one.
TEST_F(MemoryTest, SafeArraysOut) {
  auto queue = QueueOf(NewMemory().Get());
  BYTE four[] = {1, 2, 3, 4};
  queue->AddRequest(0, 0, VARIANT_FALSE, 4, four);
  auto r = ItemOf(queue.Get(), 0);
  struct Case {
    LONG max;
    HRESULT hr;
    LONG elements;
  } cases[] = {{2, S_OK, 2}, {4, S_OK, 4}, {10, S_OK, 4}, {0, S_OK, 0}, {-1, E_OUTOFMEMORY, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max);
    com::SafeArray out;
    ASSERT_EQ(r->GetDataSafe(c.max, out.Out()), c.hr);
    if (c.hr != S_OK) {
      EXPECT_FALSE(out.Get());
      continue;
    }
    ASSERT_TRUE(out.Get());
    LONG lower = -1, upper = -2;
    SafeArrayGetLBound(out.Get(), 1, &lower);
    SafeArrayGetUBound(out.Get(), 1, &upper);
    EXPECT_EQ(lower, 0);
    // Both bounds are inclusive, hence the 1: four elements run from 0 to 3, and an empty array
    // has an upper bound of -1.
    EXPECT_EQ(upper - lower + 1, c.elements);
    // An empty array has no element 0 to read.
    if (c.elements > 0) {
      BYTE first = 0;
      LONG at = 0;
      SafeArrayGetElement(out.Get(), &at, &first);
      EXPECT_EQ(first, 1);
    }
  }

  // An array already in place is left alone, without error information.
  com::SafeArray held = ByteArray(0, {9});
  SAFEARRAY* p = held.Get();
  // The pointer is read as well as written. Refusing a non-null one keeps the caller's array from
  // being overwritten and lost.
  EXPECT_EQ(r->GetDataSafe(4, &p), CTL_E_ILLEGALFUNCTIONCALL);
  EXPECT_EQ(p, held.Get());
  EXPECT_FALSE(com::HasErrorInfo());
  EXPECT_EQ(r->GetDataSafe(4, nullptr), E_POINTER);
}

// Sends byte arrays in and out through Invoke, where they travel inside VARIANTs.
TEST_F(MemoryTest, SafeArraysThroughDispatch) {
  auto queue = QueueOf(NewMemory().Get());
  auto disp = Query<IDispatch>(queue.Get());
  // AddRequestSafe(Address, SubAddress, absolute, data) with n left out.
  com::Variant args[4];
  // Invoke takes its arguments in reverse order, so the address, the first parameter, sits in the
  // last slot and the data in slot 0.
  args[3] = com::Variant::I4(0x50);
  args[2] = com::Variant::I4(0x1F300);
  args[1] = com::Variant::Bool(true);
  args[0].vt = VT_ARRAY | VT_UI1;
  // Detach passes ownership to the variant; without it the temporary would destroy the array at
  // the end of this statement.
  args[0].parray = ByteArray(0, {4, 5, 6}).Detach();
  DISPPARAMS params{args, nullptr, 4, 0};
  ASSERT_EQ(disp->Invoke(0x60020002, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  auto r = ItemOf(queue.Get(), 0);
  // With n left out the whole array is stored.
  EXPECT_EQ(BytesOf(r.Get()), (std::vector<BYTE>{4, 5, 6}));

  // GetDataSafe(Max, data) into a VARIANT passed by reference.
  com::Variant target;
  com::Variant get[2];
  get[1] = com::Variant::I4(2);
  // The variant points at target, and the call puts the new array there. target is still empty, so
  // no array is in place to be refused.
  get[0] = com::Variant::ByRef(VT_VARIANT, &target);
  DISPPARAMS getParams{get, nullptr, 2, 0};
  ASSERT_EQ(Query<IDispatch>(r.Get())->Invoke(0x60020005, GUID_NULL, 0, DISPATCH_METHOD, &getParams, nullptr, nullptr,
                                              nullptr),
            S_OK);
  ASSERT_EQ(target.vt, VT_ARRAY | VT_UI1);
  LONG upper = -1;
  SafeArrayGetUBound(target.parray, 1, &upper);
  // An upper bound of 1 from a lower bound of 0 means two elements: the limit of 2 cut the three
  // stored bytes.
  EXPECT_EQ(upper, 1);
}

}  // namespace
}  // namespace qel::values::testing
