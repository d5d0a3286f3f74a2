/*
 * Stands in for a programming box by replaying a queue of steps. Tests queue the expected steps
 * through chained calls; each transfer, timing measurement or bit read then writes a log line, is
 * compared with the front step, and takes that step off the queue to answer from it. A mismatch
 * fails the test and empties the queue, so later calls are reported as coming after a finished
 * script. ControllerFixture puts this box behind an engine with a core connected and opened, and
 * offers helpers to build memories and to fill and read their requests and parameters.
 */
#include "kwo/testing/scripted_chip.h"
#include "controller_models.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qel/qel_core.h"

namespace kwo::testing {

// Digits pair up across anything that is not a hex digit, which is skipped. half keeps the first
// digit of a pair, or -1 when none is waiting: in "D2", D sets half to 13, then 2 gives 13 << 4 |
// 2 = 0xD2.
std::vector<BYTE> Hex(std::string_view text) {
  std::vector<BYTE> bytes;
  int half = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else
      continue;
    if (half < 0) {
      half = v;
    } else {
      bytes.push_back(BYTE(half << 4 | v));
      half = -1;
    }
  }
  // A leftover digit is dropped and fails the test, but the whole bytes before it are still
  // returned.
  EXPECT_LT(half, 0) << "odd number of hex digits in \"" << text << "\"";
  return bytes;
}

// Four chars hold a blank, two digits and the terminating zero. The first byte gets no blank, and
// a count of 0 gives an empty text.
std::string ToHex(const BYTE* bytes, std::size_t count) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

// Each copy is preceded by a blank, so the result can be appended straight to a frame:
// Repeat("FF", 2) is " FF FF".
std::string Repeat(std::string_view byteHex, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) (text += ' ') += byteHex;
  return text;
}

// Unused low bits of the frame's last byte must be written as 0, because Transfer clears them in
// the frame it receives but not in the scripted one.
ScriptedChip& ScriptedChip::Exchange(std::string_view frame, LONG bitsSent, LONG bitsAll, std::string_view reply) {
  script_.push_back({Kind::kExchange, Hex(frame), bitsSent, bitsAll, 0, 0, Hex(reply)});
  return *this;
}

ScriptedChip& ScriptedChip::Program(std::string_view frame, LONG bitsSent, LONG bitsAll, std::string_view reply,
                                    BYTE flag, LONG pulse) {
  script_.push_back({Kind::kProgram, Hex(frame), bitsSent, bitsAll, flag, pulse, Hex(reply)});
  return *this;
}

// The value to answer is carried in bitsAll; a timing step uses no frame or reply.
ScriptedChip& ScriptedChip::Timing(LONG value) {
  Step step;
  step.kind = Kind::kTiming;
  step.bitsAll = value;
  script_.push_back(step);
  return *this;
}

// Changes the step queued just before, so it must follow that step in the chain; on an empty
// script it does nothing. Transfer and MeasureTiming return the result after taking the step off
// the queue, with the caller's output untouched.
ScriptedChip& ScriptedChip::Failing(HRESULT hr) {
  if (!script_.empty()) script_.back().result = hr;
  return *this;
}

// Fails both the test and the box call, so the engine goes down its error path instead of working
// on with made-up data.
HRESULT ScriptedChip::Unscripted(const std::string& what) {
  ADD_FAILURE() << "unscripted transfer: " << what
                << (script_.empty() ? std::string(" (script finished)") : std::string(""));
  return com::ReportError(E_FAIL, u"The scripted chip did not expect this transfer.");
}

HRESULT ScriptedChip::Transfer(Kind kind, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                               LONG pulse) {
  // The bits the host drives, with the unused bits of the last byte cleared.
  const LONG driven = kind == Kind::kExchange ? bitsSent : bitsAll;
  // Rounds up to whole bytes: 17 driven bits take 3 bytes. Bytes beyond the driven bits are not
  // compared.
  std::vector<BYTE> frame(sent, sent + (driven + 7) / 8);
  // With 10 driven bits the mask is 0xFF << 6, cut to 0xC0, which keeps the top two bits of the
  // second byte. When no bits are driven the frame is empty, and this test also keeps back() from
  // being called on it.
  if (driven % 8) frame.back() &= BYTE(0xFF << (8 - driven % 8));
  std::string line = kind == Kind::kExchange ? "X " : "P ";
  line += ToHex(frame) + " /" + std::to_string(bitsSent) + "/" + std::to_string(bitsAll);
  if (kind == Kind::kProgram) line += "/" + std::to_string(flag) + "/" + std::to_string(pulse);
  // Logged before the comparison, so a rejected transfer is in the log too and is counted in the
  // number the failure message gives.
  log_.push_back(line);

  if (script_.empty()) return Unscripted(line);
  // A copy, since the step is still needed after pop_front has destroyed the original.
  const Step step = script_.front();
  // The expected text must be built in exactly the format of the log line above, as the two are
  // compared as strings. A timing or read step can never equal a line starting with "X " or "P ",
  // so a wrong kind of call is caught here as well.
  std::string expected = step.kind == Kind::kExchange  ? "X "
                         : step.kind == Kind::kProgram ? "P "
                         : step.kind == Kind::kTiming  ? "T"
                                                       : "R " + std::to_string(step.bitsAll);
  if (step.kind == Kind::kExchange || step.kind == Kind::kProgram) {
    expected += ToHex(step.frame) + " /" + std::to_string(step.bitsSent) + "/" + std::to_string(step.bitsAll);
    if (step.kind == Kind::kProgram) expected += "/" + std::to_string(step.flag) + "/" + std::to_string(step.pulse);
  }
  if (expected != line) {
    ADD_FAILURE() << "transfer " << log_.size() << " differs from the script\n  expected: " << expected
                  << "\n  actual:   " << line;
    // Once out of step, the remaining entries would only produce misleading differences.
    script_.clear();
    return com::ReportError(E_FAIL, u"The scripted chip did not expect this transfer.");
  }
  script_.pop_front();
  if (FAILED(step.result)) return com::ReportError(step.result, u"The scripted box failed.");
  const std::size_t bytes = std::size_t((bitsAll + 7) / 8);
  EXPECT_LE(step.reply.size(), bytes) << "scripted reply longer than the transfer: " << line;
  // Zeroing first gives a short reply its trailing zeros: 24 bits with a 2-byte reply return a
  // third byte of 0. The copy is capped at the transfer's size even if the script holds more.
  std::fill(reply, reply + bytes, BYTE(0));
  std::copy_n(step.reply.begin(), std::min(bytes, step.reply.size()), reply);
  return S_OK;
}

HRESULT ScriptedChip::ExchangeBits(LONG, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll) {
  return Transfer(Kind::kExchange, sent, reply, bitsSent, bitsAll, 0, 0);
}

HRESULT ScriptedChip::ProgramBits(LONG, const BYTE* sent, BYTE* reply, LONG bitsSent, LONG bitsAll, BYTE flag,
                                  LONG kind) {
  return Transfer(Kind::kProgram, sent, reply, bitsSent, bitsAll, flag, kind);
}

// Matches on the kind of step only; the scripted value is the answer, not something to compare.
HRESULT ScriptedChip::MeasureTiming(LONG, LONG* timing) {
  log_.push_back("T");
  if (script_.empty() || script_.front().kind != Kind::kTiming) {
    const HRESULT hr = Unscripted("T");
    script_.clear();
    return hr;
  }
  const Step step = script_.front();
  script_.pop_front();
  if (FAILED(step.result)) return com::ReportError(step.result, u"The scripted box failed.");
  *timing = step.bitsAll;
  return S_OK;
}

ScriptedChip& ScriptedChip::Read(LONG bits, std::string_view reply) {
  Step step;
  step.kind = Kind::kRead;
  step.bitsAll = bits;
  step.reply = Hex(reply);
  script_.push_back(step);
  return *this;
}

HRESULT ScriptedChip::ReadBits(LONG, BYTE* reply, LONG bits) {
  const std::string line = "R " + std::to_string(bits);
  log_.push_back(line);
  if (script_.empty() || script_.front().kind != Kind::kRead || script_.front().bitsAll != bits) {
    // Called before the clear, because Unscripted adds "(script finished)" only when the queue was
    // already empty.
    const HRESULT hr = Unscripted(line);
    script_.clear();
    return hr;
  }
  const Step step = script_.front();
  script_.pop_front();
  const std::size_t bytes = std::size_t((bits + 7) / 8);
  std::fill(reply, reply + bytes, BYTE(0));
  std::copy_n(step.reply.begin(), std::min(bytes, step.reply.size()), reply);
  return S_OK;
}

// Needs no script step and leaves no log line; the codes are kept in a list of their own.
HRESULT ScriptedChip::SetTiming(LONG, LONG familyCode) {
  timings_.push_back(familyCode);
  return S_OK;
}

HRESULT ScriptedChip::GetTopSpeed(LONG* bitsPerSecond) {
  *bitsPerSecond = topSpeed;
  return S_OK;
}

HRESULT ScriptedChip::GetPauseAfterWrite(BYTE* pause) {
  *pause = pauseAfterWrite;
  return S_OK;
}

HRESULT ScriptedChip::GetI2CSupported(VARIANT_BOOL* supported) {
  *supported = VARIANT_FALSE;
  return S_OK;
}

HRESULT ScriptedChip::GetProtocol(LONG, LONG* protocol) {
  *protocol = 0;
  return S_OK;
}

HRESULT ScriptedChip::GetHighSpeedSupported(SHORT* supported) {
  *supported = 0;
  return S_OK;
}

// The I2C transfers have no kind of step, so a call to either one fails. Neither is logged nor
// clears the script.
HRESULT ScriptedChip::I2CRead(LONG, BYTE*, LONG count) { return Unscripted("I2CRead " + std::to_string(count)); }

HRESULT ScriptedChip::I2CWrite(LONG, const BYTE* data, LONG count) {
  return Unscripted("I2CWrite " + ToHex(data, std::size_t(count)));
}

HRESULT ScriptedChip::GetRawProbeSupported(SHORT* supported) {
  *supported = 0;
  return S_OK;
}

HRESULT ScriptedChip::GetHighSpeedIndex(LONG* index) {
  *index = 0;
  return S_OK;
}

HRESULT RecordingParameters::get_Item(VARIANT* index, IParameter** rval) {
  // Noted before the lookup, so names the real collection lacks are recorded too. Numeric and
  // by-reference indexes pass through unrecorded.
  if (index && index->vt == VT_BSTR && index->bstrVal) names_.emplace_back(com::ViewToNul(index->bstrVal));
  return inner_->get_Item(index, rval);
}

void ControllerFixture::SetUp() {
  EngineSetup setup;
  setup.progId = u"KwoTest.Programmer";
  setup.moduleFileName = u"KWOTEST.DLL";
  setup.clock = &clock;
  setup.models = StandardControllerModels();
  engine = std::make_unique<CProgrammerEngine>(box, setup);
  ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
  ASSERT_EQ(engine->SetCoreConnection(core.Get(), true), S_OK);
  ASSERT_EQ(engine->Open(0), S_OK);
}

void ControllerFixture::TearDown() {
  // The engine goes first, while the box, clock and core members still exist.
  engine.reset();
  com::TakeErrorDescription();
}

void ControllerFixture::Force(const char16_t* controller) {
  com::BStr name(controller);
  com::ComPtr<IControllerInfo> info;
  ASSERT_EQ(engine->WhichChip(0, name.Get(), info.Out()), S_OK) << Text();
  // Model() dereferences this pointer without a check of its own.
  ASSERT_NE(engine->Model(0), nullptr);
}

com::ComPtr<IMemory> ControllerFixture::Empty(SHORT memory) {
  com::ComPtr<IMemory> m;
  EXPECT_EQ(engine->GetEmpty(0, memory, nullptr, m.Out()), S_OK) << Text();
  return m;
}

// Makes a plain memory for its layout, then a second one with the same controller info and type
// whose parameters go through the recorder. The caller keeps the recorder to read Names()
// afterwards.
com::ComPtr<IMemory> ControllerFixture::Recording(SHORT memory, com::ComPtr<RecordingParameters>* recorder) {
  com::ComPtr<IMemory> plain = Empty(memory);
  com::ComPtr<IParameters> parameters;
  plain->get_Parameters(parameters.Out());
  *recorder = com::Make<RecordingParameters>(parameters.Get());
  com::ComPtr<IControllerInfo> info;
  plain->get_ControllerInfo(info.Out());
  MemoryConstants type = fResistor;
  plain->get_Type(&type);
  com::ComPtr<IMemory> m;
  EXPECT_EQ(core->CreateMemory(info.Get(), recorder->Get(), type, m.Out()), S_OK);
  return m;
}

com::ComPtr<IRequests> ControllerFixture::RequestsOf(IMemory* memory) {
  com::ComPtr<IRequests> requests;
  com::ComPtr<IMemory>(memory).As<IMemory2>()->get_Requests(requests.Out());
  return requests;
}

void ControllerFixture::AddRequest(IMemory* memory, LONG address, LONG subAddress, bool absolute,
                                   std::vector<BYTE> data) {
  ASSERT_EQ(RequestsOf(memory)->AddRequest(address, subAddress, absolute ? VARIANT_TRUE : VARIANT_FALSE,
                                           LONG(data.size()), data.empty() ? nullptr : data.data()),
            S_OK);
}

std::vector<BYTE> ControllerFixture::RequestData(IMemory* memory, LONG index) {
  com::ComPtr<IRequest> request;
  EXPECT_EQ(RequestsOf(memory)->get_Item(index, request.Out()), S_OK);
  // Holds up to 512 bytes and is then cut to the length GetData reports; without a request that
  // length stays 0 and the result is empty.
  std::vector<BYTE> data(512);
  LONG actual = 0;
  if (request) request->GetData(512, data.data(), &actual);
  data.resize(std::size_t(actual));
  return data;
}

LONG ControllerFixture::Param(IMemory* memory, const char16_t* name) {
  com::ComPtr<IParameters> parameters;
  memory->get_Parameters(parameters.Out());
  return qel::GetParamValue(parameters.Get(), name);
}

void ControllerFixture::SetParam(IMemory* memory, const char16_t* name, LONG value) {
  com::ComPtr<IParameters> parameters;
  memory->get_Parameters(parameters.Out());
  qel::SetParamValue(parameters.Get(), name, value);
}

}  // namespace kwo::testing
