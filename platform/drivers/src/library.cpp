/*
 * Decides between simulated and real drivers, finds a driver file on disk and holds a loaded
 * module open. ResolveDriverPath turns a name into a path or an empty string, and
 * DriverLibrary::Load refuses an empty or relative path. DriverLibrary keeps a dlopen handle
 * together with its path. Load and AttachLoaded both drop the old module first, so after a failure
 * the object is empty and Symbol returns null.
 */
#include "drivers/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "com/activation.h"
#include "com/registry.h"

namespace drivers {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithDll(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return tail[0] == '.' && lower(tail[1]) == 'd' && lower(tail[2]) == 'l' && lower(tail[3]) == 'l';
}

std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool UseSimulatedDrivers() {
  // A non-empty variable decides alone: "0" means real drivers even if the registry value is 1. An
  // unset or empty one falls through to the registry.
  if (const char* env = std::getenv("QEL_SIMULATED_DRIVERS"); env && *env) return std::string_view(env) == "1";
  const auto value = com::reg::ReadDword(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"SimulatedDrivers");
  return value && *value == 1;
}

std::string ResolveDriverPath(std::string_view name) {
  if (name.empty()) return {};
  if (name.front() == '/') return IsRegularFile(std::string(name)) ? std::string(name) : std::string();
  // Only a bare file name may be looked up, and only in the toolkit folder.
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos || name == "." ||
      name == "..")
    return {};
  std::string folder = com::ToolkitFolder();
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  std::string path = folder + std::string(name);
  if (IsRegularFile(path)) return path;
  if (EndsWithDll(name)) {
    // A name ending in .dll, in either case, also matches a .so of the same stem: "card.DLL" tries
    // card.so once card.DLL itself is not found.
    path = folder + std::string(name.substr(0, name.size() - 4)) + ".so";
    if (IsRegularFile(path)) return path;
  }
  return {};
}

DriverLibrary::DriverLibrary(DriverLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DriverLibrary& DriverLibrary::operator=(DriverLibrary&& other) noexcept {
  if (this != &other) {
    Free();
    // Taking the handle out of the source leaves one owner, so the module is closed once.
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool DriverLibrary::Load(const std::string& path) {
  Free();
  // dlopen would search the library path for a name without a slash.
  if (path.empty() || path.front() != '/') return false;
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) path_ = path;
  return handle_ != nullptr;
}

bool DriverLibrary::AttachLoaded(std::string_view fileName) {
  Free();
  // Walk the modules already mapped and match by file name, so that nothing is
  // looked up on the library search path.
  struct Search {
    std::string_view name;
    std::string found;
  } search{fileName, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        // The main program is usually listed with an empty name.
        if (!info->dlpi_name || info->dlpi_name[0] != '/') return 0;
        if (BaseName(info->dlpi_name) != s->name) return 0;
        s->found = info->dlpi_name;
        return 1;
      },
      &search);
  if (search.found.empty()) return false;
  // RTLD_NOLOAD loads nothing, but a successful call adds a reference, which the dlclose in Free
  // gives back.
  handle_ = ::dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle_) path_ = search.found;
  return handle_ != nullptr;
}

void* DriverLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DriverLibrary::Free() {
  if (handle_) ::dlclose(std::exchange(handle_, nullptr));
  path_.clear();
}

}  // namespace drivers
