// The product-model adaptor of the HX420 product: owns the chip layer,
// forwards the product's device and utility operations to it and converts
// between the product record and the layer's record, including the
// configuration image that keeps the fitting's filter choices in the device.
#pragma once

#include <memory>

#include "pal_bits.h"
#include "pal_hx420.h"
#include "product_params_hx420.h"
#include "qel/core.h"
#include "qel/programmers.h"

namespace hx420 {

// The adaptor's own texts, each ending in "[PAL]".
inline constexpr int kAdaptorMessageCountHx420 = 17;
const char* AdaptorMessageHx420(int code);

class CProductModelHx420;

// A graph model of the layer and the adaptor that fills its record.
class CGraphModelRefHx420 {
 public:
  CGraphModelRefHx420(CProductModelHx420& adaptor, std::unique_ptr<CGraphModelHx420> model)
      : adaptor_(adaptor), model_(std::move(model)) {}
  // The record into the model's own layer record, then the model's Prepare.
  HRESULT Prepare(ProductParamsHx420& record);
  HRESULT CalcPoint(double level, double f, int chan, double* value) {
    return model_->CalcPoint(level, f, chan, value);
  }
  HRESULT CalcPointByFreqIndex(double level, long index, int chan, double* value) {
    return model_->CalcPointByFreqIndex(level, index, chan, value);
  }

 private:
  CProductModelHx420& adaptor_;
  std::unique_ptr<CGraphModelHx420> model_;
};

class CProductModelHx420 {
 public:
  CProductModelHx420() = default;
  CProductModelHx420(const CProductModelHx420&) = delete;
  CProductModelHx420& operator=(const CProductModelHx420&) = delete;

  // Creates and initialises the chip layer (its Init result is not a
  // condition) and adds the configuration page 256, whose result is returned.
  HRESULT Init(ICore* core);
  CPalHx420* Layer() const { return pal_.get(); }

  HRESULT SetSourceInputType(int type);
  HRESULT SetInputTypeActive(short flag);
  HRESULT SetFrequencyTables(const double* a, const double* b, const double* c);
  HRESULT SetGraphFrequencies(long n, const double* data);
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, long n);
  HRESULT GetFull(MemoryConstants type, IMemory** rval);
  HRESULT InitScratch(long length);
  HRESULT ScratchArrayToMemory(long n, BYTE* data, IMemory** rval);
  HRESULT MemoryToScratchArray(IMemory* mem, long max, BYTE* data, LONG* actual);
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, long n, IMemory** rval);
  HRESULT MemoryToScratchArraySafe(IMemory* mem, long max, SAFEARRAY** data);
  HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
  HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* value);
  HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, DOUBLE* data, LONG* actual);
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
  // Reads 0; a write is accepted and changes nothing.
  HRESULT GetMemoryMapCompatibility(INT* value) {
    if (!value) return E_POINTER;
    *value = 0;
    return S_OK;
  }
  HRESULT PutMemoryMapCompatibility(INT) { return S_OK; }
  HRESULT GetSourceInputType(InputTypeConstants* type);
  HRESULT PutSourceInputType(InputTypeConstants type);

  // Type 0 converts the record's fitting, Type 1 its memory switches, other
  // types nothing; then the layer builds the memory.
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                ProductParamsHx420& record, IMemory** rval);
  // The layer decodes; a fitting that decoded completely, or the memory
  // switches, go into the record (recordNotValid cleared for a fitting).
  HRESULT SetControllerMemoryEx(IMemory* mem, ProductParamsHx420& record);

  // The layer's model of that graph type; its failure creates no handle.
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx420>* out);

  HRESULT SetPalOptions(const ProductParamsHx420& record);
  HRESULT FeaturesToPal(const ProductParamsHx420& record);
  HRESULT PalFeaturesToProduct(ProductParamsHx420& record);
  HRESULT ProductToPal(ProductParamsHx420& record, PalParamsHx420& pal);
  HRESULT PalToProduct(PalParamsHx420& pal, ProductParamsHx420& record);

 private:
  template <class F>
  HRESULT Forward(F&& call);

  std::unique_ptr<CPalHx420> pal_;
};

// One filter at bit base + 32 k of the configuration image; a missing
// filter writes zeros. An empty filter reads back as {0, 0, 73, 60, 16}.
void EncodeFilterSpecHx420(pal::BitImage& image, int base, int k, const FilterSpecHx420* filter);
void DecodeFilterSpecHx420(pal::BitImage& image, int base, int k, FilterSpecHx420& filter);
// The bilinear transform of (x0 s^2 + x1 s + x2) / (s^2 + x3 s + x4)
// prewarped at f; the section is left alone when the transform is singular.
void AnalogToBiquadHx420(const double analog[5], double f, double fs, PalFilterSectionHx420& section);

}  // namespace hx420
