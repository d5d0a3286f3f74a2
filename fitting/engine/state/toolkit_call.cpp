/*
 * Builds the message of a toolkit error from the error-info text and the hexadecimal result, with
 * a fixed sentence when that text is empty.
 */
#include "toolkit_call.h"

#include <cstdio>

namespace fitting {

namespace {
std::string Describe(HRESULT hr, const std::string& text) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return text.empty() ? std::string("Toolkit call failed (") + code + ")" : text + " (" + code + ")";
}
}  // namespace

// The base class is initialized first, so Describe still sees the text before it is moved into the
// member.
ToolkitError::ToolkitError(HRESULT hr, std::string text)
    : std::runtime_error(Describe(hr, text)), hr_(hr), text_(std::move(text)) {}

}  // namespace fitting
