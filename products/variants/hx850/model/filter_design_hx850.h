// Biquad design of the HX850 equalisers, front-end compensation and noise
// shaping from filter descriptors and settings.
#pragma once

#include "com/com.h"
#include "pal_records_hx850.h"

namespace hx850 {

// What every conversion of a memory needs from the adaptor: the product kind,
// the upper frequency limit (8000 or 16000 Hz) and the layer's device block.
struct ConversionContextHx850 {
  int Hybrid = kHybrid35;
  double UpperLimit = 8000.0;
  const PalStateHx850* State = nullptr;
};

inline constexpr int kFreqTableACount = 86;
inline constexpr int kQTableCount = 32;
// Centres and corners (Hz); codes are positions in it.
extern const double kFreqTableA[kFreqTableACount];
extern const double kQTable[kQTableCount];
// The depth code of 0 dB (depths run from -30 dB in half-dB steps).
inline constexpr int kZeroDepthCode = 60;

// The acoustic delay between the two microphones, in seconds.
inline constexpr double DirectionalDelay(double spacingMm) { return spacingMm * 0.001 * 0.0029154518950437317; }

// One descriptor into out (which the caller has set to the identity). A
// corner or centre outside the usable range designs nothing.
HRESULT DesignEqSection(const FilterSpecHx850& filt, double fs, const ConversionContextHx850& context,
                        FilterSectionHx850& out);

struct FrontEndSettingsHx850 {
  int Mode = 0;
  int CornerIndex = 0;
  int NormIndex = 0;
  double OffsetDb = 0.0;
  int CfIndex = 0;
  int GainIndex = 0;
  double Fs = 32000.0;
  int DirEnable = 0;
  int LowFreqIndex = 0;
  double SpacingMm = 10.0;
  double Beta = 0.0;
  FilterSectionHx850 Compensation;  // held in the layer's device block
  int FeedbackCanceller = 0;
};

// The three front-end sections from the mode and its settings.
HRESULT DesignFrontEnd(const FrontEndSettingsHx850& settings, const ConversionContextHx850& context,
                       FilterSectionHx850 sections[3]);

// The four noise-generator sections: two low-cut and two high-cut stages,
// the second of each only when its order asks for it. The descriptors' kinds
// are set here and copied to out.
HRESULT DesignNoiseFilters(FilterSpecHx850 specs[4], double fs, int insertion, int type, int lcOrder, int hcOrder,
                           const ConversionContextHx850& context, FilterSectionHx850 sections[4],
                           FilterSpecHx850 out[4]);

}  // namespace hx850
