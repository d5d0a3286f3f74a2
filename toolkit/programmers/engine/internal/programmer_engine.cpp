/*
 * Runs device operations on two ears through one programming box: it identifies the chip on an
 * ear, creates the controller model for it, and lets that model read, write or burn memories held
 * in COM objects. SetCoreConnection supplies the object factory and fills the controller
 * collection, Open readies the box, and WhichChip must then succeed on an ear before Init, Read,
 * Write, Burn or SwitchToMemory can work there. Those operations start in PrepareSide, which waits
 * and selects the side, and finish in EndOperation, which ends the box's operation and notes the
 * time for the next wait.
 */
#include "programmer_engine.h"

#include <cstring>

#include "chip_identification.h"
#include "com/activation.h"
#include "com/registry.h"
#include "controller_factories.h"
#include "crc.h"
#include "qel/qel_registration.h"

namespace kwo {
namespace {

// CheckInstallLocation accepts a required folder of up to 4095 characters and refuses one of 4096.
constexpr std::size_t kMaxPath = 4096;

// Answers S_OK in every case; an empty folder is caught afterwards by CheckInstallLocation.
HRESULT PlatformLocations(std::string* requiredFolder, std::string* modulePath) {
  *requiredFolder = com::ToolkitFolder();
  // The engine is linked into the component, so its own code lies in the component's module.
  *modulePath = com::ModulePathOf(reinterpret_cast<const void*>(&PlatformLocations));
  return S_OK;
}

// Keeps the failure's error information across the box's EndOperation.
class ErrorInfoKeeper {
 public:
  // GetErrorInfo hands over the thread's error object and clears it, so it has to be put back by
  // the destructor.
  explicit ErrorInfoKeeper(bool keep) {
    if (keep) GetErrorInfo(0, info_.Out());
  }
  // With no error object taken, the thread's current state is left as it is.
  ~ErrorInfoKeeper() {
    if (info_) SetErrorInfo(0, info_.Get());
  }

 private:
  com::ComPtr<IErrorInfo> info_;
};

// Splits a memory into its parameters and its optional requests. A memory without IMemory2, or one
// with no request list, yields null requests and a count of 0, which is not a failure.
HRESULT MemoryParts(IMemory* memory, com::ComPtr<IParameters>* parameters, com::ComPtr<IRequests>* requests,
                    LONG* count) {
  HRESULT hr = memory->get_Parameters(parameters->Out());
  if (FAILED(hr)) return hr;
  *count = 0;
  requests->Reset();
  auto memory2 = com::ComPtr<IMemory>(memory).As<IMemory2>();
  if (memory2) {
    hr = memory2->get_Requests(requests->Out());
    if (FAILED(hr)) return hr;
    if (*requests) {
      hr = (*requests)->get_Count(count);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace

// The first matching row wins, so a row that names a second byte must stand before a row that
// accepts any second byte for the same first byte. No match gives an empty view.
std::u16string_view ClassifySdaIdentity(std::span<const ControllerModelRow> rows, std::uint8_t first,
                                        std::uint8_t second) {
  for (const ControllerModelRow& row : rows) {
    const SdaIdentity& id = row.identity;
    // Only the masked bits count: with mask 0xF0 and first 0xD0, a byte of 0xD2 gives 0xD0 and
    // matches. A mask of 0 marks a row that cannot be identified this way.
    if (id.mask == 0 || (first & id.mask) != id.first) continue;
    // A negative second means that the first byte alone decides.
    if (id.second < 0 || id.second == second) return row.cls->name;
  }
  return {};
}

// Tells IdentifyOverSda whether the longer read is needed. When this is false, no row matching the
// first byte compares a second one, so a second byte left at 0 cannot cause a wrong match.
bool SdaIdentityNeedsSecondByte(std::span<const ControllerModelRow> rows, std::uint8_t first) {
  for (const ControllerModelRow& row : rows)
    if (row.identity.mask != 0 && row.identity.second >= 0 && (first & row.identity.mask) == row.identity.first)
      return true;
  return false;
}

// The box, the clock and the model rows are referred to, not copied, so they must outlive the
// engine. Null strings in the setup become empty ones.
CProgrammerEngine::CProgrammerEngine(CProgrammingBox& box, EngineSetup setup)
    : box_(box),
      clock_(setup.clock ? setup.clock : &SystemDeviceClock()),
      progId_(setup.progId ? setup.progId : u""),
      moduleFileName_(setup.moduleFileName ? setup.moduleFileName : u""),
      locations_(std::move(setup.locations)),
      modelRows_(setup.models) {}

// Closes a box that is still open, so the box must still exist at this point.
CProgrammerEngine::~CProgrammerEngine() { Close(); }

CControllerModel* CProgrammerEngine::Model(LONG ear) const { return ValidEar(ear) ? models_[ear].get() : nullptr; }

HRESULT CProgrammerEngine::ReportMessage(int id, HRESULT hr) {
  return com::ReportError(hr, ProgrammerMessageText(id), IID_IProgrammer, progId_.c_str());
}

HRESULT CProgrammerEngine::ReportText(std::u16string_view text, HRESULT hr) {
  return com::ReportError(hr, text, IID_IProgrammer, progId_.c_str());
}

// Trailing slashes are dropped before the comparison, so "/opt/qel//" becomes "/opt/qel", while a
// lone "/" is kept. SetCoreConnection turns each failure from here into one message with
// QEL_E_LOCATION.
HRESULT CProgrammerEngine::CheckInstallLocation() {
  if (qel::AnyLocationAllowed()) return S_OK;
  std::string folder, module;
  const HRESULT hr = locations_ ? locations_(&folder, &module) : PlatformLocations(&folder, &module);
  if (FAILED(hr)) return hr;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder.size() >= kMaxPath) return E_FAIL;
  return qel::InFolder(module, folder) ? S_OK : E_FAIL;
}

// Stores the core and builds a new collection with one controller info for each model row. The
// location check comes before the null check, so a misplaced component is reported even for a null
// core.
HRESULT CProgrammerEngine::SetCoreConnection(ICore* core, bool skipLocationCheck) {
  if (!skipLocationCheck && FAILED(CheckInstallLocation())) return ReportMessage(kMsgInstallLocation, QEL_E_LOCATION);
  if (!core) return E_POINTER;
  {
    // The lock covers just the pointer assignment; the calls into the core below run without it,
    // so threads in Connection or GetControllers are not held up by them.
    std::lock_guard guard(connectionLock_);
    core_ = core;
  }
  com::ComPtr<IControllers> controllers;
  if (FAILED(ControllerCollection::Create(&controllers))) return E_OUTOFMEMORY;
  for (const ControllerModelRow& row : modelRows_) {
    const ControllerClass& cls = *row.cls;
    com::BStr name(cls.name);
    com::ComPtr<IControllerInfo> info;
    // A call that succeeds but delivers no object counts as a failure too.
    if (!name || FAILED(core->CreateControllerInfo(name.Get(), cls.memoryCount, info.Out())) || !info)
      return E_OUTOFMEMORY;
    if (FAILED(ControllerCollection::Add(controllers.Get(), info.Get()))) return E_OUTOFMEMORY;
  }
  {
    // The collection is published only when it is full, so a reader cannot see it half filled.
    std::lock_guard guard(connectionLock_);
    controllers_ = controllers;
  }
  return box_.ResetSettings(core);
}

// Hands out its own references, so the caller can go on using both objects while SetCoreConnection
// replaces them. Both must be present, otherwise the answer is E_UNEXPECTED.
HRESULT CProgrammerEngine::Connection(com::ComPtr<ICore>* core, com::ComPtr<IControllers>* controllers) const {
  std::lock_guard guard(connectionLock_);
  *core = core_;
  *controllers = controllers_;
  return *core && *controllers ? S_OK : E_UNEXPECTED;
}

// The name must match exactly, including case. The result points into the rows given at
// construction.
const ControllerModelRow* CProgrammerEngine::Row(std::u16string_view name) const {
  for (const ControllerModelRow& row : modelRows_)
    if (name == row.cls->name) return &row;
  return nullptr;
}

void CProgrammerEngine::SetModel(LONG ear, std::unique_ptr<CControllerModel> model) {
  // The class snapshot changes before the old model is freed; GetEmpty reads the snapshot and
  // never the model.
  modelClass_[ear].store(model ? &model->controllerClass() : nullptr);
  models_[ear] = std::move(model);
}

HRESULT CProgrammerEngine::GetControllers(IControllers** out) {
  if (!out) return E_POINTER;
  // Held during the copy, so that the collection cannot be replaced while a reference to it is
  // being handed out.
  std::lock_guard guard(connectionLock_);
  return controllers_.CopyTo(out);
}

HRESULT CProgrammerEngine::Open(LONG hWnd) {
  SetProtocol(0, fSDA);
  SetProtocol(1, fSDA);
  const HRESULT hr = box_.Open(hWnd);
  // PrepareSide and WhichChip refuse to work until this is set, so it must follow a successful
  // open.
  if (SUCCEEDED(hr)) open_ = true;
  return hr;
}

// A second call does nothing, which lets the destructor follow an explicit Close. Both models are
// dropped and the engine counts as closed even when the box reports a failure, so each ear needs
// WhichChip again after the next Open.
HRESULT CProgrammerEngine::Close() {
  if (!open_) return S_OK;
  const HRESULT hr = box_.Close();
  SetModel(0, nullptr);
  SetModel(1, nullptr);
  open_ = false;
  return hr;
}

// Callers pass the finished operation's result through here, failures included, and get it back
// unchanged.
HRESULT CProgrammerEngine::EndOperation(HRESULT hr) {
  {
    // The box may make COM calls that replace the error information, so the keeper's scope
    // encloses just this call.
    ErrorInfoKeeper keep(FAILED(hr));
    box_.EndOperation();
  }
  // Taken after the box has finished, so the gap in PrepareSide is counted from the real end of
  // the operation.
  lastEnd_ = clock_->TickCount();
  return hr;
}

// Must succeed before the engine uses models_[ear] without a check: with allowUnidentified false,
// success guarantees an open box, a valid ear and a model. Identification passes true, and without
// a model there is no wait and no timing setup.
HRESULT CProgrammerEngine::PrepareSide(LONG ear, bool allowUnidentified) {
  if (!open_) return ReportMessage(kMsgNotOpened, QEL_E_PROGRAMMER);
  if (!ValidEar(ear)) return CTL_E_ILLEGALFUNCTIONCALL;
  CControllerModel* model = models_[ear].get();
  if (!model && !allowUnidentified) return ReportMessage(kMsgNotIdentified, QEL_E_PROGRAMMER);
  if (model) {
    // lastSide_ starts at -1, so the first operation with a model takes the full side-switch
    // pause.
    if (ear != lastSide_) {
      clock_->Sleep(model->GetSideSwitchMs());
    } else {
      // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
      // gives 32 ms. With a gap of 50 ms, the sleep is then the remaining 18 ms.
      const DWORD elapsed = clock_->TickCount() - lastEnd_;
      const DWORD gap = model->GetSameSideGapMs();
      if (elapsed < gap) clock_->Sleep(gap - elapsed);
    }
    const HRESULT hr = box_.SetTiming(ear, model->GetFamilyCode());
    if (FAILED(hr)) return hr;
  }
  const HRESULT hr = box_.SelectSide(ear);
  // Recorded only on success, so after a failed selection the next call still compares against the
  // side last selected.
  if (SUCCEEDED(hr)) lastSide_ = ear;
  return hr;
}

// Has three outcomes: S_OK with the name set, S_FALSE to make WhichChip try the single-wire way,
// and a failure that ends the identification.
HRESULT CProgrammerEngine::IdentifyOverI2C(LONG ear, std::u16string* name) {
  // Box failures here send the caller to the single-wire identification (S_FALSE).
  SHORT highSpeed = 0;
  if (FAILED(box_.GetHighSpeedSupported(&highSpeed))) return S_FALSE;
  if (highSpeed == -1) {
    // The mode change is followed by selecting the side again; WhichChip has already cleared the
    // model, so this involves no wait.
    if (FAILED(box_.SetHighSpeedMode(-1)) || FAILED(PrepareSide(ear, true))) return S_FALSE;
  }
  // The ping runs with a timeout of 100, so a silent part is given up soon; the status read below
  // gets 2000.
  if (FAILED(box_.SetI2CTimeout(100))) return S_FALSE;
  const BYTE ping[5] = {0x00, 0xAA, 0xAA, 0xE6, 0x15};
  BYTE echo = 0;
  if (FAILED(box_.I2CWrite(ear, ping, 5)) || FAILED(box_.I2CRead(ear, &echo, 1))) return S_FALSE;
  // A wrong echo is not final: the part may still be in single-wire mode. If the box can probe
  // raw, a KC101 found there is switched over, and then the ping is replaced by a wake byte.
  if (echo != 0xAA) {
    SHORT rawProbe = 0;
    if (FAILED(box_.GetRawProbeSupported(&rawProbe))) return S_FALSE;
    if (rawProbe == -1) {
      LONG timing = 0;
      BYTE first = 0;
      if (FAILED(box_.MeasureTiming(ear, &timing)) || FAILED(box_.ReadBits(ear, &first, 8))) return S_FALSE;
      clock_->Sleep(50);
      if (first == 0xD2) {
        BYTE three[3] = {};
        if (FAILED(box_.ReadBits(ear, three, 24))) return S_FALSE;
        if (three[1] == 0x43) {
          // Switches a single-wire KC101 to I2C.
          const BYTE toI2C[3] = {0x1F, 0x70, 0xFB};
          BYTE reply[3] = {};
          if (FAILED(box_.ProgramBits(ear, toI2C, reply, 24, 24, 0, 0))) return S_FALSE;
        }
      }
    }
    // Ends the probe on the box directly, without the engine's EndOperation, because the
    // identification is still running. The side has to be selected again before the next transfer.
    box_.EndOperation();
    const BYTE wake = 0xA5;
    if (FAILED(PrepareSide(ear, true)) || FAILED(box_.I2CWrite(ear, &wake, 1))) return S_FALSE;
  }
  if (FAILED(box_.SetI2CTimeout(2000))) return S_FALSE;
  const BYTE statusRead[5] = {0x84, 0x00, 0x00, 0xE7, 0x9A};
  BYTE status[3] = {};
  if (FAILED(box_.I2CWrite(ear, statusRead, 5)) || FAILED(box_.I2CRead(ear, status, 3))) return S_FALSE;
  // Joins the low two bits of the first byte to the upper six of the second: 0x03 and 0x08 give
  // 0xC0 | 0x02 = 0xC2, the one identity accepted here.
  const int identity = ((status[0] & 3) << 6) | (status[1] >> 2);
  // The part has answered over I2C by now, so an unknown identity is an error and does not fall
  // back to single-wire.
  if (identity != 0xC2) return ReportMessage(kMsgNoDevice, QEL_E_PROGRAMMER);
  *name = u"KC101";
  // From here on failures are returned as they are, since the chip is already known and a
  // single-wire attempt would not help.
  if (highSpeed == -1) {
    BYTE frame[5] = {0x1F, 0x40, 0x0B, 0xD3, 0xF5};
    HRESULT hr = box_.I2CWrite(ear, frame, 5);
    LONG index = 0;
    if (SUCCEEDED(hr)) hr = box_.GetHighSpeedIndex(&index);
    if (SUCCEEDED(hr)) {
      frame[0] = 0x1F;
      frame[1] = 0x60;
      // The speed index goes into the upper half of the byte: index 3 gives 0x30. The CRC must be
      // appended afterwards because it covers this byte.
      frame[2] = BYTE(index << 4);
      AppendCrc16(frame, 3);
      hr = box_.I2CWrite(ear, frame, 5);
    }
    // The box leaves its high-speed mode only after the device has received the frame, and the
    // side is then selected anew.
    if (SUCCEEDED(hr)) hr = box_.SetHighSpeedMode(0);
    if (SUCCEEDED(hr)) hr = PrepareSide(ear, true);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Measures the timing before reading, then classifies the part by its first byte and, where a row
// asks for it, its second. Box failures are returned unchanged; an unmatched part is reported as
// no device.
HRESULT CProgrammerEngine::IdentifyOverSda(LONG ear, std::u16string* name) {
  LONG timing = 0;
  HRESULT hr = box_.MeasureTiming(ear, &timing);
  if (FAILED(hr)) return hr;
  clock_->Sleep(50);
  BYTE first = 0;
  hr = box_.ReadBits(ear, &first, 8);
  if (FAILED(hr)) return hr;
  clock_->Sleep(50);
  BYTE second = 0;
  // The second byte comes from a fresh 24-bit read, of which only the middle byte is used.
  if (SdaIdentityNeedsSecondByte(modelRows_, first)) {
    BYTE three[3] = {};
    hr = box_.ReadBits(ear, three, 24);
    if (FAILED(hr)) return hr;
    second = three[1];
  }
  const std::u16string_view found = ClassifySdaIdentity(modelRows_, first, second);
  if (found.empty()) return ReportMessage(kMsgNoDevice, QEL_E_PROGRAMMER);
  *name = std::u16string(found);
  return S_OK;
}

// The row's factory picks the concrete model class. The engine passes itself as the model's host,
// so a model must not outlive the engine.
HRESULT CProgrammerEngine::CreateModel(LONG ear, std::u16string_view name, bool usesI2C,
                                       std::unique_ptr<CControllerModel>* out) {
  const ControllerModelRow* row = Row(name);
  if (!row) return ReportMessage(kMsgUnknownController, QEL_E_PROGRAMMER);
  return row->create(*row->cls, ear, *this, usesI2C, out);
}

// Finds the ear's controller and installs its model. A forced name skips all traffic for
// identification and gives a model that does not use I2C; an empty name starts the search, I2C
// first if the box has that protocol set.
HRESULT CProgrammerEngine::WhichChip(LONG ear, BSTR forceController, IControllerInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The lambda lets each early return pass through EndOperation.
  auto run = [&]() -> HRESULT {
    if (!open_) return ReportMessage(kMsgNotOpened, QEL_E_PROGRAMMER);
    if (!ValidEar(ear)) return CTL_E_ILLEGALFUNCTIONCALL;
    // Dropped first, so a failed identification leaves the ear unidentified instead of keeping the
    // previous chip's model.
    SetModel(ear, nullptr);
    std::u16string name(com::ViewToNul(forceController));
    bool usesI2C = false;
    if (name.empty()) {
      HRESULT hr = PrepareSide(ear, true);
      if (FAILED(hr)) return hr;
      LONG protocol = fSDA;
      hr = box_.GetProtocol(ear, &protocol);
      if (SUCCEEDED(hr) && protocol == fI2C) {
        hr = IdentifyOverI2C(ear, &name);
        if (FAILED(hr)) return hr;
        // S_FALSE is a success code and passes the FAILED test, so S_OK has to be compared
        // explicitly.
        usesI2C = hr == S_OK;
      }
      if (!usesI2C) {
        // The I2C attempt may have left something in the name.
        name.clear();
        hr = IdentifyOverSda(ear, &name);
        if (FAILED(hr)) return hr;
      }
      // Lets a row replace the name by a more exact one before the model is created, so the model
      // and the returned info both follow the refined name.
      if (const ControllerModelRow* row = Row(name); row && row->refine) {
        hr = row->refine(ear, *this, &name);
        if (FAILED(hr)) return hr;
      }
    }
    std::unique_ptr<CControllerModel> model;
    HRESULT hr = CreateModel(ear, name, usesI2C, &model);
    if (FAILED(hr)) return hr;
    if (!controllers_) return E_UNEXPECTED;
    com::Variant key = com::Variant::Str(name);
    com::ComPtr<IControllerInfo> info;
    hr = controllers_->get_Item(&key, info.Out());
    if (FAILED(hr)) return hr;
    // Installed last: the ear gets a model only when the controller info was found as well.
    SetModel(ear, std::move(model));
    *out = info.Detach();
    return S_OK;
  };
  return EndOperation(run());
}

// Builds an empty memory for the named controller from a layout's rows. It works on references
// from Connection, which is why GetEmpty can call it without the object's lock.
HRESULT CProgrammerEngine::CreateMemoryFromLayout(std::u16string_view controllerName, const MemoryLayout& layout,
                                                  IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  com::ComPtr<ICore> core;
  com::ComPtr<IControllers> controllers;
  HRESULT hr = Connection(&core, &controllers);
  if (FAILED(hr)) return hr;
  com::Variant key = com::Variant::Str(controllerName);
  com::ComPtr<IControllerInfo> info;
  hr = controllers->get_Item(&key, info.Out());
  if (FAILED(hr)) return hr;
  com::ComPtr<IParameters> parameters;
  hr = qel::BuildParameterList(core.Get(), layout.rows, layout.count, parameters.Out());
  if (FAILED(hr)) return hr;
  return core->CreateMemory(info.Get(), parameters.Get(), layout.type, out);
}

// A controller name takes precedence and the ear is then ignored; with a null or empty name, the
// ear's identified class decides. The device is not accessed.
HRESULT CProgrammerEngine::GetEmpty(LONG ear, SHORT memoryNo, BSTR controllerName, IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::u16string_view name = com::ViewToNul(controllerName);
  if (!name.empty()) {
    const ControllerModelRow* row = Row(name);
    if (!row) return ReportMessage(kMsgUnknownController, QEL_E_PROGRAMMER);
    const ControllerClass* cls = row->cls;
    const MemoryLayout* layout = FindMemoryLayout(*cls, memoryNo, cls->layoutVariant);
    if (!layout) return ReportMessage(kMsgMemoryOutOfRange, QEL_E_LOCATION);
    return CreateMemoryFromLayout(name, *layout, out);
  }
  // Runs without the object's lock: only the ear's class snapshot is read.
  const ControllerClass* cls = ValidEar(ear) ? modelClass_[ear].load() : nullptr;
  if (!cls) return ReportMessage(kMsgNoController, QEL_E_PROGRAMMER);
  const MemoryLayout* layout = FindMemoryLayout(*cls, memoryNo, cls->layoutVariant);
  if (!layout) return ReportMessage(kMsgMemoryOutOfRange, QEL_E_LOCATION);
  return CreateMemoryFromLayout(cls->name, *layout, out);
}

// Shared by Init and InitEx. Without a caller's control memory it creates one, lets the model fill
// it and returns it; a caller's memory is filled in place.
HRESULT CProgrammerEngine::InitWith(LONG ear, IMemory* callerControl, IMemory** control, LONG* timing) {
  HRESULT hr = PrepareSide(ear, false);
  if (FAILED(hr)) return hr;
  CControllerModel& model = *models_[ear];
  com::ComPtr<IMemory> memory(callerControl);
  if (!memory) {
    LONG controlNo = -1;
    // Takes the first memory whose layout has the control type; -1 means that none was found yet.
    for (SHORT i = 0; i < model.GetMemoryCount() && controlNo < 0; ++i) {
      const MemoryLayout* layout = nullptr;
      if (SUCCEEDED(model.GetMemoryLayout(i, model.GetLayoutVariant(), &layout)) && layout->type == fControl)
        controlNo = i;
    }
    if (controlNo < 0) return ReportMessage(kMsgWrongStructure, QEL_E_PROGRAMMER);
    hr = GetEmpty(ear, SHORT(controlNo), nullptr, memory.Out());
    if (FAILED(hr)) return hr;
  }
  com::ComPtr<IParameters> parameters;
  com::ComPtr<IRequests> requests;
  LONG count = 0;
  hr = MemoryParts(memory.Get(), &parameters, &requests, &count);
  if (FAILED(hr)) return hr;
  LONG measured = 0;
  hr = model.Init(parameters.Get(), requests.Get(), count, &measured);
  // Handed out even when the model's Init failed; it is 0 if the model measured nothing.
  if (timing) *timing = measured;
  if (FAILED(hr)) return hr;
  // Ownership passes to the caller only after success and only for a memory created here.
  if (!callerControl && control) *control = memory.Detach();
  return hr;
}

HRESULT CProgrammerEngine::Init(LONG ear, IMemory** control, LONG* timing) {
  if (!control || !timing) return E_POINTER;
  *control = nullptr;
  return EndOperation(InitWith(ear, nullptr, control, timing));
}

// The control pointer is input as well as output, so unlike Init this must not clear it first.
HRESULT CProgrammerEngine::InitEx(LONG ear, IMemory** control, LONG* timing) {
  if (!control || !timing) return E_POINTER;
  return EndOperation(InitWith(ear, *control, control, timing));
}

HRESULT CProgrammerEngine::Timing(LONG ear, LONG* timing) {
  if (!timing) return E_POINTER;
  HRESULT hr = PrepareSide(ear, false);
  if (SUCCEEDED(hr)) hr = models_[ear]->MeasureTiming(timing);
  return EndOperation(hr);
}

// Requires a prior PrepareSide that found a model, since the ear is not checked again.
HRESULT CProgrammerEngine::ReadInto(LONG ear, SHORT memoryNo, IMemory* memory) {
  com::ComPtr<IParameters> parameters;
  com::ComPtr<IRequests> requests;
  LONG count = 0;
  const HRESULT hr = MemoryParts(memory, &parameters, &requests, &count);
  if (FAILED(hr)) return hr;
  return models_[ear]->ReadMemory(memoryNo, parameters.Get(), requests.Get(), count);
}

// The memory is handed out only after a complete read; on failure the caller gets null and the
// partly filled object is released.
HRESULT CProgrammerEngine::Read(LONG ear, SHORT memoryNo, IMemory** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto run = [&]() -> HRESULT {
    HRESULT hr = PrepareSide(ear, false);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMemory> memory;
    hr = GetEmpty(ear, memoryNo, nullptr, memory.Out());
    if (FAILED(hr)) return hr;
    hr = ReadInto(ear, memoryNo, memory.Get());
    if (SUCCEEDED(hr)) *out = memory.Detach();
    return hr;
  };
  return EndOperation(run());
}

// Reads into the caller's memory if there is one, which may then be partly changed after a
// failure. A null pointer gets a new memory, but only on success.
HRESULT CProgrammerEngine::ReadEx(LONG ear, SHORT memoryNo, IMemory** memory) {
  if (!memory) return E_POINTER;
  auto run = [&]() -> HRESULT {
    HRESULT hr = PrepareSide(ear, false);
    if (FAILED(hr)) return hr;
    if (*memory) return ReadInto(ear, memoryNo, *memory);
    com::ComPtr<IMemory> fresh;
    hr = GetEmpty(ear, memoryNo, nullptr, fresh.Out());
    if (FAILED(hr)) return hr;
    hr = ReadInto(ear, memoryNo, fresh.Get());
    if (SUCCEEDED(hr)) *memory = fresh.Detach();
    return hr;
  };
  return EndOperation(run());
}

// Write and Burn differ in the burn flag, which also opens the way to verification; a plain write
// returns straight after the model's call.
HRESULT CProgrammerEngine::WriteOrBurn(LONG ear, SHORT memoryNo, IMemory* memory, bool burn, VARIANT_BOOL verify) {
  HRESULT hr = PrepareSide(ear, false);
  if (FAILED(hr)) return hr;
  if (!memory) return E_POINTER;
  CControllerModel& model = *models_[ear];
  // The structure is checked before anything is sent, so a mismatch leaves the device untouched.
  if (model.GetValidatesWrites() == 1) {
    hr = ValidateMemory(ear, memoryNo, memory);
    if (FAILED(hr)) return hr;
  }
  com::ComPtr<IParameters> parameters;
  com::ComPtr<IRequests> requests;
  LONG count = 0;
  hr = MemoryParts(memory, &parameters, &requests, &count);
  if (FAILED(hr)) return hr;
  hr = model.WriteMemory(memoryNo, parameters.Get(), requests.Get(), count, burn, burn && verify == VARIANT_TRUE);
  if (FAILED(hr) || !burn || verify == VARIANT_FALSE) return hr;
  // For family 6, a burn with requests ends here without the read-back.
  if (model.GetFamilyCode() == 6 && count > 0) return hr;
  return VerifyBurn(model, memoryNo, memory);
}

// Reads the burned memory into a copy and compares parameter values by index, so the caller's
// object keeps the values that were written. Requests take no part in the comparison.
HRESULT CProgrammerEngine::VerifyBurn(CControllerModel& model, SHORT memoryNo, IMemory* memory) {
  // The read-back does not pass through PrepareSide, so the pause between two accesses to one side
  // is made here.
  clock_->Sleep(model.GetSameSideGapMs());
  auto memory2 = com::ComPtr<IMemory>(memory).As<IMemory2>();
  if (!memory2) return E_NOINTERFACE;
  com::ComPtr<IMemory> copy;
  HRESULT hr = memory2->Copy(VARIANT_FALSE, copy.Out());
  if (FAILED(hr)) return hr;
  com::ComPtr<IParameters> readBack, written;
  if (FAILED(hr = copy->get_Parameters(readBack.Out()))) return hr;
  if (FAILED(hr = memory->get_Parameters(written.Out()))) return hr;
  com::ComPtr<IRequests> noRequests;
  if (auto copy2 = copy.As<IMemory2>()) copy2->get_Requests(noRequests.Out());
  hr = model.ReadMemory(memoryNo, readBack.Get(), noRequests.Get(), 0);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (readBack && FAILED(hr = readBack->get_Count(&count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    com::Variant index = com::Variant::I4(i);
    com::ComPtr<IParameter> a, b;
    LONG va = 0, vb = 0;
    if (FAILED(hr = readBack->get_Item(&index, a.Out())) || FAILED(hr = a->get_Value(&va))) return hr;
    // A parameter that the written memory cannot deliver counts as a mismatch, while failures on
    // the read-back side are returned as they are.
    if (!written || FAILED(hr = written->get_Item(&index, b.Out())) || FAILED(hr = b->get_Value(&vb)))
      return ReportMessage(kMsgBurnVerifyFailed, QEL_E_PROGRAMMER);
    if (va != vb) return ReportMessage(kMsgBurnVerifyFailed, QEL_E_PROGRAMMER);
  }
  return S_OK;
}

HRESULT CProgrammerEngine::Write(LONG ear, SHORT memoryNo, IMemory* memory) {
  return EndOperation(WriteOrBurn(ear, memoryNo, memory, false, VARIANT_FALSE));
}

HRESULT CProgrammerEngine::Burn(LONG ear, SHORT memoryNo, IMemory* memory, VARIANT_BOOL verify) {
  return EndOperation(WriteOrBurn(ear, memoryNo, memory, true, verify));
}

// The limit is the switchable count, which the model keeps apart from the total memory count that
// ValidateMemory uses.
HRESULT CProgrammerEngine::SwitchToMemory(LONG ear, SHORT memoryNo) {
  HRESULT hr = PrepareSide(ear, false);
  if (SUCCEEDED(hr)) {
    CControllerModel& model = *models_[ear];
    hr = memoryNo < model.GetSwitchableMemoryCount() ? model.SwitchMemory(memoryNo, false)
                                                     : ReportMessage(kMsgMemoryOutOfRange, QEL_E_PROGRAMMER);
  }
  return EndOperation(hr);
}

// Checks that a memory object fits the ear's model in number, type and parameter names; values are
// not looked at. Numbers outside 0 to 99 skip the check and succeed.
HRESULT CProgrammerEngine::ValidateMemory(LONG ear, SHORT memoryNo, IMemory* memory) {
  if (memoryNo < 0 || memoryNo > 99) return S_OK;
  CControllerModel* model = Model(ear);
  if (!model) return ReportMessage(kMsgNotIdentified, QEL_E_PROGRAMMER);
  if (!memory) return E_POINTER;
  if (memoryNo >= model->GetMemoryCount()) return ReportMessage(kMsgMemoryOutOfRange, QEL_E_PROGRAMMER);
  const MemoryLayout* layout = nullptr;
  HRESULT hr = model->GetMemoryLayout(memoryNo, 0, &layout);
  if (FAILED(hr)) return hr;
  MemoryConstants type = fResistor;
  if (FAILED(hr = memory->get_Type(&type))) return hr;
  if (type != layout->type) return ReportMessage(kMsgWrongStructure, QEL_E_PROGRAMMER);
  com::ComPtr<IParameters> parameters;
  if (FAILED(hr = memory->get_Parameters(parameters.Out()))) return hr;
  if (!parameters || FAILED(qel::CheckParameterNames(layout->rows, parameters.Get(), layout->count)))
    return ReportMessage(kMsgWrongStructure, QEL_E_PROGRAMMER);
  return S_OK;
}

// The models reach this through their host interface. Selector 1 checks against memory 4, any
// other value against memory 0. A missing model, parameter list or layout gives a bare E_FAIL
// without error information.
HRESULT CProgrammerEngine::CheckParametersAgainstLayout(LONG ear, IParameters* parameters, LONG selector) {
  CControllerModel* model = Model(ear);
  if (!model || !parameters) return E_FAIL;
  const MemoryLayout* layout = nullptr;
  if (FAILED(model->GetMemoryLayout(selector == 1 ? 4 : 0, 0, &layout)) || !layout) return E_FAIL;
  return qel::CheckParameterNames(layout->rows, parameters, layout->count);
}

HRESULT CProgrammerEngine::get_CheckSerialID(VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = checkSerialId_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CProgrammerEngine::put_CheckSerialID(VARIANT_BOOL value) {
  checkSerialId_ = value == VARIANT_TRUE;
  return S_OK;
}
HRESULT CProgrammerEngine::get_EnableQuietMode(VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = enableQuietMode_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CProgrammerEngine::put_EnableQuietMode(VARIANT_BOOL value) {
  enableQuietMode_ = value == VARIANT_TRUE;
  return S_OK;
}
HRESULT CProgrammerEngine::get_EnableBypassDuringRead(VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = enableBypassDuringRead_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CProgrammerEngine::put_EnableBypassDuringRead(VARIANT_BOOL value) {
  enableBypassDuringRead_ = value == VARIANT_TRUE;
  return S_OK;
}
HRESULT CProgrammerEngine::get_StoredNumber(LONG* out) {
  if (!out) return E_POINTER;
  *out = storedNumber_;
  return S_OK;
}
HRESULT CProgrammerEngine::put_StoredNumber(SHORT value) {
  storedNumber_ = value;
  return S_OK;
}

// Asks the box directly and does not require Open.
HRESULT CProgrammerEngine::GetI2CSupported(VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  return box_.GetI2CSupported(out);
}

// Each failure of the box is replaced by the one message about an unsupported protocol, so the
// box's own code does not reach the caller.
HRESULT CProgrammerEngine::SetProtocol(LONG ear, LONG protocol) {
  if (!open_) return ReportMessage(kMsgNotOpened, QEL_E_PROGRAMMER);
  if (FAILED(box_.SetProtocol(ear, protocol))) return ReportMessage(kMsgProtocolNotSupported, QEL_E_PROGRAMMER);
  return S_OK;
}

}  // namespace kwo
