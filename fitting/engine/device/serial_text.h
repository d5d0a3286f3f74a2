// The serial number text kept in the first bytes of a processor's scratch
// area.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fitting::device {

// Brands 6 and 20 keep the text itself; bytes 0-3 all 255 mark a serial of
// fields in bytes 4-8; otherwise bytes 0-3 are a big-endian signed number.
std::string SerialText(int brand, std::span<const uint8_t> bytes);

// One product of library 1031 serves two circuits: a "3" or "4" third from
// the end of its serial text means circuit 52, anything else 51.
int CircuitOfSerial(const std::string& serial);

}  // namespace fitting::device
