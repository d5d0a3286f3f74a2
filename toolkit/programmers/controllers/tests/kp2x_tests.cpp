// KP23, KP22 and KR02 models against a scripted chip: command bytes, bit
// counts, reversed fields, programming pulses, reply ids and resistance lists.
#include <set>

#include "qel/lists.h"
#include "kwo/testing/scripted_chip.h"

namespace kwo::testing {
namespace {

struct ParamValue {
  const char16_t* name;
  LONG value;
};

class ResistorTest : public ControllerFixture {
 protected:
  void ExpectParams(IMemory* memory, std::initializer_list<ParamValue> values) {
    for (const auto& v : values) EXPECT_EQ(Param(memory, v.name), v.value) << com::ToUtf8(v.name);
  }
  void SetParams(IMemory* memory, std::initializer_list<ParamValue> values) {
    for (const auto& v : values) SetParam(memory, v.name, v.value);
  }
  // EXPECT is used because GoogleTest's fatal assertions need a function returning void. The
  // timing and the control read must be queued before this call, and frames for later steps after
  // it, since ExpectScriptDone runs here.
  com::ComPtr<IMemory> Init() {
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    ExpectScriptDone();
    return control;
  }
  // The engine call is passed as the first argument, so it has finished before the body runs and
  // Text() belongs to it.
  void ExpectFailure(HRESULT hr, HRESULT expected, int message) {
    EXPECT_EQ(hr, expected);
    EXPECT_EQ(Text(), Message(message));
  }
};

// KP23 control: MS 1, SO 0, ManID 0x55, HybridCode 9, DeviceID 0x2ABCDE, Valid 1.
constexpr const char* kKP23Control = "35 AA CD 57 9B D0";
// KP23 settings: R1 to R6 = 1 to 6, R7 24 (open), R8 17, S 1, Valid 1.
constexpr const char* kKP23Settings = "84 C2 A6 1C 70";

// The 44 bits are 8 for the command and 36 of data, cut high bit first into 1, 1, 7, 4, 22 and 1
// bits. AA CD starts 1 0 1010101 1001, which gives MS 1, SO 0, ManID 0x55 and HybridCode 9.
TEST_F(ResistorTest, KP23InitReadsTheControlMemory) {
  Force(u"KP23");
  box.Timing();
  box.Exchange("1A", 8, 44, kKP23Control);
  com::ComPtr<IMemory> control = Init();
  ExpectParams(control.Get(),
               {{u"MS", 1}, {u"SO", 0}, {u"ManID", 0x55}, {u"HybridCode", 9}, {u"DeviceID", 0x2ABCDE}, {u"Valid", 1}});
  EXPECT_EQ(box.Timings(), std::vector<LONG>{3});
}

// Settings fields travel low bit first, unlike the control memory. 84 C2 A6 is 1000 0100 1100 0010
// 1010 0110, each four bits read backwards as 1 to 6; then 00011 is 24, 10001 is 17, and S and
// Valid take the last two bits.
TEST_F(ResistorTest, KP23SettingsFrames) {
  Force(u"KP23");
  box.Timing();
  box.Exchange("1A", 8, 44, kKP23Control);
  Init();
  com::ComPtr<IMemory> memory = Empty(1);
  box.Exchange("4A", 8, 44, std::string("35 ") + kKP23Settings);
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  ExpectParams(memory.Get(), {{u"R1", 1},
                              {u"R2", 2},
                              {u"R3", 3},
                              {u"R4", 4},
                              {u"R5", 5},
                              {u"R6", 6},
                              {u"R7", 24},
                              {u"R8", 17},
                              {u"S", 1},
                              {u"Valid", 1}});
  // Index 24 of R7 is an open setting.
  com::ComPtr<IParameters> parameters;
  memory->get_Parameters(parameters.Out());
  com::Variant name = com::Variant::Str(u"R7");
  com::ComPtr<IParameter> r7;
  ASSERT_EQ(parameters->get_Item(&name, r7.Out()), S_OK);
  com::ComPtr<IValueList> list;
  ASSERT_EQ(r7->get_List(list.Out()), S_OK);
  DOUBLE kOhms = 0;
  ASSERT_EQ(list->get_Item(24, &kOhms), S_OK);
  EXPECT_EQ(kOhms, 1000000.0);

  // A burn sets the top bit of the command, 0x4A becoming 0xCA, while a write keeps 0x4A. The
  // fifth argument is 1 for a burn and 0 for a write, and the 3 is the timing Init settled on.
  box.Program(std::string("CA ") + kKP23Settings, 8, 44, "35", 1, 3);
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), 0), S_OK) << Text();
  box.Program(std::string("4A ") + kKP23Settings, 8, 44, "35", 0, 3);
  ASSERT_EQ(engine->Write(0, 1, memory.Get()), S_OK) << Text();
  ExpectScriptDone();
}

TEST_F(ResistorTest, KP23StorageMemory) {
  Force(u"KP23");
  box.Timing();
  box.Exchange("1A", 8, 44, kKP23Control);
  Init();
  com::ComPtr<IMemory> memory = Empty(5);
  // BE EF is the 16-bit XB and AB CD E the 20-bit SerialID, high bit first; the last nibble only
  // pads the byte.
  box.Exchange("5A", 8, 44, "35 BE EF AB CD E0");
  ASSERT_EQ(ReadInto(5, memory.Get()), S_OK) << Text();
  ExpectParams(memory.Get(), {{u"XB", 0xBEEF}, {u"SerialID", 0xABCDE}});
  ExpectScriptDone();
}

// Switching is a read of the memory: the part makes it active.
TEST_F(ResistorTest, KP23SwitchIsARead) {
  Force(u"KP23");
  box.Timing();
  box.Exchange("1A", 8, 44, kKP23Control);
  Init();
  // The high nibble is the memory number as three reversed bits: 2 is 010 both ways and gives
  // 0x2A, while 3 is 011, reversed 110, and gives 0x6A. The reply id decides the outcome, 0x35
  // accepted and 0x34 refused.
  box.Exchange("2A", 8, 44, "35");
  EXPECT_EQ(engine->SwitchToMemory(0, 2), S_OK) << Text();
  box.Exchange("6A", 8, 44, "34");
  ExpectFailure(engine->SwitchToMemory(0, 3), QEL_E_DEVICESTATUS, kMsgNotSameModel);
  ExpectScriptDone();
}

// Three cases read before Init, and the last asks for memory 6 after it. Both kinds return
// QEL_E_LOCATION, so the message is what tells them apart.
TEST_F(ResistorTest, NotInitialisedOrOutOfRange) {
  const struct {
    const char16_t* controller;
    SHORT memory;
    bool init;
  } cases[] = {{u"KP23", 1, false}, {u"KP22", 1, false}, {u"KR02", 0, false}, {u"KP23", 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(com::ToUtf8(c.controller));
    Force(c.controller);
    if (c.init) {
      box.Timing();
      box.Exchange("1A", 8, 44, kKP23Control);
      Init();
    }
    // Drops Init's own frames, so that an empty log later proves the read was refused before a
    // frame went out.
    box.ClearLog();
    com::ComPtr<IMemory> memory = Empty(0);
    ExpectFailure(ReadInto(c.memory, memory.Get()), QEL_E_LOCATION, c.init ? kMsgMemoryOutOfRange : kMsgNotInitialized);
    EXPECT_TRUE(box.Log().empty());
  }
}

TEST_F(ResistorTest, KP22Frames) {
  Force(u"KP22");
  box.Timing();
  box.Exchange("06", 8, 23, "09 B7 4A");  // ManID 0x2D, chip bits around it
  com::ComPtr<IMemory> control = Init();
  EXPECT_EQ(Param(control.Get(), u"ManID"), 0x2D);
  EXPECT_EQ(box.Timings(), std::vector<LONG>{2});

  // Settings: S 1, R1 to R6 = 1 to 6, R7 31, R8 15, read in 42 bits.
  com::ComPtr<IMemory> memory = Empty(1);
  // High bit first here: one bit for S, six groups of four from 0001 to 0110, then 11111 and 1111,
  // 34 bits after the id.
  box.Exchange("16", 8, 42, "09 89 1A 2B 7F C0");
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  ExpectParams(
      memory.Get(),
      {{u"S", 1}, {u"R1", 1}, {u"R2", 2}, {u"R3", 3}, {u"R4", 4}, {u"R5", 5}, {u"R6", 6}, {u"R7", 31}, {u"R8", 15}});
  // A burn measures the timing first and programs with 0xD6; a write with 0x96.
  box.Timing();
  box.Program("D6 89 1A 2B 7F C0", 8, 42, "09", 1, 2);
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), 0), S_OK) << Text();
  box.Program("96 89 1A 2B 7F C0", 8, 42, "09", 0, 2);
  ASSERT_EQ(engine->Write(0, 1, memory.Get()), S_OK) << Text();

  // The control memory keeps the chip's bits around "ManID".
  SetParam(control.Get(), u"ManID", 0x12);
  // The write reads the memory first to get the bits outside ManID, which is the top six bits of
  // the first byte. B7 is 101101 and 11; with 0x12, 010010, and the same 11 it becomes 4B, and 4A
  // goes back unchanged.
  box.Exchange("06", 8, 23, "09 B7 4A");
  box.Program("86 4B 4A", 8, 23, "09", 0, 2);
  ASSERT_EQ(engine->Write(0, 0, control.Get()), S_OK) << Text();
  ExpectScriptDone();
}

// KR02 control: id 0x80, Baud 2, MSS 1, raw manufacturer byte 0xA6, DeviceID 0x1234.
constexpr const char* kKR02Control = "08 07 A6 2C 49";

// A request is 12 bits: a nibble with the memory number reversed, then an eight-bit key. The
// control read uses 0x7F, the inverse of its id 0x80. The other memories use the inverse of the
// raw manufacturer byte, ~0xA6 = 0x59, while ManID is that byte reversed, 0x65.
TEST_F(ResistorTest, KR02InitTakesTheAddressKey) {
  Force(u"KR02");
  box.Timing();
  box.Exchange("17 F0", 12, 40, kKR02Control);
  // Init measures the timing again after the control read, so this has to be queued before Init
  // runs.
  box.Timing();
  clock.ResetSlept();
  com::ComPtr<IMemory> control = Init();
  ExpectParams(control.Get(), {{u"Baud", 2}, {u"MSS", 1}, {u"ManID", 0x65}, {u"DeviceID", 0x1234}});
  EXPECT_GE(clock.Slept(), 103u);

  // Memory 2: 0, the memory reversed, the key (~0xA6); the reply id is 0xA6.
  com::ComPtr<IMemory> memory = Empty(2);
  // 2 is the memory and 59 the key. The reply is offset by a nibble: 0A 69 holds a leading 0, the
  // id A6 and the first data nibble, 9.
  box.Exchange("25 90", 12, 40, "0A 69 30 A1 8B");
  ASSERT_EQ(ReadInto(2, memory.Get()), S_OK) << Text();
  ExpectParams(
      memory.Get(),
      {{u"S1", 1}, {u"S2", 0}, {u"R1", 1}, {u"R2", 2}, {u"R3", 3}, {u"R4", 4}, {u"R5", 20}, {u"R6", 6}, {u"Valid", 1}});
  box.Program("A5 99 30 A1 8B", 12, 40, "0A 60", 1, 1);
  ASSERT_EQ(engine->Burn(0, 2, memory.Get(), 0), S_OK) << Text();
  box.Exchange("25 90", 12, 40, "0A 50");
  ExpectFailure(ReadInto(2, memory.Get()), QEL_E_DEVICESTATUS, kMsgNotSameModel);

  // The control memory burns as 0x97, then measures the timing again.
  box.Program("97 F6 A6 2C 49", 12, 40, "08 00", 1, 1);
  box.Timing();
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), 0), S_OK) << Text();
  ExpectScriptDone();
}

// One timing is queued, not two: Init stops at the wrong id before its second measurement.
TEST_F(ResistorTest, KR02WrongControlIdFailsInit) {
  Force(u"KR02");
  box.Timing();
  box.Exchange("17 F0", 12, 40, "08 17 A6 2C 49");  // id 0x81
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ExpectFailure(engine->Init(0, control.Out(), &timing), QEL_E_DEVICESTATUS, kMsgNotSameModel);
  EXPECT_FALSE(Model().initialised());
  ExpectScriptDone();
}

// Each case reads a memory and burns it back, so names used in decoding and in encoding both reach
// the recorder. They must be among the layout's rows, but a row that is not used does not fail the
// test.
TEST_F(ResistorTest, ParameterNamesAreLayoutRows) {
  struct Case {
    const char16_t* controller;
    const char* initRequest;
    LONG initBits[2];
    const char* initReply;
    SHORT memory;
    const char* request;
    LONG bits[2];
    const char* reply;
    const char* program;
  } cases[] = {
      {u"KP23", "1A", {8, 44}, kKP23Control, 4, "1A", {8, 44}, kKP23Control, "9A AA CD 57 9B D0"},
      {u"KP23", "1A", {8, 44}, kKP23Control, 1, "4A", {8, 44}, "35 84 C2 A6 1C 70", "CA 84 C2 A6 1C 70"},
      {u"KP23", "1A", {8, 44}, kKP23Control, 5, "5A", {8, 44}, "35 BE EF AB CD E0", "DA BE EF AB CD E0"},
      {u"KP22", "06", {8, 23}, "09 B7 4A", 1, "16", {8, 42}, "09 89 1A 2B 7F C0", "D6 89 1A 2B 7F C0"},
      {u"KR02", "17 F0", {12, 40}, kKR02Control, 2, "25 90", {12, 40}, "0A 69 30 A1 8B", "A5 99 30 A1 8B"},
      {u"KR02", "17 F0", {12, 40}, kKR02Control, 4, "17 F0", {12, 40}, kKR02Control, "97 F6 A6 2C 49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(com::ToUtf8(c.controller) + " memory " + std::to_string(c.memory));
    Force(c.controller);
    const bool kr02 = std::u16string_view(c.controller) == u"KR02";
    const bool kp22 = std::u16string_view(c.controller) == u"KP22";
    box.Timing();
    box.Exchange(c.initRequest, c.initBits[0], c.initBits[1], c.initReply);
    if (kr02) box.Timing();
    Init();

    com::ComPtr<RecordingParameters> recorder;
    com::ComPtr<IMemory> memory = Recording(c.memory, &recorder);
    box.Exchange(c.request, c.bits[0], c.bits[1], c.reply);
    ASSERT_EQ(ReadInto(c.memory, memory.Get()), S_OK) << Text();
    // The models measure timing at different points of a burn: KP22 before it, KR02 after burning
    // memory 4, KP23 not at all.
    if (kp22) box.Timing();
    box.Program(c.program, c.bits[0], c.bits[1], c.reply, 1, kr02 ? 1 : kp22 ? 2 : 3);
    if (kr02 && c.memory == 4) box.Timing();
    ASSERT_EQ(engine->Burn(0, c.memory, memory.Get(), 0), S_OK) << Text();
    ExpectScriptDone();

    const MemoryLayout* layout = FindMemoryLayout(Model().controllerClass(), c.memory, 0);
    std::set<std::u16string> allowed;
    for (LONG i = 0; i < layout->count; ++i) allowed.insert(layout->rows[i].name);
    // With no names recorded, the loop below would pass without checking anything.
    ASSERT_FALSE(recorder->Names().empty());
    for (const auto& name : recorder->Names()) EXPECT_TRUE(allowed.count(name)) << com::ToUtf8(name);
  }
}

}  // namespace
}  // namespace kwo::testing
