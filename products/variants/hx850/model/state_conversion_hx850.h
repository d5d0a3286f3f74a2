// The controller settings between the product record's controller part and
// the chip layer's device-wide block.
#pragma once

#include "com/com.h"
#include "pal_records_hx850.h"
#include "product_params_hx850.h"

namespace hx850 {

// Into the layer's own block. A digital-volume default above its range is
// lowered to the range in the product record itself.
HRESULT ProductToState(ProductParamsHx850& record, int hybrid, PalStateHx850& state);
// Back from a decoded block; a level below -50 dB (or not a number) is first
// raised to -50 in the block. Values not in a lookup table leave their field alone.
HRESULT StateToProduct(PalStateHx850& state, int hybrid, ProductParamsHx850& record);

}  // namespace hx850
