// Test images of the program-word patches: words that begin and end as the
// layer's checks expect, written to a folder as installed image files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/com.h"

namespace pal::testing {

enum class Kind { kA, kAShort, kA731, kB };

// An image with the words its kind begins and ends with; `mark` makes the
// images of different rows differ.
inline std::vector<LONG> ImageWords(Kind kind, LONG mark) {
  std::vector<LONG> head, tail;
  std::size_t count = 371;
  switch (kind) {
    case Kind::kAShort:
      head = {289379, 283236, 369162, 356628, 331969, 525920}, tail = {0, 59, 518, 0}, count = 366;
      break;
    case Kind::kA731: head = {369162, 332299, 266448, 332122, 266448}, tail = {0, 59, 518, 0}; break;
    case Kind::kA: head = {369266, 332403, 266448, 332122, 266448}, tail = {0, 59, 518, 0}; break;
    case Kind::kB: head = {369270, 332287, 3792, 266440}, tail = {463105, 518, 267279}, count = 154; break;
  }
  std::vector<LONG> words = head;
  words.push_back(mark);
  while (words.size() + tail.size() < count) words.push_back(524296);
  words.insert(words.end(), tail.begin(), tail.end());
  return words;
}

inline void InstallImage(const std::filesystem::path& folder, const std::string& name, const std::vector<LONG>& words,
                         LONG checksumDelta = 0) {
  std::ofstream out(folder / (name + ".otp"));
  uint32_t sum = 0;
  out << "# test image\n";
  for (LONG w : words) out << w << "\n", sum += uint32_t(w);
  out << "checksum " << (sum + uint32_t(checksumDelta)) << "\n";
}

}  // namespace pal::testing
