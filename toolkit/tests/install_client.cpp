// Run against an installed tree: Qel.Core2 activates from the prefix through
// the registry alone, and its catalog creates the HI-PRO component, which
// opens on the simulated driver and identifies the processor on the left.
//   install_client PREFIX
#include <cstdio>
#include <fstream>
#include <string>

#include "com/activation.h"
#include "qel/qel.h"

namespace {

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "install_client: %s failed (0x%08X) %s\n", what, static_cast<unsigned>(hr),
               com::TakeErrorDescription().c_str());
  return 1;
}

// The path this process loaded a module from (its file name begins with
// `file`), or empty.
std::string LoadedFrom(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    const auto name = line.rfind('/');
    if (slash != std::string::npos && line.compare(name + 1, file.size(), file) == 0) return line.substr(slash);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string prefix = argv[1];
  com::ComPtr<ICore> core;
  HRESULT hr = CoCreateInstance(CLSID_Core2, nullptr, CLSCTX_INPROC_SERVER, IID_ICore, core.OutVoid());
  if (FAILED(hr)) return Fail("creating Qel.Core2", hr);
  com::ComPtr<ICatalog> programmers;
  if (FAILED(hr = core->get_Programmers(programmers.Out()))) return Fail("Programmers", hr);
  com::Variant name = com::Variant::Str(u"KwoHiPro");
  com::ComPtr<ICatalogEntry> entry;
  if (FAILED(hr = programmers->get_Item(&name, entry.Out()))) return Fail("the KwoHiPro entry", hr);
  com::ComPtr<IDispatch> object;
  if (FAILED(hr = entry->CreateObject(object.Out()))) return Fail("CreateObject", hr);
  com::ComPtr<IProgrammer> hipro = object.As<IProgrammer>();
  if (!hipro) return Fail("IProgrammer", E_NOINTERFACE);
  if (FAILED(hr = hipro->Open(0))) return Fail("Open", hr);
  com::ComPtr<IControllerInfo> info;
  if (FAILED(hr = hipro->WhichChip(fLeft, nullptr, info.Out()))) return Fail("WhichChip", hr);
  BSTR chip = nullptr;
  info->get_Name(&chip);
  std::printf("install_client: %s on the left\n", com::ToUtf8(chip).c_str());
  SysFreeString(chip);
  hipro->Close();
  for (const char* file : {"Qel.so", "KwoHiPro.so", "libcomrt.so"}) {
    const std::string path = LoadedFrom(file);
    if (path.rfind(prefix + "/", 0) != 0) {
      std::fprintf(stderr, "install_client: %s loaded from \"%s\", not from the prefix\n", file, path.c_str());
      return 1;
    }
  }
  return 0;
}
