// Graph models: each graph of a product holds one, fills its own copy of
// the chip record, prepares it once per change of the settings and then
// asks for one predicted value per (level, frequency) point.
#pragma once

#include <memory>
#include <vector>

#include "com/com.h"
#include "pal_records.h"

namespace pal {

class PalNumerics;
struct GraphPoint;

enum GraphModelType { kSystemGraph = 0, kCrossoverGraph = 1, kPolarGraph = 2, kLivePolarGraph = 3, kNoiseGraph = 4 };

class CGraphModel {
 public:
  virtual ~CGraphModel() = default;
  // The model's own record, for the caller to fill before Prepare.
  virtual PalParams* Setup() = 0;
  virtual HRESULT Prepare() = 0;
  virtual HRESULT CalcPoint(double level, double frequency, int channel, double* result) = 0;
  // A point of the layer's graph frequency list.
  virtual HRESULT CalcPointByFreqIndex(double level, int index, int channel, double* result) = 0;
};

// Types 0, 2, 3 and 4; type 1 and unknown types fail with their messages.
HRESULT CreateGraphModel(PalNumerics& numerics, int type, std::unique_ptr<CGraphModel>* result);

// A system model computes every point the chip's way from then on, as the
// reference its kept responses and shortcuts are checked against; other
// models have no other way.
void UseChipWay(CGraphModel& model);

}  // namespace pal
