// Working values of a chip record that no page carries: what the product
// conversion leaves for the gain configuration and the graph models, and
// what the gain configuration derives on the way to the page fields.
#pragma once

namespace pal {

struct ChannelWork {
  double Log2Lower = 0.0;  // log2 of the lower threshold, input domain
  double Log2Upper = 0.0;
  double SquelchK = 1.0 / 524288.0;
  double SquelchRatioValue = 0.0;  // 0, 0.5 or 0.333

  bool operator==(const ChannelWork&) const = default;
};

struct PalWork {
  // Input selection, set by the conversion.
  int FrontEndMode = 0;
  int InputKind = 2;
  int InputFlagA = 1;
  int InputFlagB = 1;
  int InputGainStep[2] = {0, 0};  // for input curve slot 0, for the others
  int HeadroomStep[2] = {0, 0};
  double MicAttenuationDb = 0.0;
  int EqBandGainCode[16] = {};
  double OutputScale[2] = {1.0, 1.0};  // wideband gain of the graphs: channel 1, any other channel
  int NoiseLevelDb = 0;

  // Input calibration of the graph models.
  double CalibrationB = 0.0;
  double CalibrationC = 0.0;

  // Gain configuration.
  int CrossoverEdge[15] = {};
  double MaxGainDb = 0.0;
  int GainShift = 0;
  double VolumeControlDb = 0.0;
  double WidebandGainDb = 0.0;
  double AgcoThresholdDb = 0.0;
  double AgcoThreshold = 1.0;
  double AgcoLog2 = 0.0;
  int WidebandStartBand = 0;
  int WidebandEndBand = 0;
  double PowerControlDb = 0.0;
  double PowerControlLimit = 1.0;
  double MicAttenuation = 1.0;
  int OffsetA = 0;  // stored plus 127
  int OffsetB = 0;  // stored plus 63
  int OffsetACode = 127;
  ChannelWork Channel[16];

  bool operator==(const PalWork&) const = default;
};

}  // namespace pal
