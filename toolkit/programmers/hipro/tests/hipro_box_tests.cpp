// CHiProBox on the simulated HI-PRO driver: the calls it makes and what it
// makes of the driver's answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "drivers/simulated_hipro.h"
#include "hipro_box.h"
#include "qel/typelib.h"

namespace {

using drivers::SimulatedHiPro;

// Shared by the refusals for an old driver library and for old firmware, so only the error text
// tells those two cases apart.
constexpr HRESULT kOutOfDate = MakeHResult(0x800405EE);

// A file that can't be opened gives an empty vector, so a missing golden file fails the comparison
// with the recorded calls instead of passing. Line ends are dropped, and a last line without a
// newline still counts.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The simulated driver is one instance shared by the tests, so what one test sets on it would
// reach the next if SetUp did not reset it. A test prepares the driver's answers, calls box_, then
// compares the result, the error text and the recorded calls.
class HiProBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QEL_SIMULATED_DRIVERS", "1", 1);
    driver().Reset();
    driver().SetWire(nullptr);
    box_.ResetSettings(nullptr);
    // Drops error text left by an earlier test, so that the next TakeErrorDescription returns only
    // what this test caused.
    com::TakeErrorDescription();
  }
  void TearDown() override { box_.Close(); }
  static SimulatedHiPro& driver() { return SimulatedHiPro::Instance(); }
  // Clears only the recorded calls, so later comparisons start after the teaching done by Open.
  // Time already slept on clock_ stays counted unless the test calls ResetSlept. A failed
  // ASSERT_EQ returns from this helper, not from the test that called it.
  void OpenAndClearCalls() {
    ASSERT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
    driver().ClearCalls();
  }

  // Must stay above box_, which is constructed with it: members are built in this order and
  // destroyed in reverse, so the clock outlives the box.
  kwo::ManualDeviceClock clock_;
  kwo::CHiProBox box_{clock_};
};

// The whole call list is compared, so an added, missing or reordered driver call fails here and
// needs a matching change in the golden file.
TEST_F(HiProBoxTest, OpenTeachesTheCommandSequencesInTheGoldenOrder) {
  ASSERT_EQ(box_.Open(0), S_OK) << com::TakeErrorDescription();
  EXPECT_EQ(driver().Calls(), ReadLines(TEST_GOLDEN_DIR "/open_calls.txt"));
  EXPECT_TRUE(box_.IsOpen());
  EXPECT_EQ(driver().UserId(), "TRQ582");
}

TEST_F(HiProBoxTest, ProgrammingVoltagesAreTaughtIntoTheBurnSequences) {
  box_.SetKR02ProgrammingVoltage(200);
  box_.SetKP22ProgrammingVoltage(201);
  box_.SetKP23ProgrammingVoltage(202);
  ASSERT_EQ(box_.Open(0), S_OK);
  std::vector<std::string> voltages;
  // Starts at -1 so that a voltage set before the first LearnCommandSequence would show up as
  // "-1:200" instead of being credited to a real sequence.
  LONG learning = -1;
  for (const auto& call : driver().Calls()) {
    // The prefix is 21 characters long, so substr(21) starts at the sequence number, and stoi
    // stops at the first character that is not a digit.
    if (call.starts_with("LearnCommandSequence(")) learning = std::stoi(call.substr(21));
    // Keeps only voltages whose text starts with 2, which covers the three values set above. The
    // prefix up to the bracket is 22 characters, so substr(22, 3) takes "200" out of
    // "SetProgrammingVoltage(200)".
    if (call.starts_with("SetProgrammingVoltage(2"))
      voltages.push_back(std::to_string(learning) + ":" + call.substr(22, 3));
  }
  // Each entry is sequence:voltage. The KR02 value lands twice in sequence 2, the KP22 value once
  // in 5 and the KP23 value twice in 6, the same sequences ProgramBits runs for kinds 1, 2 and 3.
  EXPECT_EQ(voltages, (std::vector<std::string>{"2:200", "2:200", "5:201", "6:202", "6:202"}));
}

// Versions compare as numbers, not text: firmware "2.2" is accepted where 2.20 is required, and
// driver "3.1" passes for 2.25. A version that can't be read as a number is refused like an old
// one. When both are too old, the message names the DLL.
TEST_F(HiProBoxTest, OutOfDateDriverOrFirmwareRefusesToOpen) {
  struct Case {
    const char* driverVersion;
    const char* firmware;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {"2.24", "2.20", kOutOfDate,
       "An out of date version of the HiPro DLL is installed.  This software requires version 2.25"},
      {"2.25", "2.19", kOutOfDate,
       "An out of date version of the HiPro firmware is installed.  This software requires version 2.20"},
      {"2.24", "2.19", kOutOfDate,
       "An out of date version of the HiPro DLL is installed.  This software requires version 2.25"},
      {"not a number", "2.20", kOutOfDate,
       "An out of date version of the HiPro DLL is installed.  This software requires version 2.25"},
      {"2.25", "2.20", S_OK, ""},
      {"3.1", "2.2", S_OK, ""},
  };
  for (const auto& c : cases) {
    // The reset comes before the two SetSystemId calls, so a row starts from the simulator's
    // defaults and not from the previous row's versions.
    driver().Reset();
    driver().SetSystemId(4, c.driverVersion);
    driver().SetSystemId(2, c.firmware);
    box_.ResetSettings(nullptr);
    EXPECT_EQ(box_.Open(0), c.hr) << c.driverVersion << " " << c.firmware;
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
    // A refused session is logged out again.
    EXPECT_EQ(driver().LoggedIn(), c.hr == S_OK);
    EXPECT_EQ(box_.IsOpen(), c.hr == S_OK);
    // An accepted row leaves a session open, which has to end before the next row can test Open
    // from the closed state.
    if (box_.IsOpen()) {
      EXPECT_EQ(box_.Close(), S_OK);
    }
  }
}

// The box asks whether anyone is logged in before it does anything else, and on a yes it gives up
// without trying its own login.
TEST_F(HiProBoxTest, AnotherApplicationLoggedInRefusesToOpen) {
  driver().SetOtherApplicationLoggedIn(true);
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(),
            "A HiPro error occurred.  Please unplug the HiPro, plug it back in again, and retry.");
  EXPECT_EQ(driver().Calls().front(), "AnyLoggedIn()");
  for (const auto& call : driver().Calls()) EXPECT_NE(call, "Login(0)");
}

TEST_F(HiProBoxTest, AFailedDriverCallCarriesTheDriversErrorText) {
  // The failure is injected into a call that Open makes on its way, which shows that an error
  // partway through leaves the box closed and puts the driver's code 8 into the text.
  driver().FailNextCall("SetEnable50mAbat", 8);
  EXPECT_EQ(box_.Open(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(), "HiPro Error 8:  Invalid argument.");
  EXPECT_FALSE(box_.IsOpen());
}

// Two separate refusals: a user ID taken over by another application is a programmer error, while
// a side with nothing attached is a device status error.
TEST_F(HiProBoxTest, SelectSideChecksTheUserIdAndTheDevice) {
  OpenAndClearCalls();
  driver().SetUserIdTakenByOtherApplication(true);
  EXPECT_EQ(box_.SelectSide(0), QEL_E_PROGRAMMER);
  EXPECT_EQ(com::TakeErrorDescription(),
            "The HiPro User ID has been changed by another application.  The HiPro will have to be closed and "
            "re-opened before proceeding.");
  driver().SetUserIdTakenByOtherApplication(false);
  // Forgets the time slept by Open and by the refused SelectSide, so the sum checked below belongs
  // to the second SelectSide alone.
  clock_.ResetSlept();
  EXPECT_EQ(box_.SelectSide(1), QEL_E_DEVICESTATUS);  // nothing on the wire
  EXPECT_EQ(com::TakeErrorDescription(), "No device was detected.");
  EXPECT_EQ(clock_.Slept(), 3u + 25u);
}

// The expected values fit (count - 25) / 6 in integer division: 397 gives 372 / 6 = 62 and 31
// gives 1. Counts 20 to 24 truncate to 0, and from 19 down, where the quotient would be -1 or
// less, the result is held at 0.
TEST_F(HiProBoxTest, MeasuredTimingNeverGoesNegative) {
  OpenAndClearCalls();
  struct Case {
    LONG count;
    LONG timing;
  } cases[] = {{397, 62}, {31, 1}, {25, 0}, {24, 0}, {20, 0}, {19, 0}, {0, 0}, {-7, 0}};
  for (const auto& c : cases) {
    driver().SetMeasuredTimingOverride(c.count);
    // A value that no row expects, so an output left unwritten fails the comparison.
    LONG timing = -99;
    ASSERT_EQ(box_.MeasureTimingWith(1, 0, &timing), S_OK) << c.count << com::TakeErrorDescription();
    EXPECT_EQ(timing, c.timing) << c.count;
    EXPECT_EQ(driver().TimingSpec(6), c.timing) << c.count;
  }
  // The stored timing is what later exchanges use.
  driver().ClearCalls();
  BYTE reply[1] = {};
  ASSERT_EQ(box_.ReadBits(1, reply, 8), S_OK);
  EXPECT_EQ(driver().Calls().front(), "SetTimingSpec(8, 0)");
}

// With no wire and no timing override the driver has nothing to measure, and the box reports this
// with the same code and text as SelectSide.
TEST_F(HiProBoxTest, TimingWithoutAnAnswerIsNoDevice) {
  OpenAndClearCalls();
  LONG timing = 0;
  EXPECT_EQ(box_.MeasureTimingWith(0, 0, &timing), QEL_E_DEVICESTATUS);
  EXPECT_EQ(com::TakeErrorDescription(), "No device was detected.");
}

// Sends 12 bits and reads 20. The recorded stream has three bytes although only two are passed in:
// 20 bits need three bytes, and the third is expected to be zero.
TEST_F(HiProBoxTest, ExchangeBitsSendsTheStreamThroughSequenceOne) {
  OpenAndClearCalls();
  const BYTE sent[2] = {0xAB, 0xCD};
  BYTE reply[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(box_.ExchangeBits(0, sent, reply, 12, 20), S_OK);
  EXPECT_EQ(driver().Calls(), (std::vector<std::string>{
                                  "SetTimingSpec(8, 0)",
                                  "ClearInputBuffer()",
                                  "ClearOutputBuffer()",
                                  "SetInputThresholdVoltage(104)",
                                  "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 20, 200)",
                                  "SetDSDComSpecRO(12, 20, 200)",
                                  "SetOutputBitStream([AB CD 00])",
                                  "ExecuteCommandSequence(1)",
                                  "GetInputData()",
                              }));
  // The clock was not reset after Open, so this total covers opening as well as the exchange.
  EXPECT_EQ(clock_.Slept(), 2u);
}

// The burn sequence needs both a set flag and a known kind. Flag 0 with kind 1 runs plain sequence
// 1, and so does flag 1 with the unknown kinds 0 and 7.
TEST_F(HiProBoxTest, ProgramBitsPicksTheBurnSequence) {
  OpenAndClearCalls();
  struct Case {
    BYTE flag;
    LONG kind;
    const char* sequence;
  } cases[] = {{0, 1, "ExecuteCommandSequence(1)"}, {1, 1, "ExecuteCommandSequence(2)"},
               {1, 2, "ExecuteCommandSequence(5)"}, {1, 3, "ExecuteCommandSequence(6)"},
               {1, 0, "ExecuteCommandSequence(1)"}, {1, 7, "ExecuteCommandSequence(1)"}};
  const BYTE sent[3] = {0x1F, 0x70, 0xFB};
  for (const auto& c : cases) {
    driver().ClearCalls();
    BYTE reply[3] = {};
    ASSERT_EQ(box_.ProgramBits(0, sent, reply, 24, 24, c.flag, c.kind), S_OK) << com::TakeErrorDescription();
    const auto calls = driver().Calls();
    // With equal send and receive lengths there is no SetDSDComSpecRO and no ClearInputBuffer,
    // unlike the 12 and 20 bit exchange above.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"SetTimingSpec(8, 0)", "ClearOutputBuffer()", "SetInputThresholdVoltage(104)",
                                        "SetDSDComSpecExt(6, 0, 0, 0, 3, 3, 3, 3, 24, 200)",
                                        "SetOutputBitStream([1F 70 FB])", c.sequence, "GetInputData()"}))
        << int(c.flag) << " " << c.kind;
  }
}

// Reads and writes must translate a status in the same way. Status 9 stands for codes without a
// message of their own, which still have to fail, and the closing 0 row shows that no earlier text
// lingers after a success.
TEST_F(HiProBoxTest, I2CStatusesBecomeMessages) {
  OpenAndClearCalls();
  struct Case {
    LONG status;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {1, E_FAIL, "An I2C timeout occurred (Waiting for SCL)"},
      {2, E_FAIL, "I2C data mismatch (Data write verification)"},
      {3, E_FAIL, "I2C ack. bit not received."},
      {9, E_FAIL, "Unrecognized HiPro I2C status."},
      {0, S_OK, ""},
  };
  const BYTE frame[5] = {0x00, 0xAA, 0xAA, 0xE6, 0x15};
  for (const auto& c : cases) {
    driver().SetI2CStatusOverride(c.status);
    EXPECT_EQ(box_.I2CWrite(0, frame, 5), c.hr) << c.status;
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
    BYTE answer[3] = {};
    EXPECT_EQ(box_.I2CRead(0, answer, 3), c.hr) << c.status;
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
  }
}

// Both transfers switch I2C on with InitIICCommunication(1), switch it off again with 0, and then
// set the user ID once more. The read also clears the input buffer first and fetches its data
// before I2C is switched off.
TEST_F(HiProBoxTest, I2CTransfersCallTheDriverInOrder) {
  OpenAndClearCalls();
  clock_.ResetSlept();
  driver().SetI2CStatusOverride(0);
  const BYTE frame[2] = {0x84, 0x01};
  ASSERT_EQ(box_.I2CWrite(0, frame, 2), S_OK);
  EXPECT_EQ(driver().Calls(),
            (std::vector<std::string>{"ClearOutputBuffer()", "SetOutputBitStream([84 01])", "InitIICCommunication(1)",
                                      "StartIICWrite(0, 2)", "InitIICCommunication(0)", "SetHiProUserID(\"TRQ582\")"}));
  driver().ClearCalls();
  BYTE answer[3] = {};
  ASSERT_EQ(box_.I2CRead(0, answer, 3), S_OK);
  EXPECT_EQ(driver().Calls(), (std::vector<std::string>{"ClearInputBuffer()", "ClearOutputBuffer()",
                                                        "InitIICCommunication(1)", "StartIICRead(3)", "GetInputData()",
                                                        "InitIICCommunication(0)", "SetHiProUserID(\"TRQ582\")"}));
  // Two units for the write and two for the read, counted from the ResetSlept above.
  EXPECT_EQ(clock_.Slept(), 2u + 2u);
}

// Status 3 is retried until the timeout is used up: a timeout of 100 at 5 per wait gives 20
// attempts, and only then does the call fail with the text for status 3.
TEST_F(HiProBoxTest, AnI2CStatusStuckAtThreePollsForTheWholeTimeout) {
  OpenAndClearCalls();
  driver().SetI2CStatusOverride(3);
  box_.SetI2CTimeout(100);
  clock_.ResetSlept();
  const BYTE frame[1] = {0xA5};
  EXPECT_EQ(box_.I2CWrite(0, frame, 1), E_FAIL);
  EXPECT_EQ(com::TakeErrorDescription(), "I2C ack. bit not received.");
  int attempts = 0;
  // Adds 1 for a matching call and 0 otherwise. The second argument in the text is the frame
  // length, so it has to follow the size of frame.
  for (const auto& call : driver().Calls()) attempts += call == "StartIICWrite(0, 1)";
  EXPECT_EQ(attempts, 20);
  EXPECT_EQ(clock_.Slept(), 20u * 5u);
}

TEST_F(HiProBoxTest, Pin5VoltageGoesToTheProgrammableSupply) {
  OpenAndClearCalls();
  ASSERT_EQ(box_.SetPin5Voltage(140), S_OK);
  EXPECT_EQ(driver().Calls(),
            (std::vector<std::string>{"SetProgrammableVoltageSupply(140)", "SetHiProUserID(\"TRQ582\")"}));
  EXPECT_EQ(driver().ProgrammableVoltageSupply(), 140);
}

// The box is not opened here, so these answers must not depend on a driver session. The variables
// start with values that differ from the expected ones, which makes an output left untouched fail.
TEST_F(HiProBoxTest, FixedAnswersAndStoredSettings) {
  LONG speed = 0, index = 7, protocol = -1;
  BYTE pause = 9;
  VARIANT_BOOL i2c = 0;
  SHORT probe = 0, highSpeed = 5;
  EXPECT_EQ(box_.GetTopSpeed(&speed), S_OK);
  EXPECT_EQ(speed, 16000);
  box_.GetPauseAfterWrite(&pause);
  EXPECT_EQ(pause, 0);
  box_.GetI2CSupported(&i2c);
  EXPECT_EQ(i2c, VARIANT_TRUE);
  box_.GetRawProbeSupported(&probe);
  EXPECT_EQ(probe, -1);
  box_.GetHighSpeedIndex(&index);
  EXPECT_EQ(index, 0);
  box_.GetHighSpeedSupported(&highSpeed);
  EXPECT_EQ(highSpeed, 0);
  EXPECT_EQ(box_.SetProtocol(1, fI2C), S_OK);
  box_.GetProtocol(1, &protocol);
  EXPECT_EQ(protocol, fI2C);
  // Resetting the settings discards the chosen protocol and brings back fSDA.
  box_.ResetSettings(nullptr);
  box_.GetProtocol(1, &protocol);
  EXPECT_EQ(protocol, fSDA);
  // Sides are numbered 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(box_.SetProtocol(2, fI2C), E_INVALIDARG);
}

// The device type has to be set before Open. Support is reported as -1, the bit pattern of
// VARIANT_TRUE in a SHORT, where the unopened box above answers 0.
TEST_F(HiProBoxTest, HighSpeedIsOfferedByDeviceTypeOne) {
  driver().SetDeviceType(1);
  ASSERT_EQ(box_.Open(0), S_OK);
  SHORT supported = 0;
  box_.GetHighSpeedSupported(&supported);
  EXPECT_EQ(supported, -1);
}

TEST_F(HiProBoxTest, DriverLibraryNotFoundOrIncomplete) {
  // Turns the simulated driver off so that Open goes through the library named by put_DriverName.
  setenv("QEL_SIMULATED_DRIVERS", "0", 1);
  struct Case {
    std::u16string name;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {u"/nonexistent/HIP32225.DLL", QEL_E_PROGRAMMER, "The underlying programming box DLL could not be found"},
      {u"HIP32225.DLL", QEL_E_PROGRAMMER, "The underlying programming box DLL could not be found"},
      {com::FromUtf8(TEST_INCOMPLETE_MODULE), QEL_E_PROGRAMMER,
       "A required programming box DLL function could not be found."},
      {com::FromUtf8(TEST_HIPRO_MODULE), S_OK, ""},
  };
  // One box goes through the rows in order, so the last row also shows that failed attempts don't
  // keep a later Open with a usable library from succeeding.
  for (const auto& c : cases) {
    box_.put_DriverName(c.name);
    EXPECT_EQ(box_.Open(0), c.hr) << com::ToUtf8(c.name);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
    if (box_.IsOpen()) {
      EXPECT_EQ(box_.Close(), S_OK);
    }
  }
  // Environment variables belong to the process and would otherwise outlast this test.
  setenv("QEL_SIMULATED_DRIVERS", "1", 1);
}

}  // namespace
