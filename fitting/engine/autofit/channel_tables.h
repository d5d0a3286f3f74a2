// The parameter ids of the HX860 and HX910 families' channel parameters, by
// channel 1..16 (the controls reach channels 1 to 8; 9 to 16 only count for
// group membership), and of their crossovers and per-channel dynamics. The
// autofit and the chip panels address the channels through these tables.
#pragma once

#include <algorithm>
#include <array>

namespace fitting::channels {

using ChannelIds = std::array<int, 16>;

inline constexpr ChannelIds kCompressionRatio = {21,  22,  23,  24,  280, 281, 282, 283,
                                                 447, 448, 449, 450, 451, 452, 453, 454};
inline constexpr ChannelIds kLowLevelGain = {13,  14,  15,  16,  272, 273, 274, 275,
                                             431, 432, 433, 434, 435, 436, 437, 438};
inline constexpr ChannelIds kHighLevelGain = {17,  18,  19,  20,  276, 277, 278, 279,
                                              439, 440, 441, 442, 443, 444, 445, 446};
inline constexpr ChannelIds kLowerThreshold = {5, 6, 7, 8, 264, 265, 266, 267, 415, 416, 417, 418, 419, 420, 421, 422};
inline constexpr ChannelIds kUpperThreshold = {9,   10,  11,  12,  268, 269, 270, 271,
                                               423, 424, 425, 426, 427, 428, 429, 430};
inline constexpr ChannelIds kSquelchRatio = {85,  86,  87,  88,  316, 317, 318, 319,
                                             511, 512, 513, 514, 515, 516, 517, 518};
inline constexpr ChannelIds kSquelchThreshold = {73,  74,  75,  76,  304, 305, 306, 307,
                                                 455, 456, 457, 458, 459, 460, 461, 462};

// Crossover slots 0..6.
inline constexpr std::array<int, 7> kCrossovers = {1, 2, 3, 260, 261, 262, 263};

// The per-channel dynamics, channels 1..8; the first entry of each row is the
// id its control carries.
inline constexpr std::array<std::array<int, 8>, 6> kDynamics = {{
    {30, 34, 38, 42, 288, 292, 296, 300},  // fast attack
    {31, 35, 39, 43, 289, 293, 297, 301},  // fast release
    {32, 36, 40, 44, 290, 294, 298, 302},  // slow attack
    {33, 37, 41, 45, 291, 295, 299, 303},  // slow release
    {77, 79, 81, 83, 308, 310, 312, 314},  // squelch attack
    {78, 80, 82, 84, 309, 311, 313, 315},  // squelch release
}};

// The dynamics row of an id its control carries; -1 for any other id.
constexpr int DynamicsRow(int id) {
  for (int r = 0; r < static_cast<int>(kDynamics.size()); ++r)
    if (kDynamics[static_cast<std::size_t>(r)][0] == id) return r;
  return -1;
}

constexpr bool Contains(const ChannelIds& table, int id) {
  return std::find(table.begin(), table.end(), id) != table.end();
}

}  // namespace fitting::channels
