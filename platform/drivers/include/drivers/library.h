// Loading a vendor driver library, and the choice between a vendor library
// and the simulated driver.
//
// Where a driver comes from:
//   - A bare file name ("HIP32225.DLL") resolves only in the configured
//     toolkit folder (com::ToolkitFolder()); when that file is absent and the
//     name ends in ".dll" (any letter case), the same stem with ".so" is tried
//     there too. An absolute path is taken as given. Anything else (a relative
//     path, a Windows path) is refused. The library search path
//     (LD_LIBRARY_PATH, the system folders) is never used.
//   - The simulated driver is used instead of any library when the
//     environment variable QEL_SIMULATED_DRIVERS is "1", or, when that
//     variable is not set, when the machine value "SimulatedDrivers" under
//     HKLM\SOFTWARE\Dravik\QEL reads 1 (4 bytes). The build tree's registry
//     carries that value (tools of this folder write it at build time), so the
//     servers of the build tree run on simulated drivers; an installation
//     without it loads the vendor libraries. QEL_SIMULATED_DRIVERS=0 forces the
//     vendor libraries even where the registry asks for simulation.
#pragma once

#include <string>
#include <string_view>

namespace drivers {

// True when the simulated drivers stand in for the vendor libraries.
bool UseSimulatedDrivers();

// The file a driver name stands for, or empty when the name is refused or no
// such file exists.
std::string ResolveDriverPath(std::string_view name);

// One reference to a loaded shared library.
class DriverLibrary {
 public:
  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  DriverLibrary(DriverLibrary&& other) noexcept;
  DriverLibrary& operator=(DriverLibrary&& other) noexcept;
  ~DriverLibrary() { Free(); }

  // Loads the file at `path` (an absolute path).
  bool Load(const std::string& path);
  // Takes a reference to a library of this file name that the process has
  // already loaded, without loading anything; false when there is none.
  bool AttachLoaded(std::string_view fileName);
  void* Symbol(const char* name) const;
  void Free();
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace drivers
