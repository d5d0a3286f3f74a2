// Frame checksums of the controller protocols: CRC-16 with polynomial 0x1021
// (KC101 frames and the I2C identification, sent high byte first), CRC-8 with
// polynomial 0x07 (KC155, KC120) and CRC-16 with polynomial 0x8005 (KC152).
// All start at 0, are computed most significant bit first and are not inverted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kwo {

namespace detail {
template <class T, unsigned Bits>
constexpr std::array<T, 256> MakeCrcTable(T polynomial) {
  std::array<T, 256> table{};
  constexpr T kTop = T(T(1) << (Bits - 1));
  for (unsigned i = 0; i < 256; ++i) {
    T crc = T(T(i) << (Bits - 8));
    for (int bit = 0; bit < 8; ++bit) crc = (crc & kTop) ? T(T(crc << 1) ^ polynomial) : T(crc << 1);
    table[i] = crc;
  }
  return table;
}
}  // namespace detail

inline constexpr std::array<std::uint16_t, 256> kCrc16Table = detail::MakeCrcTable<std::uint16_t, 16>(0x1021);
inline constexpr std::array<std::uint8_t, 256> kCrc8Table = detail::MakeCrcTable<std::uint8_t, 8>(0x07);
inline constexpr std::array<std::uint16_t, 256> kCrc16_8005Table = detail::MakeCrcTable<std::uint16_t, 16>(0x8005);

constexpr std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < count; ++i)
    crc = std::uint16_t(kCrc16Table[((crc >> 8) ^ bytes[i]) & 0xFF] ^ ((crc << 8) & 0xFFFF));
  return crc;
}

constexpr std::uint16_t Crc16_8005(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc = 0) {
  for (std::size_t i = 0; i < count; ++i)
    crc = std::uint16_t(kCrc16_8005Table[((crc >> 8) ^ bytes[i]) & 0xFF] ^ ((crc << 8) & 0xFFFF));
  return crc;
}

constexpr std::uint8_t Crc8(const std::uint8_t* bytes, std::size_t count, std::uint8_t crc = 0) {
  for (std::size_t i = 0; i < count; ++i) crc = kCrc8Table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

// Writes the CRC-16 of bytes[0..count) into bytes[count] and bytes[count + 1], high byte first.
constexpr void AppendCrc16(std::uint8_t* bytes, std::size_t count) {
  const std::uint16_t crc = Crc16(bytes, count);
  bytes[count] = std::uint8_t(crc >> 8);
  bytes[count + 1] = std::uint8_t(crc & 0xFF);
}

// True when the CRC-16 over bytes[0..count) and the two bytes after them is 0.
constexpr bool CheckCrc16(const std::uint8_t* bytes, std::size_t count) { return Crc16(bytes, count + 2) == 0; }

}  // namespace kwo
