/*
 * Formats a GUID as 38 characters of braced hexadecimal text, in upper or lower case; the wide
 * version widens the narrow one character by character, which is exact because the text is plain
 * ASCII.
 */
#include <cstdio>

#include "com/base.h"

namespace com {

std::string FormatGuid(const GUID& g, bool lowerCase) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer,
                lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                          : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                g.Data4[6], g.Data4[7]);
  return buffer;
}

std::u16string FormatGuidW(const GUID& g, bool lowerCase) {
  const std::string narrow = FormatGuid(g, lowerCase);
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace com
