// Every toolkit call of the fitting program tests its HRESULT: a failure
// becomes a ToolkitError carrying the result and the error-info text, which
// ends the running routine unless a caller guards it.
#pragma once

#include <stdexcept>
#include <string>

#include "com/com.h"

namespace fitting {

class ToolkitError : public std::runtime_error {
 public:
  ToolkitError(HRESULT hr, std::string text);
  HRESULT hr() const { return hr_; }
  // The error-info description; empty when the failing call set none.
  const std::string& text() const { return text_; }

 private:
  HRESULT hr_;
  std::string text_;
};

// Throws ToolkitError for a failed result; takes the thread's error info.
inline void Check(HRESULT hr) {
  if (FAILED(hr)) throw ToolkitError(hr, com::TakeErrorDescription());
}

}  // namespace fitting
