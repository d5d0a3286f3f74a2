// The core, memory and programmer interfaces called by name through IDispatch,
// as a script calls them: omitted optional arguments take their defaults,
// booleans travel as VT_BOOL, InitEx and ReadEx take the caller's memory in
// and out, and a number too large for its argument is refused, all with the
// results of the direct calls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drivers/simulated_hipro.h"
#include "drivers/simulator_wire.h"
#include "hipro_programmer.h"
#include "programmer_test_support.h"
#include "qel/qel_core.h"
#include "qel/testing/dispatch.h"
#include "temp_registry.h"

namespace kwo {
namespace {

using com::ComPtr;
using com::Variant;
using qel::testing::Get;
using qel::testing::Method;
using qel::testing::Missing;

Variant Long(LONG v) { return Variant::I4(v); }
Variant Text(const char16_t* s) { return Variant::Str(s); }
// Asks the object for its IDispatch instead of casting, since an IUnknown pointer does not tell
// where the object's IDispatch sits.
Variant Object(IUnknown* p) {
  ComPtr<IDispatch> d = ComPtr<IUnknown>(p).As<IDispatch>();
  return Variant::Dispatch(d.Get());
}

// Copies the bytes into a new one-dimensional VT_UI1 array with lower bound 0. The array belongs
// to whoever receives it.
SAFEARRAY* Bytes(const std::vector<BYTE>& bytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  std::memcpy(data, bytes.data(), bytes.size());
  SafeArrayUnaccessData(a);
  return a;
}

// The upper bound is inclusive, hence the + 1: bounds 0 and 3 give 4 bytes. The starting values 0
// and -1 give a size of 0 if the bounds cannot be read. The array stays with the caller.
std::vector<BYTE> BytesOf(SAFEARRAY* a) {
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(a, 1, &lower);
  SafeArrayGetUBound(a, 1, &upper);
  std::vector<BYTE> out(std::size_t(upper - lower + 1));
  void* data = nullptr;
  SafeArrayAccessData(a, &data);
  std::memcpy(out.data(), data, out.size());
  SafeArrayUnaccessData(a);
  return out;
}

// A variant of another type is recorded as a failure, but EXPECT_TRUE does not leave the function,
// so the type is tested again before punkVal is read and null is returned. Reading punkVal is
// right for VT_DISPATCH too, because IDispatch derives from IUnknown and both pointers share the
// union.
template <class I>
ComPtr<I> As(const Variant& v) {
  EXPECT_TRUE(v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) << v.vt;
  return (v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) ? ComPtr<IUnknown>(v.punkVal).As<I>() : nullptr;
}

// Gives each test its own core and programmer over the simulated driver. The registry and
// environment guards are declared first, so they are destroyed last, after the objects that ran
// under them.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, testing::kQelKey, u"AnyLocation", 1), ERROR_SUCCESS);
    // The simulator is one shared instance for the process, so state left by an earlier test has
    // to be cleared before the wire is attached.
    SimulatedHiPro::Instance().Reset();
    SimulatedHiPro::Instance().SetWire(drivers::MakeSimulatorWire());
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    programmer_ = com::Make<CKwoHiProProgrammer>(&clock_);
    ASSERT_TRUE(programmer_);
    // Going through IProgrammer names one path to IUnknown, which keeps the conversion unambiguous
    // for a class with several interfaces.
    unknown_ = ComPtr<IUnknown>(static_cast<IProgrammer*>(programmer_.Get()));
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp failed, so the programmer may not exist yet.
    if (programmer_) programmer_->Close();
    // The fixture's references go before the object count is read below. Variants local to the
    // test body are already destroyed by then, so a count other than 0 means a reference was not
    // released.
    unknown_.Reset();
    programmer_.Reset();
    core_.Reset();
    SimulatedHiPro::Instance().Reset();
    com::TakeErrorDescription();
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }
  using SimulatedHiPro = drivers::SimulatedHiPro;

  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv simulated_{"QEL_SIMULATED_DRIVERS", "1"};
  ManualDeviceClock clock_;
  ComPtr<ICore> core_;
  ComPtr<CKwoHiProProgrammer> programmer_;
  ComPtr<IUnknown> unknown_;
};

TEST_F(DispatchTest, CoreFactoriesByName) {
  IUnknown* core = core_.Get();
  EXPECT_EQ(Get(core, u"Programmers").value.vt, VT_DISPATCH);
  EXPECT_EQ(Get(core, u"Libraries").value.vt, VT_DISPATCH);
  BSTR version = nullptr;
  ASSERT_EQ(core_->get_Version(&version), S_OK);
  EXPECT_EQ(com::ToUtf8(Get(core, u"Version").value.bstrVal), testing::Text(version));

  auto info = Method(core, u"CreateControllerInfo", {Text(u"KC101"), Long(3)});
  ASSERT_EQ(info.hr, S_OK);
  auto list = Method(core, u"CreateParameterList");
  ASSERT_EQ(list.hr, S_OK);
  // The objects returned by the two calls above go back in as arguments, so this covers object
  // variants in both directions.
  auto memory = Method(core, u"CreateMemory", {info.value, list.value, Long(fStorage)});
  ASSERT_EQ(memory.hr, S_OK);
  EXPECT_EQ(Get(memory.value.punkVal, u"Type").value.lVal, fStorage);
  EXPECT_EQ(Method(core, u"CreateValueList").hr, S_OK);
  EXPECT_EQ(Method(core, u"CreateParamGroupList").hr, S_OK);
  EXPECT_EQ(Method(core, u"CreateTextList").hr, S_OK);

  auto p1 = Method(core, u"CreateParameter", {Text(u"Gain"), Long(0), Long(9), Long(4), Long(fData), Text(u"dB")});
  ASSERT_EQ(p1.hr, S_OK);
  EXPECT_EQ(Get(p1.value.punkVal, u"Value").value.lVal, 4);
  auto p2 = Method(core, u"CreateParameter2",
                   {Text(u"Gain"), Long(0), Long(9), Long(4), Long(fData), Text(u"dB"), Long(1), Long(2), Long(3)});
  ASSERT_EQ(p2.hr, S_OK);
  // The last three arguments are 1, 2 and 3, and Subgroup has to be the 3; a shifted argument
  // order would show here.
  EXPECT_EQ(Get(p2.value.punkVal, u"Subgroup").value.lVal, 3);

  // CreateParameter3's last three arguments: left off, passed as missing, or given.
  const std::vector<Variant> first{Text(u"Gain"), Long(0), Long(9), Long(4), Long(fData),
                                   Text(u"dB"),   Long(1), Long(2), Long(3)};
  // Each tail is appended to the nine required arguments. For "pid only" that makes ten: the pid
  // becomes 5, while the trimmer flag and the assignment keep their defaults of true and -1.
  struct Case {
    const char* label;
    std::vector<Variant> tail;
    LONG pid;
    VARIANT_BOOL trimmer;
    LONG assigned;
  } cases[] = {
      {"left off", {}, -1, VARIANT_TRUE, -1},
      {"missing", {Missing(), Missing(), Missing()}, -1, VARIANT_TRUE, -1},
      {"given", {Long(17), Variant::Bool(false), Long(2)}, 17, VARIANT_FALSE, 2},
      {"pid only", {Long(5)}, 5, VARIANT_TRUE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Variant> args = first;
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    auto made = Method(core, u"CreateParameter3", args);
    ASSERT_EQ(made.hr, S_OK);
    EXPECT_EQ(Get(made.value.punkVal, u"ParamID").value.lVal, c.pid);
    auto trimmer = Get(made.value.punkVal, u"TrimmerCompatible");
    EXPECT_EQ(trimmer.value.vt, VT_BOOL);
    EXPECT_EQ(trimmer.value.boolVal, c.trimmer);
    EXPECT_EQ(Get(made.value.punkVal, u"AssignedToTrimmer").value.lVal, c.assigned);
    // The direct call with the same values makes the same parameter.
    ComPtr<IParameter3> direct;
    com::BStr name = com::BStr::Attach(SysAllocString(u"Gain")), units = com::BStr::Attach(SysAllocString(u"dB"));
    // The direct call has no defaults to lean on, so the expected values of the case are passed in
    // full.
    ASSERT_EQ(ComPtr<ICore>(core_).As<ICore3>()->CreateParameter3(name.Get(), 0, 9, 4, fData, units.Get(), 1, 2, 3,
                                                                  c.pid, c.trimmer, c.assigned, direct.Out()),
              S_OK);
    LONG pid = 0;
    direct->get_ParamID(&pid);
    EXPECT_EQ(pid, c.pid);
  }
  // Leaving off arguments works for the optional tail alone. One argument leaves eight required
  // ones unfilled, and the call is refused for its count.
  EXPECT_EQ(Method(core, u"CreateParameter3", {Text(u"Gain")}).hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(DispatchTest, MemoryAndRequestsByName) {
  auto info = Method(core_.Get(), u"CreateControllerInfo", {Text(u"KC101"), Long(3)});
  // An empty variant stands in the parameter list's place. The memory is still made, and its
  // Parameters property still answers with an object type.
  auto memory = Method(core_.Get(), u"CreateMemory", {info.value, Variant(), Long(fControl)});
  ASSERT_EQ(memory.hr, S_OK);
  IUnknown* m = memory.value.punkVal;
  EXPECT_EQ(Get(m, u"ControllerInfo").value.vt, VT_DISPATCH);
  EXPECT_EQ(Get(m, u"Parameters").value.vt, VT_DISPATCH);
  auto requests = Get(m, u"Requests");
  ASSERT_EQ(requests.hr, S_OK);
  IUnknown* r = requests.value.punkVal;

  // AddRequestSafe with its count left off takes the whole array.
  Variant array;
  array.vt = VT_ARRAY | VT_UI1;
  array.parray = Bytes({1, 2, 3, 4});
  EXPECT_EQ(Method(r, u"AddRequestSafe", {Long(48), Long(520), Variant::Bool(true), array}).hr, S_OK);
  // The same array is passed again with a count of 2, so it has to be intact after the first call.
  EXPECT_EQ(Method(r, u"AddRequestSafe", {Long(48), Long(521), Variant::Bool(false), array, Long(2)}).hr, S_OK);
  EXPECT_EQ(Get(r, u"Count").value.lVal, 2);
  auto first = Get(r, u"Item", {Long(0)});
  ASSERT_EQ(first.hr, S_OK);
  auto absolute = Get(first.value.punkVal, u"AbsoluteAddress");
  EXPECT_EQ(absolute.value.vt, VT_BOOL);
  EXPECT_EQ(absolute.value.boolVal, VARIANT_TRUE);

  // GetDataSafe into a by-reference array, into a by-reference VARIANT, and as the retval.
  SAFEARRAY* out = nullptr;
  // The count is an upper limit, not a demand: 10 is asked for, and the 4 bytes held come back.
  EXPECT_EQ(Method(first.value.punkVal, u"GetDataSafe", {Long(10), Variant::ByRef(VT_ARRAY | VT_UI1, &out)}).hr, S_OK);
  ASSERT_TRUE(out);
  EXPECT_EQ(BytesOf(out), (std::vector<BYTE>{1, 2, 3, 4}));
  // An array returned through the by-reference slot belongs to the test, which has to destroy it.
  SafeArrayDestroy(out);
  Variant slot;
  EXPECT_EQ(Method(first.value.punkVal, u"GetDataSafe", {Long(2), Variant::ByRef(VT_VARIANT, &slot)}).hr, S_OK);
  ASSERT_EQ(slot.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(BytesOf(slot.parray), (std::vector<BYTE>{1, 2}));
  auto returned = Method(first.value.punkVal, u"GetDataSafe", {Long(3)});
  ASSERT_EQ(returned.value.vt, VT_ARRAY | VT_UI1);
  EXPECT_EQ(BytesOf(returned.value.parray), (std::vector<BYTE>{1, 2, 3}));

  // SetDataSafe with its count left off.
  Variant other;
  other.vt = VT_ARRAY | VT_UI1;
  other.parray = Bytes({9, 8});
  // Setting two bytes replaces the whole content instead of overwriting its start: the read of up
  // to 10 below gives 9, 8 and not 9, 8, 3, 4.
  EXPECT_EQ(Method(first.value.punkVal, u"SetDataSafe", {other}).hr, S_OK);
  auto changed = Method(first.value.punkVal, u"GetDataSafe", {Long(10)});
  EXPECT_EQ(BytesOf(changed.value.parray), (std::vector<BYTE>{9, 8}));

  // Copy: the requests come along unless VT_BOOL false says otherwise.
  auto withRequests = Method(m, u"Copy");
  ASSERT_EQ(withRequests.hr, S_OK);
  EXPECT_EQ(Get(Get(withRequests.value.punkVal, u"Requests").value.punkVal, u"Count").value.lVal, 2);
  auto without = Method(m, u"Copy", {Variant::Bool(false)});
  ASSERT_EQ(without.hr, S_OK);
  EXPECT_EQ(Get(Get(without.value.punkVal, u"Requests").value.punkVal, u"Count").value.lVal, 0);
  // Clear empties the list, but first.value still holds its request, so the same object can be
  // added again and the count goes from 0 to 1.
  EXPECT_EQ(Method(r, u"Clear").hr, S_OK);
  EXPECT_EQ(Get(r, u"Count").value.lVal, 0);
  EXPECT_EQ(Method(r, u"Add", {first.value}).hr, S_OK);
  EXPECT_EQ(Get(r, u"Count").value.lVal, 1);
}

TEST_F(DispatchTest, ProgrammerByName) {
  IUnknown* p = unknown_.Get();
  EXPECT_EQ(Method(p, u"SetCoreConnection", {Object(core_.Get())}).hr, S_OK);
  EXPECT_EQ(com::ToUtf8(Get(p, u"Name").value.bstrVal), "KwoHiPro");
  EXPECT_EQ(Get(p, u"Version").value.vt, VT_BSTR);
  EXPECT_EQ(Get(p, u"Title").value.vt, VT_BSTR);
  EXPECT_EQ(Get(p, u"Controllers").value.vt, VT_DISPATCH);
  ASSERT_EQ(Method(p, u"Open", {Long(0)}).hr, S_OK);

  // WhichChip with forcecontroller left off.
  auto chip = Method(p, u"WhichChip", {Long(fLeft)});
  ASSERT_EQ(chip.hr, S_OK) << chip.error;
  EXPECT_EQ(com::ToUtf8(Get(chip.value.punkVal, u"Name").value.bstrVal), "KC101");
  EXPECT_EQ(Method(p, u"WhichChip", {Long(fRight), Missing()}).hr, S_OK);

  // InitEx: a null memory in gives a new control memory out; the caller's own goes in and comes back.
  IDispatch* control = nullptr;
  auto timing = Method(p, u"InitEx", {Long(fLeft), Variant::ByRef(VT_DISPATCH, &control)});
  ASSERT_EQ(timing.hr, S_OK) << timing.error;
  ASSERT_TRUE(control);
  LONG direct = 0;
  // Timing called by name is compared with this direct result. The value InitEx returns is checked
  // for its type alone.
  ASSERT_EQ(programmer_->Timing(fLeft, &direct), S_OK);
  EXPECT_EQ(timing.value.vt, VT_I4);
  EXPECT_EQ(Method(p, u"Timing", {Long(fLeft)}).value.lVal, direct);
  // A plain copy of the pointer without a reference of its own, used to compare identity. When
  // InitEx hands the same memory back, the slot still holds one reference, so a single Release
  // follows.
  IDispatch* given = control;
  ASSERT_EQ(Method(p, u"InitEx", {Long(fLeft), Variant::ByRef(VT_DISPATCH, &control)}).hr, S_OK);
  EXPECT_EQ(control, given);
  control->Release();
  // Cleared after the Release so that Init does not receive a pointer whose reference was given
  // up.
  control = nullptr;
  auto init = Method(p, u"Init", {Long(fLeft), Variant::ByRef(VT_DISPATCH, &control)});
  EXPECT_EQ(init.hr, S_OK);
  if (control) control->Release();

  // Burn with verify left off and with a VT_BOOL, then ReadEx into the caller's memory.
  auto empty = Method(p, u"GetEmpty", {Long(fLeft), Long(1)});
  ASSERT_EQ(empty.hr, S_OK) << empty.error;
  // This pattern, 0x21, is the one the ReadEx below has to find. The later Write uses 0x31 at
  // another address, so the two cannot be confused.
  testing::AddRequest(As<IMemory>(empty.value).Get(), 48, 0x600 + 8, testing::Pattern(0x21));
  EXPECT_EQ(Method(p, u"Burn", {Long(fLeft), Long(1), empty.value}).hr, S_OK);
  EXPECT_EQ(Method(p, u"Burn", {Long(fLeft), Long(1), empty.value, Variant::Bool(true)}).hr, S_OK);
  auto write = Method(p, u"GetEmpty", {Long(fLeft), Long(1), Text(u"KC101")});
  ASSERT_EQ(write.hr, S_OK);
  testing::AddRequest(As<IMemory>(write.value).Get(), 48, 0x200 + 8, testing::Pattern(0x31));
  EXPECT_EQ(Method(p, u"Write", {Long(fLeft), Long(1), write.value}).hr, S_OK);

  auto read = Method(p, u"GetEmpty", {Long(fLeft), Long(1)});
  ComPtr<IMemory> mine = As<IMemory>(read.value);
  // The request carries no data of its own, so the bytes compared after ReadEx must have come from
  // the read. It asks at 0x400 + 8 and expects the pattern burnt at 0x600 + 8, not the one written
  // at 0x200 + 8.
  testing::AddRequest(mine.Get(), 48, 0x400 + 8, {});
  IDispatch* slot = mine.Get();
  // The slot needs its own reference, because a callee may release an in and out pointer and put
  // another in its place. Without this, such a release would take the reference that mine holds.
  slot->AddRef();
  ASSERT_EQ(Method(p, u"ReadEx", {Long(fLeft), Long(1), Variant::ByRef(VT_DISPATCH, &slot)}).hr, S_OK);
  EXPECT_EQ(slot, static_cast<IDispatch*>(mine.Get()));
  slot->Release();
  EXPECT_EQ(testing::RequestData(mine.Get(), 0), testing::Pattern(0x21));
  // Inside a by-reference VARIANT too.
  Variant held = read.value;
  // The object now sits one level deeper, in a variant that the argument points to. The same
  // memory has to be in it afterwards.
  EXPECT_EQ(Method(p, u"ReadEx", {Long(fLeft), Long(1), Variant::ByRef(VT_VARIANT, &held)}).hr, S_OK);
  EXPECT_EQ(held.punkVal, read.value.punkVal);

  auto whole = Method(p, u"Read", {Long(fLeft), Long(0)});
  EXPECT_EQ(whole.hr, S_OK) << whole.error;
  EXPECT_EQ(Method(p, u"SwitchToMemory", {Long(fLeft), Long(1)}).hr, S_OK);

  // A memory number beyond 16 bits is refused before the member runs: it
  // must not act on memory 1.
  const auto before = SimulatedHiPro::Instance().Calls();
  IDispatch* none = nullptr;
  // 65537 is 0x10001, so cutting it to 16 bits would leave 1, a memory number used above.
  EXPECT_EQ(Method(p, u"GetEmpty", {Long(fLeft), Long(65537)}).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(Method(p, u"Burn", {Long(fLeft), Long(65537), empty.value}).hr, DISP_E_OVERFLOW);
  // The lower end is covered too: -40000 lies below -32768 and would wrap to 25536.
  EXPECT_EQ(Method(p, u"Write", {Long(fLeft), Long(-40000), write.value}).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(Method(p, u"ReadEx", {Long(fLeft), Long(65537), Variant::ByRef(VT_DISPATCH, &none)}).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(Method(p, u"Read", {Long(fLeft), Long(65537)}).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(Method(p, u"SwitchToMemory", {Long(fLeft), Long(65537)}).hr, DISP_E_OVERFLOW);
  EXPECT_EQ(SimulatedHiPro::Instance().Calls(), before);

  // Failures are the direct call's, with its text.
  auto bad = Method(p, u"Burn", {Long(fLeft), Long(99), empty.value});
  // Drops any text left by the call by name, so the text taken after the direct Burn is that
  // call's own.
  com::TakeErrorDescription();
  EXPECT_EQ(bad.hr, programmer_->Burn(fLeft, 99, As<IMemory>(empty.value).Get(), VARIANT_FALSE));
  EXPECT_EQ(bad.error, com::TakeErrorDescription());
  // TearDown closes the programmer once more and ignores the result, so Close also runs here on
  // one already closed.
  EXPECT_EQ(Method(p, u"Close").hr, S_OK);
}

}  // namespace
}  // namespace kwo
