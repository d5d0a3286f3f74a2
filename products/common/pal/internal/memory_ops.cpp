// Memories, scratch memory and device context; input spectra, configuration
// checks, graph models and gain configuration.
// Still to be built: each answers E_NOTIMPL.
#include "pal_object.h"

namespace pal {

HRESULT CPal::SetupFrequencies(const double* curveA, const double* curveB, const double* curve2, const double* curve3,
                               const double* curve4) {
  return E_NOTIMPL;
}
HRESULT CPal::SetSourceInputType(InputTypeConstants type) { return E_NOTIMPL; }
HRESULT CPal::CreateGraphModel(int type, std::unique_ptr<CPalGraphModel>* model) { return E_NOTIMPL; }
HRESULT CPal::SetGraphFrequencies(LONG n, const double* frequencies) { return E_NOTIMPL; }
HRESULT CPal::SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) { return E_NOTIMPL; }
HRESULT CPal::SetiAmbitGraphType(int type) { return E_NOTIMPL; }
HRESULT CPal::GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** tracking,
                                    PalParams& record, IMemory** memory) {
  return E_NOTIMPL;
}
HRESULT CPal::SetControllerMemoryEx(IMemory* memory, PalParams& record) { return E_NOTIMPL; }
HRESULT CPal::DecodeControllerMemory(IMemory* memory, PalParams& record) { return E_NOTIMPL; }
HRESULT CPal::LayOutChannels(PalParams& record) { return E_NOTIMPL; }
HRESULT CPal::GetFull(MemoryConstants type, IMemory** memory) { return E_NOTIMPL; }
HRESULT CPal::SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::SetMaximumWDRCGain(PalParams& record) { return E_NOTIMPL; }
HRESULT CPal::ClearMaximumWDRCGain() { return E_NOTIMPL; }
HRESULT CPal::InitScratch(LONG length, int pageCount, const int* pages) { return E_NOTIMPL; }
HRESULT CPal::ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** memory) { return E_NOTIMPL; }
HRESULT CPal::MemoryToScratchArray(IMemory* memory, LONG max, uint8_t* data, LONG* actual) { return E_NOTIMPL; }
HRESULT CPal::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) { return E_NOTIMPL; }
HRESULT CPal::MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) { return E_NOTIMPL; }
HRESULT CPal::SetDeviceContext(const int* programPages, const int* controlPages, int reserved, int wideBandwidth,
                               int deviceOption) {
  return E_NOTIMPL;
}
HRESULT CPal::SetModelVariant(int variant) { return E_NOTIMPL; }

}  // namespace pal
