// The controller models: one object per identified ear that knows a chip's
// memories, frames, timing and failure texts, and drives the box.
//
// How a model works:
// - Frames to the box: the model calls host().Box() (a CProgrammingBox) with
//   its own ear: ExchangeBits / ProgramBits / ReadBits for the single-wire
//   protocol, I2CWrite / I2CRead for I2C. Bit strings are packed most
//   significant bit first (block_bits.h helps with fields). Size every frame
//   buffer from the request length (never a fixed array a raw request could
//   overflow). A failed box call has already set its own error text: return
//   its HRESULT unchanged.
// - Requests: the engine hands ReadMemory / WriteMemory the memory's
//   parameters, its IRequests queue and the request count. Take each request
//   with ReadRequest() below (Address, SubAddress, AbsoluteAddress and its
//   bytes), execute them in queue order, stop at the first failure and store
//   read data back with StoreRequestData() (IRequest::SetData). Parameters
//   are read and written by name with qel::GetParamValue / SetParamValue,
//   only with names of the memory's layout.
// - Time: sleep with Sleep(ms), take the time with host().Clock().TickCount();
//   never call the operating system directly, so that tests inject a
//   ManualDeviceClock and never really wait.
// - Errors: Fail(kMsg..., hr) reports a text of the engine's message table
//   with the component's ProgID and IID_IProgrammer, and returns hr.
// - Options: host().CheckSerialID(), EnableQuietMode(), EnableBypassDuringRead().
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "device_clock.h"
#include "paramaccess/paramaccess.h"
#include "programmer_messages.h"
#include "programming_box.h"
#include "qel/memory.h"
#include "qel/parameters.h"
#include "qel/typelib.h"

namespace kwo {

// One memory of a controller: its type and the parameter rows of its collection.
struct MemoryLayout {
  MemoryConstants type;
  LONG count;
  const qel::MemParamDef* rows;
};

// The per-class constants of a controller model and its memory layouts.
struct ControllerClass {
  const char16_t* name;
  SHORT memoryCount;
  SHORT layoutVariant;  // the variant the class uses for the IProgrammer operations
  LONG familyCode;      // handed to the box's SetTiming
  SHORT validatesWrites;
  DWORD sameSideGapMs;
  DWORD sideSwitchMs;
  LONG switchableMemories;  // KC101 answers from the part instead
  SHORT variantCount;
  const MemoryLayout* layouts;  // variantCount x memoryCount entries, variant by variant
};

// The layout of a memory in a variant (a variant beyond the class's tables
// takes its last one); null for a memory number below 0 or not below the count.
const MemoryLayout* FindMemoryLayout(const ControllerClass& cls, LONG memory, LONG variant);

// What a model sees of the engine that owns it.
class ModelHost {
 public:
  virtual CProgrammingBox& Box() = 0;
  virtual DeviceClock& Clock() = 0;
  virtual bool CheckSerialID() const = 0;
  virtual bool EnableQuietMode() const = 0;
  virtual bool EnableBypassDuringRead() const = 0;
  // The parameters checked against the ear's layout of memory 4 (selector 1) or 0.
  virtual HRESULT CheckParametersAgainstLayout(LONG ear, IParameters* parameters, LONG selector) = 0;
  // Sets the error information (text, ProgID, IID_IProgrammer) and returns hr.
  virtual HRESULT ReportMessage(int id, HRESULT hr) = 0;
  virtual HRESULT ReportText(std::u16string_view text, HRESULT hr) = 0;

 protected:
  ~ModelHost() = default;
};

// One request of a memory's queue, as the model executes it.
struct RequestFields {
  LONG address = 0;     // Address: command bits for most chips
  LONG subAddress = 0;  // SubAddress: the chip address or register
  bool absolute = false;
  std::vector<BYTE> data;
};

// Takes request `index` of the queue; `maxBytes` bounds the bytes copied out.
HRESULT ReadRequest(IRequests* requests, LONG index, RequestFields* out, IRequest** request = nullptr,
                    LONG maxBytes = 4096);
// Stores read bytes back into a request.
HRESULT StoreRequestData(IRequest* request, const BYTE* data, LONG count);

class CControllerModel {
 public:
  CControllerModel(const ControllerClass& cls, LONG ear, ModelHost& host) : class_(cls), ear_(ear), host_(host) {}
  virtual ~CControllerModel() = default;
  CControllerModel(const CControllerModel&) = delete;
  CControllerModel& operator=(const CControllerModel&) = delete;

  // 1 to 6: constants of the class.
  virtual std::u16string_view GetName() const { return class_.name; }
  virtual SHORT GetMemoryCount() const { return class_.memoryCount; }
  virtual SHORT GetLayoutVariant() const { return class_.layoutVariant; }
  virtual LONG GetFamilyCode() const { return class_.familyCode; }
  virtual SHORT GetValidatesWrites() const { return class_.validatesWrites; }
  // A memory number outside 0 .. count - 1: "The memory that you chose is
  // out of range." with 0x800405F0.
  virtual HRESULT GetMemoryLayout(LONG memory, LONG variant, const MemoryLayout** layout);

  // 7 to 11: device operations.
  virtual HRESULT Init(IParameters* parameters, IRequests* requests, LONG count, LONG* timing) = 0;
  virtual HRESULT MeasureTiming(LONG* timing) = 0;
  virtual HRESULT ReadMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count) = 0;
  virtual HRESULT WriteMemory(LONG memory, IParameters* parameters, IRequests* requests, LONG count, bool burn,
                              bool verify) = 0;
  // skipCheck: the model switches to a memory it is burning, without its "Valid" check.
  virtual HRESULT SwitchMemory(LONG memory, bool skipCheck) = 0;

  // 12 to 14.
  virtual DWORD GetSameSideGapMs() const { return class_.sameSideGapMs; }
  virtual DWORD GetSideSwitchMs() const { return class_.sideSwitchMs; }
  virtual LONG GetSwitchableMemoryCount() const { return class_.switchableMemories; }

  LONG ear() const { return ear_; }
  bool initialised() const { return initialised_; }
  const ControllerClass& controllerClass() const { return class_; }

 protected:
  ModelHost& host() { return host_; }
  CProgrammingBox& box() { return host_.Box(); }
  void Sleep(DWORD milliseconds) {
    if (milliseconds) host_.Clock().Sleep(milliseconds);
  }
  HRESULT Fail(int message, HRESULT hr = QEL_E_PROGRAMMER) { return host_.ReportMessage(message, hr); }

  bool initialised_ = false;

 private:
  const ControllerClass& class_;
  LONG ear_;
  ModelHost& host_;
};

}  // namespace kwo
