// KRP1 and KC150 models against a scripted chip: golden frames, the control
// block, group sizes, link speed, quiet and bypass brackets with their closing
// steps, write and burn rules, hybrid refusals, verification and switching.
#include <set>

#include "kwo/testing/scripted_chip.h"

namespace kwo::testing {
namespace {

// These three bytes come back while the three header bytes go out, so Reply puts them ahead of the
// data. A wrong first byte is enough to fail an operation with kMsgNotSameModel, as the 00 22 22
// cases show.
constexpr const char* kAck = "D2 22 22";
// Status: byte 2 (reversed) names memory 1 current; byte 3 gives controller version 2.
constexpr const char* kStatus = "FF 00 80 08";
// Reversed, byte 3 is 0x08 here and 0x10 in kStatus, which is 1 and 2 counted from bit 3. Memory 1
// is current in both.
constexpr const char* kStatusVersion1 = "FF 00 80 10";
// Control block on the wire (each byte reversed): CurrentTrim 5, BaudRate 2,
// MSS 0; BatteryTrim 2, OscTrim 17; chip byte 0x55; serial 0x01020304; hybrid
// 3; manufacturer 7; library 0x1234, version 0x0102, product 0x0456; byte 15
// 0xAD; IsKC157; chip bytes 0x88.
constexpr const char* kBlockHead = "2A 8A 55 80 40 C0 20";
// Bytes 8 to 16 of the block; kBlockHead holds 0 to 6 and the hybrid is byte 7. Bits are reversed
// within a byte, but the bytes of a value keep their order: 48 2C is 0x1234.
constexpr const char* kBlockTail = "E0 48 2C 80 40 20 6A B5 01";
// Bytes 17 to 31, which brings the block to 7 + 1 + 9 + 15 = 32. Repeat puts a space before each
// byte, so none is added when joining.
const std::string kChipTail = Repeat("88", 15);
// The hybrid is given as it looks on the wire: C0 is 11000000, reversed 3, and 60 is 6.
std::string Block(const char* hybrid = "C0", const char* head = kBlockHead) {
  return std::string(head) + " " + hybrid + " " + kBlockTail + kChipTail;
}
// The serial-check read (group 0 at 0): bytes 3-6 carry the serial, reversed.
constexpr const char* kSerialGroup = "00 00 00 80 40 C0 20 00";

std::string Reply(std::string_view data = "") { return std::string(kAck) + " " + std::string(data); }

class KRP1Test : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    Force(u"KRP1");
  }

  // A header is six command bits, the address low bit first, and a closing D. 0A 80 0D is 000010,
  // then 101 and zeros: command 2 at address 5. Memory m adds m x 2048, seen in the third byte as
  // 4D for memory 1 and 2D for memory 2. The length is 24 bits plus 8 per data byte.
  ScriptedChip& Read(const std::string& header, LONG bytes, std::string_view data = "") {
    return box.Exchange(header, 24, 24 + 8 * bytes, Reply(data));
  }
  // A write adds 0x20 to the group and a burn 0x10, before the shift by two bits: group 7 is read
  // as 1C, written as 9C and burned as 5C.
  ScriptedChip& Write(const std::string& header, LONG bytes, std::string_view reply = kAck) {
    return box.Program(header, 24, 24 + 8 * bytes, reply);
  }

  // Frames are queued in the order Init sends them: timing, status, an optional speed change,
  // control block. A speed change needs a second timing, since it alters the link the first one
  // measured.
  void ScriptInit(const std::string& status = kStatus, const std::string& block = Block(),
                  const char* speedWrite = nullptr) {
    box.Timing();
    Read("0C 00 0D", 4, status);
    if (speedWrite) {
      Write(std::string("8C 00 0D ") + speedWrite, 2);
      box.Timing();
    }
    Read("10 00 0D", 32, block);
  }

  // The serial check is switched off after Init so that tests need not queue a group 0 read before
  // their operations. The log is cleared so that an empty one later proves a request was refused
  // before a frame went out.
  com::ComPtr<IMemory> Initialised(const std::string& status = kStatus, const std::string& block = Block()) {
    ScriptInit(status, block);
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    ExpectScriptDone();
    EXPECT_EQ(engine->put_CheckSerialID(0), S_OK);
    box.ClearLog();
    return control;
  }

  // The message is compared too, because several different refusals share QEL_E_PROGRAMMER.
  void ExpectFailure(HRESULT hr, HRESULT expected, int message) {
    EXPECT_EQ(hr, expected);
    EXPECT_EQ(Text(), Message(message));
  }
};

// Byte 0, 2A, is 0x54 reversed: MSS 0 in bit 0, BaudRate 2 in bits 1-3, CurrentTrim 5 in the high
// nibble. Byte 1 is 0x51, or 010 10001: BatteryTrim 2 and OscTrim 17. Byte 15, 0xAD, has
// ADCurrentTrim 5 in its low three bits and five one-bit flags above, from MemChangeTone up to
// MemDOnly. ControllerVersion comes from the status, not from the block.
TEST_F(KRP1Test, InitDecodesTheControlBlock) {
  ScriptInit();
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
  ExpectScriptDone();
  const struct {
    const char16_t* name;
    LONG value;
  } expected[] = {
      {u"MSS", 0},           {u"BaudRate", 2},       {u"CurrentTrim", 5},        {u"OscTrim", 17},
      {u"BatteryTrim", 2},   {u"Invalid", 0},        {u"SerialID", 0x01020304},  {u"HybridID", 3},
      {u"ManID", 7},         {u"LibraryID", 0x1234}, {u"LibraryVer", 0x0102},    {u"ProductID", 0x0456},
      {u"ADCurrentTrim", 5}, {u"MemChangeTone", 1},  {u"MemChangeMultiBeep", 0}, {u"PORTone", 1},
      {u"P3Switch", 0},      {u"MemDOnly", 1},       {u"ControllerVersion", 2},  {u"IsKC157", 1},
  };
  for (const auto& e : expected) EXPECT_EQ(Param(control.Get(), e.name), e.value) << com::ToUtf8(e.name);
  EXPECT_EQ(box.Timings(), std::vector<LONG>{4});
}

// Slow boxes leave the chip's speed; faster ones write the code, reversed, into bits 4-6.
TEST_F(KRP1Test, InitLinkSpeed) {
  // The code rises by one per doubling, from 3 at 32000 to 7 at 512000, and stays at 7 above that.
  // Code 3 is 011, reversed 110; with the other bits of status byte 0 left at 1 this gives EF.
  // 31999 and 32000 pin the threshold.
  const struct {
    LONG top;
    const char* write;
  } cases[] = {{16000, nullptr},  {31999, nullptr},  {32000, "EF 00"},  {64000, "9F 00"},
               {128000, "DF 00"}, {256000, "BF 00"}, {512000, "FF 00"}, {2000000, "FF 00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    Force(u"KRP1");
    box.topSpeed = c.top;
    ScriptInit(kStatus, Block(), c.write);
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    ExpectScriptDone();
  }
}

// Byte 7 of group 8 decides between the two names, after the raw replies C2 and 00 22 00. It is
// shown as on the wire, so 60 stands for 0x06 and 06 for 0x60. The detected model must also become
// the engine's own, not just appear in the returned info.
TEST_F(KRP1Test, WhichChipTellsAKRP1FromAKC150) {
  const struct {
    const char* byte7;
    const char16_t* name;
  } cases[] = {{"60", u"KRP1"}, {"06", u"KC150"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(com::ToUtf8(c.name));
    box.Timing();
    box.Read(8, "C2");
    box.Read(24, "00 22 00");
    box.Timing();
    Read("20 00 0D", 16, std::string("00 00 00 00 00 00 00 ") + c.byte7);
    com::ComPtr<IControllerInfo> info;
    ASSERT_EQ(engine->WhichChip(0, nullptr, info.Out()), S_OK) << Text();
    ExpectScriptDone();
    com::BStr name;
    info->get_Name(name.Out());
    EXPECT_EQ(com::ViewToNul(name.Get()), std::u16string_view(c.name));
    EXPECT_EQ(Model().GetName(), std::u16string_view(c.name));
  }
}

// With memory number -1 and an absolute request, the request's own frame is the only one expected.
// The result buffer has 64 bytes whatever the group, with zeros after the bytes read.
TEST_F(KRP1Test, ReadGroupSizes) {
  Initialised();
  for (LONG group = 0; group < 16; ++group) {
    SCOPED_TRACE(group);
    // Indexed by group. A 0 marks groups 1, 5, 9 and 13, which cannot be read and are refused with
    // no frame sent.
    const LONG sizes[16] = {8, 0, 8, 4, 32, 0, 32, 1, 16, 0, 16, 4, 64, 0, 64, 1};
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), group, 0, true);
    box.ClearLog();
    if (sizes[group]) {
      Read(ToHex({BYTE(group << 2)}) + " 00 0D", sizes[group], Repeat("5A", int(sizes[group])));
      ASSERT_EQ(ReadInto(-1, memory.Get()), S_OK) << Text();
      std::vector<BYTE> expected(64, 0);
      std::fill_n(expected.begin(), sizes[group], BYTE(0x5A));
      EXPECT_EQ(RequestData(memory.Get(), 0), expected);
    } else {
      ExpectFailure(ReadInto(-1, memory.Get()), QEL_E_PROGRAMMER, kMsgInvalidAddress);
      EXPECT_TRUE(box.Log().empty());
    }
    ExpectScriptDone();
  }
}

// These are the write commands of groups 0, 4, 8 and 12. Groups 8 and 12 do go out in other tests
// under their burn commands, 0x18 and 0x1C.
TEST_F(KRP1Test, BurnOnlyGroupsAreNotWritten) {
  Initialised();
  for (LONG command : {0x20, 0x24, 0x28, 0x2C}) {
    SCOPED_TRACE(command);
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), command, 0, true, Hex(Repeat("00", 16)));
    ExpectFailure(engine->Write(0, -1, memory.Get()), QEL_E_LOCATION, kMsgBurnOnlyAddress);
    EXPECT_TRUE(box.Log().empty());
  }
}

// A relative request is placed by its settings memory. Neither -1, nor 4, the control memory, nor
// 100 supplies one, so the read is refused before a frame is sent.
TEST_F(KRP1Test, RelativeRequestsNeedASettingsMemory) {
  Initialised();
  for (SHORT memoryNo : {SHORT(-1), SHORT(4), SHORT(100)}) {
    SCOPED_TRACE(memoryNo);
    com::ComPtr<IMemory> memory = Empty(memoryNo == 4 ? 4 : 0);
    AddRequest(memory.Get(), 3, 0, false);
    ExpectFailure(ReadInto(memoryNo, memory.Get()), QEL_E_PROGRAMMER, kMsgNeedAbsoluteAddress);
    EXPECT_TRUE(box.Log().empty());
  }
}

// With the check on, a burn reads group 0 and compares the serial with the one from Init. The last
// serial byte is A0, reversed 5, instead of 20, reversed 4, so the burn ends there and no burn
// frame is queued.
TEST_F(KRP1Test, SerialCheckComesFirst) {
  Initialised();
  ASSERT_EQ(engine->put_CheckSerialID(-1), S_OK);
  Read("00 00 0D", 8, "00 00 00 80 40 C0 A0 00");  // serial 0x01020305
  com::ComPtr<IMemory> memory = Empty(1);
  ExpectFailure(engine->Burn(0, 1, memory.Get(), 0), QEL_E_PROGRAMMER, kMsgNewDevice);
  ExpectScriptDone();
}

TEST_F(KRP1Test, QuietReadSavesAndRestoresTheAudioState) {
  Initialised();
  com::ComPtr<IMemory> memory = Empty(1);
  AddRequest(memory.Get(), 2, 5, false);  // group 2 at 5: a quiet request
  // The quiet byte is the audio state with the high nibble set and bit 1 cleared: 0x36 gives 0xF4.
  // It goes out twice here; QuietClosingOnEveryPath starts from 0x30, with bit 1 already clear,
  // and sends 0xF0 once.
  Read("1C 00 0D", 1, "36");              // audio state, bit 1 set:
  Write("9C 00 0D F4", 1);                // quiet byte written twice
  Write("9C 00 0D F4", 1);
  Write("96 C0 0D", 0);  // bypass on
  Read("0A 80 0D", 8, "01 02 03 04 05 06 07 08");
  Read("00 10 4D", 8, "01");  // "Valid" of memory 1
  Write("16 C0 0D", 0);       // bypass off
  Write("9C 00 0D 36", 1);    // the audio state back, written
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  ExpectScriptDone();
  EXPECT_EQ(Param(memory.Get(), u"Valid"), 1);
  EXPECT_EQ(ToHex(RequestData(memory.Get(), 0)), "01 02 03 04 05 06 07 08" + Repeat("00", 56));
}

// Quiet mode adds no frames unless a request is quiet. The bypass pair appears when the read
// option is on, or when a quiet request runs with quiet mode off; in that case no audio state is
// saved or restored.
TEST_F(KRP1Test, BypassBracketsByOption) {
  const struct {
    const char* name;
    VARIANT_BOOL quietMode;
    VARIANT_BOOL bypassDuringRead;
    bool quietRequest;
    bool bypass;
  } cases[] = {
      {"no option", -1, 0, false, false},
      {"bypass during read", -1, -1, false, true},
      {"quiet request without quiet mode", 0, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    // The option may still be set from the case before, and ScriptInit queues no bypass frames, so
    // it is cleared ahead of Init and given the case's value afterwards.
    engine->put_EnableBypassDuringRead(0);
    Initialised();
    engine->put_EnableQuietMode(c.quietMode);
    engine->put_EnableBypassDuringRead(c.bypassDuringRead);
    com::ComPtr<IMemory> memory = Empty(2);
    if (c.quietRequest) AddRequest(memory.Get(), 6, 1, true);
    if (c.bypass) Write("96 C0 0D", 0);
    if (c.quietRequest) Read("1A 00 0D", 32);  // group 6 at 1
    Read("00 10 2D", 8, "00");                 // "Valid" of memory 2
    if (c.bypass) Write("16 C0 0D", 0);
    ASSERT_EQ(ReadInto(2, memory.Get()), S_OK) << Text();
    ExpectScriptDone();
    EXPECT_EQ(Param(memory.Get(), u"Valid"), 0);
  }
}

// After QuietOn, the audio state always goes back: on success the saved byte
// (a group-7 request may have replaced it) is burned; after a failure the
// byte read at the start is written, never burned, and bypass ends last.
TEST_F(KRP1Test, QuietClosingOnEveryPath) {
  const struct {
    const char* name;
    const char* requestReply;
    const char* bypassOffReply;
    bool restoreFails;  // the box fails the audio state's restore
    int message;
  } cases[] = {
      {"success", kAck, kAck, false, -1},
      {"failed request", "00 00 00", kAck, false, kMsgNotSameModel},
      {"failed closing step", kAck, "00 22 22", false, kMsgNotSameModel},
      {"both closing steps fail: the first is reported", kAck, "00 22 22", true, kMsgNotSameModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    Initialised();
    com::ComPtr<IMemory> memory = Empty(1);
    // This request has no frame of its own. Its 0x5A takes the place of the saved state and is
    // burned by the closing step; if another request fails first, it is dropped and the 0x30 read
    // at the start is written.
    AddRequest(memory.Get(), 7, 0, false, {0x5A});                          // replaces the saved byte
    AddRequest(memory.Get(), 2, 5, false, Hex("01 02 03 04 05 06 07 08"));  // quiet request
    Read("1C 00 0D", 1, "30");
    Write("9C 00 0D F0", 1);
    Write("96 C0 0D", 0);
    Write("60 10 4D B1 C0 40 40 C0 00 80 80 40 40 40 00 00 00 00 00", 16);  // "Valid" burned
    Read("0C 00 0D", 4, kStatus);                                           // memory 1 is current
    Write("4A 80 0D 01 02 03 04 05 06 07 08", 8, c.requestReply);           // burn group 2 at 5
    // There are two closing orders. Once the requests have succeeded, bypass ends first and the
    // state is burned next, even if ending bypass failed. After a failed request the state is
    // written back first.
    if (c.message < 0 || std::string(c.bypassOffReply) != kAck) {
      Write("16 C0 0D", 0, c.bypassOffReply);
      Write("5C 00 0D 5A", 1);
      if (c.restoreFails) box.Failing();
    } else {
      Write("9C 00 0D 30", 1);
      Write("16 C0 0D", 0);
    }
    const HRESULT hr = engine->Burn(0, 1, memory.Get(), 0);
    if (c.message < 0)
      EXPECT_EQ(hr, S_OK) << Text();
    else
      ExpectFailure(hr, QEL_E_PROGRAMMER, c.message);
    ExpectScriptDone();
  }
}

// Command 0x29 at address 0, A4 00 0D, goes out before and after a version 1 burn. The closing one
// is due even when the "Valid" burn between them fails, and that failure is still what the caller
// gets.
TEST_F(KRP1Test, Version1BurnIsBracketed) {
  for (const char* validReply : {kAck, "00 00 00"}) {
    SCOPED_TRACE(validReply);
    Force(u"KRP1");
    Initialised(kStatusVersion1);
    com::ComPtr<IMemory> memory = Empty(1);
    Write("A4 00 0D", 0);
    Write("60 10 4D D1 C0 40 40 C0 00 80 80 40 00 00 00 00 00 00 00", 16, validReply);
    if (std::string(validReply) == kAck) Read("0C 00 0D", 4, kStatusVersion1);  // switch: already current
    Write("A4 00 0D", 0);
    const HRESULT hr = engine->Burn(0, 1, memory.Get(), 0);
    if (std::string(validReply) == kAck)
      EXPECT_EQ(hr, S_OK) << Text();
    else
      ExpectFailure(hr, QEL_E_PROGRAMMER, kMsgNotSameModel);
    ExpectScriptDone();
  }
}

// Controller version 1 takes group 12's 64 bytes with byte 32 last, however
// few the request gives, and burns group 14 as 0x2E unless a request of the
// same burn has a SubAddress above 31; version 2 sends both as given.
TEST_F(KRP1Test, Version1ReordersGroup12AndBurnsGroup14As2E) {
  // Byte n has the value n, which makes the move visible: in the reordered text 21 follows 1F, and
  // 20 stands at the end.
  std::string counting;
  for (int i = 0; i < 64; ++i) counting += ToHex(std::vector<BYTE>{BYTE(i)}) + (i < 63 ? " " : "");
  const std::string reordered =
      ToHex(Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 "
                "18 19 1A 1B 1C 1D 1E 1F 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F "
                "30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 20"));
  // Four bytes are filled up to 64 with zeros. Byte 32 is then a zero like its neighbours, so this
  // case shows the padding but not the move.
  const std::string shortPadded = "01 02 03 04 " + Repeat("00", 60);
  struct Request {
    LONG address, subAddress;
    bool absolute;
    std::string data;
  };
  // Group 14 sent as 0x2E starts with 0x2E x 4 = B8, and as the plain burn command 0x1E with 78.
  // In the last case SubAddress 40 is above 31, so version 1 keeps 78 as well.
  const struct {
    const char* name;
    bool version1;
    SHORT memoryNo;
    std::vector<Request> requests;
    std::vector<std::string> frames;  // the requests' frames, in order
  } cases[] = {
      {"group 12 on version 1", true, -1, {{0x1C, 0x40, true, counting}}, {"70 08 0D " + reordered}},
      {"a short group 12 on version 1", true, -1, {{0x1C, 0x40, true, "01 02 03 04"}}, {"70 08 0D " + shortPadded}},
      {"group 12 on version 2", false, -1, {{0x1C, 0x40, true, counting}}, {"70 08 0D " + counting}},
      {"group 14 on version 1", true, 0, {{14, 20, false, "01 02"}}, {"B8 A0 0D 01 02"}},
      {"group 14 on version 2", false, 0, {{14, 20, false, "01 02"}}, {"78 A0 0D 01 02"}},
      {"group 14 beside a SubAddress above 31",
       true,
       0,
       {{14, 20, false, "01 02"}, {3, 40, false, "01 02 03 04"}},
       {"78 A0 0D 01 02", "4C 50 0D 01 02 03 04"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    Initialised(c.version1 ? kStatusVersion1 : kStatus);
    com::ComPtr<IMemory> memory = Empty(c.memoryNo < 0 ? 0 : c.memoryNo);
    for (const Request& r : c.requests) AddRequest(memory.Get(), r.address, r.subAddress, r.absolute, Hex(r.data));
    // The expected order is the opening bracket, "Valid" if a settings memory is named, the
    // requests in turn, and the closing bracket. With memory number -1 only the requests are
    // burned.
    if (c.version1) Write("A4 00 0D", 0);
    if (c.memoryNo == 0)  // "Valid" burned, in each version's pattern
      Write(c.version1 ? "60 10 0D D1 C0 40 40 C0 00 80 80 40 00 00 00 00 00 00 00"
                       : "60 10 0D B1 C0 40 40 C0 00 80 80 40 40 40 00 00 00 00 00",
            16);
    // The text includes three header bytes, which are not data: B8 A0 0D 01 02 has five bytes, two
    // of them data.
    for (const std::string& frame : c.frames) Write(frame, LONG(Hex(frame).size()) - 3);
    if (c.version1) Write("A4 00 0D", 0);
    EXPECT_EQ(engine->Burn(0, c.memoryNo, memory.Get(), 0), S_OK) << Text();
    ExpectScriptDone();
  }
}

// The limit depends on the operation: 3 may be written but not burned, and 7 may not be written.
TEST_F(KRP1Test, BaudRateLimits) {
  const struct {
    LONG baud;
    bool burn;
    HRESULT hr;
    int message;
  } cases[] = {{7, false, QEL_E_PROGRAMMER, kMsgWriteBaudRate},
               {3, true, QEL_E_PROGRAMMER, kMsgBurnBaudRate},
               {3, false, S_OK, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    Force(u"KRP1");
    com::ComPtr<IMemory> control = Initialised();
    SetParam(control.Get(), u"BaudRate", c.baud);
    if (SUCCEEDED(c.hr)) {
      // A write of the control memory reads the block first. BaudRate 3 is 011, reversed 110 in
      // bits 4-6, which turns 2A into 6A. The timing is measured again between the two writes
      // because the first can change the link speed.
      Read("10 00 0D", 32, Block());
      Write("8C 00 0D 6A 8A", 2);  // bytes 0-1 with BaudRate 3
      box.Timing();
      Write("84 00 0D B5", 1);  // byte 15
    }
    const HRESULT hr = c.burn ? engine->Burn(0, 4, control.Get(), 0) : engine->Write(0, 4, control.Get());
    if (SUCCEEDED(c.hr))
      EXPECT_EQ(hr, S_OK) << Text();
    else
      ExpectFailure(hr, c.hr, c.message);
    ExpectScriptDone();
  }
}

// The burned block keeps the chip's bytes 2 and 17-31, and on hybrid 6 byte 7.
TEST_F(KRP1Test, BurningTheControlBlock) {
  // Product 0x0457 changes byte 14 alone, from 6A to EA, which is 0x56 to 0x57 reversed. In the
  // second case HybridID is set to 9, yet byte 7 goes out as 60, the 6 read from the part.
  const struct {
    const char* name;
    const char* partHybrid;
    LONG newProduct;
    const char* burned;  // null: nothing changed, nothing burned
  } cases[] = {
      {"product changed", "C0", 0x0457, "2A 8A 55 80 40 C0 20 C0 E0 48 2C 80 40 20 EA B5 01"},
      {"hybrid 6 keeps its id", "60", 0x0457, "2A 8A 55 80 40 C0 20 60 E0 48 2C 80 40 20 EA B5 01"},
      {"unchanged", "C0", 0x0456, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    com::ComPtr<IMemory> control = Initialised(kStatus, Block(c.partHybrid));
    SetParam(control.Get(), u"ProductID", c.newProduct);
    if (std::string(c.partHybrid) == "60") SetParam(control.Get(), u"HybridID", 9);
    // This fresh read supplies the bytes to keep, and the comparison that leaves an unchanged
    // block unburned.
    Read("10 00 0D", 32, Block(c.partHybrid));
    if (c.burned) Write(std::string("50 00 0D ") + c.burned + kChipTail, 32);
    EXPECT_EQ(engine->Burn(0, 4, control.Get(), 0), S_OK) << Text();
    ExpectScriptDone();
  }
}

// Hybrid, address and value decide together. Hybrid 3 accepts the bits that hybrid 2 refuses,
// hybrid 5 accepts 0x40 but not 0x60, and hybrid 1 accepts even 0xE0 in the same place.
TEST_F(KRP1Test, HybridRefusals) {
  const struct {
    const char* name;
    const char* hybrid;  // reversed on the wire
    LONG group;
    LONG subAddress;
    int byte;
    BYTE value;
    bool refused;
  } cases[] = {
      {"hybrid 2, address 0, byte 2 bits 2-3", "40", 1, 0, 2, 0x0C, true},
      {"hybrid 8, group 7, byte 0 bits 2-3", "10", 7, 0, 0, 0x0F, true},
      {"hybrid 3, address 0, byte 2 bits 2-3", "C0", 1, 0, 2, 0x0C, false},
      {"hybrid 5, address 3, byte 16 above 0x40", "A0", 1, 3, 16, 0x60, true},
      {"hybrid 5, address 3, byte 16 at 0x40", "A0", 1, 3, 16, 0x40, false},
      {"hybrid 1, address 3, byte 16 above 0x40", "80", 1, 3, 16, 0xE0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    Initialised(kStatus, Block(c.hybrid));
    com::ComPtr<IMemory> memory = Empty(1);
    // Seventeen bytes, so that byte 16 exists; the others stay zero so that a single byte decides
    // the result.
    std::vector<BYTE> data(17, 0);
    data[std::size_t(c.byte)] = c.value;
    AddRequest(memory.Get(), c.group, c.subAddress, false, data);
    if (c.refused) {
      ExpectFailure(engine->Write(0, 1, memory.Get()), QEL_E_INVALIDCONFIG, kMsgIncompatibleConfiguration);
      EXPECT_TRUE(box.Log().empty());
    } else {
      // Group 1 written at memory 1: address x 64 OR 2048.
      const std::string header = c.subAddress == 0 ? "84 00 4D" : "84 0C 4D";
      Write(header + " " + ToHex(data), 17);
      EXPECT_EQ(engine->Write(0, 1, memory.Get()), S_OK) << Text();
    }
    ExpectScriptDone();
  }
}

// Each group is compared in its own way. Group 7 compares the low nibble, so F5 matches 35 and 36
// does not. Group 3 at 11 ignores its first two bytes, so FF FF 03 04 passes. Group 8 at 0
// compares byte 2, so 00 00 77 passes although 11 22 77 was burned.
TEST_F(KRP1Test, BurnVerification) {
  const struct {
    const char* name;
    LONG address;
    LONG subAddress;
    bool absolute;
    const char* data;
    const char* frame;     // what goes out
    const char* chipRead;  // a read before the burn (burn at address 0)
    const char* readBack;
    bool same;
  } cases[] = {
      {"group 7: low four bits", 0x17, 0, true, "35", "5C 00 0D 35", nullptr, "F5", true},
      {"group 7: a low bit differs", 0x17, 0, true, "35", "5C 00 0D 35", nullptr, "36", false},
      {"group 3 at 11 skips two bytes", 3, 11, false, "01 02 03 04", "4F 40 0D 01 02 03 04", nullptr, "FF FF 03 04",
       true},
      {"group 3 at 11: byte 2 differs", 3, 11, false, "01 02 03 04", "4F 40 0D 01 02 03 04", nullptr, "01 02 00 04",
       false},
      {"group 8 at 0 keeps the chip's bytes, compares byte 2", 0x18, 0, true, "00 00 77",
       "60 00 0D 11 22 77 44 55 66 77 88 99 AA BB CC DD EE FF 00", "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00",
       "00 00 77", true},
      {"group 8 at 0: byte 2 differs", 0x18, 0, true, "00 00 77",
       "60 00 0D 11 22 77 44 55 66 77 88 99 AA BB CC DD EE FF 00", "11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00",
       "11 22 78 44", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    Initialised();
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), c.address, c.subAddress, c.absolute, Hex(c.data));
    // Drops the burn bit: 0x17 becomes group 7 and 0x18 group 8, while the relative 3 stays 3.
    const LONG group = c.address & 0x0F;
    const LONG bytes = group == 7 ? 1 : group == 3 ? 4 : 16;
    const std::string readHeader = group == 7 ? "1C 00 0D" : group == 3 ? "0F 40 0D" : "20 00 0D";
    const SHORT memoryNo = c.absolute ? -1 : 0;
    if (memoryNo == 0) Write("60 10 0D B1 C0 40 40 C0 00 80 80 40 40 40 00 00 00 00 00", 16);  // "Valid" burned
    // Due for group 8 at address 0 only. The burn takes byte 2 from the request and the other
    // fifteen from this reply, so 00 00 77 goes out as 11 22 77 44 and so on.
    if (c.chipRead) Read(readHeader, bytes, c.chipRead);
    Write(c.frame, LONG(Hex(c.frame).size()) - 3);
    Read(readHeader, bytes, c.readBack);
    // A mismatch ends the burn, so this read is queued only when the request's own comparison
    // passes.
    if (c.same && memoryNo == 0) Read("00 10 0D", 8, "01");  // the engine's own read-back: "Valid"
    // The last argument turns verification on; the other tests here pass 0 and queue no read-back.
    const HRESULT hr = engine->Burn(0, memoryNo, memory.Get(), -1);
    if (c.same)
      EXPECT_EQ(hr, S_OK) << Text();
    else
      ExpectFailure(hr, QEL_E_PROGRAMMER, kMsgBurnVerifyFailed);
    ExpectScriptDone();
  }
}

// A switch reads "Valid" of the target, then the status, and only then sends 0x3F. Static mode is
// refused after the status read; its block head starts with AA, which is 2A with MSS set in the
// wire's top bit.
TEST_F(KRP1Test, Switching) {
  const struct {
    const char* name;
    const char* status;
    const char* mssHead;  // control block head with MSS set, or null
    SHORT memory;
    HRESULT hr;
    int message;
  } cases[] = {
      {"invalid memory", kStatus, nullptr, 2, QEL_E_DEVICE, kMsgMemoryNotValid},
      {"switch on version 2", kStatus, nullptr, 0, S_OK, -1},
      {"static mode", kStatus, "AA 8A 55 80 40 C0 20", 0, QEL_E_INVALIDCONFIG, kMsgStaticModeSwitch},
      {"version 1 gives up after four rounds", kStatusVersion1, nullptr, 0, QEL_E_PROGRAMMER, kMsgSwitchFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KRP1");
    Initialised(c.status, c.mssHead ? Block("C0", c.mssHead) : Block());
    const bool version1 = std::string(c.status) == kStatusVersion1;
    const std::string valid = c.memory == 2 ? "00 10 2D" : "00 10 0D";
    Read(valid, 8, c.message == kMsgMemoryNotValid ? "00" : "01");
    if (c.message != kMsgMemoryNotValid) {
      // Version 1 repeats the status read and the switch command while another memory is current.
      // The status never changes here, so the fourth round ends in kMsgSwitchFailed.
      if (version1) {
        for (int round = 0; round < 4; ++round) {
          Read("0C 00 0D", 4, kStatusVersion1);  // memory 1 stays current
          Write("FC 00 0D", 0);                  // 0x3F at memory 0
        }
      } else {
        // Version 2 sends the command once, with 4 added to the memory number: 4 x 2048 is address
        // bit 13, seen as 1D in the third byte. A status read that fails afterwards does not fail
        // the switch.
        Read("0C 00 0D", 4, kStatus);
        if (!c.mssHead) {
          Write("FC 00 1D", 0);                // 0x3F at (0 | 4) x 2048
          Read("0C 00 0D", 4).Failing();       // lost: wait and read again
          Read("0C 00 0D", 4, "FF 00 00 08");  // memory 0 current
        }
      }
    }
    // Reset just before the call, so that waiting done during Init does not count towards the
    // 1000.
    clock.ResetSlept();
    const HRESULT hr = engine->SwitchToMemory(0, c.memory);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(hr, S_OK) << Text();
      EXPECT_GE(clock.Slept(), 1000u);
    } else {
      ExpectFailure(hr, c.hr, c.message);
    }
    ExpectScriptDone();
  }
}

// Boxes that ask for it get a pause after each burn frame: longer for long frames.
TEST_F(KRP1Test, PauseAfterBurnFrames) {
  // With the flag set, 64 data bytes cost a pause of 25 and 16 cost 15. The last case also goes
  // through Burn, but 0x2A is a write command, so no pause follows.
  const struct {
    BYTE pauseAfterWrite;
    LONG command;
    LONG bytes;
    const char* header;
    std::uint64_t pause;
  } cases[] = {{0, 0x1C, 64, "70 08 0D", 0},
               {1, 0x1C, 64, "70 08 0D", 25},
               {1, 0x18, 16, "60 08 0D", 15},
               {1, 0x2A, 16, "A8 08 0D", 0}};
  Initialised();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Changed between burns without a new Init, so the flag has to take effect at the next burn.
    box.pauseAfterWrite = c.pauseAfterWrite;
    com::ComPtr<IMemory> memory = Empty(0);
    AddRequest(memory.Get(), c.command, 64, true, std::vector<BYTE>(std::size_t(c.bytes), 0x11));
    Write(std::string(c.header) + Repeat("11", int(c.bytes)), c.bytes);
    clock.Advance(1000);  // past the engine's own gap between operations
    clock.ResetSlept();
    ASSERT_EQ(engine->Burn(0, -1, memory.Get(), 0), S_OK) << Text();
    EXPECT_EQ(clock.Slept(), c.pause);
    ExpectScriptDone();
  }
}

TEST_F(KRP1Test, ParameterNamesAreLayoutRows) {
  // Memory 4 gives the control names and memory 1 the settings names, kept apart so that a
  // settings name used on the control block is caught.
  std::set<std::u16string> control, settings;
  for (SHORT memory : {SHORT(1), SHORT(4)}) {
    const MemoryLayout* layout = FindMemoryLayout(Model().controllerClass(), memory, 2);
    for (LONG i = 0; i < layout->count; ++i) (memory == 4 ? control : settings).insert(layout->rows[i].name);
  }
  // The lambda returns void, as ASSERT_FALSE requires.
  const auto check = [](const RecordingParameters& recorder, const std::set<std::u16string>& allowed) {
    ASSERT_FALSE(recorder.Names().empty());
    for (const auto& name : recorder.Names()) EXPECT_TRUE(allowed.count(name)) << com::ToUtf8(name);
  };

  com::ComPtr<RecordingParameters> recorder;
  com::ComPtr<IMemory> memory = Recording(4, &recorder);
  // Init fills the recording memory itself, so the names it sets are checked along with those of
  // the read, write and burn that follow.
  ScriptInit();
  ASSERT_EQ(InitInto(memory.Get()), S_OK) << Text();
  // This test does not go through Initialised(), so it turns the serial check off itself; no group
  // 0 read is queued.
  engine->put_CheckSerialID(0);
  Read("10 00 0D", 32, Block());
  ASSERT_EQ(ReadInto(4, memory.Get()), S_OK) << Text();
  // Even with unchanged values a write sends both parts and measures the timing between them. The
  // burn below finds no change and stops after its read.
  Read("10 00 0D", 32, Block());
  Write("8C 00 0D 2A 8A", 2);
  box.Timing();
  Write("84 00 0D B5", 1);
  ASSERT_EQ(engine->Write(0, 4, memory.Get()), S_OK) << Text();
  Read("10 00 0D", 32, Block());
  ASSERT_EQ(engine->Burn(0, 4, memory.Get(), 0), S_OK) << Text();
  check(*recorder, control);

  // The recorder is replaced here, so the control names have to be checked before this line.
  memory = Recording(1, &recorder);
  Read("00 10 4D", 8, "00");
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  SetParam(memory.Get(), u"Valid", 1);
  Write("60 10 4D B1 C0 40 40 C0 00 80 80 40 40 40 00 00 00 00 00", 16);
  ASSERT_EQ(engine->Burn(0, 1, memory.Get(), 0), S_OK) << Text();
  check(*recorder, settings);
  ExpectScriptDone();
}

}  // namespace
}  // namespace kwo::testing
