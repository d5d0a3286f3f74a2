#include <cstdio>
#include <cstdlib>
#include <string>

#include "com/activation.h"
#include "com/registry.h"
#include "qel/qel_core.h"
#include "qel/qel_registration.h"

namespace qel {

namespace {

constexpr std::size_t kMaxPath = 4096;

// The configured folder without trailing separators (the root stays "/").
std::string ConfiguredToolkitFolder() {
  std::string folder = com::ToolkitFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::u16string_view InstallLocationText(InstallLocationMessage message) {
  switch (message) {
    case InstallLocationMessage::M1:
      return u"Could not confirm location of QEL.DLL.  QEL.DLL must be installed in the Windows System directory to "
             u"function properly.";
    case InstallLocationMessage::M2:
      return u"QEL.DLL must be installed in the Windows System directory to function properly.";
    case InstallLocationMessage::M3: return u"Wow64 file system redirection restoration has failed. Critical Error.";
  }
  return {};
}

std::optional<InstallLocationMessage> CheckInstallLocation(std::string_view modulePath) {
  if (AnyLocationAllowed()) return std::nullopt;
  const std::string folder = ConfiguredToolkitFolder();
  if (folder.empty()) return InstallLocationMessage::M1;
  const std::size_t slash = modulePath.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  if (InFolder(modulePath, folder)) return std::nullopt;
  return InstallLocationMessage::M2;
}

HRESULT RunInstallLocationCheck(std::string_view modulePath) {
  const auto failure = CheckInstallLocation(modulePath);
  if (!failure) return S_OK;
  // A library must not open a window: the text goes to the caller's error
  // information and to the log.
  const std::u16string_view text = InstallLocationText(*failure);
  std::fprintf(stderr, "Qel: Error: %s (module %.*s)\n", com::ToUtf8(text).c_str(), int(modulePath.size()),
               modulePath.data());
  return com::ReportError(E_FAIL, text);
}

void PrependQelDirToPath() {
  const std::string folder = com::ToolkitFolder();
  // An empty entry would put the current folder on the search path.
  if (folder.empty() || folder.size() >= kMaxPath - 6) return;
  const std::string prefix = folder + ":";
  const char* current = std::getenv("PATH");
  const std::string path = current ? current : "";
  if (path.compare(0, prefix.size(), prefix) == 0 || path == folder) return;
  if (prefix.size() + path.size() + 1 > kMaxPath) return;
  // Into an empty PATH the folder goes alone: a trailing separator would add
  // the current folder.
  setenv("PATH", path.empty() ? folder.c_str() : (prefix + path).c_str(), 1);
}

}  // namespace qel
