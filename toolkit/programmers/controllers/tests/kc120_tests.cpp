// KC120 model against a scripted chip: golden frames, Init, settings memories,
// the control page, memory switching, request rules and closing steps.
#include <set>

#include "kwo/testing/scripted_chip.h"

namespace kwo::testing {
namespace {

// Drives the KC120 model through the engine against a script of expected frames and prepared
// replies. A test queues the transfers in the order the model must send them, calls the engine,
// then compares the result, the message text and whether the script was used up. ScriptInitSteps
// and ScriptInit queue an Init, and Initialised also runs it, for tests that start from a ready
// model. The mode bits in the scripted status decide which headers follow. Writes and burns first
// reread the control page to check the serial, unless the test turns CheckSerialID off.
constexpr const char* kOk = "D2 82 00";
// Control page: hybrid 3, manufacturer 0x155, library 0x1234, product 0x56, serial 0x0A0B0C0D.
constexpr const char* kControlPage = "03 55 4D 15 82 82 C3 03 44 80";
// The same serial as in kControlPage, where its four bytes start at bit 34, two bits into a byte,
// and so do not show up as 0A 0B 0C 0D.
constexpr LONG kSerial = 0x0A0B0C0D;
// Configuration page with configuration code 2 (bits 48..56).
constexpr const char* kConfigCode2 = "00 00 00 00 00 00 01";

// `hex` padded with zero bytes to a 32-byte page.
std::string Page(std::string_view hex) {
  std::vector<BYTE> bytes = Hex(hex);
  // The length is exact: hex for more than 32 bytes would be cut.
  bytes.resize(32, 0);
  return ToHex(bytes);
}

// One Init as the part answers it. The defaults give a run that succeeds, so a test changes only
// the fields it is about.
struct InitScript {
  BYTE status = 0x00;  // bit 7 clear: mode bits 8
  std::string config = "";
  // Above the limit of 156 that InitRefusesConfigurationTwoOnOldFirmware tests, so configuration 2
  // would pass too.
  BYTE firmware = 200;
  std::string linkRead = "";
  std::string linkWritten = "00 00 80";  // speed code 2 in bits 14..17
  std::string control = kControlPage;
  LONG timingAfterLink = 40;  // the measurement after the link write
};

class KC120Test : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    Force(u"KC120");
  }

  // A header is six command bits, then the address with its lowest bit first, then 7D. Thus 49 08
  // 7D is 010010, command 0x12, followed by 0100001000, address 66.
  void Command(const std::string& header, std::string_view reply = kOk) { box.Exchange(header, 24, 24, reply); }
  // The reply is the 24-bit acknowledgement and a 32-byte page: 24 + 256 = 280 bits.
  void Fetch(std::string_view page) { box.Exchange("80 00 7D", 24, 280, std::string(kOk) + " " + Page(page)); }
  // A page read takes two transfers: the command selects the page and the fetch brings it. Both
  // must be queued, in this order.
  void ReadPage(const std::string& header, std::string_view page) {
    Command(header);
    Fetch(page);
  }
  // A page write is one transfer, header and page together, 35 bytes or 280 bits.
  void WritePage(const std::string& header, std::string_view page, std::string_view reply = kOk) {
    box.Program(header + " " + Page(page), 24, 280, reply);
  }

  // Init up to the link write and the access close (steps 1 to 4).
  void ScriptInitSteps(const InitScript& s) {
    // With bit 7 set the mode bits are 0 and commands go out plain; otherwise 8 is added to the
    // command. The configuration read is 0x31 at 124 (C4 F8) in the first case and 0x39 (E4 F8) in
    // the second.
    const bool mode0 = s.status & 0x80;
    box.Timing();
    box.Exchange("A0 00 7D", 24, 24, "D2 82 " + ToHex(&s.status, 1));
    // Access is opened only with mode bits 0. This helper does not queue the closing frame, so a
    // test that stops here must add it.
    if (mode0) Command("49 08 7D");
    ReadPage(mode0 ? "C4 F8 7D" : "E4 F8 7D", s.config);
    Command("FC 00 7D");
    Fetch(ToHex(&s.firmware, 1));
  }
  void ScriptInit(const InitScript& s) {
    const bool mode0 = s.status & 0x80;
    ScriptInitSteps(s);
    ReadPage(mode0 ? "CA 04 7D" : "EA 04 7D", s.linkRead);
    WritePage(mode0 ? "08 04 7D" : "28 04 7D", s.linkWritten);
    // Access closes after the link write and before the second measurement and the control page
    // read.
    if (mode0) Command("4B 08 7D");
    box.Timing(s.timingAfterLink);
    ReadPage(mode0 ? "C4 78 7D" : "E4 78 7D", s.control);
  }

  com::ComPtr<IMemory> Initialised(const InitScript& s = {}) {
    ScriptInit(s);
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    ExpectScriptDone();
    // Init's transfers are dropped from the log, so that a later check for an empty log sees only
    // what the test itself caused.
    box.ClearLog();
    return control;
  }
};

TEST_F(KC120Test, InitReadsTheControlPageAndSetsTheLinkSpeed) {
  InitScript s;
  // Differs from the first measurement, 40, so the test can tell which of the two is returned.
  s.timingAfterLink = 25;
  ScriptInit(s);
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  ASSERT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
  ExpectScriptDone();
  EXPECT_EQ(timing, 40);  // the first measurement, not the one after the link write
  EXPECT_EQ(Param(control.Get(), u"HybridID"), 3);
  EXPECT_EQ(Param(control.Get(), u"ManID"), 0x155);
  EXPECT_EQ(Param(control.Get(), u"LibraryID"), 0x1234);
  EXPECT_EQ(Param(control.Get(), u"ProductID"), 0x56);
  EXPECT_EQ(Param(control.Get(), u"SerialID"), kSerial);
  EXPECT_TRUE(Model().initialised());
  EXPECT_EQ(box.Timings(), std::vector<LONG>{6});
}

// The link page keeps its other bits, takes the speed code and loses bit 175.
TEST_F(KC120Test, InitLinkCodeFollowsTheBoxSpeed) {
  struct Case {
    LONG top;
    const char* written;
  } cases[] = {{16000, "FF FC BF"}, {31999, "FF FC BF"}, {256000, "FF FD BF"}, {1024000, "FF FE 3F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    Force(u"KC120");
    box.topSpeed = c.top;
    InitScript s;
    // All the bits around the speed field are set and the field itself is zero, so a lost
    // neighbour or a misplaced code shows in the written page.
    s.linkRead = "FF FC 3F" + Repeat("00", 18) + " 01";  // bit 175 set
    s.linkWritten = c.written;
    ScriptInit(s);
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    EXPECT_EQ(engine->Init(0, control.Out(), &timing), S_OK) << Text();
    ExpectScriptDone();
  }
}

TEST_F(KC120Test, InitWithModeBitsZeroOpensAndClosesAccess) {
  InitScript s;
  s.status = 0x81;  // mode bits 0, controller version 8
  Initialised(s);
  EXPECT_TRUE(Model().initialised());
}

TEST_F(KC120Test, InitRefusesConfigurationTwoOnOldFirmware) {
  struct Case {
    BYTE firmware;
    // The two rows sit on either side of the limit: 155 is refused and 156 accepted.
    bool refused;
  } cases[] = {{155, true}, {156, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.firmware));
    Force(u"KC120");
    InitScript s;
    s.status = 0x80;  // mode bits 0: the access opened at 66 must be closed
    s.config = kConfigCode2;
    s.firmware = c.firmware;
    if (c.refused) {
      // The refusal comes after the firmware read and before the link page is touched, so only the
      // closing frame is left to expect.
      ScriptInitSteps(s);
      Command("4B 08 7D");
    } else {
      ScriptInit(s);
    }
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    const HRESULT hr = engine->Init(0, control.Out(), &timing);
    if (c.refused) {
      EXPECT_EQ(hr, QEL_E_PROGRAMMER);
      EXPECT_EQ(Text(), Message(kMsgIncompatibleConfiguration));
      EXPECT_FALSE(Model().initialised());
    } else {
      EXPECT_EQ(hr, S_OK) << Text();
    }
    ExpectScriptDone();
  }
}

// In CRC mode the part's CRC-8 follows each reply, two bits after the frame.
TEST_F(KC120Test, CrcModeChecksEveryReply) {
  box.Timing();
  box.Exchange("A0 00 7D", 24, 24, "D2 82 20");
  // The reply grows from 24 to 34 bits: two bits of gap and eight of CRC. In 2E 00 the gap is 00
  // and the CRC 10111000, or 0xB8. The page fetch grows from 280 to 290 in the same way.
  box.Exchange("E4 F8 7D", 24, 34, "D2 82 20 2E 00");                      // good CRC
  box.Exchange("80 00 7D", 24, 290, std::string("D2 82 20 ") + Page(""));  // CRC byte 0: wrong
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  EXPECT_EQ(engine->Init(0, control.Out(), &timing), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgReplyCrcFailed));
  ExpectScriptDone();
  EXPECT_GE(clock.Slept(), 20u);
}

TEST_F(KC120Test, WrongAcknowledgementIsAnotherModel) {
  box.Timing();
  // The second byte is 42 where the model expects 82. Init stops at this first reply, so nothing
  // more is queued.
  box.Exchange("A0 00 7D", 24, 24, "D2 42 00");
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  EXPECT_EQ(engine->Init(0, control.Out(), &timing), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotSameModel));
}

// Settings memories without requests: the fixed raw frames.
TEST_F(KC120Test, SettingsMemoryFramesWithoutRequests) {
  Initialised();
  // Without this, a read of the control page would come before each of the scripted frames.
  ASSERT_EQ(engine->put_CheckSerialID(0), S_OK);
  struct Case {
    SHORT memory;
    bool burn;
    const char* header;
  } cases[] = {{2, false, "3E 00 7D"}, {2, true, "31 40 7D"}, {0, true, "31 00 7D"}, {3, true, "31 C0 7D"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header));
    com::ComPtr<IMemory> memory = Empty(c.memory);
    // R1 to R8 get 1 to 8. Each takes four bits, R1 in the high half of the first byte, which
    // gives 12 34 56 78.
    for (int r = 0; r < 8; ++r) SetParam(memory.Get(), (u"R" + std::u16string(1, char16_t(u'1' + r))).c_str(), r + 1);
    WritePage(c.header, "12 34 56 78");
    const HRESULT hr = c.burn ? engine->Burn(0, c.memory, memory.Get(), 0) : engine->Write(0, c.memory, memory.Get());
    EXPECT_EQ(hr, S_OK) << Text();
    ExpectScriptDone();
  }
}

TEST_F(KC120Test, ReadSettingsMemoryWithoutRequests) {
  Initialised();
  // Command 0x3E at 1 + 4 x memory, here 5. No control page read is queued, because the serial
  // check belongs to writes and burns and not to reads.
  Command("FA 80 7D");  // memory 1
  Fetch("FE DC BA 98");
  com::ComPtr<IMemory> memory = Empty(1);
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  ExpectScriptDone();
  const LONG expected[8] = {15, 14, 13, 12, 11, 10, 9, 8};
  for (int r = 0; r < 8; ++r)
    EXPECT_EQ(Param(memory.Get(), (u"R" + std::u16string(1, char16_t(u'1' + r))).c_str()), expected[r]);
}

TEST_F(KC120Test, SettingsMemoryNeedsItsRows) {
  Initialised();
  Command("FA 00 7D");
  Fetch("");
  com::ComPtr<IMemory> memory;
  ASSERT_EQ(engine->GetEmpty(0, 4, nullptr, memory.Out()), S_OK);  // control rows, not R1 to R8
  // The page is scripted with a good reply; the read fails because the parameters have no rows R1
  // to R8.
  EXPECT_EQ(ReadInto(0, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgWrongStructure));
}

TEST_F(KC120Test, SettingsNeedInit) {
  com::ComPtr<IMemory> memory = Empty(1);
  EXPECT_EQ(ReadInto(1, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNotInitialized));
  // The refusal comes before anything is sent.
  EXPECT_TRUE(box.Log().empty());
}

TEST_F(KC120Test, SwitchReadsTheSelectionFirst) {
  Initialised();
  struct Case {
    BYTE current;
    SHORT requested;
    const char* select;
  } cases[] = {{2, 2, nullptr}, {0, 1, "F4 80 7D"}, {0xFE, 3, "F4 C0 7D"}, {1, 0, "F4 00 7D"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    Command("F8 00 7D");
    Fetch(ToHex(&c.current, 1));
    if (c.select) Command(c.select);
    EXPECT_EQ(engine->SwitchToMemory(0, c.requested), S_OK) << Text();
    ExpectScriptDone();
  }
  // The switches above filled the log; clearing it lets the check below prove that memory 4 is
  // refused without a transfer.
  box.ClearLog();
  EXPECT_EQ(engine->SwitchToMemory(0, 4), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgMemoryOutOfRange));
  EXPECT_TRUE(box.Log().empty());
}

TEST_F(KC120Test, BurningTheControlMemoryWritesOnlyTheIdentity) {
  com::ComPtr<IMemory> control = Initialised();
  SetParam(control.Get(), u"SerialID", 0x01020304);
  // The part still holds the old serial here, and so does the model, so this check passes although
  // the parameters already carry the new one.
  ReadPage("E4 78 7D", kControlPage);  // serial check against Init's serial
  // Only hybrid, manufacturer, library, product and the new serial: 0x09 at 120.
  WritePage("24 78 7D", "03 55 4D 15 80 40 80 C1 04 80");
  // The serial starts at bit 34, so 01 02 03 04 straddles bytes: the low six bits of 80 and the
  // top two of 40 make 01, the next such pair makes 02. The low library byte 0x34 precedes the
  // product, the high byte 0x12 follows the serial.
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), 0), S_OK) << Text();
  ExpectScriptDone();
  // The burned serial is the one the next serial check expects.
  com::ComPtr<IMemory> memory = Empty(1);
  ReadPage("E4 78 7D", kControlPage);
  // The part answers with Init's serial again, which no longer matches. No page write is queued,
  // so the refusal must come first.
  EXPECT_EQ(engine->Write(0, 1, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgNewDevice));
  ExpectScriptDone();
}

TEST_F(KC120Test, RelativeReadRequest) {
  Initialised();
  com::ComPtr<IMemory> memory = Empty(1);
  // Command 0x03 relative in memory 1: 0x20 and 0x10 added (0x3B with mode bits),
  // memory x 128 and bit 0 added to the address (0x91). Bit 1 set, address 16:
  // a quiet request, bracketed by 0x1A at 32 and 33.
  AddRequest(memory.Get(), 0x03, 0x10, false);
  Command("68 10 7D");
  // 0x3B is 111011, and 0x91 with its lowest bit first is 1000100100; together they give EE 24.
  ReadPage("EE 24 7D", "AA BB CC");
  Command("6A 10 7D");
  ASSERT_EQ(ReadInto(1, memory.Get()), S_OK) << Text();
  ExpectScriptDone();
  EXPECT_EQ(ToHex(RequestData(memory.Get(), 0)), Page("AA BB CC"));
}

TEST_F(KC120Test, RequestRules) {
  struct Case {
    const char* name;
    SHORT memory;
    LONG address;
    bool absolute;
    bool burn;
    HRESULT hr;
    int message;
  } cases[] = {
      {"relative in the control memory", 4, 0x02, false, false, QEL_E_PROGRAMMER, kMsgNeedAbsoluteAddress},
      {"burn-only command written", 1, 0x01, true, false, QEL_E_LOCATION, kMsgBurnOnlyAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KC120");
    Initialised();
    // The serial check would itself send frames and spoil the empty log expected below.
    ASSERT_EQ(engine->put_CheckSerialID(0), S_OK);
    com::ComPtr<IMemory> memory = Empty(c.memory);
    AddRequest(memory.Get(), c.address, 40, c.absolute, Hex(Page("")));
    const HRESULT hr = c.burn ? engine->Burn(0, c.memory, memory.Get(), 0) : engine->Write(0, c.memory, memory.Get());
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(Text(), Message(c.message));
    EXPECT_TRUE(box.Log().empty());
  }
}

TEST_F(KC120Test, RegisterCommandNeedsModeBits) {
  InitScript s;
  s.status = 0x80;
  Initialised(s);
  ASSERT_EQ(engine->put_CheckSerialID(0), S_OK);
  com::ComPtr<IMemory> memory = Empty(1);
  // Command 0x06 is refused because status 0x80 leaves the mode bits at 0. The refusal falls
  // inside the request loop, when access is already open.
  AddRequest(memory.Get(), 0x06, 40, true, Hex(Page("")));
  Command("49 08 7D");  // access opened at 66 ...
  Command("4B 08 7D");  // ... and closed at 67 although the request was refused
  EXPECT_EQ(engine->Write(0, 1, memory.Get()), QEL_E_PROGRAMMER);
  EXPECT_EQ(Text(), Message(kMsgIncompatibleCommand));
  ExpectScriptDone();
}

// A failure inside the request loop still closes the access and quiet.
TEST_F(KC120Test, ClosingStepsRunAfterAFailedRequest) {
  struct Case {
    const char* name;
    const char* requestReply;
    const char* closeReply;
    int message;
  } cases[] = {
      {"failed request, closing fine", "00 00 00", kOk, kMsgNotSameModel},
      {"request fine, closing failed", kOk, "00 00 00", kMsgNotSameModel},
      {"both fine", kOk, kOk, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Force(u"KC120");
    InitScript s;
    s.status = 0x80;
    Initialised(s);
    ASSERT_EQ(engine->put_CheckSerialID(0), S_OK);
    com::ComPtr<IMemory> memory = Empty(1);
    // Address 5 makes this request quiet; the same command at 40, in
    // BurnVerifyReadsBackAndCompares, gets no quiet frames.
    AddRequest(memory.Get(), 0x02, 5, true, Hex(Page("11")));  // a quiet request
    Command("49 08 7D");                                       // access
    Command("48 10 7D");                                       // quiet on
    WritePage("0A 80 7D", "11", c.requestReply);               // 0x02 at 5
    Command("4B 08 7D", c.closeReply);                         // access closed
    Command("4A 10 7D");                                       // quiet off
    const HRESULT hr = engine->Write(0, 1, memory.Get());
    if (c.message < 0) {
      EXPECT_EQ(hr, S_OK) << Text();
    } else {
      EXPECT_EQ(hr, QEL_E_PROGRAMMER);
      EXPECT_EQ(Text(), Message(c.message));
    }
    ExpectScriptDone();
  }
}

TEST_F(KC120Test, BurnVerifyReadsBackAndCompares) {
  struct Case {
    const char* readBack;
    // The second row differs from the written page in one bit of the third byte, enough to fail
    // the comparison.
    HRESULT hr;
  } cases[] = {{"C0 FF EE", S_OK}, {"C0 FF EF", QEL_E_PROGRAMMER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readBack);
    Force(u"KC120");
    Initialised();
    ASSERT_EQ(engine->put_CheckSerialID(0), S_OK);
    com::ComPtr<IMemory> memory = Empty(1);
    AddRequest(memory.Get(), 0x02, 40, true, Hex(Page("C0 FF EE")));
    WritePage("28 50 7D", "C0 FF EE");  // 0x0A at 40
    // The read-back command is the write command plus 0x30, and its address is the written one
    // with bit 0 set.
    ReadPage("EA 50 7D", c.readBack);   // 0x3A at 41
    // No read-back by the engine for a memory with requests.
    EXPECT_EQ(engine->Burn(0, 1, memory.Get(), -1), c.hr);
    if (FAILED(c.hr)) {
      EXPECT_EQ(Text(), Message(kMsgBurnVerifyFailed));
    }
    ExpectScriptDone();
  }
}

TEST_F(KC120Test, RawModeSendsTheCallersFrames) {
  // Memory number 100 selects raw mode. It works without Init: the request's own bytes go out as
  // the frame, and the reply replaces them in the request.
  com::ComPtr<IMemory> memory = Empty(1);
  AddRequest(memory.Get(), 0, 0, true, Hex("F8 00 7D"));
  box.Exchange("F8 00 7D", 24, 24, "D2 82 05");
  ASSERT_EQ(ReadInto(100, memory.Get()), S_OK) << Text();
  ExpectScriptDone();
  EXPECT_EQ(ToHex(RequestData(memory.Get(), 0)), "D2 82 05");
}

// Every name the model looks up is a row of that memory's layout.
TEST_F(KC120Test, ParameterNamesAreLayoutRows) {
  const auto rows = [&](SHORT memory) {
    const MemoryLayout* layout = FindMemoryLayout(Model().controllerClass(), memory, 1);
    std::set<std::u16string> names;
    for (LONG i = 0; i < layout->count; ++i) names.insert(layout->rows[i].name);
    return names;
  };
  const auto check = [&](const RecordingParameters& recorder, SHORT memory) {
    // An empty recording would pass the loop below without testing a single name. ASSERT leaves
    // only this lambda, not the test.
    ASSERT_FALSE(recorder.Names().empty());
    const auto allowed = rows(memory);
    for (const auto& name : recorder.Names()) EXPECT_TRUE(allowed.count(name)) << com::ToUtf8(name);
  };

  com::ComPtr<RecordingParameters> recorder;
  com::ComPtr<IMemory> control = Recording(4, &recorder);
  ScriptInit({});
  ASSERT_EQ(InitInto(control.Get()), S_OK) << Text();
  check(*recorder, 4);

  ReadPage("E4 78 7D", kControlPage);
  // The parameters still hold what Init read, so the burn sends the same identity back and the
  // serial stays valid for the checks that follow.
  WritePage("24 78 7D", "03 55 4D 15 82 82 C3 03 44 80");
  ASSERT_EQ(engine->Burn(0, 4, control.Get(), 0), S_OK) << Text();
  check(*recorder, 4);

  for (bool burn : {false, true}) {
    com::ComPtr<IMemory> settings = Recording(2, &recorder);
    // CheckSerialID is left on in this test, so both the write and the burn reread the control
    // page; the read of memory 3 further down does not.
    ReadPage("E4 78 7D", kControlPage);
    WritePage(burn ? "31 40 7D" : "3E 00 7D", "");
    ASSERT_EQ(burn ? engine->Burn(0, 2, settings.Get(), 0) : engine->Write(0, 2, settings.Get()), S_OK) << Text();
    check(*recorder, 2);
  }
  com::ComPtr<IMemory> settings = Recording(3, &recorder);
  Command("FA C0 7D");
  Fetch("");
  ASSERT_EQ(ReadInto(3, settings.Get()), S_OK) << Text();
  check(*recorder, 3);
  ExpectScriptDone();
}

}  // namespace
}  // namespace kwo::testing
