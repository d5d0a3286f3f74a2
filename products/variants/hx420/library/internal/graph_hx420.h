// The response graphs of the HX420 product: the polar plot's key frequency
// 2000 Hz, the product's channels to the caller.
#pragma once

#include "internal/collections.h"
#include "internal/graph.h"
#include "product_model_hx420.h"

namespace hx420 {

class CProductHx420;

struct GraphsHx420 {
  using Product = CProductHx420;
  using Record = ProductParamsHx420;
  using ModelRef = CGraphModelRefHx420;
  static constexpr double kPolarKeyFrequency = 2000;
  static bool FourKeyFrequencies(LONG channels) { return channels == 4; }
  static SHORT ChannelCount(LONG channels) { return SHORT(channels); }
  static HRESULT FillRecord(CProductHx420& product, ProductParamsHx420& record);
};
using CGraphHx420 = veltaro3::CModelGraph<GraphsHx420>;

class CGraphsHx420 final : public veltaro3::CItemCollection<CGraphsHx420, IGraphs, CGraphHx420, IGraph> {};

}  // namespace hx420
