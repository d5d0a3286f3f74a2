// The module's own handlers on the shared top panel of a side and on the
// counselling screen: the host's marker codes drawn on their audiogram
// charts, and clicks on a top panel that make its side current.
#pragma once

#include <functional>

#include "noah_exchange.h"

namespace charts {
class Chart;
}
namespace fitting::screens {
class TFTopBin;
}

namespace noah::module {

// Installs them on a top panel made for `side`; `makeCurrent` gets the side.
// The codes are read at each paint, so a reload of the host's audiogram shows.
void InstallModuleTopPanel(fitting::screens::TFTopBin& panel, int side, const ModuleSessionFields& codes,
                           std::function<void(int side)> makeCurrent);

// The same on the counselling screen's chart, whose series carry both ears:
// air points by their pointer, bone points by their strokes and bracket.
void InstallModuleCounselling(charts::Chart& chart, const ModuleSessionFields& codes);

}  // namespace noah::module
