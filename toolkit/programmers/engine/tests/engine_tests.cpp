// The engine with a simulated box: identification over both protocols, Init,
// reading, writing and burning into the simulated processor's images,
// memory switching and the engine's own error ids.
#include <gtest/gtest.h>

#include "block_bits.h"
#include "controller_models.h"
#include "engine_fixture.h"

namespace kwo::testing {
namespace {

class EngineTest : public EngineFixture {};

TEST_F(EngineTest, IdentifiesKC101OverSdaAndOverI2C) {
  struct Case {
    const char* label;
    sim::BoxKind kind;
    bool askI2C;         // the ear is set to I2C before WhichChip
    bool chipSpeaksI2C;  // the part powers up on I2C
    bool idleAck;        // a single-wire part that acknowledges I2C
    SHORT hiProHighSpeed;
    bool endsOnI2C;
    bool headerless = false;  // I2C fetch replies without the D2 43 header (aligned)
  };
  const Case cases[] = {
      {"HI-PRO, single wire", sim::BoxKind::kHiPro, false, false, false, 0, false},
      {"card", sim::BoxKind::kCard, false, false, false, 0, false},
      {"USB, single wire", sim::BoxKind::kUsb, false, false, false, 0, false},
      {"USB I2C box, I2C part", sim::BoxKind::kUsbI2C, true, true, false, 0, true},
      {"HI-PRO I2C, single-wire part: falls back", sim::BoxKind::kHiPro, true, false, false, 0, false},
      {"HI-PRO I2C, part switched by the raw probe", sim::BoxKind::kHiPro, true, false, true, 0, true},
      {"HI-PRO I2C high speed", sim::BoxKind::kHiPro, true, true, false, -1, true},
      {"USB I2C box, part without reply header", sim::BoxKind::kUsbI2C, true, true, false, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Build(c.kind, c.chipSpeaksI2C, c.hiProHighSpeed);
    if (c.idleAck || c.headerless) {
      auto d = StandardKC101();
      d.speaksI2C = c.chipSpeaksI2C;
      d.i2cIdleAck = c.idleAck;
      d.i2cHeader = !c.headerless;
      wire->Attach(0, std::make_unique<sim::KC101Chip>(d));
    }
    ASSERT_EQ(engine->Open(0), S_OK);
    if (c.askI2C) {
      ASSERT_EQ(engine->SetProtocol(0, fI2C), S_OK);
    }
    com::ComPtr<IControllerInfo> info;
    ASSERT_EQ(engine->WhichChip(0, nullptr, info.Out()), S_OK) << Text();
    com::BStr name;
    info->get_Name(name.Out());
    EXPECT_EQ(name.View(), u"KC101");
    EXPECT_EQ(Chip(0).SpeaksI2C(), c.endsOnI2C);
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    EXPECT_EQ(Param(control.Get(), u"SerialID"), 123456);
    EXPECT_EQ(Param(control.Get(), u"HybridID"), 1);
    EXPECT_EQ(Param(control.Get(), u"ManID"), 7);
    EXPECT_EQ(Param(control.Get(), u"LibraryID"), 9);
    EXPECT_EQ(Param(control.Get(), u"ProductID"), 3);
    EXPECT_EQ(Param(control.Get(), u"ControllerVersion"), 5);
    // Over the single wire CRCs end and the part runs at the box's speed.
    EXPECT_EQ(Chip(0).CrcMode(), c.endsOnI2C);
    if (!c.endsOnI2C) {
      EXPECT_EQ(Chip(0).SdaBitRate(), c.kind == sim::BoxKind::kUsb ? 256000u : 16000u);
    }
    if (c.hiProHighSpeed == -1) {
      EXPECT_EQ(box->HighSpeedMode(), 0);
    }
    EXPECT_EQ(Chip(0).Quiet(), false);
  }
}

TEST_F(EngineTest, UnrecognisedOrMissingPartLeavesTheEarUnidentified) {
  ASSERT_EQ(engine->Open(0), S_OK);
  wire->Detach(1);
  com::ComPtr<IControllerInfo> info;
  EXPECT_EQ(engine->WhichChip(1, nullptr, info.Out()), QEL_E_DEVICESTATUS);
  EXPECT_EQ(Text(), "No device was detected.");
  EXPECT_EQ(engine->Model(1), nullptr);
  com::ComPtr<IMemory> memory;
  EXPECT_EQ(engine->Read(1, 0, memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotIdentified));
  // A forced name makes the model without asking the box.
  com::BStr forced(u"KC101");
  EXPECT_EQ(engine->WhichChip(1, forced.Get(), info.Out()), S_OK);
  EXPECT_NE(engine->Model(1), nullptr);
  com::BStr unknown(u"XX1");
  EXPECT_EQ(engine->WhichChip(1, unknown.Get(), info.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgUnknownController));
  EXPECT_EQ(engine->Model(1), nullptr);
}

TEST_F(EngineTest, ErrorIdsAndTexts) {
  com::ComPtr<IMemory> memory;
  LONG timing = 0;
  // Before Open: id 0 for every device operation.
  EXPECT_EQ(engine->Read(0, 0, memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotOpened));
  EXPECT_EQ(engine->Init(0, memory.Out(), &timing), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "The programming box has not been opened (using Open).");
  com::ComPtr<IControllerInfo> info;
  EXPECT_EQ(engine->WhichChip(0, nullptr, info.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotOpened));
  // An ear never identified: id 2; GetEmpty without a controller: id 4.
  ASSERT_EQ(engine->Open(0), S_OK);
  com::BStr kc101(u"KC101");
  com::ComPtr<IMemory> named;
  ASSERT_EQ(engine->GetEmpty(0, 0, kc101.Get(), named.Out()), S_OK);
  EXPECT_EQ(engine->Write(0, 0, named.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotIdentified));
  EXPECT_EQ(engine->SwitchToMemory(0, 0), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "The device for the specified ear has not been identified (using WhichChip).");
  EXPECT_EQ(engine->GetEmpty(0, 0, nullptr, memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "A controller must be specified.");
  // Identified but not initialised: the model's id 1 (reading the control memory is allowed).
  ASSERT_EQ(engine->WhichChip(0, nullptr, info.Out()), S_OK);
  EXPECT_EQ(engine->Read(0, 0, memory.Out()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
  EXPECT_EQ(engine->Write(0, 0, named.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
  // Every operation ended with the box's EndOperation.
  EXPECT_GE(box->EndOperations(), 7u);
}

TEST_F(EngineTest, ReadWriteAndBurnChangeExactlyTheRequestedImage) {
  Ready(0);
  Chip(0).NvPage(16 + 2) = {};  // memory 1 page 2 lies at page 18
  const auto nvBefore = Chip(0).NvImage();
  const auto ramBefore = Chip(0).RamImage();

  // Write page 2 to the registers (RAM, not per memory): only that RAM page changes.
  com::ComPtr<IMemory> m1 = Empty(0, 1);
  AddRequest(m1.Get(), 48, 512 + 8, false, Pattern(0x40));
  ASSERT_EQ(engine->Write(0, 1, m1.Get()), S_OK) << Text();
  auto ramExpected = ramBefore;
  std::copy_n(Pattern(0x40).begin(), 32, ramExpected[2].begin());
  EXPECT_EQ(Chip(0).RamImage(), ramExpected);
  EXPECT_EQ(Chip(0).NvImage(), nvBefore);
  EXPECT_FALSE(Chip(0).Quiet());  // QuietOn and QuietOff around register writes

  // Burn page 2 of memory 1 to ROM and registers: the registers bit is dropped,
  // only the memory's NV page changes.
  com::ComPtr<IMemory> burn = Empty(0, 1);
  AddRequest(burn.Get(), 48, 1536 + 8, false, Pattern(0x70));
  ASSERT_EQ(engine->Burn(0, 1, burn.Get(), VARIANT_TRUE), S_OK) << Text();
  auto nvExpected = nvBefore;
  std::copy_n(Pattern(0x70).begin(), 32, nvExpected[18].begin());
  EXPECT_EQ(Chip(0).NvImage(), nvExpected);
  EXPECT_EQ(Chip(0).RamImage(), ramExpected);
  EXPECT_EQ(Chip(0).CurrentMemory(), 1);  // a burn with register requests switches to the memory

  // Read it back through a request: the bytes land in the request.
  com::ComPtr<IMemory> read = Empty(0, 1);
  AddRequest(read.Get(), 48, 1024 + 8, false, {});
  IMemory* slot = read.Get();
  ASSERT_EQ(engine->ReadEx(0, 1, &slot), S_OK) << Text();
  EXPECT_EQ(RequestData(read.Get(), 0), Pattern(0x70));
  EXPECT_EQ(Param(read.Get(), u"Valid"), 1);

  // Absolute requests through memory -1, as the product library sends them.
  com::BStr kc101(u"KC101");
  com::ComPtr<IMemory> raw;
  ASSERT_EQ(engine->GetEmpty(0, 0, kc101.Get(), raw.Out()), S_OK);
  AddRequest(raw.Get(), 48, 1024 + 4 * 40, true, Pattern(0x11));
  ASSERT_EQ(engine->Write(0, -1, raw.Get()), S_OK) << Text();
  EXPECT_EQ(PageBytes(Chip(0).NvPage(40)), Pattern(0x11));
  com::ComPtr<IMemory> chipVersion;
  ASSERT_EQ(engine->GetEmpty(0, 0, kc101.Get(), chipVersion.Out()), S_OK);
  AddRequest(chipVersion.Get(), 176, 0xF400, true, {});
  slot = chipVersion.Get();
  ASSERT_EQ(engine->ReadEx(0, -1, &slot), S_OK) << Text();
  const auto serial = RequestData(chipVersion.Get(), 0);
  ASSERT_EQ(serial.size(), 32u);
  EXPECT_EQ(std::string(serial.begin(), serial.begin() + 6), "KC101A");
  EXPECT_EQ(serial[17], 40);
}

TEST_F(EngineTest, BurnOfValidFlagsAndTheControlMemory) {
  com::ComPtr<IMemory> control = Ready(0);
  // Memory 3 is invalid on the part; burning it valid sets its flag and switches to it.
  com::ComPtr<IMemory> m3 = Empty(0, 3);
  EXPECT_EQ(Param(m3.Get(), u"Valid"), 1);
  ASSERT_EQ(engine->Burn(0, 3, m3.Get(), VARIANT_FALSE), S_OK) << Text();
  EXPECT_TRUE(Chip(0).Valid(3));
  EXPECT_EQ(Chip(0).CurrentMemory(), 3);

  // The control memory: the identity block is rewritten from the parameters.
  SetParameter(control.Get(), u"ProductID", 77);
  SetParameter(control.Get(), u"LibraryID", 1234);
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), S_OK) << Text();
  com::ComPtr<IMemory> again;
  ASSERT_EQ(engine->Read(0, 4, again.Out()), S_OK) << Text();
  EXPECT_EQ(Param(again.Get(), u"ProductID"), 77);
  EXPECT_EQ(Param(again.Get(), u"LibraryID"), 1234);
  EXPECT_EQ(GetBits(Chip(0).NvPage(63).data(), 241, 248), 0xADu);  // the identity marker

  // A serial number the part does not have reads back differently: id 8 after the write.
  SetParameter(control.Get(), u"SerialID", 999);
  EXPECT_EQ(engine->Burn(0, 4, control.Get(), VARIANT_TRUE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), "Burn verification failed.  The settings were not correctly programmed into the device.");
}

TEST_F(EngineTest, BurnVerifyOfRequestsCatchesAPartThatDoesNotTake) {
  Ready(0);
  Chip(0).SetNonVolatileStuck(true);
  com::ComPtr<IMemory> m0 = Empty(0, 0);
  AddRequest(m0.Get(), 48, 1024, false, Pattern(0x21));
  EXPECT_EQ(engine->Burn(0, 0, m0.Get(), VARIANT_TRUE), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgBurnVerifyFailed));
  // Without verification the same burn reports success.
  EXPECT_EQ(engine->Burn(0, 0, m0.Get(), VARIANT_FALSE), S_OK);
}

TEST_F(EngineTest, SwitchToMemory) {
  Ready(0);
  struct Case {
    SHORT memory;
    HRESULT hr;
    int message;  // -1: none
  };
  const Case cases[] = {
      {0, S_OK, -1},
      {2, S_OK, -1},
      {3, QEL_E_DEVICE, kMsgMemoryNotValid},
      {4, QEL_E_PROGRAMMER, kMsgMemoryOutOfRange},
      {7, QEL_E_PROGRAMMER, kMsgMemoryOutOfRange},
  };
  for (const Case& c : cases) {
    const int before = Chip(0).CurrentMemory();
    EXPECT_EQ(engine->SwitchToMemory(0, c.memory), c.hr) << c.memory;
    if (c.message >= 0) {
      EXPECT_EQ(Text(), Message(c.message));
      EXPECT_EQ(Chip(0).CurrentMemory(), before);
    } else {
      EXPECT_EQ(Chip(0).CurrentMemory(), c.memory);
    }
  }
  EXPECT_EQ(Message(kMsgMemoryNotValid), "The memory must be valid to be able to switch to it.");
}

TEST_F(EngineTest, SixMemoryPartSwitchesToFourAndFive) {
  auto d = StandardKC101();
  d.extraMemories = 1;
  d.valid = {true, true, true, true, true, false};
  wire->Attach(0, std::make_unique<sim::KC101Chip>(d));
  Ready(0);
  EXPECT_EQ(engine->Model(0)->GetSwitchableMemoryCount(), 6);
  EXPECT_EQ(engine->SwitchToMemory(0, 4), S_OK);
  EXPECT_EQ(Chip(0).CurrentMemory(), 4);
  EXPECT_EQ(engine->SwitchToMemory(0, 5), QEL_E_DEVICE);
  EXPECT_EQ(engine->SwitchToMemory(0, 6), QEL_E_PROGRAMMER);
}

TEST_F(EngineTest, SpacesOperationsByTheModelsPauses) {
  Ready(0);
  Ready(1);
  clock.Advance(1000);
  clock.ResetSlept();
  LONG t = 0;
  ASSERT_EQ(engine->Timing(1, &t), S_OK);  // same ear, long after: no gap
  EXPECT_EQ(clock.Slept(), 0u);
  ASSERT_EQ(engine->Timing(1, &t), S_OK);  // same ear at once: 50 ms
  EXPECT_EQ(clock.Slept(), 50u);
  clock.ResetSlept();
  ASSERT_EQ(engine->Timing(0, &t), S_OK);  // the other ear: 100 ms
  EXPECT_EQ(clock.Slept(), 100u);
  EXPECT_EQ(box->FamilyCode(0), 8);
}

// The structure check the validating models run before Write and Burn.
TEST_F(EngineTest, ValidateMemoryChecksNumberTypeAndRows) {
  ASSERT_EQ(engine->Open(0), S_OK);
  com::BStr kc101(u"KC101");
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(engine->WhichChip(0, kc101.Get(), info.Out()), S_OK);
  auto named = [&](const char16_t* controller, SHORT memory) {
    com::BStr name(controller);
    com::ComPtr<IMemory> m;
    EXPECT_EQ(engine->GetEmpty(0, memory, name.Get(), m.Out()), S_OK);
    return m;
  };
  struct Case {
    const char* label;
    SHORT memory;
    com::ComPtr<IMemory> values;
    HRESULT hr;
    int message;  // -1: none
  };
  const Case cases[] = {
      {"raw mode, nothing looked at", 100, nullptr, S_OK, -1},
      {"negative, nothing looked at", -1, nullptr, S_OK, -1},
      {"memory count", 5, named(u"KC101", 0), QEL_E_PROGRAMMER, kMsgMemoryOutOfRange},
      {"settings memory", 1, named(u"KC101", 2), S_OK, -1},
      {"control memory", 4, named(u"KC101", 4), S_OK, -1},
      {"type differs", 0, named(u"KC101", 4), QEL_E_PROGRAMMER, kMsgWrongStructure},
      {"a row is missing", 4, named(u"KC152", 4), QEL_E_PROGRAMMER, kMsgWrongStructure},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine->ValidateMemory(0, c.memory, c.values.Get()), c.hr) << c.label;
    if (c.message >= 0) {
      EXPECT_EQ(Text(), Message(c.message)) << c.label;
    }
  }
}

TEST_F(EngineTest, OptionsAndStoredNumber) {
  VARIANT_BOOL v = 0;
  EXPECT_EQ(engine->get_CheckSerialID(&v), S_OK);
  EXPECT_EQ(v, VARIANT_TRUE);
  engine->put_CheckSerialID(1);  // only -1 counts as true
  engine->get_CheckSerialID(&v);
  EXPECT_EQ(v, VARIANT_FALSE);
  engine->get_EnableQuietMode(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  engine->get_EnableBypassDuringRead(&v);
  EXPECT_EQ(v, VARIANT_FALSE);
  engine->put_EnableBypassDuringRead(VARIANT_TRUE);
  engine->get_EnableBypassDuringRead(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  engine->put_StoredNumber(SHORT(-2));
  LONG n = 0;
  engine->get_StoredNumber(&n);
  EXPECT_EQ(n, -2);
}

TEST_F(EngineTest, InstallLocationCheck) {
  struct Case {
    std::string folder, module;
    HRESULT hr;
  };
  const Case cases[] = {
      {"/opt/Quorix/QEL", "/opt/quorix/qel/KwoTest.so", S_OK},
      {"/opt/quorix/qel/", "/opt/quorix/qel/KwoTest.so", S_OK},
      {"/opt/quorix/qel", "/home/user/KwoTest.so", QEL_E_LOCATION},
      {"", "/opt/quorix/qel/KwoTest.so", QEL_E_LOCATION},
  };
  for (const Case& c : cases) {
    EngineSetup setup;
    setup.progId = u"KwoTest.Programmer";
    setup.clock = &clock;
    setup.models = kwo::StandardControllerModels();
    setup.locations = [&](std::string* folder, std::string* module) {
      *folder = c.folder;
      *module = c.module;
      return S_OK;
    };
    CProgrammerEngine located(*box, setup);
    EXPECT_EQ(located.SetCoreConnection(core.Get(), false), c.hr) << c.module;
    if (FAILED(c.hr)) {
      EXPECT_EQ(Text(), Message(kMsgInstallLocation));
      com::ComPtr<IControllers> none;
      located.GetControllers(none.Out());
      EXPECT_FALSE(none);
    }
  }
}

}  // namespace
}  // namespace kwo::testing
