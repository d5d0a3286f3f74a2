// The response graphs of an HX850 product: one channel to the caller, the
// four key frequencies up to 8 channels, prepared with the controller
// settings too.
#pragma once

#include "internal/collections.h"
#include "internal/graph.h"
#include "product_model_hx850.h"

namespace hx850 {

class CProductHx850;

struct GraphsHx850 {
  using Product = CProductHx850;
  using Record = ProductParamsHx850;
  using ModelRef = CGraphModelRefHx850;
  static constexpr double kPolarKeyFrequency = 1000;
  static bool FourKeyFrequencies(LONG channels) { return channels == 4 || channels == 6 || channels == 8; }
  static SHORT ChannelCount(LONG) { return 1; }
  static HRESULT FillRecord(CProductHx850& product, ProductParamsHx850& record);
};
using CGraphHx850 = veltaro3::CModelGraph<GraphsHx850>;

class CGraphsHx850 final : public veltaro3::CItemCollection<CGraphsHx850, IGraphs, CGraphHx850, IGraph> {};

}  // namespace hx850
