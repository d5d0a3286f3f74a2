// A driver library that lacks most entry points.
#include "com/base.h"

extern "C" __attribute__((visibility("default"))) BOOL GetLastHiProError(LONG* number) {
  *number = 0;
  return TRUE;
}
extern "C" __attribute__((visibility("default"))) LONG vennicardGetVersion(char* text, LONG size) { return 0; }
