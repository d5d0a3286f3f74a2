// The two band layouts of the chip's analysis filter bank, with their band
// prototype, channel-analysis curve, equaliser bands and (8-channel) FIR
// windows.
#pragma once

#include "response.h"

namespace pal {

inline constexpr int kMaxBands = 129;

struct EqualiserBand {
  int first;
  int last;
};

struct BandLayout {
  bool fftBank = false;  // 8-channel layout: gains become FIR taps by FFT
  int maxChannels = 16;
  int bands = 65;
  double spacing = 125.0;
  BandPrototype prototype;
  BandPrototype channelAnalysis;
  int taps = 0;       // FIR length N
  int delay = 0;      // FIR delay D
  int fftLength = 0;  // 2B - 2
  const double* window = nullptr;
  const EqualiserBand* equaliser = nullptr;
  int equaliserCount = 0;
};

// wide: the 32 kHz sample rate.
const BandLayout& EightChannelLayout(int wide);
const BandLayout& SixteenChannelLayout(int wide);

// The equaliser band that holds analysis band b; -1 when none.
int EqualiserBandOf(const BandLayout& layout, int band);

}  // namespace pal
