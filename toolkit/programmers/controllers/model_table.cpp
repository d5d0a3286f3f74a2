// Adding a controller model: its constants and layouts in the engine's
// controller table, its factory here.
#include "controller_models.h"

namespace kwo {
namespace {

// A part the wire names KC150 may be a KRP1.
HRESULT RefineKC150(LONG ear, ModelHost& host, std::u16string* name) {
  bool isKRP1 = false;
  const HRESULT hr = KC150PartIsKRP1(ear, host, &isKRP1);
  if (SUCCEEDED(hr) && isKRP1) *name = u"KRP1";
  return hr;
}

constexpr ControllerModelRow kRows[] = {
    {u"KC101", &CreateKC101Controller},
    {u"KC155", &RowFactory<&CreateKC155Controller>},
    {u"KC152", &RowFactory<&CreateKC152Controller>},
    {u"KC120", &RowFactory<&CreateKC120Controller>},
    {u"KC150", &RowFactory<&CreateKC150Controller>, &RefineKC150},
    {u"KRP1", &RowFactory<&CreateKRP1Controller>},
    {u"KP22", &RowFactory<&CreateKP22Controller>},
    {u"KP23", &RowFactory<&CreateKP23Controller>},
    {u"KR02", &RowFactory<&CreateKR02Controller>},
    {u"KRPFPGA", &RowFactory<&CreateKRPFPGAController>},
};

}  // namespace

std::span<const ControllerModelRow> StandardControllerModels() { return kRows; }

}  // namespace kwo
