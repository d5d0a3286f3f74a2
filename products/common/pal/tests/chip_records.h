// The chip record the numeric tests and benchmarks start from: four
// channels in the 16-channel layout, 20 dB below the lower threshold, 2:1
// compression up to the upper one, squelch off.
#pragma once

#include "pal_records.h"

namespace pal::testing {

// Without an input curve levels are re full scale (negative dB).
inline PalParams FourChannelRecord(double lowerDb = 40.0, double upperDb = 80.0) {
  PalParams r;
  r.Reset();
  r.ChannelCount = 4;
  const int edges[] = {6, 14, 26};
  for (int i = 0; i < 3; ++i) r.Work.CrossoverEdge[i] = edges[i];
  for (int c = 0; c < 4; ++c) {
    ChannelRecord& ch = r.Channel[c];
    ch.LowGainDb = 20.0;
    ch.LowerThresholdDb = lowerDb;
    ch.UpperThresholdDb = upperDb;
    ch.SlopeWord = -0.5;
    ch.HighGainDb = 0.0;
    ch.FloorDb = -120.0;
  }
  r.NoiseReductionMin = 1;
  r.NoiseReductionMax = 2;
  r.Work.PowerControlDb = -1.0;
  return r;
}

}  // namespace pal::testing
