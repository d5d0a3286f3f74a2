// The HI-PRO driver library's entry points: one table, bound by name either
// from a library that exports them (see library.h for where it may come from)
// or from the simulated driver (simulated_hipro.h).
//
// Every entry point answers true (non-zero) or false; after a false,
// GetLastHiProError and GetErrorString tell why. Texts are 8-bit (the
// driver's code page, taken as Latin-1), NUL-terminated, written into buffers
// of the size passed.
#pragma once

#include <string>

#include "com/base.h"
#include "drivers/library.h"

// X(name, result, (parameters), (arguments)), in the order they are bound.
#define QEL_HIPRO_ENTRY_POINTS(X)                                                                                 \
  X(GetLastHiProError, BOOL, (LONG * number), (number))                                                           \
  X(GetErrorString, BOOL, (LONG number, char* text, LONG size), (number, text, size))                             \
  X(Login, BOOL, (LONG hWnd), (hWnd))                                                                             \
  X(AnyLoggedIn, BOOL, (), ())                                                                                    \
  X(ClearInputBuffer, BOOL, (), ())                                                                               \
  X(ClearOutputBuffer, BOOL, (), ())                                                                              \
  X(SetHIInterfaceToDefault, BOOL, (), ())                                                                        \
  X(GetSystemID, BOOL, (char* text1, char* text2, char* text3, char* text4, char* text5, LONG size),              \
    (text1, text2, text3, text4, text5, size))                                                                    \
  X(SetOutputDataLines, BOOL, (LONG lines), (lines))                                                              \
  X(SetOutput4Specification, BOOL, (LONG a, LONG b, LONG c), (a, b, c))                                           \
  X(SetEnableIO, BOOL, (LONG enable), (enable))                                                                   \
  X(SetVsupplyTimeout, BOOL, (LONG timeout), (timeout))                                                           \
  X(SetProgrammableVoltageSupply, BOOL, (LONG voltage), (voltage))                                                \
  X(SetEnableProgVoltageSupply, BOOL, (LONG enable), (enable))                                                    \
  X(SetInputTimingComSpec, BOOL, (LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g), (a, b, c, d, e, f, g)) \
  X(LearnCommandSequence, BOOL, (LONG sequence), (sequence))                                                      \
  X(EndCommandSequence, BOOL, (), ())                                                                             \
  X(SetInputThresholdVoltage, BOOL, (LONG voltage), (voltage))                                                    \
  X(SetProgrammingVoltage, BOOL, (LONG voltage), (voltage))                                                       \
  X(StartDataInput, BOOL, (LONG mode), (mode))                                                                    \
  X(SetEnableProgVoltagePin4, BOOL, (LONG enable), (enable))                                                      \
  X(SetTimeDelay, BOOL, (LONG delay), (delay))                                                                    \
  X(SetDSDComSpecRO, BOOL, (LONG bitsSent, LONG bitsInAll, LONG timeout), (bitsSent, bitsInAll, timeout))         \
  X(SetDSDComSpecExt, BOOL,                                                                                       \
    (LONG link, LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG bitsInAll, LONG timeout),            \
    (link, a, b, c, d, e, f, g, bitsInAll, timeout))                                                              \
  X(Logout, BOOL, (), ())                                                                                         \
  X(ExecuteCommandSequence, BOOL, (LONG sequence), (sequence))                                                    \
  X(SetHiProUserID, BOOL, (const char* id), (id))                                                                 \
  X(SetDSDComSpec, BOOL, (LONG a, LONG b), (a, b))                                                                \
  X(StartDataOutputAndInput, BOOL, (LONG a, LONG b, LONG c), (a, b, c))                                           \
  X(SetEnable50mAbat, BOOL, (LONG enable), (enable))                                                              \
  X(GetHiProUserID, BOOL, (char* id, LONG size), (id, size))                                                      \
  X(SetSelectedHI, BOOL, (LONG side), (side))                                                                     \
  X(GetMeasuredIOVoltageValue, BOOL, (BYTE * first, BYTE * second), (first, second))                              \
  X(GetMeasuredTimingInput, BOOL, (LONG * timing), (timing))                                                      \
  X(GetInputData, BOOL, (BYTE * data, LONG size, LONG * count), (data, size, count))                              \
  X(SetTimingSpec, BOOL, (LONG kind, LONG value), (kind, value))                                                  \
  X(SetOutputBitStream, BOOL, (const BYTE* data, LONG count), (data, count))                                      \
  X(SetIICComSpec, BOOL, (LONG a, LONG b, LONG c, LONG address), (a, b, c, address))                              \
  X(InitIICCommunication, BOOL, (LONG start), (start))                                                            \
  X(StartIICWrite, BOOL, (LONG start, LONG count, LONG * status), (start, count, status))                         \
  X(StartIICRead, BOOL, (LONG count, LONG * status), (count, status))                                             \
  X(GetIICStatus, BOOL, (LONG * status), (status))                                                                \
  X(SetOutput3Specification, BOOL, (LONG a, LONG b, LONG c), (a, b, c))                                           \
  X(SetOutput6Specification, BOOL, (LONG side, LONG a, LONG b, LONG c), (side, a, b, c))                          \
  X(SetOutputVoltage, BOOL, (LONG voltage), (voltage))

// Bound when present; a library without them still binds.
#define QEL_HIPRO_OPTIONAL_ENTRY_POINTS(X)      \
  X(GetDeviceType, BOOL, (LONG * type), (type)) \
  X(SetHighSpeedTimingSpec, BOOL, (LONG a, LONG b), (a, b))

namespace drivers {

struct HiProDriver {
#define QEL_DRIVER_MEMBER(name, result, params, args) result(*name) params = nullptr;
  QEL_HIPRO_ENTRY_POINTS(QEL_DRIVER_MEMBER)
  QEL_HIPRO_OPTIONAL_ENTRY_POINTS(QEL_DRIVER_MEMBER)
#undef QEL_DRIVER_MEMBER
};

// Size of the text buffers passed to GetSystemID, GetHiProUserID and GetErrorString.
inline constexpr LONG kHiProTextSize = 256;

// Binds every entry point from the library, in the table's order. On a missing
// required one, returns false with its name in *missing and leaves the table empty.
bool BindHiProDriver(const DriverLibrary& library, HiProDriver* table, std::string* missing);

}  // namespace drivers
