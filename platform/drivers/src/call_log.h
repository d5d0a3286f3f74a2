// How the simulated drivers write a call into their log: "Name(1, 2, [1F 70], \"TRQ582\")".
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace drivers::detail {

struct Bytes {
  std::span<const std::uint8_t> data;
};
struct Text {
  std::string_view text;
};

inline void Append(std::string& out, long long value) { out += std::to_string(value); }
inline void Append(std::string& out, Text t) {
  out += '"';
  out += t.text;
  out += '"';
}
inline void Append(std::string& out, Bytes b) {
  out += '[';
  char hex[4];
  for (std::size_t i = 0; i < b.data.size(); ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", b.data[i]);
    out += hex;
  }
  out += ']';
}

template <class... A>
std::string Call(std::string_view name, A... args) {
  std::string out(name);
  out += '(';
  bool first = true;
  auto one = [&](auto a) {
    if (!first) out += ", ";
    first = false;
    if constexpr (std::is_integral_v<decltype(a)>)
      Append(out, static_cast<long long>(a));
    else
      Append(out, a);
  };
  (one(args), ...);
  (void)one;
  out += ')';
  return out;
}

// Copies a text into a caller's buffer of `size` bytes, always terminated.
inline void CopyText(std::string_view text, char* buffer, long size) {
  if (!buffer || size <= 0) return;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  text.copy(buffer, n);
  buffer[n] = '\0';
}

}  // namespace drivers::detail
