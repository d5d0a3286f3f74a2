// The programmable-resistor controllers KP23, KP22 and KR02. Each memory is
// one short bit frame: a read request of 8 or 12 bits answered in the same
// transfer, or a programming frame of the same length whose burn flag and
// pulse kind select the programming pulse. The class packs and unpacks the
// memory's parameters itself; several fields sit in reverse bit order.
#include <new>
#include <span>

#include "block_bits.h"
#include "controller_factories.h"
#include "controller_models.h"
#include "model_support.h"
#include "paramaccess/paramaccess.h"

namespace kwo {
namespace {

enum class Chip { kKP23, kKP22, kKR02 };

// A parameter in a frame: bits [first, first + width), stored reversed or not.
struct Field {
  const OLECHAR* name;
  int first;
  int width;
  bool reversed;
};

// KP23 (44 bits): memories 0-3, the control memory 4, the storage memory 5.
constexpr Field kKP23Settings[] = {
    {u"R1", 8, 4, true},  {u"R2", 12, 4, true}, {u"R3", 16, 4, true}, {u"R4", 20, 4, true}, {u"R5", 24, 4, true},
    {u"R6", 28, 4, true}, {u"R7", 32, 5, true}, {u"R8", 37, 5, true}, {u"S", 42, 1, false}, {u"Valid", 43, 1, false},
};
constexpr Field kKP23Control[] = {
    {u"MS", 8, 1, false},          {u"SO", 9, 1, false},         {u"ManID", 10, 7, false},
    {u"HybridCode", 17, 4, false}, {u"DeviceID", 21, 22, false}, {u"Valid", 43, 1, false},
};
constexpr Field kKP23Storage[] = {{u"XB", 8, 16, false}, {u"SerialID", 24, 20, false}};

// KP22: the control memory 0 (23 bits), the settings memory 1 (42 bits).
constexpr Field kKP22Control[] = {{u"ManID", 8, 6, false}};
constexpr Field kKP22Settings[] = {
    {u"S", 8, 1, false},   {u"R1", 9, 4, false},  {u"R2", 13, 4, false}, {u"R3", 17, 4, false}, {u"R4", 21, 4, false},
    {u"R5", 25, 4, false}, {u"R6", 29, 4, false}, {u"R7", 33, 5, false}, {u"R8", 38, 4, false},
};

// KR02 (40 bits; the reply id in bits 4-11): memories 0-3 and the control memory 4.
constexpr Field kKR02Settings[] = {
    {u"S1", 12, 1, false}, {u"S2", 13, 1, false}, {u"R2", 14, 4, true}, {u"R3", 18, 4, true},     {u"R4", 22, 4, true},
    {u"R1", 26, 4, true},  {u"R6", 30, 4, true},  {u"R5", 34, 5, true}, {u"Valid", 39, 1, false},
};
constexpr Field kKR02Control[] = {
    {u"Baud", 12, 2, true}, {u"MSS", 14, 1, false}, {u"ManID", 16, 8, true}, {u"DeviceID", 24, 15, true}};
constexpr int kKR02IdFirst = 4, kKR02IdLast = 11;
constexpr int kKR02RawManFirst = 16, kKR02RawManLast = 23;
constexpr BYTE kKR02ControlId = 0x80;
constexpr BYTE kKR02ControlRequest[2] = {0x17, 0xF0};
constexpr int kKR02ChipBit = 15, kKR02EndBit = 39;

constexpr BYTE kKP23Id = 0x35;
constexpr BYTE kKP22Id = 0x09;

constexpr std::uint32_t Mask(int width) { return width >= 32 ? ~0u : (1u << width) - 1u; }

constexpr int kMaxFrameBytes = 6;
using Frame = BYTE[kMaxFrameBytes];

class CResistorController final : public CControllerModel {
 public:
  CResistorController(const ControllerClass& cls, LONG ear, ModelHost& host, Chip chip)
      : CControllerModel(cls, ear, host), chip_(chip) {}

  HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) override;
  HRESULT MeasureTiming(LONG* timing) override;
  HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) override;
  HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                      bool verify) override;
  // Reading a memory makes it the active one.
  HRESULT SwitchMemory(LONG memory, bool skipCheck) override { return ReadMemory(memory, nullptr, nullptr, 0); }

 private:
  LONG ControlMemory() const { return chip_ == Chip::kKP22 ? 0 : 4; }
  LONG CommandBits() const { return chip_ == Chip::kKR02 ? 12 : 8; }
  LONG TotalBits(LONG memory) const {
    switch (chip_) {
      case Chip::kKP23: return 44;
      case Chip::kKP22: return memory == 0 ? 23 : 42;
      default: return 40;
    }
  }
  LONG Kind() const { return chip_ == Chip::kKR02 ? 1 : chip_ == Chip::kKP22 ? 2 : 3; }
  std::span<const Field> Fields(LONG memory) const;
  // The read request (or the command of a programming frame) at the front of `frame`.
  void PutCommand(LONG memory, bool program, bool burn, BYTE* frame) const;
  bool ReplyMatches(LONG memory, const BYTE* reply) const;
  HRESULT Request(LONG memory, BYTE* reply);

  Chip chip_;
  BYTE manufacturer_ = 0;  // KR02: the raw manufacturer byte of the part
  BYTE addressKey_ = 0;    // KR02: its complement, sent with every settings request
};

std::span<const Field> CResistorController::Fields(LONG memory) const {
  switch (chip_) {
    case Chip::kKP23:
      return memory == 4   ? std::span<const Field>(kKP23Control)
             : memory == 5 ? std::span<const Field>(kKP23Storage)
                           : std::span<const Field>(kKP23Settings);
    case Chip::kKP22: return memory == 0 ? std::span<const Field>(kKP22Control) : std::span<const Field>(kKP22Settings);
    default: return memory == 4 ? std::span<const Field>(kKR02Control) : std::span<const Field>(kKR02Settings);
  }
}

void CResistorController::PutCommand(LONG memory, bool program, bool burn, BYTE* frame) const {
  switch (chip_) {
    case Chip::kKP23:
      frame[0] = BYTE(ReverseBits(std::uint32_t(memory), 3) << 4 | 0x0A);
      if (program && burn) frame[0] = BYTE(frame[0] + 0x80);
      break;
    case Chip::kKP22:
      frame[0] = BYTE(memory << 4 | 0x06);
      if (program) frame[0] |= burn ? 0xC0 : 0x80;
      break;
    case Chip::kKR02:
      if (memory == 4) {
        SetBits(frame, 0, 7, kKR02ControlRequest[0]);
        SetBits(frame, 8, 11, kKR02ControlRequest[1] >> 4);
      } else {
        SetBits(frame, 0, 0, 0);
        SetBits(frame, 1, 3, ReverseBits(std::uint32_t(memory), 3));
        SetBits(frame, 4, 11, addressKey_);
      }
      if (program && burn) frame[0] |= 0x80;
      break;
  }
}

bool CResistorController::ReplyMatches(LONG memory, const BYTE* reply) const {
  switch (chip_) {
    case Chip::kKP23: return reply[0] == kKP23Id;
    case Chip::kKP22: return reply[0] == kKP22Id;
    default: {
      const auto id = BYTE(GetBits(reply, kKR02IdFirst, kKR02IdLast));
      return memory == 4 ? id == kKR02ControlId : id == manufacturer_;
    }
  }
}

HRESULT CResistorController::MeasureTiming(LONG* timing) {
  LONG measured = 0;
  const HRESULT hr = box().MeasureTiming(ear(), &measured);
  if (FAILED(hr)) return hr;
  if (timing) *timing = measured;
  return S_OK;
}

HRESULT CResistorController::Request(LONG memory, BYTE* reply) {
  Frame frame = {};
  PutCommand(memory, false, false, frame);
  const HRESULT hr = box().ExchangeBits(ear(), frame, reply, CommandBits(), TotalBits(memory));
  if (FAILED(hr)) return hr;
  if (!ReplyMatches(memory, reply)) return Fail(kMsgNotSameModel, QEL_E_DEVICESTATUS);
  return S_OK;
}

HRESULT CResistorController::Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) {
  initialised_ = false;
  HRESULT hr = MeasureTiming(timing);
  if (FAILED(hr)) return hr;
  Sleep(chip_ == Chip::kKR02 ? 100 : 20);
  if (FAILED(hr = ReadMemory(ControlMemory(), parameters, requests, count))) return hr;
  if (chip_ == Chip::kKR02) {
    Sleep(3);
    if (FAILED(hr = MeasureTiming(timing))) return hr;
  }
  initialised_ = true;
  return S_OK;
}

HRESULT CResistorController::ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) {
  if (!initialised_ && memory != ControlMemory()) return Fail(kMsgNotInitialized, QEL_E_LOCATION);
  if (memory < 0 || memory >= GetMemoryCount()) return Fail(kMsgMemoryOutOfRange, QEL_E_LOCATION);
  Frame reply = {};
  const HRESULT hr = Request(memory, reply);
  if (FAILED(hr)) return hr;
  if (chip_ == Chip::kKR02 && memory == 4) {
    manufacturer_ = BYTE(GetBits(reply, kKR02RawManFirst, kKR02RawManLast));
    addressKey_ = BYTE(~manufacturer_);
  }
  if (parameters) {
    for (const Field& f : Fields(memory)) {
      std::uint32_t value = GetBits(reply, f.first, f.first + f.width - 1);
      if (f.reversed) value = ReverseBits(value, f.width);
      qel::SetParamValue(parameters, f.name, LONG(value));
    }
  }
  return S_OK;
}

HRESULT CResistorController::WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count,
                                         bool burn, bool verify) {
  if (!initialised_) return Fail(kMsgNotInitialized, QEL_E_LOCATION);
  if (memory < 0 || memory >= GetMemoryCount()) return Fail(kMsgMemoryOutOfRange, QEL_E_LOCATION);
  HRESULT hr;
  if (chip_ == Chip::kKP22 && burn) {
    if (FAILED(hr = MeasureTiming(nullptr))) return hr;
    Sleep(20);
  }
  Frame frame = {};
  // The KP22 control frame keeps the chip's own bits around "ManID".
  if (chip_ == Chip::kKP22 && memory == 0 && FAILED(hr = Request(0, frame))) return hr;
  for (const Field& f : Fields(memory)) {
    std::uint32_t value = std::uint32_t(qel::GetParamValue(parameters, f.name)) & Mask(f.width);
    if (f.reversed) value = ReverseBits(value, f.width);
    SetBits(frame, f.first, f.first + f.width - 1, value);
  }
  if (chip_ == Chip::kKR02 && memory == 4) {
    SetBit(frame, kKR02ChipBit, false);
    SetBit(frame, kKR02EndBit, true);
  }
  SetBits(frame, 0, 7, 0);
  PutCommand(memory, true, burn, frame);

  Frame reply = {};
  if (FAILED(hr = box().ProgramBits(ear(), frame, reply, CommandBits(), TotalBits(memory), burn ? 1 : 0, Kind())))
    return hr;
  if (!ReplyMatches(memory, reply)) return Fail(kMsgNotSameModel, QEL_E_DEVICESTATUS);
  if (chip_ == Chip::kKR02 && burn && memory == 4) {
    Sleep(3);
    if (FAILED(hr = MeasureTiming(nullptr))) return hr;
  }
  return S_OK;
}

HRESULT Create(const char16_t* name, Chip chip, LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  const ControllerClass* cls = FindControllerClass(name);
  out->reset(cls ? new (std::nothrow) CResistorController(*cls, ear, host, chip) : nullptr);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CreateKP23Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  return Create(u"KP23", Chip::kKP23, ear, host, out);
}

HRESULT CreateKP22Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  return Create(u"KP22", Chip::kKP22, ear, host, out);
}

HRESULT CreateKR02Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  return Create(u"KR02", Chip::kKR02, ear, host, out);
}

}  // namespace kwo
