// CKRPFPGAController: the KRPFPGA programming controller, eleven registers of
// fixed bit length read and written whole. A request names a register by its
// SubAddress; the register's length is the whole transfer, its command byte
// included.
#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

#include "controller_factories.h"
#include "controller_models.h"

namespace kwo {
namespace {

// Moves whole registers between requests and the programming box, one full transfer per request. A
// request's SubAddress picks a table row, which gives the transfer length and the command byte for
// each direction. Init is a read of memory 4, the one read accepted before initialisation; its
// success opens the other reads and the writes. The first failing request ends the loop, so
// transfers for earlier requests have already taken place.
struct Register {
  LONG bits;
  BYTE read;
  BYTE write;
};

// The row index is the SubAddress, so the order is fixed. In row n the write command is 0x80 + 2n
// and the read command one more: SubAddress 4 gives 0x88 and 0x89 with 204 bits.
constexpr Register kRegisters[] = {
    {256, 0x81, 0x80}, {126, 0x83, 0x82}, {165, 0x85, 0x84}, {98, 0x87, 0x86}, {204, 0x89, 0x88}, {204, 0x8B, 0x8A},
    {246, 0x8D, 0x8C}, {246, 0x8F, 0x8E}, {158, 0x91, 0x90}, {45, 0x93, 0x92}, {20, 0x95, 0x94},
};
constexpr LONG kRegisterCount = LONG(std::size(kRegisters));
constexpr LONG kCommandBits = 8;
// Must hold the longest register: 256 bits are 32 bytes. A read stores all 64 bytes, whatever the
// register's length.
constexpr LONG kBufferBytes = 64;
constexpr LONG kProgramKind = 6;

class CKRPFPGAController final : public CControllerModel {
 public:
  CKRPFPGAController(const ControllerClass& cls, LONG ear, ModelHost& host) : CControllerModel(cls, ear, host) {}

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override {
    // Cleared first, so that a failed repeat of Init does not keep the earlier success.
    initialised_ = false;
    const HRESULT hr = ReadMemory(4, parameters, requests, count);
    if (SUCCEEDED(hr)) initialised_ = true;
    return hr;
  }

  HRESULT MeasureTiming(LONG* timing) override {
    LONG measured = 0;
    const HRESULT hr = box().MeasureTiming(ear(), &measured);
    if (SUCCEEDED(hr) && timing) *timing = measured;
    return hr;
  }

  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override {
    if (memory != 4 && !initialised_) return Fail(kMsgNotInitialized);
    RequestFields fields;
    for (LONG i = 0; i < count; ++i) {
      com::ComPtr<IRequest> request;
      HRESULT hr = ReadRequest(requests, i, &fields, request.Out(), 0);
      if (FAILED(hr)) return hr;
      const Register* reg = Find(fields.subAddress);
      if (!reg) return Fail(kMsgInvalidAddress);
      BYTE command[1] = {reg->read};
      BYTE reply[kBufferBytes] = {};
      if (FAILED(hr = box().ExchangeBits(ear(), command, reply, kCommandBits, reg->bits))) return hr;
      if (FAILED(hr = StoreRequestData(request.Get(), reply, kBufferBytes))) return hr;
    }
    return S_OK;
  }

  // Burn and verify do not apply: the registers are written the same way.
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override {
    if (!initialised_) return Fail(kMsgNotInitialized);
    RequestFields fields;
    std::vector<BYTE> frame, reply;
    for (LONG i = 0; i < count; ++i) {
      HRESULT hr = ReadRequest(requests, i, &fields, nullptr, kBufferBytes);
      if (FAILED(hr)) return hr;
      const Register* reg = Find(fields.subAddress);
      if (!reg) return Fail(kMsgInvalidAddress);
      // The box drives every bit of the transfer: the frame covers them all.
      const std::size_t bytes = std::max<std::size_t>(1 + fields.data.size(), std::size_t(reg->bits + 7) / 8);
      // A 126-bit register needs 16 bytes; with 4 data bytes only 5 are filled and zeros go out
      // for the rest. Longer data enlarges the buffer but not the transfer, which stays at
      // reg->bits.
      frame.assign(bytes, 0);
      reply.assign(bytes, 0);
      frame[0] = reg->write;
      std::copy(fields.data.begin(), fields.data.end(), frame.begin() + 1);
      if (FAILED(hr = box().ProgramBits(ear(), frame.data(), reply.data(), kCommandBits, reg->bits, 0, kProgramKind)))
        return hr;
    }
    return S_OK;
  }

  HRESULT SwitchMemory(LONG memory, bool skipCheck) override { return S_OK; }

 private:
  // Rows 0 to 10 exist; a negative SubAddress or one from 11 up gives null, which callers report
  // as kMsgInvalidAddress.
  static const Register* Find(LONG subAddress) {
    return subAddress >= 0 && subAddress < kRegisterCount ? &kRegisters[subAddress] : nullptr;
  }
};

}  // namespace

HRESULT CreateKRPFPGAController(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(u"KRPFPGA");
  out->reset(cls ? new (std::nothrow) CKRPFPGAController(*cls, ear, host) : nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kwo
