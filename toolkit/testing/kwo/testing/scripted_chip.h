// A scripted chip fake for the controller-model tests: a programming box that
// checks every transfer the model makes against a script (the frame bits the
// host drives, the bit counts, the programming flag and kind) and plays back
// the chip's scripted answer. Transfers beyond the script, or differing from
// it, fail the test and the transfer. The fixture puts the box behind a real
// engine, so that memories, requests and error texts are those a caller sees.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "device_clock.h"
#include "paramaccess/paramaccess.h"
#include "programmer_engine.h"
#include "programming_box.h"
#include "qel/memory.h"
#include "qel/parameters.h"

namespace kwo::testing {

// "D2 82 00" -> {0xD2, 0x82, 0x00}; blanks are ignored.
std::vector<BYTE> Hex(std::string_view text);
std::string ToHex(const BYTE* bytes, std::size_t count);
inline std::string ToHex(const std::vector<BYTE>& bytes) { return ToHex(bytes.data(), bytes.size()); }
// `count` bytes of `fill`, as hex text (for long data parts of a frame).
std::string Repeat(std::string_view byteHex, int count);

class ScriptedChip final : public CProgrammingBox {
 public:
  enum class Kind { kExchange, kProgram, kTiming, kRead };
  struct Step {
    Kind kind = Kind::kExchange;
    std::vector<BYTE> frame;  // the driven bits: bitsSent of an exchange, bitsAll of a program frame
    LONG bitsSent = 0;
    LONG bitsAll = 0;
    BYTE flag = 0;
    LONG pulse = 0;
    std::vector<BYTE> reply;  // from the first bit of the transfer; the rest reads 0
    HRESULT result = S_OK;    // a failing box call (its own error, nothing clocked)
  };

  ScriptedChip& Exchange(std::string_view frame, LONG bitsSent, LONG bitsAll, std::string_view reply = "");
  ScriptedChip& Program(std::string_view frame, LONG bitsSent, LONG bitsAll, std::string_view reply = "", BYTE flag = 0,
                        LONG pulse = 0);
  ScriptedChip& Timing(LONG value = 40);
  // A ReadBits of `bits` bits (identification) answered with `reply`.
  ScriptedChip& Read(LONG bits, std::string_view reply);
  // The last scripted step fails in the box with `hr`.
  ScriptedChip& Failing(HRESULT hr = E_FAIL);

  std::size_t Pending() const { return script_.size(); }
  // One line per transfer made: "X <frame> /<sent>/<all>", "P <frame> /<sent>/<all>/<flag>/<kind>", "T",
  // "R <bits>".
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // The family codes the engine set, in order.
  const std::vector<LONG>& Timings() const { return timings_; }

  LONG topSpeed = 16000;
  BYTE pauseAfterWrite = 0;

  HRESULT GetTopSpeed(LONG* bitsPerSecond) override;
  HRESULT GetPauseAfterWrite(BYTE* pause) override;
  HRESULT ResetSettings(ICore*) override { return S_OK; }
  HRESULT Open(LONG) override { return S_OK; }
  HRESULT Close() override { return S_OK; }
  HRESULT SelectSide(LONG) override { return S_OK; }
  HRESULT MeasureTiming(LONG ear, LONG* timing) override;
  HRESULT ReadBits(LONG ear, BYTE* reply, LONG bits) override;
  HRESULT SetTiming(LONG, LONG familyCode) override;
  HRESULT ExchangeBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) override;
  HRESULT ProgramBits(LONG ear, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                      LONG kind) override;
  HRESULT EndOperation() override { return S_OK; }
  HRESULT GetI2CSupported(VARIANT_BOOL* supported) override;
  HRESULT SetProtocol(LONG, LONG) override { return S_OK; }
  HRESULT GetProtocol(LONG, LONG* protocol) override;
  HRESULT GetHighSpeedSupported(SHORT* supported) override;
  HRESULT I2CRead(LONG ear, BYTE* data, LONG count) override;
  HRESULT I2CWrite(LONG ear, const BYTE* data, LONG count) override;
  HRESULT SetI2CAddress(BYTE) override { return S_OK; }
  HRESULT SetHighSpeedMode(SHORT) override { return S_OK; }
  HRESULT SetI2CTimeout(LONG) override { return S_OK; }
  HRESULT GetRawProbeSupported(SHORT* supported) override;
  HRESULT GetHighSpeedIndex(LONG* index) override;

 private:
  HRESULT Transfer(Kind kind, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag, LONG pulse);
  HRESULT Unscripted(const std::string& what);

  std::deque<Step> script_;
  std::vector<std::string> log_;
  std::vector<LONG> timings_;
};

// A parameter collection that hands every name looked up to a list and
// answers from the real collection behind it.
class RecordingParameters final : public com::Object<RecordingParameters, IParameters> {
 public:
  explicit RecordingParameters(IParameters* inner) : inner_(inner) {}
  HRESULT get_Count(LONG* rval) override { return inner_->get_Count(rval); }
  HRESULT get_Item(VARIANT* index, IParameter** rval) override;
  HRESULT get__NewEnum(IUnknown** rval) override { return inner_->get__NewEnum(rval); }
  const std::vector<std::u16string>& Names() const { return names_; }

 private:
  com::ComPtr<IParameters> inner_;
  std::vector<std::u16string> names_;
};

// An engine with the scripted box, a core made in process and a clock that
// never really waits. Ear 0 is used throughout.
class ControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Identifies ear 0 as `controller` without asking the box.
  void Force(const char16_t* controller);
  CControllerModel& Model() { return *engine->Model(0); }
  // The memory the engine builds for a memory number (the class's layout variant).
  com::ComPtr<IMemory> Empty(SHORT memory);
  // A memory whose parameters record the names the model looks up; `layout`
  // gives the rows (memory number in the class's variant).
  com::ComPtr<IMemory> Recording(SHORT memory, com::ComPtr<RecordingParameters>* recorder);

  // ReadEx and InitEx into the caller's memory (its requests decide what is read).
  HRESULT ReadInto(SHORT memoryNo, IMemory* memory) {
    IMemory* slot = memory;
    return engine->ReadEx(0, memoryNo, &slot);
  }
  HRESULT InitInto(IMemory* control) {
    IMemory* slot = control;
    LONG timing = 0;
    return engine->InitEx(0, &slot, &timing);
  }

  static com::ComPtr<IRequests> RequestsOf(IMemory* memory);
  static void AddRequest(IMemory* memory, LONG address, LONG subAddress, bool absolute, std::vector<BYTE> data = {});
  static std::vector<BYTE> RequestData(IMemory* memory, LONG index);
  static LONG Param(IMemory* memory, const char16_t* name);
  static void SetParam(IMemory* memory, const char16_t* name, LONG value);
  static std::string Text() { return com::TakeErrorDescription(); }
  static std::string Message(int id) { return com::ToUtf8(ProgrammerMessageText(id)); }

  // Every transfer scripted was made, and no other.
  void ExpectScriptDone() { EXPECT_EQ(box.Pending(), 0u) << "scripted transfers left over"; }

  ScriptedChip box;
  ManualDeviceClock clock;
  com::ComPtr<ICore> core;
  std::unique_ptr<CProgrammerEngine> engine;
};

}  // namespace kwo::testing
