/*
 * Wraps the platform layer object pal_ and translates between product records and the chip's own
 * parameter records. Init has to run first: it creates pal_, which the other calls use without a
 * test, and stores the kind that later selects the scratch pages. On the way to the device a
 * record is converted to a PalParams and handed to pal_; on the way back the memory is decoded,
 * completed and converted into the record. A failed conversion is returned at once.
 */
#include "product_model.h"

#include <cmath>
#include <new>

#include "chip_conversion.h"
#include "com/errorinfo.h"

namespace model {

namespace {

// Scratch pages of the sixteen-channel kind and of every other kind.
constexpr int kScratchPages14[8] = {15, 16, 34, 35, 53, 54, 72, 73};
constexpr int kScratchPages[8] = {12, 13, 28, 29, 44, 45, 60, 61};

}  // namespace

HRESULT CProductModel::Init(ICore* core, int kind) {
  // A repeated Init keeps the existing pal_ and sets it up again.
  if (!pal_) {
    if (HRESULT hr = pal::CreatePal(&pal_); FAILED(hr)) return hr;
  }
  pal_->Init(core, kind);
  const HRESULT hr = pal_->AddPage(FrontEndPage(kind));
  kind_ = kind;
  return hr;
}

HRESULT CProductModel::SetModelVariant(int variant) {
  variant_ = variant;
  pal_->SetModelVariant(variant);
  return S_OK;
}

HRESULT CProductModel::SetDeviceContext(const ProductParams& record) {
  // Every page of both memory types is expected on the devices of this library.
  static constexpr int kProgramPages[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  static constexpr int kControlPages[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // Any nonzero sample rate index counts as wide, which also doubles bandLimit_ from 8000 to
  // 16000.
  const int wide = record.SampleRateIndex != 0 ? 1 : 0;
  pal_->SetDeviceContext(kProgramPages, kControlPages, 0, wide, record.Reserved790);
  bandLimit_ = wide ? 16000.0 : 8000.0;
  return S_OK;
}

HRESULT CProductModel::InitScratch(LONG length) {
  return pal_->InitScratch(length, 8, kind_ == 14 ? kScratchPages14 : kScratchPages);
}

HRESULT CProductModel::PutSourceInputType(InputTypeConstants type) {
  SetSourceInputType(type);
  SetSourceInputFlag(-1);
  return S_OK;
}

HRESULT CProductModel::GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                             ProductParams& record, IMemory** memory) {
  pal::PalParams chip;
  chip.Reset();
  HRESULT hr = S_OK;
  // Only fResistor fills `chip`. For fControl the conversion gets no chip record, so pal_ receives
  // `chip` as Reset left it.
  if (type == fResistor)
    hr = ParamsToPalParams(record, chip);
  else if (type == fControl)
    hr = ParamsToPalState(record);
  if (FAILED(hr)) return hr;
  return pal_->GetControllerMemoryEx(location, type, since, chip, memory);
}

HRESULT CProductModel::SetControllerMemoryEx(IMemory* memory, ProductParams& record) {
  if (!memory) return E_POINTER;
  pal::PalParams chip;
  chip.Reset();
  MemoryConstants type = fResistor;
  memory->get_Type(&type);
  const HRESULT hr = pal_->DecodeControllerMemory(memory, chip);
  if (FAILED(hr)) return hr;
  if (type == fResistor) {
    // The order matters: the decoded record is completed, then its channels are laid out, and only
    // then is it converted. A nonzero SkipConversion ends in success with `record` unchanged.
    if (HRESULT c = CompletePalParams(chip); FAILED(c)) return c;
    if (HRESULT c = pal_->LayOutChannels(chip); FAILED(c)) return c;
    if (chip.SkipConversion == 0) return PalParamsToParams(chip, record);
    return S_OK;
  }
  if (type == fControl) return PalStateToParams(record);
  return hr;
}

// If pal_ fails, *result keeps what it held; if the allocation fails, it ends up null.
HRESULT CProductModel::CreateGraphModel(int type, std::unique_ptr<CGraphModelRef>* result) {
  if (!result) return E_POINTER;
  std::unique_ptr<pal::CGraphModel> model;
  if (HRESULT hr = pal_->CreateGraphModel(type, &model); FAILED(hr)) return hr;
  result->reset(new (std::nothrow) CGraphModelRef(*this, std::move(model)));
  return *result ? S_OK : E_OUTOFMEMORY;
}

HRESULT CGraphModelRef::Prepare(ProductParams& record) {
  // Setup hands out the chip record that the conversion fills in place, so it must come before the
  // model's Prepare.
  pal::PalParams* chip = model_->Setup();
  owner_.ParamsToPalState(record);
  if (HRESULT hr = owner_.ParamsToPalParams(record, *chip); FAILED(hr)) return hr;
  return model_->Prepare();
}

// Slot 0 holds the converted base and the records follow it, so 16 records need 17 slots. With
// count 3, slots 1 to 3 are filled and pal_ gets a pointer to slot 1. A count of 0 is accepted
// even with null `records`.
HRESULT CProductModel::AddLUT(LONG id, ProductParams* records, LONG count, ProductParams& base) {
  if (count < 0 || count > 16 || (count > 0 && !records)) return E_INVALIDARG;
  // Seventeen chip records: large enough to keep off the stack.
  auto chips = std::unique_ptr<pal::PalParams[]>(new (std::nothrow) pal::PalParams[17]);
  if (!chips) return E_OUTOFMEMORY;
  for (int i = 0; i < 17; ++i) chips[i].Reset();
  if (HRESULT hr = ParamsToPalParams(base, chips[0]); FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i)
    if (HRESULT hr = ParamsToPalParams(records[i], chips[1 + i]); FAILED(hr)) return hr;
  return pal_->AddLUT(id, chips.get() + 1, count, chips[0]);
}

HRESULT CProductModel::SetMaximumWDRCGain(ProductParams& record) {
  pal::PalParams chip;
  chip.Reset();
  if (HRESULT hr = ParamsToPalParams(record, chip); FAILED(hr)) return hr;
  return pal_->SetMaximumWDRCGain(chip);
}

}  // namespace model
