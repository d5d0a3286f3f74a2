// A programmer that records what the chip layer asks of it: every call in
// order, and every transfer with its memory number and its requests as they
// stood when the transfer ran. Reads are answered from a table by
// subaddress, any step can be made to fail once, and II2CProgrammer is
// answered only when a protocol was chosen for it. Memories are the core's
// own value objects, so queues and request data behave as in the product.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "com/com.h"
#include "qel/programmers.h"
#include "qel/testing/servers.h"
#include "values/values.h"

namespace pal::testing {

struct RecordedRequest {
  LONG address = 0;
  LONG subAddress = 0;
  bool absolute = false;
  std::vector<BYTE> data;
  bool operator==(const RecordedRequest&) const = default;
};

// Shorthand for golden lists: an absolute request.
inline RecordedRequest Request(LONG address, LONG subAddress, std::vector<BYTE> data = {}) {
  return {address, subAddress, true, std::move(data)};
}

struct RecordedTransfer {
  std::string method;  // "ReadEx", "Write" or "Burn"
  LONG ear = 0;
  SHORT memory = 0;
  std::vector<RecordedRequest> requests;
  bool operator==(const RecordedTransfer&) const = default;
};

inline void PrintTo(const RecordedRequest& r, std::ostream* os) {
  *os << "{" << r.address << ", 0x" << std::hex << r.subAddress << std::dec << (r.absolute ? "" : ", relative") << ", "
      << r.data.size() << " bytes}";
}
inline void PrintTo(const RecordedTransfer& t, std::ostream* os) {
  *os << t.method << "(" << t.ear << ", " << t.memory << ") [";
  for (const RecordedRequest& r : t.requests) PrintTo(r, os), *os << " ";
  *os << "]";
}

// The steps a failure can be injected at.
enum class Step { kGetEmpty, kReadEx, kWrite, kGetProtocol, kBurn };

class RecordingProgrammer final : public com::Object<RecordingProgrammer, IProgrammer2, II2CProgrammer> {
 public:
  static constexpr char16_t kInjectedText[] = u"Injected programmer failure.";

  // --- set-up ---
  // The 32 bytes a read request at this subaddress answers (zeros otherwise).
  void Answer(LONG subAddress, std::vector<BYTE> page) {
    page.resize(32, 0);
    answers_[subAddress] = std::move(page);
  }
  // Successive reads at this subaddress answer these pages in turn, then the
  // Answer page (or zeros): a register that moves on at each read.
  void AnswerInTurn(LONG subAddress, std::vector<std::vector<BYTE>> pages) {
    for (auto& page : pages) page.resize(32, 0);
    inTurn_[subAddress].assign(pages.begin(), pages.end());
  }
  // Offers II2CProgrammer with this protocol on every ear.
  void OfferI2C(CommProtocolConstants protocol) { protocol_ = protocol; }
  // The `nth` call of the step from now (1 = the next) fails with hr once,
  // with kInjectedText as its error information.
  void FailAt(Step step, HRESULT hr, int nth = 1) { failures_[step] = {nth, hr}; }
  // GetEmpty hands out a memory that does not answer IMemory2.
  void HandOutPlainMemories(bool plain) { plain_ = plain; }

  // --- what happened ---
  const std::vector<std::string>& Calls() const { return calls_; }
  const std::vector<RecordedTransfer>& Transfers() const { return transfers_; }
  void ClearRecords() {
    calls_.clear();
    transfers_.clear();
  }

  // --- IUnknown: II2CProgrammer only when offered ---
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_II2CProgrammer) {
      calls_.push_back("QueryInterface(II2CProgrammer)");
      if (!protocol_) {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
      }
    }
    return Object::QueryInterface(iid, object);
  }

  // --- IProgrammer2: the members the chip layer uses ---
  HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** rval) override {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    calls_.push_back("GetEmpty(" + std::to_string(ear) + ", " + std::to_string(memoryno) + ", " +
                     com::ToUtf8(controllername) + ")");
    if (const HRESULT hr = Injected(Step::kGetEmpty); FAILED(hr)) return hr;
    if (plain_) {
      *rval = new PlainMemory;
      (*rval)->AddRef();
      return S_OK;
    }
    com::ComPtr<IControllerInfo> info;
    HRESULT hr = qel::values::CreateControllerInfoObject(controllername, 7, IID_IControllerInfo, info.OutVoid());
    if (FAILED(hr)) return hr;
    return qel::values::CreateMemoryObject(info.Get(), nullptr, fControl, IID_IMemory, reinterpret_cast<void**>(rval));
  }
  HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) override {
    calls_.push_back("ReadEx(" + std::to_string(ear) + ", " + std::to_string(memoryno) + ")");
    if (!mem || !*mem) return E_POINTER;
    com::ComPtr<IRequests> requests = Record("ReadEx", ear, memoryno, *mem);
    if (const HRESULT hr = Injected(Step::kReadEx); FAILED(hr)) return hr;
    if (!requests) return E_NOINTERFACE;
    LONG count = 0;
    requests->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<IRequest> request;
      if (FAILED(requests->get_Item(i, request.Out()))) return E_FAIL;
      LONG subAddress = 0;
      request->get_SubAddress(&subAddress);
      std::vector<BYTE> page(32, 0);
      if (auto turn = inTurn_.find(subAddress); turn != inTurn_.end() && !turn->second.empty()) {
        page = turn->second.front();
        turn->second.pop_front();
      } else if (auto found = answers_.find(subAddress); found != answers_.end()) {
        page = found->second;
      }
      request->SetData(32, page.data());
    }
    return S_OK;
  }
  HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) override {
    calls_.push_back("Write(" + std::to_string(ear) + ", " + std::to_string(memoryno) + ")");
    if (!values) return E_POINTER;
    Record("Write", ear, memoryno, values);
    return Injected(Step::kWrite);
  }

  // --- II2CProgrammer ---
  HRESULT get_IsI2CSupported(VARIANT_BOOL* rval) override {
    if (!rval) return E_POINTER;
    *rval = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT SetProtocol(EarConstants, CommProtocolConstants protocol) override {
    protocol_ = protocol;
    return S_OK;
  }
  HRESULT GetProtocol(EarConstants ear, CommProtocolConstants* protocol) override {
    calls_.push_back("GetProtocol(" + std::to_string(ear) + ")");
    if (!protocol) return E_POINTER;
    if (const HRESULT hr = Injected(Step::kGetProtocol); FAILED(hr)) return hr;
    *protocol = protocol_.value_or(fSDA);
    return S_OK;
  }

  // --- the rest is not the chip layer's ---
  HRESULT SetCoreConnection(ICore*) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Title(BSTR*) override { return E_NOTIMPL; }
  HRESULT Open(LONG) override { return Unexpected("Open"); }
  HRESULT Close() override { return Unexpected("Close"); }
  HRESULT WhichChip(EarConstants, BSTR, IControllerInfo**) override { return Unexpected("WhichChip"); }
  HRESULT Init(EarConstants, IMemory**, LONG*) override { return Unexpected("Init"); }
  HRESULT Timing(EarConstants, LONG*) override { return Unexpected("Timing"); }
  HRESULT Read(EarConstants, SHORT, IMemory**) override { return Unexpected("Read"); }
  HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) override {
    calls_.push_back("Burn(" + std::to_string(ear) + ", " + std::to_string(memoryno) + ", " +
                     std::to_string(int(verify)) + ")");
    if (!values) return E_POINTER;
    Record("Burn", ear, memoryno, values);
    return Injected(Step::kBurn);
  }
  HRESULT get_Controllers(IControllers**) override { return E_NOTIMPL; }
  HRESULT InitEx(EarConstants, IMemory**, LONG*) override { return Unexpected("InitEx"); }
  HRESULT SwitchToMemory(EarConstants, SHORT) override { return Unexpected("SwitchToMemory"); }

 private:
  // A memory without IMemory2 (and so without a request queue).
  class PlainMemory final : public com::Object<PlainMemory, IMemory> {
   public:
    HRESULT get_Parameters(IParameters**) override { return E_NOTIMPL; }
    HRESULT get_ControllerInfo(IControllerInfo**) override { return E_NOTIMPL; }
    HRESULT get_Type(MemoryConstants*) override { return E_NOTIMPL; }
  };

  HRESULT Injected(Step step) {
    auto found = failures_.find(step);
    if (found == failures_.end() || --found->second.first > 0) return S_OK;
    const HRESULT hr = found->second.second;
    failures_.erase(found);
    return com::ReportError(hr, kInjectedText);
  }
  HRESULT Unexpected(const char* name) {
    calls_.push_back(name);
    return E_NOTIMPL;
  }
  // Records the memory's queue; returns it for the answers.
  com::ComPtr<IRequests> Record(const char* method, LONG ear, SHORT memory, IMemory* values) {
    RecordedTransfer transfer{method, ear, memory, {}};
    com::ComPtr<IRequests> requests;
    if (auto memory2 = com::ComPtr<IMemory>(values).As<IMemory2>()) memory2->get_Requests(requests.Out());
    LONG count = 0;
    if (requests) requests->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<IRequest> request;
      if (FAILED(requests->get_Item(i, request.Out()))) break;
      RecordedRequest r;
      VARIANT_BOOL absolute = VARIANT_FALSE;
      request->get_Address(&r.address);
      request->get_SubAddress(&r.subAddress);
      request->get_AbsoluteAddress(&absolute);
      r.absolute = absolute == VARIANT_TRUE;
      r.data.resize(4096);
      LONG actual = 0;
      request->GetData(LONG(r.data.size()), r.data.data(), &actual);
      r.data.resize(std::size_t(std::max<LONG>(actual, 0)));
      transfer.requests.push_back(std::move(r));
    }
    transfers_.push_back(std::move(transfer));
    return requests;
  }

  std::map<LONG, std::vector<BYTE>> answers_;
  std::map<LONG, std::deque<std::vector<BYTE>>> inTurn_;
  std::optional<CommProtocolConstants> protocol_;
  std::map<Step, std::pair<int, HRESULT>> failures_;
  bool plain_ = false;
  std::vector<std::string> calls_;
  std::vector<RecordedTransfer> transfers_;
};

// A fresh recording programmer per test; nothing may stay alive after it.
class RecordingProgrammerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    programmer_.Reset();
    qel::testing::ExpectNoObjectsLeft();
  }
  com::ComPtr<RecordingProgrammer> programmer_ = com::Make<RecordingProgrammer>();
};

}  // namespace pal::testing
