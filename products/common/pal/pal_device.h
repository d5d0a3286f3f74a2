// The chip layer's small device operations: program words, chip identity,
// memory number, reset, directional freeze, the live value and the parameter
// spaces. Each takes the caller's programmer and the ear, runs one device
// transaction (device_requests.h) and returns its HRESULT; outputs are
// written only when it succeeded. The layer object forwards its operations
// here with its own initialised flag and device kind.
#pragma once

#include "com/com.h"
#include "qel/programmers.h"

namespace pal {

// The chip identity page (read at 0xF400): bytes of each field.
struct ChipIdentityPage {
  static constexpr int kNameBytes = 15;  // bytes 0..14, one character each
  static constexpr int kMajor = 15;
  static constexpr int kMinor = 16;
  static constexpr int kBuild = 17;
  static constexpr int kInterfaceVersion = 18;
};

// The version bytes of the chip identity page.
struct ChipVersion {
  LONG major = 0;
  LONG minor = 0;
  LONG build = 0;
  bool operator==(const ChipVersion&) const = default;
};

// Writes count 20-bit words from device word address start: blocks of 23
// words over the single wire, 71 over I2C, each with a header (start address
// of the block) when header is non-zero, all in one transfer. Refuses an
// uninitialised layer without device access, and a header run that would
// pass word address 0xFFFF.
HRESULT WriteProgramWords(bool initialised, IProgrammer2* programmer, EarConstants ear, SHORT header, LONG start,
                          const LONG* words, LONG count);

// Bytes 0..length-1 of the identity page into name (length at most 32), with
// name[length - 1] = 0, and the three version bytes.
HRESULT ReadChipIdentity(IProgrammer2* programmer, EarConstants ear, char* name, LONG length, LONG* major, LONG* minor,
                         LONG* build);
HRESULT ReadChipVersion(IProgrammer2* programmer, EarConstants ear, ChipVersion* version);
// "NNNNNN major.minor.build"; names that begin with R show five characters.
HRESULT ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* text);
HRESULT ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, LONG* version);
HRESULT ReadMemNo(IProgrammer2* programmer, EarConstants ear, LONG* memory);
HRESULT ResetDevice(IProgrammer2* programmer, EarConstants ear);
// Device kinds 1 and 14 only.
HRESULT EnableADMFreeze(int deviceKind, IProgrammer2* programmer, EarConstants ear, SHORT enable);
// The live directional value, Q2.14; both return the transfer's failure.
HRESULT ReadLiveValue(IProgrammer2* programmer, EarConstants ear, double* value);
HRESULT WriteLiveValue(IProgrammer2* programmer, EarConstants ear, double value);
// space 0 to 1023.
HRESULT MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, LONG space);
HRESULT GetParameterSpaceStatus(int deviceKind, IProgrammer2* programmer, EarConstants ear, SHORT* spaces,
                                SHORT* current, SHORT* remaining);
// Device kind 14 only.
HRESULT ReadSpaceByte(int deviceKind, IProgrammer2* programmer, EarConstants ear, LONG* value);

}  // namespace pal
