// A benchmark's device link as the program sets it up: the brand's reference
// rows, a state of its own for brand 17, and on the way out the release of
// every toolkit object its reads left in the state, so that
// CoFreeUnusedLibraries can unload the servers.
#pragma once

#include "device_link.h"

namespace fitting::device::bench {

// Every toolkit object a state holds (the device tests' fixture uses it too).
inline void ReleaseToolkitObjects(FittingState& s) {
  s.ActiveProgrammer.Reset();
  s.SideProducts = {};
  s.SideLibraries = {};
  for (int side = 0; side < 2; ++side) {
    s.ReleaseSideImages(side);
    for (int m = 0; m < kImageMemories; ++m) s.ReadMemoryImage(side, m).Reset();
  }
  s.CoreObject.Reset();
}

struct BenchLink {
  BenchLink() {
    dm.InstallDataPath = QEL_INSTALL_DATA_DIR;
    dm.LoadTable("tsitem_");
    dm.LoadTable("tsrelate_");
    state.CompanyIdNo = 17;
  }
  ~BenchLink() { ReleaseToolkitObjects(state); }
  BenchLink(const BenchLink&) = delete;
  BenchLink& operator=(const BenchLink&) = delete;

  store::Tdm dm;
  TdmRelations relations{dm};
  FittingState state;
  DeviceLink link{state, HostOf(relations)};

 private:
  static DeviceHost HostOf(IDeviceRelations& relations) {
    DeviceHost host;
    host.relations = &relations;
    return host;
  }
};

}  // namespace fitting::device::bench
