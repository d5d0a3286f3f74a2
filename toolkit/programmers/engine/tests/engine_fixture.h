// An engine on a simulated box with a simulated KC101 on each ear, a core
// made in process and a clock that never really waits.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/com.h"
#include "controller_models.h"
#include "kc101_chip.h"
#include "paramaccess/paramaccess.h"
#include "programmer_engine.h"
#include "qel/qel_core.h"
#include "simulated_box.h"

namespace kwo::testing {

// Memories 0 to 2 start valid and 3 to 5 invalid, so tests can count on a switch to memory 3 being
// refused until it has been burned valid.
inline sim::ProcessorDescription StandardKC101(std::uint32_t serial = 123456) {
  sim::ProcessorDescription d;
  d.serial = serial;
  d.hybrid = 1;
  d.manufacturer = 7;
  d.library = 9;
  d.product = 3;
  d.controllerVersion = 5;
  d.valid = {true, true, true, false, false, false};
  return d;
}

// A 32-byte page whose bytes are seed, seed + 1, ...
inline std::vector<BYTE> Pattern(BYTE seed) {
  std::vector<BYTE> bytes(32);
  // The cast keeps the low eight bits, so a seed above 0xE0 wraps past 0xFF to 0 within the page.
  for (int i = 0; i < 32; ++i) bytes[std::size_t(i)] = BYTE(seed + i);
  return bytes;
}

// Returns a copy, so a page saved before an operation keeps its old bytes, and it compares
// directly with a Pattern.
inline std::vector<BYTE> PageBytes(const sim::KC101Chip::Page& page) { return {page.begin(), page.end()}; }

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { Build(sim::BoxKind::kHiPro); }

  // Rebuilds box, chips and engine for a box kind.
  void Build(sim::BoxKind kind, bool chipsSpeakI2C = false, SHORT hiProHighSpeed = 0) {
    // The engine holds a reference to the box and the box one to the wire, so they go in that
    // order before the wire is replaced.
    engine.reset();
    box.reset();
    wire = std::make_unique<sim::SimulatedWire>();
    sim::SimulatedBoxOptions options;
    options.kind = kind;
    options.source = u"KwoTest.Programmer";
    options.hiProHighSpeed = hiProHighSpeed;
    box = std::make_unique<sim::SimulatedBox>(*wire, options);
    for (int ear = 0; ear < 2; ++ear) {
      // Ear 0 gets serial 123456 and ear 1 gets 123457, so the two parts can be told apart.
      auto d = StandardKC101(123456 + std::uint32_t(ear));
      d.speaksI2C = chipsSpeakI2C;
      wire->Attach(ear, std::make_unique<sim::KC101Chip>(d));
    }
    EngineSetup setup;
    setup.progId = u"KwoTest.Programmer";
    setup.moduleFileName = u"KWOTEST.DLL";
    setup.clock = &clock;
    setup.models = kwo::StandardControllerModels();
    engine = std::make_unique<CProgrammerEngine>(*box, setup);
    // The core is made once and outlives rebuilds; only the wire, box and engine are new.
    if (!core) {
      ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
    }
    ASSERT_EQ(engine->SetCoreConnection(core.Get(), true), S_OK);
  }

  // The cast is unchecked: the ear must hold a KC101Chip. Take the reference again after attaching
  // another part.
  sim::KC101Chip& Chip(int ear) { return *static_cast<sim::KC101Chip*>(wire->Chip(ear)); }

  // Open, identify and initialise an ear; the control memory comes back.
  com::ComPtr<IMemory> Ready(LONG ear) {
    com::ComPtr<IMemory> control;
    // Opens only when needed, so a test may open and choose a protocol first, or ready both ears
    // in turn.
    if (!engine->IsOpen()) {
      EXPECT_EQ(engine->Open(0), S_OK);
    }
    com::ComPtr<IControllerInfo> info;
    EXPECT_EQ(engine->WhichChip(ear, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
    LONG timing = 0;
    EXPECT_EQ(engine->Init(ear, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
    return control;
  }

  com::ComPtr<IMemory> Empty(LONG ear, SHORT memory) {
    com::ComPtr<IMemory> m;
    // With no controller name the ear's identified model decides the layout, so WhichChip must
    // have succeeded before.
    EXPECT_EQ(engine->GetEmpty(ear, memory, nullptr, m.Out()), S_OK) << com::TakeErrorDescription();
    return m;
  }

  static com::ComPtr<IRequests> RequestsOf(IMemory* memory) {
    com::ComPtr<IRequests> requests;
    com::ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out());
    return requests;
  }

  // Empty data makes a read request that the engine fills. Relative page p uses 512 + 4p for
  // registers, 1024 + 4p for non-volatile pages and 1536 + 4p for both.
  static void AddRequest(IMemory* memory, LONG address, LONG subAddress, bool absolute, std::vector<BYTE> data) {
    ASSERT_EQ(RequestsOf(memory)->AddRequest(address, subAddress, absolute ? VARIANT_TRUE : VARIANT_FALSE,
                                             LONG(data.size()), data.empty() ? nullptr : data.data()),
              S_OK);
  }

  static std::vector<BYTE> RequestData(IMemory* memory, LONG index) {
    com::ComPtr<IRequest> request;
    EXPECT_EQ(RequestsOf(memory)->get_Item(index, request.Out()), S_OK);
    std::vector<BYTE> data(512);
    LONG actual = 0;
    request->GetData(512, data.data(), &actual);
    // Cuts the buffer to the count reported; a count left at 0 gives an empty vector.
    data.resize(std::size_t(actual));
    return data;
  }

  static LONG Param(IMemory* memory, const char16_t* name) {
    com::ComPtr<IParameters> parameters;
    memory->get_Parameters(parameters.Out());
    return qel::GetParamValue(parameters.Get(), name);
  }
  static void SetParameter(IMemory* memory, const char16_t* name, LONG value) {
    com::ComPtr<IParameters> parameters;
    memory->get_Parameters(parameters.Out());
    qel::SetParamValue(parameters.Get(), name, value);
  }

  // The failure's HRESULT and its text, taken from the thread.
  static std::string Text() { return com::TakeErrorDescription(); }
  // Converts the table's UTF-16 text to UTF-8 so that it compares with Text().
  static std::string Message(int id) { return com::ToUtf8(ProgrammerMessageText(id)); }

  // Members are destroyed in reverse order, so the engine goes before the box, wire and clock it
  // works with.
  ManualDeviceClock clock;
  com::ComPtr<ICore> core;
  std::unique_ptr<sim::SimulatedWire> wire;
  std::unique_ptr<sim::SimulatedBox> box;
  std::unique_ptr<CProgrammerEngine> engine;
};

}  // namespace kwo::testing
