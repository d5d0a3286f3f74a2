// An engine on a simulated box with a simulated KC155 or KC152 on ear 0, a
// recorder of every transfer in between, a core made in process and a clock
// that never really waits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/com.h"
#include "controller_models.h"
#include "paramaccess/paramaccess.h"
#include "programmer_engine.h"
#include "qel/qel_core.h"
#include "simulated_box.h"

namespace kwo::testing {

// A box that records every transfer and hands it on.
class TransferLog final : public CProgrammingBox {
 public:
  // The bytes and bit counts of one call. A timing measurement carries no data, so its `sent` is
  // empty and both counts are 0.
  struct Transfer {
    char kind;  // 'X' ExchangeBits, 'P' ProgramBits, 'T' MeasureTiming
    std::vector<BYTE> sent;
    LONG bitsSent = 0, bitsAll = 0;
    // The first three bytes: the frame's header.
    std::vector<BYTE> Header() const { return {sent.begin(), sent.begin() + std::min<std::size_t>(3, sent.size())}; }
  };
  // Keeps only a reference, so the wrapped box must outlive the log.
  explicit TransferLog(CProgrammingBox& inner) : inner_(inner) {}
  // Grows until a test clears it, which tests do just before the step whose frames they want to
  // examine.
  std::vector<Transfer> log;
  // Headers of every frame sent since the log was last cleared.
  bool Sent(const std::vector<BYTE>& header) const {
    // Whole vectors are compared, so `header` must hold exactly three bytes to match a normal
    // frame. A frame shorter than that yields a shorter header and cannot equal a three-byte one.
    for (const Transfer& t : log)
      if (t.kind != 'T' && t.Header() == header) return true;
    return false;
  }

  // Plain forwards leave no entry, and that includes ReadBits and the I2C calls. Sent() therefore
  // knows only of ExchangeBits and ProgramBits.
  HRESULT GetTopSpeed(LONG* s) override { return inner_.GetTopSpeed(s); }
  HRESULT GetPauseAfterWrite(BYTE* p) override { return inner_.GetPauseAfterWrite(p); }
  HRESULT ResetSettings(ICore* c) override { return inner_.ResetSettings(c); }
  HRESULT Open(LONG h) override { return inner_.Open(h); }
  HRESULT Close() override { return inner_.Close(); }
  HRESULT SelectSide(LONG e) override { return inner_.SelectSide(e); }
  HRESULT MeasureTiming(LONG e, LONG* t) override {
    // Logged before the call goes on, here and in the two transfers below, so a transfer that
    // fails is still on record.
    log.push_back({'T', {}, 0, 0});
    return inner_.MeasureTiming(e, t);
  }
  HRESULT ReadBits(LONG e, BYTE* r, LONG b) override { return inner_.ReadBits(e, r, b); }
  HRESULT SetTiming(LONG e, LONG f) override { return inner_.SetTiming(e, f); }
  HRESULT ExchangeBits(LONG e, const BYTE* s, BYTE* r, LONG sent, LONG all) override {
    // Bits round up to whole bytes: 24 bits give (24 + 7) / 8 = 3 bytes, 25 bits give 4. Copying
    // is needed because the caller's buffer may be reused after the call.
    log.push_back({'X', {s, s + (sent + 7) / 8}, sent, all});
    return inner_.ExchangeBits(e, s, r, sent, all);
  }
  HRESULT ProgramBits(LONG e, const BYTE* s, BYTE* r, LONG sent, LONG all, BYTE f, LONG k) override {
    log.push_back({'P', {s, s + (all + 7) / 8}, sent, all});
    return inner_.ProgramBits(e, s, r, sent, all, f, k);
  }
  HRESULT EndOperation() override { return inner_.EndOperation(); }
  HRESULT GetI2CSupported(VARIANT_BOOL* s) override { return inner_.GetI2CSupported(s); }
  HRESULT SetProtocol(LONG e, LONG p) override { return inner_.SetProtocol(e, p); }
  HRESULT GetProtocol(LONG e, LONG* p) override { return inner_.GetProtocol(e, p); }
  HRESULT GetHighSpeedSupported(SHORT* s) override { return inner_.GetHighSpeedSupported(s); }
  HRESULT I2CRead(LONG e, BYTE* d, LONG n) override { return inner_.I2CRead(e, d, n); }
  HRESULT I2CWrite(LONG e, const BYTE* d, LONG n) override { return inner_.I2CWrite(e, d, n); }
  HRESULT SetI2CAddress(BYTE a) override { return inner_.SetI2CAddress(a); }
  HRESULT SetHighSpeedMode(SHORT m) override { return inner_.SetHighSpeedMode(m); }
  HRESULT SetI2CTimeout(LONG ms) override { return inner_.SetI2CTimeout(ms); }
  HRESULT GetRawProbeSupported(SHORT* s) override { return inner_.GetRawProbeSupported(s); }
  HRESULT GetHighSpeedIndex(LONG* i) override { return inner_.GetHighSpeedIndex(i); }

 private:
  CProgrammingBox& inner_;
};

// A parameter collection that notes every name looked up in it.
class NameRecorder final : public com::Object<NameRecorder, IParameters> {
 public:
  explicit NameRecorder(IParameters* inner) : inner_(inner) {}
  HRESULT get_Count(LONG* rval) override { return inner_->get_Count(rval); }
  HRESULT get_Item(VARIANT* index, IParameter** rval) override {
    // Noted before the lookup, so a name the collection lacks is recorded too. The layout test
    // depends on that to find wrong names. Lookups by a numeric index are passed on without a
    // note.
    if (index && index->vt == VT_BSTR) names.emplace_back(com::View(index->bstrVal));
    return inner_->get_Item(index, rval);
  }
  HRESULT get__NewEnum(IUnknown** rval) override { return inner_->get__NewEnum(rval); }
  std::vector<std::u16string> names;

 private:
  com::ComPtr<IParameters> inner_;
};

// Calls run from the engine through the log and the box to the wire and its chip. Each layer uses
// the next one down, which fixes the order of building and of destruction.
class SimulatedPartFixture : public ::testing::Test {
 protected:
  // A new wire, box and engine with `chip` on ear 0.
  void Build(std::unique_ptr<sim::SimulatedChip> chip, sim::BoxKind kind = sim::BoxKind::kHiPro, LONG topSpeed = 0) {
    // Users go before what they use: the engine holds the log, the log refers to the box and the
    // box to the wire. The old wire is replaced only once nothing uses it.
    engine.reset();
    log.reset();
    box.reset();
    wire = std::make_unique<sim::SimulatedWire>();
    // The wire owns the chip from here on; tests reach it again through wire->Chip(0).
    wire->Attach(0, std::move(chip));
    sim::SimulatedBoxOptions options;
    options.kind = kind;
    options.topSpeed = topSpeed;
    options.source = u"KwoTest.Programmer";
    box = std::make_unique<sim::SimulatedBox>(*wire, options);
    log = std::make_unique<TransferLog>(*box);
    EngineSetup setup;
    setup.progId = u"KwoTest.Programmer";
    setup.moduleFileName = u"KWOTEST.DLL";
    // The clock is shared by all engines a test builds, so slept time adds up across Build calls
    // unless the test resets it.
    setup.clock = &clock;
    setup.models = StandardControllerModels();
    engine = std::make_unique<CProgrammerEngine>(*log, setup);
    // Made once and kept when a test calls Build again. A failed ASSERT here leaves only Build,
    // and the calling test carries on.
    if (!core) {
      ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
    }
    ASSERT_EQ(engine->SetCoreConnection(core.Get(), true), S_OK);
    ASSERT_EQ(engine->Open(0), S_OK);
    com::TakeErrorDescription();  // what tearing down the last set-up left
  }
  void TearDown() override {
    // Destroying the engine may itself leave an error description, so that is taken afterwards and
    // cannot show up in the next test.
    engine.reset();
    com::TakeErrorDescription();
  }

  // Identifies ear 0 by asking the part, as the fitting program does.
  std::u16string Identify() {
    com::ComPtr<IControllerInfo> info;
    EXPECT_EQ(engine->WhichChip(0, nullptr, info.Out()), S_OK) << Text();
    com::BStr name;
    // With no info the name stays empty, so a failed identification returns an empty string.
    if (info) info->get_Name(name.Out());
    return std::u16string(name.View());
  }
  // Identifies and initialises ear 0; the control memory comes back.
  com::ComPtr<IMemory> Ready() {
    Identify();
    com::ComPtr<IMemory> control;
    // A failed Init is reported but does not stop the test, so the returned pointer may then be
    // null.
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    return control;
  }

  com::ComPtr<IMemory> Empty(SHORT memory) {
    com::ComPtr<IMemory> m;
    EXPECT_EQ(engine->GetEmpty(0, memory, nullptr, m.Out()), S_OK) << Text();
    return m;
  }
  // A memory of that number whose parameters note the names looked up.
  com::ComPtr<IMemory> Recorded(SHORT memory, com::ComPtr<NameRecorder>* recorder) {
    // The parameters of an ordinary empty memory are wrapped, then a second memory is made around
    // the wrapper with the same controller info and type. Build must have made the core by then.
    com::ComPtr<IMemory> plain = Empty(memory);
    com::ComPtr<IParameters> parameters;
    plain->get_Parameters(parameters.Out());
    *recorder = com::Make<NameRecorder>(parameters.Get());
    com::ComPtr<IControllerInfo> info;
    plain->get_ControllerInfo(info.Out());
    MemoryConstants type = fResistor;
    plain->get_Type(&type);
    com::ComPtr<IMemory> m;
    EXPECT_EQ(core->CreateMemory(info.Get(), recorder->Get(), type, m.Out()), S_OK);
    return m;
  }
  HRESULT ReadInto(SHORT memoryNo, IMemory* memory) {
    // ReadEx takes the address of a memory pointer. Passing a local copy lets it fill the caller's
    // memory while the caller's own pointer stays unchanged.
    IMemory* slot = memory;
    return engine->ReadEx(0, memoryNo, &slot);
  }
  HRESULT InitInto(IMemory* control) {
    IMemory* slot = control;
    LONG timing = 0;
    return engine->InitEx(0, &slot, &timing);
  }

  // The memory must support IMemory2, as the converted pointer is used unchecked.
  static com::ComPtr<IRequests> RequestsOf(IMemory* memory) {
    com::ComPtr<IRequests> requests;
    com::ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out());
    return requests;
  }
  // Without data the request gets length 0 and a null pointer, which is how the tests form read
  // requests.
  static void AddRequest(IMemory* memory, LONG address, LONG subAddress, bool absolute, std::vector<BYTE> data = {}) {
    ASSERT_EQ(RequestsOf(memory)->AddRequest(address, subAddress, absolute ? VARIANT_TRUE : VARIANT_FALSE,
                                             LONG(data.size()), data.empty() ? nullptr : data.data()),
              S_OK);
  }
  static std::vector<BYTE> RequestData(IMemory* memory, LONG index) {
    com::ComPtr<IRequest> request;
    EXPECT_EQ(RequestsOf(memory)->get_Item(index, request.Out()), S_OK);
    std::vector<BYTE> data(512);
    // Stays 0 if the request is missing, so the result is then empty. Otherwise the 512-byte
    // buffer is cut to the length reported, such as 3 for a raw three-byte frame.
    LONG actual = 0;
    if (request) request->GetData(512, data.data(), &actual);
    data.resize(std::size_t(actual));
    return data;
  }
  static LONG Param(IMemory* memory, const char16_t* name) {
    com::ComPtr<IParameters> parameters;
    memory->get_Parameters(parameters.Out());
    return qel::GetParamValue(parameters.Get(), name);
  }
  // Changes the memory object only; the part sees the value when a test burns that memory.
  static void SetParam(IMemory* memory, const char16_t* name, LONG value) {
    com::ComPtr<IParameters> parameters;
    memory->get_Parameters(parameters.Out());
    qel::SetParamValue(parameters.Get(), name, value);
  }
  // The names of a memory's layout rows.
  std::vector<std::u16string> LayoutNames(SHORT memory) {
    const MemoryLayout* layout = nullptr;
    EXPECT_EQ(engine->Model(0)->GetMemoryLayout(memory, 0, &layout), S_OK);
    std::vector<std::u16string> names;
    // A null layout gives an empty list.
    for (LONG i = 0; layout && i < layout->count; ++i) names.emplace_back(layout->rows[i].name);
    return names;
  }

  // Taking the description also clears it, so call this once per failure and keep the result if it
  // is needed twice.
  static std::string Text() { return com::TakeErrorDescription(); }
  static std::string Message(int id) { return com::ToUtf8(ProgrammerMessageText(id)); }

  // A 32-byte page whose bytes are seed, seed + 1, ...
  static std::vector<BYTE> Pattern(BYTE seed, std::size_t count = 32) {
    std::vector<BYTE> bytes(count);
    // The cast wraps past 255: seed 0xF0 gives 0xFF at index 15 and 0x00 at index 16.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = BYTE(seed + i);
    return bytes;
  }

  // Members are destroyed in reverse order, so the clock, which the engine holds by pointer, goes
  // last.
  ManualDeviceClock clock;
  com::ComPtr<ICore> core;
  std::unique_ptr<sim::SimulatedWire> wire;
  std::unique_ptr<sim::SimulatedBox> box;
  std::unique_ptr<TransferLog> log;
  std::unique_ptr<CProgrammerEngine> engine;
};

}  // namespace kwo::testing
