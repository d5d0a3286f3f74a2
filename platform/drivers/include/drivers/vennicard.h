// The card interface driver's entry points ("vncard32.dll"): one table, bound
// by name from a library that exports them (see library.h) or from the
// simulated driver (simulated_vennicard.h).
//
// Every entry point answers 0 for success or an error number. Bit arrays carry
// one byte per bit: 0 or 1 for a bit sent, 2 for a bit to be read; answers come
// back as 0 or 1.
#pragma once

#include <string>

#include "com/base.h"
#include "drivers/library.h"

// X(name, result, (parameters), (arguments)), in the order they are bound.
#define QEL_VENNICARD_ENTRY_POINTS(X)                                                           \
  X(vennicardGetVersion, LONG, (char* text, LONG size), (text, size))                           \
  X(vennicardInit, LONG, (), ())                                                                \
  X(vennicardClose, LONG, (), ())                                                               \
  X(vennicardSetComPort, LONG, (LONG port, LONG flag), (port, flag))                            \
  X(vennicardSearchComPort, LONG, (LONG * port, LONG highest), (port, highest))                 \
  X(vennicardReadWriteRaw, LONG, (LONG bits, const BYTE* sent, BYTE* received, LONG flag),      \
    (bits, sent, received, flag))                                                               \
  X(vennicardGetParamsEx, LONG, (LONG set, BYTE * record, LONG size), (set, record, size))      \
  X(vennicardSetParamsEx, LONG, (LONG set, const BYTE* record, LONG size), (set, record, size)) \
  X(vennicardGetTiming, LONG, (USHORT * timing), (timing))                                      \
  X(vennicardSetSide, LONG, (LONG side, LONG mode), (side, mode))                               \
  X(vennicardDSDSetID, LONG, (LONG id), (id))

namespace drivers {

struct VennicardDriver {
#define QEL_DRIVER_MEMBER(name, result, params, args) result(*name) params = nullptr;
  QEL_VENNICARD_ENTRY_POINTS(QEL_DRIVER_MEMBER)
#undef QEL_DRIVER_MEMBER
};

// The driver's parameter record (set 2 is the one the box changes).
inline constexpr LONG kVennicardParamRecordSize = 32;
inline constexpr LONG kVennicardVersionTextSize = 64;

bool BindVennicardDriver(const DriverLibrary& library, VennicardDriver* table, std::string* missing);

}  // namespace drivers
