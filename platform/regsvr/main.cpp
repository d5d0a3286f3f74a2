// regsvr: registers or unregisters in-process servers by calling their
// DllRegisterServer / DllUnregisterServer, and records the toolkit folder.
//
//   regsvr [-u] [-s] [--set-toolkit-folder DIR] [--set-value KEY NAME TEXT] [server.so ...]
//
// -u unregisters, -s keeps quiet on success (failures are always reported).
// Exit codes: 0 done, 1 bad command line, 3 server not loadable, 4 entry point
// missing, 5 entry point failed, 6 registry not writable.
#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/com.h"
#include "com/registry.h"

namespace {

constexpr int kUsage = 1;
constexpr int kLoadFailed = 3;
constexpr int kNoEntry = 4;
constexpr int kEntryFailed = 5;
constexpr int kRegistryFailed = 6;

void Usage() {
  std::fprintf(stderr,
               "usage: regsvr [-u] [-s] [--set-toolkit-folder DIR] [--set-value KEY NAME TEXT] [server.so ...]\n"
               "  -u  unregister (DllUnregisterServer) instead of registering\n"
               "  -s  silent: print nothing on success\n"
               "  --set-toolkit-folder DIR  record DIR as the toolkit folder of the machine\n"
               "  --set-value KEY NAME TEXT  write TEXT as the machine value KEY\\NAME\n"
               "The registry used is QEL_REGISTRY_DIR when set (machine hive: %s).\n",
               com::reg::MachineHivePath().c_str());
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The server's own description of its failure, if it left one.
std::string ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  com::BStr text;
  info->GetDescription(text.Out());
  info->Release();
  return text.Utf8();
}

int RunServerEntry(const std::string& given, const char* entry, bool silent) {
  const std::string path = Absolute(given);
  if (path.empty()) {
    std::fprintf(stderr, "regsvr: cannot find the server %s\n", given.c_str());
    return kLoadFailed;
  }
  // By full path only, so that the module path a server records is absolute.
  // Kept loaded until the tool ends: a server's own dependencies (a GUI
  // library, say) may not survive being unloaded and loaded again.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), why ? why : "unknown error");
    return kLoadFailed;
  }
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(library, entry));
  if (!fn) {
    std::fprintf(stderr, "regsvr: %s does not export %s\n", path.c_str(), entry);
    ::dlclose(library);
    return kNoEntry;
  }
  const HRESULT hr = fn();
  std::string description = FAILED(hr) ? ErrorDescription() : std::string();
  // A server that met a damaged hive or a too deep key says so only by number.
  for (const LONG error : {ERROR_BADDB, ERROR_BADKEY})
    if (description.empty() && hr == com::HResultFromWin32(error)) description = com::reg::DescribeRegistryError(error);
  CoFreeUnusedLibraries();
  ::dlclose(library);
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: %s in %s failed with 0x%08X%s%s\n", entry, path.c_str(), static_cast<unsigned>(hr),
                 description.empty() ? "" : ": ", description.c_str());
    return kEntryFailed;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return 0;
}

int SetToolkitFolder(const std::string& given, bool silent) {
  std::string folder = Absolute(given);
  if (folder.empty()) folder = given;  // not there yet: recorded as given
  const LONG rc = com::reg::WriteString(HKEY_LOCAL_MACHINE, com::kToolkitFolderKey, com::kToolkitFolderValue,
                                        com::FromUtf8(folder));
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "regsvr: cannot write the toolkit folder to %s (error %d): %s\n",
                 com::reg::MachineHivePath().c_str(), static_cast<int>(rc),
                 com::reg::DescribeRegistryError(rc).c_str());
    return kRegistryFailed;
  }
  if (!silent) std::printf("Toolkit folder set to %s.\n", folder.c_str());
  return 0;
}

int SetValue(const std::string& key, const std::string& name, const std::string& text, bool silent) {
  const LONG rc =
      com::reg::WriteString(HKEY_LOCAL_MACHINE, com::FromUtf8(key), com::FromUtf8(name), com::FromUtf8(text));
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "regsvr: cannot write %s\\%s to %s (error %d): %s\n", key.c_str(), name.c_str(),
                 com::reg::MachineHivePath().c_str(), static_cast<int>(rc),
                 com::reg::DescribeRegistryError(rc).c_str());
    return kRegistryFailed;
  }
  if (!silent) std::printf("%s\\%s set to %s.\n", key.c_str(), name.c_str(), text.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::string toolkitFolder;
  bool setFolder = false;
  std::vector<std::string> servers;
  std::vector<std::array<std::string, 3>> values;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-u" || arg == "/u") {
      unregister = true;
    } else if (arg == "-s" || arg == "/s") {
      silent = true;
    } else if (arg == "--set-toolkit-folder") {
      if (++i >= argc) {
        Usage();
        return kUsage;
      }
      toolkitFolder = argv[i];
      setFolder = true;
    } else if (arg == "--set-value") {
      if (i + 3 >= argc) {
        Usage();
        return kUsage;
      }
      values.push_back({argv[i + 1], argv[i + 2], argv[i + 3]});
      i += 3;
    } else if (arg == "--") {
      servers.insert(servers.end(), argv + i + 1, argv + argc);
      break;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "regsvr: unknown option %s\n", arg.c_str());
      Usage();
      return kUsage;
    } else {
      servers.push_back(arg);
    }
  }
  if (servers.empty() && !setFolder && values.empty()) {
    Usage();
    return kUsage;
  }
  if (setFolder) {
    if (int rc = SetToolkitFolder(toolkitFolder, silent)) return rc;
  }
  for (const auto& [key, name, text] : values)
    if (int rc = SetValue(key, name, text, silent)) return rc;
  for (const auto& server : servers) {
    if (int rc = RunServerEntry(server, unregister ? "DllUnregisterServer" : "DllRegisterServer", silent)) return rc;
  }
  return 0;
}
