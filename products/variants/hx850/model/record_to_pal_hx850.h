// The product record to the chip layer's record of one fitting memory and
// back, with the front-end page that the conversion encodes itself.
#pragma once

#include "com/com.h"
#include "filter_design_hx850.h"
#include "pal_records_hx850.h"
#include "product_params_hx850.h"

namespace hx850 {

inline constexpr int kFrontEndPageHx850 = 14;
extern const int kTransSpeedTableA[8];
extern const int kTransSpeedTableB[8];

// A complete memory record for writing, graphs or layout. A record whose CR
// lies below 0.000001 is raised to it in place. On failure (0x800405E9 with
// its text) pal is partly filled and must not be used.
HRESULT ProductToPal(ProductParamsHx850& record, const ConversionContextHx850& context, PalParamsHx850& pal);
// After a decode: the front-end and the first three equaliser sections
// rebuilt from the front-end page, which is all the device keeps of them.
HRESULT CompletePal(PalParamsHx850& pal, const ConversionContextHx850& context);
// A decoded memory back into the product record; clears Blank.
HRESULT PalToProduct(const PalParamsHx850& pal, const ConversionContextHx850& context, ProductParamsHx850& record);

// Q2.14 coefficient sets and back (truncated toward zero).
void SectionToFixed(const FilterSectionHx850& section, RawSectionHx850& fixed);
void FixedToSection(const RawSectionHx850& fixed, FilterSectionHx850& section);

}  // namespace hx850
