/*
 * Creates the PAL object, sets it up for a device kind and gives access to its state. CreatePal
 * builds it with default settings; Init then stores the core, asks it for a controller description
 * and recomputes which slots the kind skips. The page methods pass the object's kind, stored kind
 * and state to the free codec functions, so Init should run before pages are coded. Decoding can
 * change that shared state, which GetPalState exposes directly.
 */
#include <new>

#include "pal_messages.h"
#include "pal_object.h"

namespace pal {

namespace {

// Message rows of this file.
constexpr int kInvalidPageMessage = 22;
constexpr int kReservedPageMessage = 37;

// Kinds with five memories; every other kind has seven.
constexpr bool HasFiveMemories(int kind) { return IsCompactKind(kind) || kind == 13; }

// A 16-bit boolean is true only as -1 (0xFFFF).
constexpr bool IsTrue16(int flag) { return static_cast<int16_t>(flag) == -1; }

}  // namespace

// Any object the pointer already held is destroyed, even when the allocation fails.
HRESULT CreatePal(std::unique_ptr<CPalBase>* pal) {
  if (!pal) return E_POINTER;
  pal->reset(new (std::nothrow) CPal());
  return *pal ? S_OK : E_OUTOFMEMORY;
}

CPal::CPal() {
  for (auto& expected : expectedPage_) expected = 1;
  for (int slot = 0; slot < kPageSlots; ++slot) skipped_[slot] = IsSlotSkipped(kind_, slot);
  state_.Reset();
  state_.StateFlag = 1;
}

CPal::~CPal() = default;

// A null core yields E_POINTER, yet the kind and the skipped slots are still updated.
HRESULT CPal::Init(ICore* core, int kind) {
  core_ = core;
  HRESULT hr = E_POINTER;
  if (core_) {
    com::BStr name(kControllerName);
    hr = core_->CreateControllerInfo(name.Get(), HasFiveMemories(kind) ? 5 : 7, controllerInfo_.Out());
  }
  if (SUCCEEDED(hr)) initialised_ = true;
  kind_ = kind;
  storedKind_ = -1;
  for (int slot = 0; slot < kPageSlots; ++slot) skipped_[slot] = IsSlotSkipped(kind, slot);
  return hr;
}

HRESULT CPal::AfterInit() { return S_OK; }

HRESULT CPal::AddPage(int page) {
  if (page < 0 || page > 18) return PalRaiseMessage(kInvalidPageMessage, kPalDeviceError);
  if (page <= 6 || page == 18) return PalRaiseMessage(kReservedPageMessage, kPalDeviceError);
  // The list has room for 19 pages; a further one is refused rather than written past the end.
  if (addedPageCount_ >= kMaxAddedPages) return PalRaiseMessage(kInvalidPageMessage, kPalDeviceError);
  // Only pages 7 to 17 get this far. Duplicates are kept and each uses up a place.
  addedPages_[addedPageCount_++] = page;
  return S_OK;
}

HRESULT CPal::SetupFrequenciesShort(const double* curveA, const double* curve3, const double* curve4) {
  return SetupFrequencies(curveA, curveA, nullptr, curve3, curve4);
}

HRESULT CPal::SetSourceInputFlag(int flag) {
  // Only the low 16 bits count, and 1 is taken as false.
  sourceInputFlag_ = IsTrue16(flag);
  return S_OK;
}

HRESULT CPal::GetSourceInputType(InputTypeConstants* type) {
  if (!type) return E_POINTER;
  *type = sourceInputType_;
  return S_OK;
}

HRESULT CPal::DisableVCCalibrationAdjustments(int flag) {
  vcCalibrationDisabled_ = IsTrue16(flag);
  return S_OK;
}

HRESULT CPal::GetPalState(PalState** state) {
  if (!state) return E_POINTER;
  *state = &state_;
  return S_OK;
}

HRESULT CPal::GetStateBlock(PalState** state) { return GetPalState(state); }

void CPal::EncodePage(int page, PalParams& record, uint8_t* out) {
  // The pal:: prefix selects the free function; without it the name would find this class's own
  // method.
  pal::EncodePage(page, kind_, storedKind_, record, state_, out);
}

void CPal::DecodePage(int page, PalParams& record, int /*byteCount*/, const uint8_t* in) {
  pal::DecodePage(page, kind_, record, state_, storedKind_, in);
}

}  // namespace pal
