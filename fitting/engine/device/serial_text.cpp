/*
 * Turns scratch bytes into serial text by one of three layouts, the brand being checked before the
 * 255 marker, and picks a circuit from such a text; under ten bytes give an empty text, which
 * counts as circuit 51.
 */
#include "serial_text.h"

namespace fitting::device {
namespace {

std::string TwoDigits(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

}  // namespace

std::string SerialText(int brand, std::span<const uint8_t> b) {
  if (b.size() < 10) return {};
  if (brand == 6 || brand == 20) {
    std::string text;
    for (int i = 0; i < 10; ++i)
      if (b[i] != 0) text += static_cast<char>(b[i]);
    return text;
  }
  if (b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255) {
    // Bytes 4-8 of 7, 65, 0, 3, 12 give "07A0312"; its third character from the end is "3", so
    // circuit 52.
    std::string text = TwoDigits(b[4]) + static_cast<char>(b[5]);
    if (b[6] > 0) text += static_cast<char>(b[6]);
    return text + TwoDigits(b[7]) + TwoDigits(b[8]);
  }
  // A first byte of 128 or more gives a negative number, as stored serials hold it.
  const auto value =
      static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
  return std::to_string(value);
}

int CircuitOfSerial(const std::string& serial) {
  if (serial.size() < 4) return 51;
  const char mark = serial[serial.size() - 3];
  return mark == '3' || mark == '4' ? 52 : 51;
}

}  // namespace fitting::device
