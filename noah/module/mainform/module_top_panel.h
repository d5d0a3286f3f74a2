// The module's own handlers on the shared top panel of a side: the host's
// marker codes drawn on its audiogram chart, and clicks that make its side
// current.
#pragma once

#include <functional>

#include "noah_exchange.h"

namespace fitting::screens {
class TFTopBin;
}

namespace noah::module {

// Installs them on a top panel made for `side`; `makeCurrent` gets the side.
// The codes are read at each paint, so a reload of the host's audiogram shows.
void InstallModuleTopPanel(fitting::screens::TFTopBin& panel, int side, const ModuleSessionFields& codes,
                           std::function<void(int side)> makeCurrent);

}  // namespace noah::module
