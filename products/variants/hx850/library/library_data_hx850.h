// What tells the two HX850 libraries apart: identity, products, parameter
// map and the data set their parameters are built from.
#pragma once

#include "com/com.h"
#include "tables_hx850.h"

namespace hx850 {

struct ProductIdentityHx850 {
  const char16_t* Name;
  const char16_t* Title;
  double MaxOutput;
  double MaxGain;
};

struct LibraryDataHx850 {
  const char16_t* Name;  // name and title
  const char16_t* Version;
  SHORT ManId;
  SHORT LibraryId;
  GUID Clsid;
  const DataSetHx850* Data;
  const char16_t* ParameterMap;
  const ProductIdentityHx850* Products;
  int ProductCount;
};

inline constexpr GUID CLSID_VeltaroLibrary1 = com::Guid("{135B4CB4-E41C-45E9-989C-E156CCC3E1CA}");
inline constexpr GUID CLSID_Orvia2Q860LE = com::Guid("{EDE4AF2E-2305-4671-A468-A1EF60F1FA56}");

extern const LibraryDataHx850 kVeltaroLibrary1;
extern const LibraryDataHx850 kOrvia2Q860LE;

}  // namespace hx850
