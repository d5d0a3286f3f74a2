#pragma once

#include "com/bstr.h"

namespace veltaro3 {

// A fresh copy for a text getter.
inline HRESULT CopyText(const char16_t* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = com::CopyToNul(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace veltaro3
