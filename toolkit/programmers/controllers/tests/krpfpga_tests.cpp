// KRPFPGA model against a scripted chip: eleven registers read and written
// whole; the register length is the whole transfer, command byte included.
#include "kwo/testing/scripted_chip.h"

namespace kwo::testing {
namespace {

class KRPFPGATest : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    Force(u"KRPFPGA");
  }
  // Init with one read of register `initRegister` (register 10: 20 bits).
  void Initialise() {
    com::ComPtr<IMemory> control = Empty(4);
    AddRequest(control.Get(), 0, 10, true);
    box.Exchange("95", 8, 20, "00 12 30");
    ASSERT_EQ(InitInto(control.Get()), S_OK) << Text();
    EXPECT_EQ(ToHex(RequestData(control.Get(), 0)), "00 12 30" + Repeat("00", 61));
    ExpectScriptDone();
    box.ClearLog();
  }
};

// The bits on the wire: 8 command bits inside each register's length.
TEST_F(KRPFPGATest, RegisterTransfersCountTheCommandByte) {
  Initialise();
  const struct {
    LONG bits;
    const char* read;
    const char* write;
  } registers[] = {{256, "81", "80"}, {126, "83", "82"}, {165, "85", "84"}, {98, "87", "86"},
                   {204, "89", "88"}, {204, "8B", "8A"}, {246, "8D", "8C"}, {246, "8F", "8E"},
                   {158, "91", "90"}, {45, "93", "92"},  {20, "95", "94"}};
  for (LONG r = 0; r < 11; ++r) {
    SCOPED_TRACE(r);
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), 0, r, true);
    box.Exchange(registers[r].read, 8, registers[r].bits, "5A");
    ASSERT_EQ(ReadInto(0, memory.Get()), S_OK) << Text();
    EXPECT_EQ(RequestData(memory.Get(), 0).size(), 64u);

    // A write drives every bit: the command byte, then the data bits that fit.
    com::ComPtr<IMemory> write = Empty(0);
    const std::vector<BYTE> data(64, 0xA5);
    AddRequest(write.Get(), 0x7FFF, r, false, data);  // Address and AbsoluteAddress do not matter
    std::vector<BYTE> frame((std::size_t(registers[r].bits) + 7) / 8, 0xA5);
    frame[0] = Hex(registers[r].write)[0];
    if (registers[r].bits % 8) frame.back() &= BYTE(0xFF << (8 - registers[r].bits % 8));
    box.Program(ToHex(frame), 8, registers[r].bits, "", 0, 6);
    ASSERT_EQ(engine->Burn(0, 0, write.Get(), -1), S_OK) << Text();
    ExpectScriptDone();
  }
  // Register 9: 45 bits in all, 37 of them after the command byte.
  EXPECT_EQ(box.Log()[18], "X 93 /8/45");
}

TEST_F(KRPFPGATest, UnknownRegisterIsRefusedWithoutTransfer) {
  Initialise();
  for (LONG subAddress : {11, -1}) {
    SCOPED_TRACE(subAddress);
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), 0, subAddress, true, {1, 2, 3});
    EXPECT_EQ(ReadInto(0, memory.Get()), QEL_E_PROGRAMMER);
    EXPECT_EQ(Text(), Message(kMsgInvalidAddress));
    EXPECT_EQ(engine->Write(0, 0, memory.Get()), QEL_E_PROGRAMMER);
    EXPECT_EQ(Text(), Message(kMsgInvalidAddress));
  }
  // A good request before the bad one still goes out.
  com::ComPtr<IMemory> memory = Empty(0);
  AddRequest(memory.Get(), 0, 10, true, {0xAB, 0xCD});
  AddRequest(memory.Get(), 0, 11, true, {0xAB, 0xCD});
  box.Program("94 AB C0", 8, 20, "", 0, 6);
  EXPECT_EQ(engine->Write(0, 0, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgInvalidAddress));
  ExpectScriptDone();
}

TEST_F(KRPFPGATest, NothingToSendSendsNothing) {
  Initialise();
  com::ComPtr<IMemory> memory = Empty(2);
  EXPECT_EQ(engine->Write(0, 2, memory.Get()), S_OK) << Text();
  EXPECT_EQ(engine->Burn(0, 2, memory.Get(), -1), S_OK) << Text();
  EXPECT_EQ(engine->SwitchToMemory(0, 3), S_OK) << Text();
  EXPECT_TRUE(box.Log().empty());
}

TEST_F(KRPFPGATest, SettingsNeedInit) {
  com::ComPtr<IMemory> memory = Empty(1);
  AddRequest(memory.Get(), 0, 10, true);
  EXPECT_EQ(ReadInto(1, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
  EXPECT_EQ(engine->Write(0, 1, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
  EXPECT_TRUE(box.Log().empty());
}

// The model moves register bits only: it looks up no parameter at all.
TEST_F(KRPFPGATest, ParameterNamesAreLayoutRows) {
  com::ComPtr<RecordingParameters> recorder;
  com::ComPtr<IMemory> control = Recording(4, &recorder);
  ASSERT_EQ(InitInto(control.Get()), S_OK) << Text();
  com::ComPtr<IMemory> settings = Recording(1, &recorder);
  AddRequest(settings.Get(), 0, 10, true);
  box.Exchange("95", 8, 20, "");
  ASSERT_EQ(ReadInto(1, settings.Get()), S_OK) << Text();
  EXPECT_TRUE(recorder->Names().empty());
  ExpectScriptDone();
}

}  // namespace
}  // namespace kwo::testing
